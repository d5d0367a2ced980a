/*
 * Lays out the one-to-one room and passes its events to the panes. A shared controller holds the
 * common steps, while the pad and phone subclasses build the view tree and its constraints.
 * layoutDefaultPanes either shows the cover of an ended class or closes the chat and calls
 * setupIdiomUI; after that, full-screen changes go through layoutDocument. A successful join hands
 * the room to the video pane. Panes and views are made on first access, so an accessor can create
 * what it returns, and code that must not do so tests the member itself.
 */
#include "LiveUI/OneToOne/Controller/QVTOOLiveRoomViewController.h"

#include "LiveUI/Chat/Layout/QVTChatLayouts.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveUI/Chat/View/QVTChatTableViewTool.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/UIKit/CALayer.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

namespace qvt {

// MARK: - Class title bar

QVTOOClassInfoView::QVTOOClassInfoView(const std::optional<std::string>& title, const std::optional<std::string>& teacherName,
                                       const QVTUIServices& services)
    : title_(title.value_or("")), teacherName_(teacherName.value_or("")) {
    setBackgroundColor(UIColor::colorWithHex(0x2A2D3B));
    auto text = [&](std::string_view key) { return services.text(key); };
    titleLabel_ = std::make_shared<UILabel>();
    teacherNameLabel_ = std::make_shared<UILabel>();
    for (const auto& l : {titleLabel_, teacherNameLabel_}) {
        // Zero lines means no limit in UIKit, so long titles and names wrap.
        l->setNumberOfLines(0);
        l->setFont(UIFont::systemFontOfSize(12));
        l->setTextColor(UIColor::whiteColor());
        l->setTextAlignment(NSTextAlignment::Left);
        addSubview(l);
    }
    titleLabel_->setText(text("liveui_one2one_class_title") + "：" + title_);
    // Kept as a member so that learnTeacherName can rebuild the whole text when the name arrives
    // later.
    teacherPrefix_ = text("授课老师：");
    teacherNameLabel_->setText(teacherPrefix_ + teacherName_);
    titleLabel_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().top().equalTo(this).offset(12);
        make.right().equalTo(this).offset(-12);
    });
    teacherNameLabel_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(this).offset(12);
        make.top().equalTo(titleLabel_->mas_bottom()).offset(12);
        make.right().equalTo(this).offset(-12);
    });
}

void QVTOOClassInfoView::learnTeacherName(const std::string& name) {
    // The first name that is not empty stays: a name known from the start is never replaced, and
    // an empty one is ignored.
    if (!teacherName_.empty() || name.empty()) return;
    teacherName_ = name;
    teacherNameLabel_->setText(teacherPrefix_ + teacherName_);
}

// MARK: - Parts

std::shared_ptr<QVTOOVideoViewController> QVTOOLiveRoomViewController::ooVideoViewController() {
    // The pane is held twice, under its own type here and in videoViewController_. If that second
    // pointer no longer refers to this pane, a new one is made, so both always name the same
    // object on return.
    if (!ooVideo_ || videoViewController_ != ooVideo_) {
        ooVideo_ = std::make_shared<QVTOOVideoViewController>(context());
        ooVideo_->setDelegate(std::weak_ptr<QVTVideoViewControllerDelegate>(liveSelf()));
        videoViewController_ = ooVideo_;
    }
    return ooVideo_;
}

std::shared_ptr<QVTDocumentViewController> QVTOOLiveRoomViewController::documentViewController() {
    // The clipping is set again on each access, so on phones a change made elsewhere lasts only
    // until the next call.
    auto document = QVTLiveRoomViewController::documentViewController();
    // On phones the courseware never clips; the pad layout rounds and clips it.
    if (!services().isPad()) document->view()->setClipsToBounds(false);
    return document;
}

