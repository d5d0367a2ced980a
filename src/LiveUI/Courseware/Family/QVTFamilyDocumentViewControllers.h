#pragma once

// The courseware pane of each room family. They differ in where the quiz answer window sits and, for
// grouped and two-teacher classes, where the notice mark sits and how large the whiteboard is in full
// screen. The one-to-one room uses the base pane.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

namespace qvt {

// Small class: the answer window takes the platform container's frame.
class QVTSCDocumentViewController : public QVTDocumentViewController {
public:
    using QVTDocumentViewController::QVTDocumentViewController;
    CGRect getAnswerViewDefaultFrame() override;
    CGRect getAnswerViewFrameWithSize(CGSize size) override;
    // A window of `size` (scaled by the screen width over 1024) centred on the screen.
    CGRect answerViewFrameWithSize(CGSize size) const;
};

// Grouped and two-teacher classes.
class QVTGCDocumentViewController : public QVTSCDocumentViewController {
public:
    using QVTSCDocumentViewController::QVTSCDocumentViewController;
    // The notice mark moves to the courseware's bottom-right corner.
    void updateRightWatermarkFrame();
    // The document whiteboard's content size for a full-screen change on a phone: 16:9 of the screen
    // height, less the video strip outside full screen.
    void updateDoodleAreaWithFullScreen(bool fullScreen, CGFloat videoViewProperHeight);
    static CGSize doodleContentSize(CGFloat screenHeight, bool fullScreen, CGFloat videoViewProperHeight);
};

class QVTLCDocumentViewController : public QVTDocumentViewController {
public:
    using QVTDocumentViewController::QVTDocumentViewController;
};

class QVTLCDocumentViewController_iPhone : public QVTLCDocumentViewController {
public:
    explicit QVTLCDocumentViewController_iPhone(QVTClassRoomContextPtr context);
    CGRect getAnswerViewDefaultFrame() override;
    CGRect getNewAnswerViewDefaultFrame() override;
    UIEdgeInsets safeAreaInsets() const { return safeAreaInsets_; }

private:
    UIEdgeInsets safeAreaInsets_{};
};

class QVTLCDocumentViewController_iPad : public QVTLCDocumentViewController {
public:
    using QVTLCDocumentViewController::QVTLCDocumentViewController;
    CGRect getAnswerViewDefaultFrame() override;
    CGRect getNewAnswerViewDefaultFrame() override;
};

}  // namespace qvt
