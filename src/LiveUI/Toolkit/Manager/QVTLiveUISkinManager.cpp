/*
 * Copies a host's skin model into slot structs grouped by screen area and turns a slot into a
 * picture when a view asks. The three config methods run the same common copy and then add the
 * fields their own family has. They write through the existing context pointers, so a holder of a
 * context sees new pictures without fetching it again. Slots that a family does not write keep
 * their earlier content until cleanAllSkinImage or another configuration changes them.
 */
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"

namespace qvt {
namespace {

// Limit on the tries for one picture: a name that never loads costs five lookups before the caller
// gets null.
constexpr int kLoadAttempts = 5;

// The slots every family writes the same way.
template <class Model>
void configCommon(QVTBackgroundContext& bg, QVTBackButtonContext& back, QVTVideoContext& video, const Model* m) {
    // Every slot is assigned even for a null model or an empty field, so no picture of an earlier
    // room survives in this group.
    bg.backgroundImage = m ? m->backgroundImage : nullptr;
    bg.backgroundImageAfterClass = m ? m->backgroundImageAfterClass : nullptr;
    bg.backgroundCenterLogo = m ? m->backgroundCenterLogo : nullptr;
    back.imageNormal = m ? m->backButtonImageNormal : nullptr;
    back.imagePress = m ? m->backButtonImagePress : nullptr;
    video.videoBackgroundImage = m ? m->videoBackgroundImage : nullptr;
    video.videoDisableImage = m ? m->videoDisableImage : nullptr;
    video.audioLogo = m ? m->audioLogo : nullptr;
    video.audioMuteLogo = m ? m->audioMuteLogo : nullptr;
    video.voiceLevel0 = m ? m->voiceLevel0 : nullptr;
    video.voiceLevel1 = m ? m->voiceLevel1 : nullptr;
    video.voiceLevel2 = m ? m->voiceLevel2 : nullptr;
    video.voiceLevel3 = m ? m->voiceLevel3 : nullptr;
    video.voiceLevel4 = m ? m->voiceLevel4 : nullptr;
    video.networkQualityLevel0 = m ? m->networkQualityLevel0 : nullptr;
    video.networkQualityLevel1 = m ? m->networkQualityLevel1 : nullptr;
    video.networkQualityLevel2 = m ? m->networkQualityLevel2 : nullptr;
    video.networkQualityLevel3 = m ? m->networkQualityLevel3 : nullptr;
    video.networkQualityLevel4 = m ? m->networkQualityLevel4 : nullptr;
}

// The slots the small and large class write alike.
template <class Model>
void configClassTiles(QVTVideoContext& video, const Model* m) {
    // The one-to-one model has none of these five fields, so configuring that family leaves these
    // slots as they were.
    video.studentBackgroundImage = m ? m->studentBackgroundImage : nullptr;
    video.authorizedLogo = m ? m->authorizedLogo : nullptr;
    video.awardLogo = m ? m->awardLogo : nullptr;
    video.studentNameBackground = m ? m->studentNameBackground : nullptr;
    video.videoNameBackground = m ? m->videoNameBackground : nullptr;
}

}  // namespace

QVTLiveUISkinManager::QVTLiveUISkinManager(ImageBundle bundle, std::shared_ptr<XOLLogs> logs)
    : bundle_(std::move(bundle)), logs_(std::move(logs)) {}

void QVTLiveUISkinManager::configSkinWithSCSkinModel(const QVTSmallClassSkinModel* model) {
    configCommon(*background_, *backButton_, *video_, model);
    configClassTiles(*video_, model);
}

void QVTLiveUISkinManager::configSkinWithLCSkinModel(const QVTLargeClassSkinModel* model) {
    configCommon(*background_, *backButton_, *video_, model);
    configClassTiles(*video_, model);
    // The field and the slot differ in name here: offLianMaiLogo fills offLianMaiImage.
    video_->offLianMaiImage = model ? model->offLianMaiLogo : nullptr;
    video_->answeredLogo = model ? model->answeredLogo : nullptr;
}

void QVTLiveUISkinManager::configSkinWithOOSkinModel(const QVTOOClassSkinModel* model) {
    configCommon(*background_, *backButton_, *video_, model);
    video_->videoScreenSharingImage = model ? model->videoScreenSharingImage : nullptr;
    // A null model makes the draw tool visible again. The small and large class configurations do
    // not touch this flag.
    drawTool_->isHidden = model ? model->isDrawToolHidden : false;
}

void QVTLiveUISkinManager::configDoodleWithColorArray(const std::optional<std::vector<std::int32_t>>& colors) {
    // A missing list and one of seven or nine entries end alike: the former colours stay and the
    // caller gets no sign of it.
    if (!colors || colors->size() != 8) return;
    drawTool_->colorArray = *colors;
}

void QVTLiveUISkinManager::cleanAllSkinImage() {
    *background_ = {};
    *backButton_ = {};
    // Cleared field by field because assigning an empty struct would also drop the pictures that
    // must be kept. A new slot that should be emptied has to be added here.
    auto& v = *video_;
    v.videoBackgroundImage = v.videoDisableImage = v.studentBackgroundImage = nullptr;
    v.audioLogo = v.audioMuteLogo = v.offLianMaiImage = nullptr;
    v.answeredLogo = v.authorizedLogo = v.awardLogo = nullptr;
    v.voiceLevel0 = v.voiceLevel1 = v.voiceLevel2 = v.voiceLevel3 = v.voiceLevel4 = nullptr;
    v.studentNameBackground = v.videoNameBackground = nullptr;
}

UIImagePtr QVTLiveUISkinManager::qvtSkinImage(const UIImagePtr& skin, std::string_view defaultImageNamed) const {
    if (skin) return skin;
    // This overload does not log, so a missing default picture leaves no line. The result is never
    // null, and views can use it unchecked.
    if (auto image = loadLocalBundleImage(defaultImageNamed, bundle_)) return image;
    return std::make_shared<UIImage>();
}

UIImagePtr QVTLiveUISkinManager::loadLocalBundleImage(std::string_view name, const ImageBundle& bundle) {
    if (qvt_isBlankString(name)) return nullptr;
    for (int i = 0; i < kLoadAttempts; ++i)
        if (auto image = UIImage::imageNamed(name, bundle)) return image;
    return nullptr;
}

UIImagePtr QVTLiveUISkinManager::loadLocalBundleImage(std::string_view name) const {
    if (qvt_isBlankString(name)) return nullptr;
    for (int i = 0; i < kLoadAttempts; ++i) {
        if (auto image = UIImage::imageNamed(name, bundle_)) return image;
        // Written per failed try: a name that loads on the third try leaves two lines, one that
        // never loads leaves five.
        if (logs_) QVT_LOG_ERROR(logs_, "{} 加载失败", name);
    }
    return nullptr;
}

}  // namespace qvt
