/*
 * Declares a courseware page that needs no address. createView() must run before size changes are
 * reported, because it records the starting size and installs the layout hook; the size delegate
 * is separate from the load delegate of the base class.
 */
#pragma once

// The blank whiteboard page: a plain view in a background colour that reports its size changes.

#include "CourseWareSDK/QVTCourseWare.h"
#include "Platform/UIKit/UIColor.h"

#include <memory>

namespace qvt {

class QVTViewCourseWare;

class QVTViewCourseWareDelegate {
public:
    virtual ~QVTViewCourseWareDelegate() = default;
    virtual void courseWareViewSizeDidChange(QVTViewCourseWare& courseWare, CGSize size) = 0;
};

class QVTViewCourseWare : public QVTCourseWare {
    // Private, so outside code has to use make(), which gives the shared owner that weakSelf()
    // needs.
    struct Token {};

public:
    static std::shared_ptr<QVTViewCourseWare> make();
    explicit QVTViewCourseWare(Token) {}

    void createView(const UIColor& color);
    void setColor(const UIColor& color);
    std::shared_ptr<QVTViewCourseWareDelegate> viewCourseWareDelegate() const { return viewDelegate_.lock(); }
    void setViewCourseWareDelegate(std::weak_ptr<QVTViewCourseWareDelegate> delegate) {
        viewDelegate_ = std::move(delegate);
    }
    CGSize viewLastSize() const { return viewLastSize_; }

private:
    std::weak_ptr<QVTViewCourseWareDelegate> viewDelegate_;
    // The last size seen; a layout pass that leaves it equal is not reported.
    CGSize viewLastSize_{0, 0};
    bool hookInstalled_ = false;
};

using QVTViewCourseWarePtr = std::shared_ptr<QVTViewCourseWare>;

}  // namespace qvt
