/*
 * Builds the view trees of the phone and pad large-class rooms and sets their constraints. The
 * base's layoutDefaultPanes runs setupIdiomUI, which puts the views in place; layoutUI constrains
 * them, and later documentFullScreen and toolBarBandChanged remake only what depends on full
 * screen or on the bar's height. Views must therefore be in the hierarchy before they are
 * constrained. The phone hangs its panes on a 16:9 box, the pad on the root and top-level views,
 * and an ended class gets neither document nor stream constraints.
 */
#include "LiveUI/LargeClass/Controller/QVTLCRoomLayouts.h"

#include "LiveUI/Chat/Layout/QVTChatLayouts.h"
#include "LiveUI/Chat/QVTChatInputView.h"
#include "LiveUI/Courseware/Family/QVTFamilyDocumentViewControllers.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/View/QVTTipView.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"

namespace qvt {

namespace {

// Without a room manager the hint is empty text, so the tip can still be built.
std::string hintText(const QVTUIServices& s) {
    return s.roomManager ? s.roomManager->getLanguageForKey("liveui_video_call_enable_pop_hint") : std::string();
}

}  // namespace

// MARK: - Phone

const std::shared_ptr<UIView>& QVTLCRoomViewController_iPhone::contentView() {
    // Belongs to no hierarchy until setupIdiomUI adds it.
    if (!contentView_) contentView_ = std::make_shared<UIView>();
    return contentView_;
}

void QVTLCRoomViewController_iPhone::setupIdiomUI() {
    const bool ended = classStatus() == QVTHostClassStatusEnded;
    auto top = topLevelView();
    auto chat = chatViewController();
    auto hand = handUpView();
    hand->layer()->setCornerRadius(22);
    hand->setClipsToBounds(true);
    auto input = chat->chatInputView();
    // insertSubviewBelow needs a sibling, so the hand goes beneath the input only when the input
    // is a direct child of the chat view; otherwise it is added on top.
    if (input && input->superviewPtr() == chat->view().get()) chat->view()->insertSubviewBelow(hand, input.get());
    else chat->view()->addSubview(hand);
    bottomLevelView()->addSubview(contentView());
    if (auto cover = coverView()) top->addSubview(cover);
    if (!ended) {
        auto document = documentViewController();
        // The document lies over the class stream: a clear background lets the stream show
        // through, and without interaction the taps reach what is below.
        document->view()->setBackgroundColor(UIColor::clearColor());
        document->view()->setUserInteractionEnabled(false);
        // The parent check keeps a second setup from adding the child twice. UIKit wants the child
        // added first, then its view, then didMoveToParentViewController.
        if (!document->parentViewController()) addChildViewController(document);
        top->addSubview(document->view());
        document->didMoveToParentViewController(this);
    }
    if (const auto& skin = services().skinManager) {
        chatButton()->setImage(skin->loadLocalBundleImage("classroom_chat_normal"), UIControlStateNormal);
        chatButton()->setImage(skin->loadLocalBundleImage("classroom_chat_selected"), UIControlStateHighlighted);
    }
    top->addSubview(chatButton());
    top->addSubview(showChatButton());
    if (!ended) top->addSubview(fullscreenButton());
}

void QVTLCRoomViewController_iPhone::toolBarBandChanged() {
    // Under the room's bar while it shows, up to the top when it hides.
    auto root = view();
    auto content = contentView();
    // Constraints against the root need a common ancestor, so nothing is done until the box has
    // been added.
    if (!content->superview()) return;
    content->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(root);
        make.top().equalTo(root).offset(toolBarBand());
        make.bottom().equalTo(root);
        // The width follows the height: a 400-point root with a 40-point band leaves a box 360
        // high and 640 wide, centred across the root.
        make.width().equalTo(content->mas_height()).multipliedBy(16.0 / 9);
    });
}

