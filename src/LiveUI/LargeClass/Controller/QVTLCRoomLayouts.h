#pragma once

// The two layouts of the large-class room. Phone: everything in a 16:9 box as tall as the screen,
// the chat pane two thirds of that height at its lower right, the chat, hand-up and full-screen
// buttons stacked above each other. Pad: the chat pane always on the right quarter, the document on
// the left three quarters at 4:3 (full width in full screen), the class stream across the width.

#include "LiveUI/LargeClass/Controller/QVTLCRoomViewController.h"

#include <memory>

namespace qvt {

class QVTLCRoomViewController_iPhone : public QVTLCRoomViewController {
public:
    using QVTLCRoomViewController::QVTLCRoomViewController;

    const std::shared_ptr<UIView>& contentView();
    std::shared_ptr<QVTTipView> handUpTip() override;
    void chatButtonClick(UIButton& sender) override;
    void documentFullScreen(bool fullScreen) override;
    void layoutUI() override;

protected:
    void setupIdiomUI() override;
    void toolBarBandChanged() override;

private:
    std::shared_ptr<UIView> contentView_;
};

class QVTLCRoomViewController_iPad : public QVTLCRoomViewController {
public:
    using QVTLCRoomViewController::QVTLCRoomViewController;

    std::shared_ptr<QVTTipView> handUpTip() override;
    void documentFullScreen(bool fullScreen) override;
    void layoutUI() override;

protected:
    void setupIdiomUI() override;
    bool placesChatButton() const override { return false; }
    void toolBarBandChanged() override;

private:
    void layoutDocument(bool fullScreen);
};

}  // namespace qvt
