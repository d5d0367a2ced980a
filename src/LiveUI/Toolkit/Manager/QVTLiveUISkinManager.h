#pragma once

#include "LiveUI/Toolkit/Manager/QVTSkinModels.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qvt {

class XOLLogs;

// The room's skin store: the host's skin of the room family copied into slots by screen area, and the
// lookup views use (skin picture, else the framework's picture of the default name, else an empty
// picture). One instance lives in the classroom context; slots a destroyed room does not clear carry
// over to the next room. Main thread.
class QVTLiveUISkinManager {
public:
    // A picture that does not load is a line in `logs` (none: no lines).
    explicit QVTLiveUISkinManager(ImageBundle bundle = ImageBundle::framework(), std::shared_ptr<XOLLogs> logs = nullptr);
    // The default instance for the host façade (beside the UI services' defaults); library code
    // receives its manager.
    static const std::shared_ptr<QVTLiveUISkinManager>& shareInstance();

    // Copy the family's model; a missing model or an empty field empties the slot.
    void configSkinWithSCSkinModel(const QVTSmallClassSkinModel* model);
    void configSkinWithLCSkinModel(const QVTLargeClassSkinModel* model);
    void configSkinWithOOSkinModel(const QVTOOClassSkinModel* model);
    // Stores the pen colours only when there are exactly 8; otherwise keeps what it had.
    void configDoodleWithColorArray(const std::optional<std::vector<std::int32_t>>& colors);
    // Empties the room's pictures; keeps the screen-sharing picture, the network-quality icons and the
    // draw-tool context.
    void cleanAllSkinImage();

    const std::shared_ptr<QVTBackgroundContext>& backgroundContext() const { return background_; }
    const std::shared_ptr<QVTBackButtonContext>& backButtonContext() const { return backButton_; }
    const std::shared_ptr<QVTVideoContext>& videoContext() const { return video_; }
    const std::shared_ptr<QVTDrawToolContext>& drawToolContext() const { return drawTool_; }
    // Never filled: no view shows the one-to-one award area's skin.
    const std::shared_ptr<QVTAwardAreaContext>& awardAreaContext() const { return awardArea_; }

    // The skin picture; else the framework picture named `defaultImageNamed`; else an empty picture.
    UIImagePtr qvtSkinImage(const UIImagePtr& skin, std::string_view defaultImageNamed) const;
    static UIColor qvtSkinColor(const std::optional<UIColor>& skin, UIColor defaultValue) {
        return skin ? *skin : defaultValue;
    }
    template <class T>
    static T qvtSkinNumber(const std::optional<T>& skin, T defaultValue) {
        return skin ? *skin : defaultValue;
    }

    // A picture of `bundle` by name; none for a blank or unknown name. Silent.
    static UIImagePtr loadLocalBundleImage(std::string_view name, const ImageBundle& bundle);
    // The same in this manager's bundle, logging "<name> 加载失败" for a miss.
    UIImagePtr loadLocalBundleImage(std::string_view name) const;

    const ImageBundle& bundle() const { return bundle_; }

private:
    ImageBundle bundle_;
    std::shared_ptr<XOLLogs> logs_;
    std::shared_ptr<QVTBackgroundContext> background_ = std::make_shared<QVTBackgroundContext>();
    std::shared_ptr<QVTBackButtonContext> backButton_ = std::make_shared<QVTBackButtonContext>();
    std::shared_ptr<QVTVideoContext> video_ = std::make_shared<QVTVideoContext>();
    std::shared_ptr<QVTDrawToolContext> drawTool_ = std::make_shared<QVTDrawToolContext>();
    std::shared_ptr<QVTAwardAreaContext> awardArea_;
};

using QVTLiveUISkinManagerPtr = std::shared_ptr<QVTLiveUISkinManager>;

}  // namespace qvt