void QVTLCRoomViewController_iPhone::layoutUI() {
    QVTLCRoomViewController::layoutUI();
    const bool ended = classStatus() == QVTHostClassStatusEnded;
    auto root = view();
    auto content = contentView();
    auto chat = chatViewController()->view();
    // Places the box first, since the constraints below are measured from it.
    toolBarBandChanged();
    chat->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.bottom().right().equalTo(content);
        make.height().equalTo(content).multipliedBy(2.0 / 3);
        // Two thirds of the box's height, then two thirds of that as width: a box 360 high gives a
        // pane 240 high and 160 wide.
        make.width().equalTo(chat->mas_height()).multipliedBy(2.0 / 3);
    });
    auto cover = coverView();
    if (!ended) {
        auto video = lcVideoViewController()->view();
        auto document = documentViewController()->view();
        video->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(content); });
        document->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.top().bottom().left().equalTo(content);
            // What the chat leaves free is 4:3 at any size: a 640 by 360 box less the 160-point
            // pane gives 480 by 360.
            make.right().equalTo(chat->mas_left());
        });
        // The cover takes the document's area, leaving the chat pane free.
        if (cover)
            cover->mas_remakeConstraints([&](MASConstraintMaker& make) {
                make.right().equalTo(chat->mas_left());
                make.top().bottom().left().equalTo(video);
            });
        fullscreenButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.width().height().equalTo(49);
            make.right().equalTo(content).offset(-5);
            // Measured from the safe area while the right edge follows the box, so the button
            // column clears the home indicator.
            make.bottom().equalTo(root->mas_safeAreaLayoutGuideBottom()).offset(-10);
        });
        chatButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.width().height().equalTo(49);
            make.right().equalTo(fullscreenButton());
            make.bottom().equalTo(fullscreenButton()->mas_top()).offset(-10);
        });
        // The hand-up button lives in the chat pane, beside the chat button: the column of buttons above
        // the home indicator leaves no room for a third above it while the room's bar shortens the pane
        // (it would lie on the chat's notice).
        handUpView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.width().height().equalTo(chatButton());
            make.right().equalTo(chatButton()->mas_left()).offset(-10);
            make.centerY().equalTo(chatButton());
        });
        // Folding the chat away belongs to the ended class; here the button gets no constraints
        // and stays hidden.
        showChatButton()->setHidden(true);
    } else {
        // With no document or stream to follow, the cover fills the whole box, and the show-chat
        // button takes the place above the chat button.
        if (cover) cover->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(content); });
        chatButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.width().height().equalTo(49);
            make.right().equalTo(content).offset(-5);
            make.bottom().equalTo(root->mas_safeAreaLayoutGuideBottom()).offset(-10);
        });
        showChatButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.width().height().equalTo(49);
            make.right().equalTo(content).offset(-5);
            make.bottom().equalTo(chatButton()->mas_top()).offset(-10);
        });
    }
    // Black bars at the sides until the join brings the configured background: the views behind the
    // background picture (the room's own colour, outside the safe area too) are black as well.
    if (auto bg = backgroundImgView()) {
        bg->setImage(nullptr);
        bg->setBackgroundColor(UIColor::blackColor());
    }
    bottomLevelView()->setBackgroundColor(UIColor::blackColor());
    view()->setBackgroundColor(UIColor::blackColor());
}

std::shared_ptr<QVTTipView> QVTLCRoomViewController_iPhone::handUpTip() {
    if (!handUpTip_) {
        auto top = topLevelView();
        // The tip needs a settled frame to point at, and constraints give one only after a layout
        // pass.
        view()->layoutIfNeeded();
        auto hand = handUpView();
        CGRect anchor = hand->frame();
        // The button lives in the chat pane, so its frame is in that view's coordinates: x 20 in a
        // pane lying at x 480 becomes 500 in the top-level view. The anchor is kept with the tip
        // until clearUI drops it.
        if (auto parent = hand->superview()) anchor = parent->convertRectToView(anchor, top.get());
        handUpTip_ = std::make_shared<QVTTipView>(hintText(services()), top, anchor, 5);
    }
    return handUpTip_;
}

void QVTLCRoomViewController_iPhone::chatButtonClick(UIButton& sender) {
    sender.setSelected(!sender.isSelected());
    // The count is zeroed before the update call, which takes no count of its own.
    chatUnreadNum = 0;
    updateUnreadMessageNum();
    // Through the pane: a banned student gets the ban toast instead of the keyboard.
    chatViewController()->becomeFirstResponder(true);
}

void QVTLCRoomViewController_iPhone::documentFullScreen(bool fullScreen) {
    QVTLCRoomViewController::documentFullScreen(fullScreen);
    auto cover = coverView();
    // Remaking constraints needs a superview, so a missing or detached cover ends here.
    if (!cover || !cover->superview()) return;
    auto content = contentView();
    // Repeats layoutUI's ratio on the laid-out height: 240 gives 160. The number stands in for the
    // pane's left edge, so it relies on a finished layout; an unlaid pane gives 0.
    const CGFloat chatWidth = chatViewController()->view()->frame().size.height * 2.0 / 3;
    // The right edge moves from the chat pane's left to the content's: the old one goes with it.
    auto video = lcVideoViewController()->view();
    cover->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().bottom().left().equalTo(video);
        if (fullScreen) make.right().equalTo(content);
        else make.right().equalTo(content).offset(-chatWidth);
    });
}

// MARK: - Pad

