#pragma once

// The host's backdrop over the whole courseware pane: the view its configuration delegate returns for
// the class and user, or nothing. Takes no touches, so the pane under it stays usable.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/UIKit/UIView.h"

namespace qvt {

class QVTDocumentBackView : public UIView {
public:
    QVTDocumentBackView(QVTClassRoomContextPtr context, CGSize documentSize);

    const QVTClassRoomContextPtr& context() const { return context_; }
    CGSize documentSize() const { return documentSize_; }
    // The host's view, when it gave one.
    const std::shared_ptr<UIView>& hostView() const { return hostView_; }

private:
    QVTClassRoomContextPtr context_;
    CGSize documentSize_;
    std::shared_ptr<UIView> hostView_;
};

}  // namespace qvt
