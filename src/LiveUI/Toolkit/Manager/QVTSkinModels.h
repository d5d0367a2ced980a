/*
 * Holds the plain data that passes from the host to the skin store: one model per room family, and
 * the context structs their pictures are copied into. The models use the same names for the fields
 * they share, because one template copies that common part from each of them; a field renamed in a
 * single model stops that template from compiling.
 */
#pragma once

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIColor.h"

#include <cstdint>
#include <optional>

namespace qvt {

// The host's skins, one per room family: optional pictures the host fills; an empty field keeps the
// built-in look.
struct QVTSmallClassSkinModel {
    UIImagePtr backgroundImage, backgroundImageAfterClass, backgroundCenterLogo;
    UIImagePtr backButtonImageNormal, backButtonImagePress;
    UIImagePtr videoBackgroundImage, studentBackgroundImage, videoDisableImage;
    UIImagePtr audioLogo, audioMuteLogo, answeredLogo, authorizedLogo, awardLogo;
    UIImagePtr voiceLevel0, voiceLevel1, voiceLevel2, voiceLevel3, voiceLevel4;
    UIImagePtr networkQualityLevel0, networkQualityLevel1, networkQualityLevel2, networkQualityLevel3,
        networkQualityLevel4;
    UIImagePtr videoNameBackground, studentNameBackground;
};

// Has the small class's fields plus offLianMaiLogo.
struct QVTLargeClassSkinModel {
    UIImagePtr backgroundImage, backgroundImageAfterClass, backgroundCenterLogo;
    UIImagePtr backButtonImageNormal, backButtonImagePress;
    UIImagePtr videoBackgroundImage, studentBackgroundImage, videoDisableImage;
    UIImagePtr audioLogo, audioMuteLogo, offLianMaiLogo, answeredLogo, authorizedLogo, awardLogo;
    UIImagePtr voiceLevel0, voiceLevel1, voiceLevel2, voiceLevel3, voiceLevel4;
    UIImagePtr networkQualityLevel0, networkQualityLevel1, networkQualityLevel2, networkQualityLevel3,
        networkQualityLevel4;
    UIImagePtr videoNameBackground, studentNameBackground;
};

// Has no student background, name backgrounds or answered and authorized logos; the matching slots
// are therefore not written when this family is configured.
struct QVTOOClassSkinModel {
    UIImagePtr backgroundImage, backgroundImageAfterClass, backgroundCenterLogo;
    UIImagePtr backButtonImageNormal, backButtonImagePress;
    UIImagePtr videoBackgroundImage, videoScreenSharingImage, videoDisableImage;
    UIImagePtr audioLogo, audioMuteLogo;
    UIImagePtr voiceLevel0, voiceLevel1, voiceLevel2, voiceLevel3, voiceLevel4;
    UIImagePtr networkQualityLevel0, networkQualityLevel1, networkQualityLevel2, networkQualityLevel3,
        networkQualityLevel4;
    UIImagePtr awardImage;
    std::optional<UIColor> awardCountTextColor;
    // Optional so that an explicit 0 from the host stays distinct from a value that was not set.
    std::optional<std::int64_t> awardMax;
    // False by default, so a host that only fills in pictures keeps the tool visible.
    bool isDrawToolHidden = false;
};

// The skin store's slots, grouped by screen area; empty until configured.
struct QVTBackgroundContext {
    UIImagePtr backgroundImage, backgroundImageAfterClass, backgroundCenterLogo;
};

// Filled from the models' backButtonImageNormal and backButtonImagePress.
struct QVTBackButtonContext {
    UIImagePtr imageNormal, imagePress;
};

// The union of the video slots of all families. Which of them are fresh depends on the family
// configured last, since each writes only its own part.
struct QVTVideoContext {
    UIImagePtr videoBackgroundImage, studentBackgroundImage, videoDisableImage, videoScreenSharingImage;
    UIImagePtr offLianMaiImage, audioMuteLogo, answeredLogo, authorizedLogo, awardLogo, audioLogo;
    UIImagePtr videoNameBackground, studentNameBackground;
    // These outlive cleanAllSkinImage and change with the next configuration of any family.
    UIImagePtr networkQualityLevel0, networkQualityLevel1, networkQualityLevel2, networkQualityLevel3,
        networkQualityLevel4;
    UIImagePtr voiceLevel0, voiceLevel1, voiceLevel2, voiceLevel3, voiceLevel4;
};

struct QVTDrawToolContext {
    // Pen colours as 0xAARRGGBB in signed integers; none until a host array of exactly 8 was given.
    std::optional<std::vector<std::int32_t>> colorArray;
    // Written by the one-to-one configuration alone.
    bool isHidden = false;
};

struct QVTAwardAreaContext {
    UIImagePtr awardImage;
    std::optional<std::int64_t> awardMax;
    std::optional<UIColor> awardCountTextColor;
};

}  // namespace qvt
