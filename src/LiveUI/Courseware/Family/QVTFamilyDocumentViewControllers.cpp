/*
 * Computes where the quiz answer window goes for the different room families and devices, and for
 * grouped classes also places the notice mark and sizes the whiteboard. The frame methods change
 * nothing: they combine the pane's frame or bounds, the full-screen flag and the device's screen
 * size into a rectangle. The two grouped-class update methods are the ones that act, on the mark's
 * constraints and on the room's whiteboard model.
 */
#include "LiveUI/Courseware/Family/QVTFamilyDocumentViewControllers.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"

#include <algorithm>

namespace qvt {

namespace {
// Without a context the size is zero, so the formulas below still get numbers to work with.
CGSize screenOf(const QVTClassRoomContextPtr& context) {
    if (!context) return {};
    return {context->services.device.screenSize.width, context->services.device.screenSize.height};
}
}  // namespace

// ---- Small class ----

CGRect QVTSCDocumentViewController::getAnswerViewDefaultFrame() {
    // With no delegate, or a delegate without a container, the result is CGRectZero.
    auto d = delegate.lock();
    auto platform = d ? d->onPlatformContainerView() : nullptr;
    return platform ? platform->frame() : CGRectZero;
}

CGRect QVTSCDocumentViewController::getAnswerViewFrameWithSize(CGSize) { return getAnswerViewDefaultFrame(); }

CGRect QVTSCDocumentViewController::answerViewFrameWithSize(CGSize size) const {
    const CGSize screen = screenOf(context_);
    // Both sides scale by the screen's width, which keeps the proportions of `size`. With a ratio
    // of 1 on a 2048 x 1536 screen, 512 x 256 becomes 1024 x 512 at (512, 512).
    const CGFloat r = QVTLiveUIUtil::getScalingRatio();
    const CGFloat w = r * size.width * screen.width / 1024;
    const CGFloat h = r * size.height * screen.width / 1024;
    return {{(screen.width - w) / 2, (screen.height - h) / 2}, {w, h}};
}

// ---- Grouped class ----

void QVTGCDocumentViewController::updateRightWatermarkFrame() {
    auto mark = rightWatermarkLabel();
    // A mark that is in no view tree has no ancestor in common with the courseware, so it cannot
    // be constrained to it yet.
    if (!mark->superview()) return;
    auto courseware = coursewareView();
    mark->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(courseware).offset(-10);
        make.bottom().equalTo(courseware).offset(-12);
    });
}

CGSize QVTGCDocumentViewController::doodleContentSize(CGFloat screenHeight, bool fullScreen, CGFloat videoHeight) {
    // With a screen height of 360 and a strip of 90, full screen gives 640 x 360, otherwise 480 x
    // 270.
    const CGFloat h = fullScreen ? screenHeight : screenHeight - videoHeight;
    return {h * 16 / 9, h};
}

void QVTGCDocumentViewController::updateDoodleAreaWithFullScreen(bool fullScreen, CGFloat videoViewProperHeight) {
    if (!liveRoom_ || !liveRoom_->doodleVM()) return;
    const auto& doodle = liveRoom_->doodleVM();
    doodle->setDoodleAreaContentSize(doodle->documentDoodleAreaId(),
                                     doodleContentSize(screenOf(context_).height, fullScreen, videoViewProperHeight));
}

// ---- Large class, phone ----

QVTLCDocumentViewController_iPhone::QVTLCDocumentViewController_iPhone(QVTClassRoomContextPtr context)
    : QVTLCDocumentViewController(std::move(context)) {
    // The argument was already moved into the base class, so the insets are read through context_.
    if (context_) {
        const auto& i = context_->services.device.safeAreaInsets;
        safeAreaInsets_ = {i.top, i.left, i.bottom, i.right};
    }
}

CGRect QVTLCDocumentViewController_iPhone::getAnswerViewDefaultFrame() {
    const CGRect v = view()->frame();
    if (!isFullScreen()) return {{v.origin.x, v.origin.y + v.size.height - 48}, {v.size.width, 48}};
    // Full screen centres the bar under a 4:3 area as high as the pane: a pane of 800 x 375 at the
    // origin gives a width of 500, x 150 and y 327.
    const CGFloat w = v.size.height / 3 * 4;
    return {{v.origin.x + (v.size.width - w) / 2, v.origin.y + v.size.height - 48}, {w, 48}};
}

CGRect QVTLCDocumentViewController_iPhone::getNewAnswerViewDefaultFrame() {
    const CGRect v = view()->frame();
    const CGRect b = view()->bounds();
    const CGSize s = screenOf(context_);
    const UIEdgeInsets& i = safeAreaInsets_;
    const CGFloat h = b.size.height - i.top - i.bottom;
    const CGFloat y = i.top;
    if (!isFullScreen()) return {{v.origin.x, y}, {b.size.width, h}};
    const CGFloat w = b.size.width * 0.75;
    return {{(s.width - w) / 2, y}, {w, w * 0.75 - i.top - i.bottom}};
}

// ---- Large class, pad ----

CGRect QVTLCDocumentViewController_iPad::getAnswerViewDefaultFrame() {
    const CGRect v = view()->frame();
    const CGSize s = screenOf(context_);
    return {{(v.size.width - 576) / 2, s.height - 90}, {480, 60}};
}

CGRect QVTLCDocumentViewController_iPad::getNewAnswerViewDefaultFrame() {
    const CGRect b = view()->bounds();
    const CGSize s = screenOf(context_);
    if (!isFullScreen()) {
        // Taking the short side as height and the long one as width gives a landscape window
        // whichever way round the sizes are reported. A 1024 x 768 screen with 1024 x 576 bounds
        // gives y 96 and a window of 1024 x 576.
        const CGFloat shortScreen = std::min(s.width, s.height), shortBounds = std::min(b.size.width, b.size.height);
        const CGFloat y = std::max<CGFloat>(0, (shortScreen - shortBounds) / 2);
        return {{0, y}, {std::max(b.size.width, b.size.height), shortBounds}};
    }
    // A 4:3 window three quarters as wide as the pane: bounds 1024 wide on a 1024 x 768 screen
    // give 768 x 576 at (128, 96).
    const CGFloat w = b.size.width * 0.75, h = w * 0.75;
    return {{(s.width - w) / 2, std::max<CGFloat>(0, (s.height - h) / 2)}, {w, h}};
}

}  // namespace qvt
