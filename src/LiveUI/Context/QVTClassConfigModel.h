#pragma once

// The look the host wants: one skin model per family and the pen colours, plus the host's own
// watermark view.

#include "QVTExport.h"
#include "LiveUI/Toolkit/Manager/QVTSkinModels.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

struct QVTClassInfo;
struct QVTUserInfo;
class UIView;

// The host's watermark: the document pane's backdrop shows the view it returns (none: nothing).
class QVT_EXPORT ClassroomConfigDelegate {
public:
    virtual ~ClassroomConfigDelegate() = default;
    virtual std::shared_ptr<UIView> watermarkViewWithClassInfo(const std::shared_ptr<QVTClassInfo>& classInfo,
                                                               const std::shared_ptr<QVTUserInfo>& userInfo) {
        (void)classInfo;
        (void)userInfo;
        return nullptr;
    }
};

struct QVT_EXPORT QVTClassConfigModel {
    // Held: the host may keep filling them until the class opens.
    std::shared_ptr<QVTSmallClassSkinModel> smallClassSkinModel;
    std::shared_ptr<QVTLargeClassSkinModel> largeClassSkinModel;
    std::shared_ptr<QVTOOClassSkinModel> ooClassSkinModel;
    // Pen colours as 0xAARRGGBB; the skin manager takes them only when there are exactly 8.
    std::optional<std::vector<std::int32_t>> doodleColorArray;
    std::weak_ptr<ClassroomConfigDelegate> delegate;

    // The log form: which skins and how many pen colours the host gave.
    std::string description() const {
        std::string out = "{smallClassSkin: ";
        out += smallClassSkinModel ? "yes" : "no";
        out += ", largeClassSkin: ";
        out += largeClassSkinModel ? "yes" : "no";
        out += ", ooClassSkin: ";
        out += ooClassSkinModel ? "yes" : "no";
        out += ", doodleColors: " + (doodleColorArray ? std::to_string(doodleColorArray->size()) : std::string("none"));
        return out + "}";
    }
};

}  // namespace qvt