const std::shared_ptr<UIView>& QVTOOLiveRoomViewController::platformContainerView() {
    if (!platformContainerView_) {
        platformContainerView_ = std::make_shared<UIView>();
        // The container lies above the courseware. With interaction off, touches pass through it
        // to the views below.
        platformContainerView_->setUserInteractionEnabled(false);
        platformContainerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    return platformContainerView_;
}

void QVTOOLiveRoomViewController::addPane(const std::shared_ptr<UIViewController>& pane, const std::shared_ptr<UIView>& into) {
    // A pane that already has a parent is not added as a child again, so a repeated layout can
    // call this. The subview is added each time, and the order of the calls decides which pane
    // lies on top.
    if (!pane->parentViewController()) addChildViewController(pane);
    into->addSubview(pane->view());
    pane->didMoveToParentViewController(this);
}

void QVTOOLiveRoomViewController::layoutDefaultPanes() {
    reportScreenEvent(services().isPad() ? "layout: one-to-one pad" : "layout: one-to-one phone");
    // An ended class gets only the cover. None of the panes is put in the tree, which is why other
    // methods here test for this state before they touch constraints.
    if (classStatus() == QVTHostClassStatusEnded) {
        if (auto cover = coverView()) {
            bottomLevelView()->addSubview(cover);
            cover->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(bottomLevelView()); });
        }
        return;
    }
    // The chat is closed before setupIdiomUI runs, because the phone layout reads the shadow's
    // hidden flag and puts it back afterwards.
    chatViewController()->view()->setHidden(true);
    chatShadowView()->setHidden(true);
    chatButton()->setSelected(false);
    setupIdiomUI();
}

// MARK: - Room

void QVTOOLiveRoomViewController::roomDidJoin(const std::optional<QVTError>& error) {
    QVTLiveRoomViewController::roomDidJoin(error);
    // Leaving or refreshing puts every video on the platform back to its seat first.
    std::weak_ptr<QVTOOLiveRoomViewController> weakSelf = ooSelf();
    whenLeavingOrRefreshing([weakSelf] {
        // Tests the member rather than calling ooVideoViewController(), which would create a video
        // pane just to reset it while leaving.
        if (auto me = weakSelf.lock(); me && me->ooVideo_) me->ooVideo_->resetFloatViewsToPreview();
    });
    loadBackgroundImage();
    // A failed join or an ended class gets no publishing, and no video pane is created for it
    // here.
    if (classStatus() != QVTHostClassStatusEnded && !error) ooVideoViewController()->setLiveRoomAndPublish(liveRoom());
    // The courseware lies under the platform container; the courseware pane's box wins over the pane's edges.
    if (platformContainerView_ && platformContainerView_->superview() && classStatus() != QVTHostClassStatusEnded) {
        auto document = documentViewController()->view();
        platformContainerView_->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(document).priorityLow(); });
    }
}


void QVTOOLiveRoomViewController::setupDrawToolView() {
    QVTLiveRoomViewController::setupDrawToolView();
    // Before the class starts the tools are shown and doodling is allowed, whatever the base has
    // set up. In the other states the base's result stands.
    if (classStatus() == QVTHostClassStatusNotStarted) {
        drawToolView()->setHidden(false);
        documentViewController()->doodlePermissionChanged(true);
    }
}

void QVTOOLiveRoomViewController::documentFullScreen(bool fullScreen) {
    QVTLiveRoomViewController::documentFullScreen(fullScreen);
    ooVideoViewController()->documentFullScreen(fullScreen);
    if (fullScreen) {
        chatButton()->setHidden(true);
        chatUnreadNumLbl()->setHidden(true);
        // The chat closes through the panel's state, as it does for taps, and not by hiding its
        // view directly, so the state keeps matching the screen.
        applyChatPanel(QVTFloatingChatPanel::roomHides(chatPanelState()));
    } else {
        chatButton()->setHidden(false);
        // The button always comes back after full screen, but the unread badge only when there is
        // something to count.
        chatUnreadNumLbl()->setHidden(chatUnreadNum == 0);
    }
    // After the class has ended the courseware may not be in the tree, and its constraints need a
    // common parent with the views they refer to.
    if (classStatus() != QVTHostClassStatusEnded) layoutDocument(fullScreen);
}

void QVTOOLiveRoomViewController::onPreviewStyleChanged(std::uint64_t style, const QVTUser& user) {
    QVTLiveRoomViewController::onPreviewStyleChanged(style, user);
    ooVideoViewController()->onPreviewStyleChanged(style, user.uid());
    // Only style 2 is reported as a float; any other value is reported as back.
    reportScreenEvent(std::string(style == 2 ? "stage: float " : "stage: back ") + user.uid());
}

void QVTOOLiveRoomViewController::onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel&) {
    // Only the user's id is passed on; the location argument is not used here.
    ooVideoViewController()->onPreviewFloatLocationChanged(user.uid());
}

// MARK: - Chat popover

void QVTOOLiveRoomViewController::chatButtonClick(UIButton&) {
    applyChatPanel(QVTFloatingChatPanel::buttonTapped(chatPanelState()));
}