void QVTLCRoomViewController_iPad::setupIdiomUI() {
    const bool ended = classStatus() == QVTHostClassStatusEnded;
    auto top = topLevelView();
    auto hand = handUpView();
    hand->layer()->setCornerRadius(30);
    // On the pad the hand is a child of the room view, not of the chat pane; handUpTip relies on
    // that.
    view()->addSubview(hand);
    hand->setClipsToBounds(true);
    if (auto cover = coverView()) top->addSubview(cover);
    // Goes with placesChatButton() being false, which keeps updateChatButtonHidden from showing
    // the button again.
    chatButton()->setHidden(true);
    if (!ended) {
        auto document = documentViewController();
        document->view()->setBackgroundColor(UIColor::clearColor());
        document->view()->setUserInteractionEnabled(false);
        if (!document->parentViewController()) addChildViewController(document);
        top->addSubview(document->view());
        document->didMoveToParentViewController(this);
        // Added after the document, so it lies above it.
        top->addSubview(fullscreenButton());
    }
}

void QVTLCRoomViewController_iPad::layoutUI() {
    QVTLCRoomViewController::layoutUI();
    const bool ended = classStatus() == QVTHostClassStatusEnded;
    const bool pad = services().isPad();
    // Size and margin of the full-screen button: 60 and 20 when the services report a pad,
    // otherwise 36 and 5.
    const CGFloat P = pad ? 60 : 36, M = pad ? 20 : 5;
    auto root = view();
    auto top = topLevelView();
    auto chat = chatViewController()->view();
    chat->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(root);
        // The centre lies a quarter below the middle: a 1024 by 768 root puts it at 384 × 1.25 =
        // 480, so a pane 384 high and 256 wide runs from 288 to 672.
        make.centerY().equalTo(root).multipliedBy(1.25);
        make.height().equalTo(root).multipliedBy(0.5);
        make.width().equalTo(root).multipliedBy(0.25);
    });
    auto cover = coverView();
    if (!ended) {
        auto video = lcVideoViewController()->view();
        video->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.left().right().centerY().equalTo(top);
            // Full width at 16:9, centred vertically: 1024 across gives 576.
            make.height().equalTo(video->mas_width()).multipliedBy(9.0 / 16);
        });
        fullscreenButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.width().height().equalTo(P);
            make.right().equalTo(top).offset(-M);
            make.bottom().equalTo(top).offset(-M);
        });
        handUpView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.width().height().equalTo(60);
            make.right().equalTo(fullscreenButton()->mas_left()).offset(-20);
            make.centerY().equalTo(fullscreenButton());
        });
        // Layout starts from the windowed document; the cover then takes its edges, and so follows
        // when the document's constraints are remade.
        layoutDocument(false);
        if (cover) cover->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(documentViewController()->view()); });
        showChatButton()->setHidden(true);
        // Settles the frames now instead of at the next layout pass.
        root->layoutIfNeeded();
    } else {
        if (cover) cover->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
        showChatButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.width().height().equalTo(49);
            make.right().equalTo(chat).offset(-20);
            make.bottom().equalTo(chat).offset(-100);
        });
    }
}

// Remakes the document's constraints for either state, always at 4:3. Full screen takes its height
// from what the bar leaves: 768 less a band of 48 is 720 high and 960 wide. The windowed document
// takes its size from the width: 1024 gives 768 by 576, exactly as high as the 16:9 stream behind
// it.
void QVTLCRoomViewController_iPad::layoutDocument(bool fullScreen) {
    auto top = topLevelView();
    auto document = documentViewController()->view();
    document->mas_remakeConstraints([&](MASConstraintMaker& make) {
        if (fullScreen) {
            // The whole stage below the room's bar while it shows (the whole screen once it hides).
            make.top().equalTo(top).offset(toolBarBand());
            make.bottom().centerX().equalTo(top);
            make.width().equalTo(document->mas_height()).multipliedBy(4.0 / 3);
            return;
        }
        make.left().centerY().equalTo(top);
        make.width().equalTo(top).multipliedBy(0.75);
        make.height().equalTo(document->mas_width()).multipliedBy(0.75);
    });
}

void QVTLCRoomViewController_iPad::toolBarBandChanged() {
    QVTLCRoomViewController::toolBarBandChanged();
    // Only the full-screen constraints use the band, so a windowed or ended class needs nothing
    // here.
    if (context()->isDocFullScreen && classStatus() != QVTHostClassStatusEnded) layoutDocument(true);
}

std::shared_ptr<QVTTipView> QVTLCRoomViewController_iPad::handUpTip() {
    if (!handUpTip_) {
        view()->layoutIfNeeded();
        // The hand is a direct child of the room view, so its frame is passed without the phone's
        // conversion; the layout pass before makes it current.
        handUpTip_ = std::make_shared<QVTTipView>(hintText(services()), topLevelView(), handUpView()->frame(), 5);
    }
    return handUpTip_;
}

void QVTLCRoomViewController_iPad::documentFullScreen(bool fullScreen) {
    QVTLCRoomViewController::documentFullScreen(fullScreen);
    // An ended class never had its document added by setupIdiomUI, so there is nothing to
    // constrain.
    if (classStatus() != QVTHostClassStatusEnded) layoutDocument(fullScreen);
}

}  // namespace qvt
