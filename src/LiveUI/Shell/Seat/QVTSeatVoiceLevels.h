#pragma once

// The speaking-level pictures of a seat tile, for every family's tile: six levels, the framework's
// "playerView_sound0" to "playerView_sound5", or a host skin's five (its loudest stands for the top
// two). The families differ only in the volumes their levels start at.

#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/Graphics/UIImage.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace qvt {

struct QVTSeatVoiceLevels {
    static constexpr std::size_t kCount = 6;
    using Icons = std::array<std::shared_ptr<UIImage>, kCount>;

    // The picture of each level: `pick(skinPicture, frameworkName)` chooses between the skin's picture
    // (none when the skin has none) and the framework's of that name.
    template <class Pick>
    static Icons icons(const std::shared_ptr<QVTVideoContext>& video, Pick&& pick) {
        const std::shared_ptr<UIImage> skin[kCount] = {
            video ? video->voiceLevel0 : nullptr, video ? video->voiceLevel1 : nullptr,
            video ? video->voiceLevel2 : nullptr, video ? video->voiceLevel3 : nullptr,
            video ? video->voiceLevel4 : nullptr, video ? video->voiceLevel4 : nullptr,
        };
        Icons out;
        for (std::size_t i = 0; i < kCount; ++i) out[i] = pick(skin[i], "playerView_sound" + std::to_string(i));
        return out;
    }
    // Through the skin manager (none: no pictures at all).
    static Icons icons(const QVTLiveUISkinManager* skinManager) {
        return icons(skinManager ? skinManager->videoContext() : nullptr,
                     [skinManager](const std::shared_ptr<UIImage>& skin, const std::string& name) {
                         return skinManager ? skinManager->qvtSkinImage(skin, name) : skin;
                     });
    }
};

}  // namespace qvt