void QVTOOLiveRoomViewController::topLevelViewHandleTap(UIGestureRecognizer& recognizer) {
    QVTLiveRoomViewController::topLevelViewHandleTap(recognizer);
    if (!chatShown()) return;
    auto chat = chatViewController()->view();
    // The point is taken in the chat's own coordinates, so the test holds wherever the chat
    // stands. A tap inside it must not close it.
    if (chat->bounds().contains(recognizer.locationInView(chat.get()))) return;
    applyChatPanel(QVTFloatingChatPanel::tappedOutside(chatPanelState()));
}

void QVTOOLiveRoomViewController::adoptChat(const std::shared_ptr<QVTChatViewController>& chat) {
    // The delegate is held weakly, as this controller keeps the chat alive and a strong pointer
    // back would form a cycle.
    chat->setDelegate(std::weak_ptr<QVTChatViewControllerDelegate>(std::static_pointer_cast<QVTChatViewControllerDelegate>(ooSelf())));
    chatViewController_ = chat;
}

// MARK: - Pad

std::shared_ptr<QVTChatViewController> QVTOOLiveRoomViewController_iPad::chatViewController() {
    if (!chatViewController_) adoptChat(std::make_shared<QVTOOChatViewController_iPad>(context()));
    return chatViewController_;
}


void QVTOOLiveRoomViewController_iPad::setupIdiomUI() {
    auto top = topLevelView();
    auto video = ooVideoViewController();
    auto document = documentViewController();
    auto chat = chatViewController();
    // The order of these calls is the stacking order: the platform container covers the
    // courseware, the tools and buttons lie over both, and the chat comes last, right above its
    // shadow.
    addPane(video, top);
    addPane(document, top);
    top->addSubview(platformContainerView());
    top->addSubview(drawToolView());
    top->addSubview(chatButton());
    top->addSubview(fullscreenButton());
    top->addSubview(chatUnreadNumLbl());
    top->addSubview(chatShadowView());
    addPane(chat, top);
    chat->view()->layer()->setCornerRadius(9);
    chat->view()->setClipsToBounds(true);
    document->view()->layer()->setCornerRadius(15);
    // On the pad this clipping holds, since documentViewController() turns clipping off only on
    // other devices.
    document->view()->setClipsToBounds(true);

    // Margins are scaled from a screen 1024 points wide. At 1366 the factor is about 1.33, so a
    // margin of 8 becomes about 10.7.
    const CGFloat s = services().device.screenSize.width / 1024.0;
    video->view()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.centerY().equalTo(top);
        make.right().equalTo(top).offset(-8 * s);
        // At a width of 1024 the video pane is 270 by 546; the height follows the width, so the
        // shape stays the same on other screens.
        make.width().equalTo(top).multipliedBy(270.0 / 1024);
        make.height().equalTo(video->view()->mas_width()).multipliedBy(546.0 / 270);
    });
    // Must come after the video pane is in the tree, because the courseware's edges are tied to
    // it.
    layoutDocument(false);
    platformContainerView()->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(document->view()).priorityLow(); });
    fullscreenButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().height().equalTo(60);
        make.right().bottom().equalTo(top).offset(-20);
    });
    chatButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().height().equalTo(60);
        make.right().equalTo(fullscreenButton());
        make.bottom().equalTo(fullscreenButton()->mas_top()).offset(-20);
    });
    // The badge sits over the button's top right corner: it reaches 20 points into the button and,
    // being 24 wide and high, sticks out by 4 at the top and at the right.
    chatUnreadNumLbl()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().height().equalTo(24);
        make.bottom().equalTo(chatButton()->mas_top()).offset(20);
        make.left().equalTo(chatButton()->mas_right()).offset(-20);
    });
    chat->view()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().equalTo(400);
        make.height().equalTo(594);
        make.bottom().equalTo(fullscreenButton());
        make.right().equalTo(chatButton()->mas_left()).offset(-10);
    });
    chatShadowView()->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(chat->view()); });
    drawToolView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().equalTo(655);
        make.height().equalTo(60);
        make.bottom().equalTo(view()).offset(-20);
        make.centerX().equalTo(view());
    });
}

void QVTOOLiveRoomViewController_iPad::layoutDocument(bool fullScreen) {
    auto top = topLevelView();
    auto video = ooVideoViewController()->view();
    const CGFloat s = services().device.screenSize.width / 1024.0;
    // Remaking drops the former set, so the full-screen and the normal constraints never hold
    // together.
    documentViewController()->view()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        if (fullScreen) {
            // The whole room below its bar while the bar shows (the whole screen once it hides).
            make.top().equalTo(top).offset(toolBarBand());
            make.left().right().bottom().equalTo(top);
            return;
        }
        make.left().equalTo(top).offset(8 * s);
        // No width is given; the courseware takes what the video pane leaves. At a width of 1024
        // it runs from 8 to 736, and 728 by the video's height of 546 is exactly 4:3.
        make.right().equalTo(video->mas_left()).offset(-10 * s);
        make.top().bottom().equalTo(video);
    });
}

