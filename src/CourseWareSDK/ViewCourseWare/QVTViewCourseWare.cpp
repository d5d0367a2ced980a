/*
 * Colours the page's view, reports the load as finished at once since nothing is fetched, and then
 * watches the view's layout for size changes.
 */
#include "CourseWareSDK/ViewCourseWare/QVTViewCourseWare.h"

#include "CourseWareSDK/QVTCourseWareLog.h"

namespace qvt {

std::shared_ptr<QVTViewCourseWare> QVTViewCourseWare::make() { return std::make_shared<QVTViewCourseWare>(Token{}); }

void QVTViewCourseWare::createView(const UIColor& color) {
    QVT_LOG_INFO(courseWareLog(), "创建白板");
    notifyWillLoad();
    view()->setBackgroundColor(color);
    notifyDidLoad(std::nullopt);
    viewLastSize_ = view()->bounds().size;
    // Repeated calls recolour and report again but add no second hook, and a layout callback set
    // by someone else is kept.
    if (hookInstalled_ || view()->layoutSubviewsCallback()) return;
    hookInstalled_ = true;
    // The courseware owns the view and the view owns the callback, so a strong capture would keep
    // both alive forever.
    std::weak_ptr<QVTViewCourseWare> weak = weakSelf<QVTViewCourseWare>();
    view()->setLayoutSubviewsCallback([weak](UIView& view) {
        auto self = weak.lock();
        if (!self) return;
        const CGSize size = view.bounds().size;
        if (size.width == self->viewLastSize_.width && size.height == self->viewLastSize_.height) return;
        self->viewLastSize_ = size;
        if (auto delegate = self->viewDelegate_.lock()) delegate->courseWareViewSizeDidChange(*self, size);
    });
}

void QVTViewCourseWare::setColor(const UIColor& color) { view()->setBackgroundColor(color); }

}  // namespace qvt
