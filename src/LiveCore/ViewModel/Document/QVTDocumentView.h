#pragma once

// The container of an open document: the courseware's view under the host view of the document's
// whiteboard area, both pinned to the container's edges.

#include "Platform/UIKit/UIView.h"

#include <memory>

namespace qvt {

class QVTDocumentView : public UIView {
public:
    static std::shared_ptr<QVTDocumentView> create();
    const std::shared_ptr<UIView>& documentView() const { return documentView_; }
    // Replaces the courseware's view; it always lies under the whiteboard's host view.
    void setDocumentView(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIView>& doodleView() const { return doodleView_; }

private:
    void pin(const std::shared_ptr<UIView>& view);
    std::shared_ptr<UIView> documentView_;
    std::shared_ptr<UIView> doodleView_;
};

}  // namespace qvt