void QVTOOLiveRoomViewController_iPad::toolBarBandChanged() {
    QVTOOLiveRoomViewController::toolBarBandChanged();
    // Only the full-screen layout depends on the bar's height, so the normal one need not be
    // redone.
    if (context()->isDocFullScreen && classStatus() != QVTHostClassStatusEnded) layoutDocument(true);
}

// MARK: - Phone

std::shared_ptr<QVTChatViewController> QVTOOLiveRoomViewController_iPhone::chatViewController() {
    if (!chatViewController_) adoptChat(std::make_shared<QVTSCChatViewController_iPhone>(context()));
    return chatViewController_;
}

const std::shared_ptr<UIView>& QVTOOLiveRoomViewController_iPhone::contentView() {
    if (!contentView_) contentView_ = std::make_shared<UIView>();
    return contentView_;
}

const std::shared_ptr<QVTOOClassInfoView>& QVTOOLiveRoomViewController_iPhone::classInfoView() {
    if (!classInfoView_) {
        const auto& info = context()->classInfo;
        // A missing title or teacher name is passed as no value and shows as empty text.
        // onUserJoined can fill in the teacher's name later.
        classInfoView_ = std::make_shared<QVTOOClassInfoView>(
            info ? info->classTitle : std::nullopt, info && info->teacher ? info->teacher->name : std::nullopt, services());
    }
    return classInfoView_;
}

void QVTOOLiveRoomViewController_iPhone::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) {
    QVTOOLiveRoomViewController::onUserJoined(user, isACK);
    // Tests the member so that a join before the layout does not create the title bar. The check
    // for an empty teacher id keeps a user with an empty id from being taken for the teacher.
    if (user && classInfoView_ && !teacherUid().empty() && user->user.uid() == teacherUid())
        classInfoView_->learnTeacherName(user->user.name());
}

