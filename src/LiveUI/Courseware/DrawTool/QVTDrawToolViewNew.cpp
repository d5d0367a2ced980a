#include "LiveUI/Courseware/DrawTool/QVTDrawToolViewNew.h"

namespace qvt {

QVTDrawToolColorButton::QVTDrawToolColorButton() = default;
void QVTDrawToolColorButton::setColorHex(std::int64_t c) { colorHex_ = c; }
void QVTDrawToolColorButton::setSelected(bool s) { UIButton::setSelected(s); }
void QVTDrawToolColorButton::layoutSubviews() { UIButton::layoutSubviews(); }

const std::vector<std::int64_t>& QVTDrawToolViewNew::defaultColors() {
    static const std::vector<std::int64_t> colors{0xFFFF2D2D, 0xFF8D6FC6, 0xFFFFDF2D, 0xFF20DA59,
                                                  0xFF2D5BFF, 0xFFEE6C2D, 0xFFF29B9D, 0xFF000000};
    return colors;
}

QVTDrawToolViewNew::QVTDrawToolViewNew(QVTClassRoomContextPtr context) : context_(std::move(context)) {}
QVTDrawToolViewNew::~QVTDrawToolViewNew() = default;
void QVTDrawToolViewNew::drawToolSetDefaultColor(std::int64_t) {}
void QVTDrawToolViewNew::drawToolSetDefaultWidth(std::int64_t) {}
void QVTDrawToolViewNew::revokeEnable(bool) {}
void QVTDrawToolViewNew::unRevokeEnable(bool) {}
void QVTDrawToolViewNew::updateDocPermission(bool) {}
std::int64_t QVTDrawToolViewNew::permission() const { return kModeNone; }
void QVTDrawToolViewNew::setPermission(std::int64_t) {}
void QVTDrawToolViewNew::setHidden(bool h) {
    UIView::setHidden(h);
    hidden_.set(h);
}
void QVTDrawToolViewNew::setHiddenNoOp(bool h) { UIView::setHidden(h); }
void QVTDrawToolViewNew::layoutNormalMode() {}
void QVTDrawToolViewNew::layoutColorSelectedMode() {}
bool QVTDrawToolViewNew::isPaletteShown() const { return false; }
std::shared_ptr<UIView> QVTDrawToolViewNew::hitTest(CGPoint p, UIEvent* e) { return UIView::hitTest(p, e); }
void QVTDrawToolViewNew::layoutSubviews() { UIView::layoutSubviews(); }
void QVTDrawToolViewNew::build() {}
void QVTDrawToolViewNew::makeFixedConstraints() {}
void QVTDrawToolViewNew::colorTapped(QVTDrawToolColorButton&) {}
void QVTDrawToolViewNew::buttonTapped(UIButton&) {}

}  // namespace qvt