void QVTOOLiveRoomViewController_iPhone::setupIdiomUI() {
    auto top = topLevelView();
    auto content = contentView();
    // The content view must join the tree before toolBarBandChanged() is called below, which does
    // nothing while it has no parent.
    top->addSubview(content);
    auto video = ooVideoViewController();
    auto document = documentViewController();
    auto chat = chatViewController();
    addPane(video, content);
    addPane(document, content);
    content->addSubview(platformContainerView());
    content->addSubview(drawToolView());
    content->addSubview(classInfoView());
    content->addSubview(chatShadowView());
    addPane(chat, content);
    // Unlike on the pad, the buttons are added after the chat and so lie above it.
    content->addSubview(chatButton());
    content->addSubview(fullscreenButton());
    content->addSubview(chatUnreadNumLbl());
    chat->view()->layer()->setCornerRadius(6);
    chat->view()->setClipsToBounds(true);
    // The shadow's first shape follows the whole screen; the chat (and so its shadow) starts hidden.
    const bool shadowHidden = chatShadowView()->isHidden();
    QVTLiveUIUtil::addShadowView(chatShadowView(), top);
    chatShadowView()->layer()->setShadowColor(UIColor::colorWithHex(kChatShadowColor));
    // The flag saved above is put back, so that setting up the shadow cannot leave it showing
    // beside a closed chat.
    chatShadowView()->setHidden(shadowHidden);

    toolBarBandChanged();
    layoutDocument(false);
    // The video pane takes the width left by the 4:3 courseware. In a content area 375 high and
    // about 667 wide, the courseware is 500 wide, which leaves about 167 for a video about 250
    // high.
    video->view()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(document->view()->mas_right());
        make.right().top().equalTo(content);
        make.height().equalTo(video->view()->mas_width()).multipliedBy(250.0 / 167);
    });
    // The title bar fills the rest of the column below the video, about 125 points in the same
    // example.
    classInfoView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(video->view()->mas_bottom());
        make.left().right().equalTo(video->view());
        make.bottom().equalTo(content);
    });
    fullscreenButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().height().equalTo(36);
        make.bottom().equalTo(content).offset(-10);
        make.right().equalTo(content).offset(-5);
    });
    chatButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().height().equalTo(36);
        make.right().equalTo(fullscreenButton());
        make.bottom().equalTo(fullscreenButton()->mas_top()).offset(-10);
    });
    // The 13 point badge overlaps the button's top right corner, sticking out by 3 at the top and
    // by 5 at the right.
    chatUnreadNumLbl()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().height().equalTo(13);
        make.bottom().equalTo(chatButton()->mas_top()).offset(10);
        make.right().equalTo(chatButton()).offset(5);
    });
    // The buttons stand in the title bar's right end: its texts wrap before them rather than run under.
    auto info = classInfoView();
    for (const auto& label : {info->titleLabel(), info->teacherNameLabel()}) {
        const bool first = label == info->titleLabel();
        // Replaces the constraints from the title bar's constructor, whose right edge knows
        // nothing of the buttons.
        label->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.left().equalTo(info).offset(12);
            if (first) make.top().equalTo(info).offset(12);
            else make.top().equalTo(info->titleLabel()->mas_bottom()).offset(12);
            // The usual margin of 12 is a wish that gives way to the required limit below. The
            // chat button's left edge is 41 points from the content's right edge, so beside it a
            // text ends at least 47 points before that edge.
            make.right().equalTo(info).offset(-12).priorityMedium();
            make.right().lessThanOrEqualTo(chatButton()->mas_left()).offset(-6);
        });
    }
    chat->view()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        // The cap has the higher priority and wins over the share of the screen. A screen 568 wide
        // gives about 255, while 844 would give about 380 and is cut to 300.
        make.width().equalTo(top).multipliedBy(300.0 / 667).priorityMedium();
        make.width().lessThanOrEqualTo(300).priorityHigh();
        make.top().equalTo(document->view());
        make.bottom().equalTo(fullscreenButton());
        make.right().equalTo(chatButton()->mas_left()).offset(-10);
    });
    chatShadowView()->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(chat->view()); });
    drawToolView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().equalTo(480);
        make.height().equalTo(44);
        make.bottom().equalTo(document->view()).offset(-6);
        make.centerX().equalTo(document->view());
    });
    if (auto bg = backgroundImgView()) {
        bg->setImage(nullptr);
        bg->setBackgroundColor(UIColor::blackColor());
    }
    // The views behind the background picture are black too, so the sides beside the 16:9 area are.
    bottomLevelView()->setBackgroundColor(UIColor::blackColor());
    view()->setBackgroundColor(UIColor::blackColor());
}

// Also sets the content area for the first time, when setupIdiomUI calls it. Before that the
// content view has no parent to be tied to, so a change of the bar is skipped and picked up by
// that first call.
void QVTOOLiveRoomViewController_iPhone::toolBarBandChanged() {
    // Under the room's bar while it shows, up to the top when it hides.
    if (!contentView()->superview()) return;
    auto top = topLevelView();
    contentView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(top).offset(toolBarBand());
        make.bottom().equalTo(top->mas_safeAreaLayoutGuideBottom());
        make.centerX().equalTo(top);
        // The width follows from the height, so a taller bar makes the whole area smaller and it
        // stays centred at 16:9.
        make.width().equalTo(contentView()->mas_height()).multipliedBy(16.0 / 9);
    });
}

void QVTOOLiveRoomViewController_iPhone::layoutDocument(bool fullScreen) {
    auto content = contentView();
    auto document = documentViewController()->view();
    document->mas_remakeConstraints([&](MASConstraintMaker& make) {
        // Full screen moves the courseware from the left edge to the middle; its height and 4:3
        // width are the same in both cases.
        if (fullScreen) make.centerX().equalTo(content);
        else make.left().equalTo(content);
        make.top().bottom().equalTo(content);
        make.width().equalTo(document->mas_height()).multipliedBy(4.0 / 3);
    });
}

void QVTOOLiveRoomViewController_iPhone::documentFullScreen(bool fullScreen) {
    QVTOOLiveRoomViewController::documentFullScreen(fullScreen);
    // An ended class may have no title bar, and the accessor below would create one.
    if (classStatus() == QVTHostClassStatusEnded) return;
    classInfoView()->setHidden(fullScreen);
    // Applies the new constraints at once instead of at the next layout pass.
    view()->layoutIfNeeded();
}

QVTLiveRoomViewController::ChatPanelViews QVTOOLiveRoomViewController_iPhone::chatPanelViews() {
    auto views = QVTOOLiveRoomViewController::chatPanelViews();
    // The phone's chat and buttons live in the content view, not directly in the top view, so the
    // panel has to work inside it.
    views.container = contentView();
    return views;
}

}  // namespace qvt
