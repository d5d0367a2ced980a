/*
 * Runs the small-class room on top of the common live room: it stacks video strip, courseware,
 * chat, buttons and gather page in one top view, places them by a computed layout, and passes room
 * events on to seat models and panes. The base setup calls layoutDefaultPanes(), which composes
 * the views once and then places them; later layout calls only redo constraints until clearUI()
 * allows composing again. Panes and buttons are built by their accessors at first use, so code
 * that must not create one tests the member instead.
 */
#include "LiveUI/SmallClass/QVTSCLiveRoomViewController.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UILabel.h"

#include <boost/json.hpp>

namespace qvt {

namespace {

constexpr const char* kRoomHandUpText = "举手中";

// Courseware may send numbers as numbers or as text, and both end as an integer: 3.9 gives 3 and
// "42" gives 42. A missing value, another type, or text that stoll cannot read or fit gives 0.
std::int64_t jsonInteger(const boost::json::value* v) {
    if (!v) return 0;
    if (v->is_int64()) return v->as_int64();
    if (v->is_uint64()) return static_cast<std::int64_t>(v->as_uint64());
    if (v->is_double()) return static_cast<std::int64_t>(v->as_double());
    if (v->is_string()) {
        try {
            return std::stoll(std::string(v->as_string()));
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

// Works in landscape whatever the orientation of `screen`, and takes only the left and right
// insets off the width. The strip height comes first, because the free height, and with it both
// top edges, depends on it. `topBand` is the height the tool bar covers, or 0.
QVTSCRoomLayout QVTSCRoomLayout::compute(CGSize screen, UIEdgeInsets safeArea, bool isPad, bool ipadLayout, CGFloat topBand) {
    QVTSCRoomLayout l;
    const CGFloat longer = std::max(screen.width, screen.height), shorter = std::min(screen.width, screen.height);
    l.usableWidth = longer - safeArea.left - safeArea.right;
    const CGFloat w = l.usableWidth;
    l.stripHeight = isPad && ipadLayout ? QVTSCStripMetrics::properVideoHeightPadLayout(w) : QVTSCStripMetrics::properVideoHeight(w);
    const CGFloat b = l.stripHeight;
    if (isPad) {
        // Strip and 16:9 courseware are centred together. Pad of 1024 by 768 with a strip of 100:
        // the courseware is 576 high, stripTop = (768 - 100 - 576) / 2 = 46 and documentTop = 146.
        // With ipadLayout the courseware sits on the bottom edge instead, at 768 - 576 = 192.
        l.stripTop = (shorter - b - w * 9 / 16) / 2;
        l.documentTop = ipadLayout ? shorter - w * 9 / 16 : b + l.stripTop;
    } else if (w > (shorter - b) * 16 / 9) {
        // Too wide for a full-width 16:9 courseware under the strip. A width of 667 and a height
        // of 375 with a strip of 60 leave 315, enough for a width of only 560, so the strip goes
        // to the top and the courseware takes the rest.
        l.wide = true;
        l.stripTop = 0;
        l.documentTop = b;
    } else {
        // A width of 480 and a height of 320 with a strip of 40 need 40 + 270 = 310; the spare 10
        // is split, so the strip starts at 5 and the courseware at 45.
        l.stripTop = (shorter - b - w * 9 / 16) / 2;
        // The courseware starts under the strip, not under where the strip would be at the top.
        l.documentTop = l.stripTop + b;
    }
    // Under the tool bar while it shows (the courseware follows the strip down).
    if (topBand > l.stripTop) {
        // In the pad example, a band of 64 over a stripTop of 46 moves the strip down by 18 and
        // the courseware from 146 to 164. With ipadLayout the courseware stays at 192, because it
        // is fixed to the bottom edge.
        const CGFloat down = topBand - l.stripTop;
        l.stripTop = topBand;
        if (!(isPad && ipadLayout)) l.documentTop += down;
    }
    return l;
}

QVTSCLiveRoomViewController::QVTSCLiveRoomViewController(QVTUIServices services, Options options)
    : QVTLiveRoomViewController(std::move(services), std::move(options)) {}

QVTSCLiveRoomViewController::~QVTSCLiveRoomViewController() = default;

// MARK: - Parts

std::shared_ptr<QVTVideoViewController> QVTSCLiveRoomViewController::videoViewController() {
    // The pane is made as a QVTSCVideoViewController, and the static cast in
    // scVideoViewController() relies on that. A subclass that stores another type here would break
    // the cast.
    if (!videoViewController_) {
        auto pane = std::make_shared<QVTSCVideoViewController>(context());
        pane->setDelegate(std::weak_ptr<QVTVideoViewControllerDelegate>(liveSelf()));
        pane->setStageDelegate(std::weak_ptr<QVTSCVideoViewControllerDelegate>(scSelf()));
        if (services().isPad() || ipadLayout_) pane->setIpadLayout(ipadLayout_);
        videoViewController_ = pane;
    }
    return videoViewController_;
}

std::shared_ptr<QVTSCVideoViewController> QVTSCLiveRoomViewController::scVideoViewController() {
    return std::static_pointer_cast<QVTSCVideoViewController>(videoViewController());
}

// Returns null for an empty id, and callers also test the result for a user without a seat model.
// A non-empty id builds the video pane if there is none yet.
QVTSCPlayerStatusModelPtr QVTSCLiveRoomViewController::scSeat(const std::string& uid) {
    return uid.empty() ? nullptr : scVideoViewController()->statusModel(uid);
}

const std::shared_ptr<QVTGatherViewController>& QVTSCLiveRoomViewController::gatherViewController() {
    if (!gatherViewController_) {
        gatherViewController_ = std::make_shared<QVTGatherViewController>(context());
        gatherViewController_->setDelegate(std::weak_ptr<QVTGatherViewControllerDelegate>(scSelf()));
        // The room owns the pane and the pane owns this function, so a strong pointer here would
        // keep both alive for good.
        std::weak_ptr<QVTSCLiveRoomViewController> weak = scSelf();
        gatherViewController_->setVideoMuteRoad([weak](const std::shared_ptr<QVTLiveStreamUser>& stream, const std::string& uid,
                                                       bool mute) {
            if (auto me = weak.lock()) me->scVideoViewController()->setVideoMute(stream, uid, mute);
        });
        // Starts hidden, because the pane is composed with the room and must not cover it before
        // sendGatherMode(true).
        gatherViewController_->view()->setHidden(true);
    }
    return gatherViewController_;
}

std::shared_ptr<UIView> QVTSCLiveRoomViewController::onPlatformContainerView() {
    if (!onPlatformContainerView_) {
        onPlatformContainerView_ = std::make_shared<UIView>();
        // Takes no touches, so they reach the courseware underneath.
        onPlatformContainerView_->setUserInteractionEnabled(false);
        onPlatformContainerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    return onPlatformContainerView_;
}

std::shared_ptr<UIView> QVTSCLiveRoomViewController::fullScreenContainerView() {
    if (!fullScreenContainerView_) {
        fullScreenContainerView_ = std::make_shared<UIView>();
        fullScreenContainerView_->setUserInteractionEnabled(false);
    }
    return fullScreenContainerView_;
}

const std::shared_ptr<UIButton>& QVTSCLiveRoomViewController::handupButton() {
    if (!handupButton_) {
        handupButton_ = std::make_shared<UIButton>();
        const auto& skin = services().skinManager;
        auto normal = skin ? skin->loadLocalBundleImage("handUpNormal") : nullptr;
        auto pressed = skin ? skin->loadLocalBundleImage("handUpPress") : nullptr;
        // The pictures are set one by one, but if either is missing the button also gets a title,
        // a colour and a border, so it stays visible and readable without the skin.
        if (normal) handupButton_->setImage(normal, UIControlStateNormal);
        if (pressed) handupButton_->setImage(pressed, UIControlStateSelected);
        if (!normal || !pressed) {
            QVT_LOG_INFO(services().core.logger, "没获取到图片信息，显示举手按钮");
            handupButton_->setTitle(std::string("举手"), UIControlStateNormal);
            handupButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
            handupButton_->setBackgroundColor(UIColor::lightGrayColor());
            handupButton_->layer()->setBorderWidth(0.5);
            handupButton_->layer()->setBorderColor(UIColor::whiteColor());
            handupButton_->layer()->setCornerRadius(18);
            handupButton_->setClipsToBounds(true);
        }
        auto self = scSelf();
        // The hand is up only while the button is held: touch down raises it, and a release
        // inside, a release outside or a cancelled touch lowers it. Leaving one of these out would
        // let the hand stay up after the finger is gone.
        handupButton_->addTarget(self, [](QVTSCLiveRoomViewController& me, UIControl&) { me.handUpButtonHandUpAction(); },
                                 UIControlEventTouchDown);
        handupButton_->addTarget(self, [](QVTSCLiveRoomViewController& me, UIControl&) { me.handUpButtonHandOffAction(); },
                                 UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
        handupButton_->setHidden(true);
    }
    return handupButton_;
}

const std::shared_ptr<UIView>& QVTSCLiveRoomViewController::handUpTipsView() {
    if (!handUpTipsView_) {
        handUpTipsView_ = std::make_shared<UIView>();
        const auto& skin = services().skinManager;
        auto back = std::make_shared<UIImageView>(skin ? skin->loadLocalBundleImage("handup_tips_back") : nullptr);
        handUpTipsView_->addSubview(back);
        // The accessor builds the label here; the constraints below use the member directly and
        // need it to exist. The label goes in after the picture so that its text lies on top.
        handUpTipsView_->addSubview(handUpTipsLabel());
        back->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(handUpTipsView_); });
        handUpTipsLabel_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(handUpTipsView_); });
        handUpTipsView_->setHidden(true);
    }
    return handUpTipsView_;
}

const std::shared_ptr<UILabel>& QVTSCLiveRoomViewController::handUpTipsLabel() {
    if (!handUpTipsLabel_) {
        handUpTipsLabel_ = std::make_shared<UILabel>();
        handUpTipsLabel_->setText(text(kRoomHandUpText));
        handUpTipsLabel_->setTextColor(UIColor::whiteColor());
        handUpTipsLabel_->setBackgroundColor(UIColor::clearColor());
        handUpTipsLabel_->setFont(UIFont::systemFontOfSize(15));
        handUpTipsLabel_->setTextAlignment(NSTextAlignment::Center);
    }
    return handUpTipsLabel_;
}

const std::shared_ptr<UIButton>& QVTSCLiveRoomViewController::leaderboardButton() {
    if (!leaderboardButton_) {
        leaderboardButton_ = std::make_shared<UIButton>();
        const auto& skin = services().skinManager;
        if (skin) leaderboardButton_->setImage(skin->loadLocalBundleImage("leaderboard"), UIControlStateNormal);
        leaderboardButton_->addTarget(
            scSelf(), [](QVTSCLiveRoomViewController& me, UIControl&) { me.buttonPressedLeaderboardClickAction(); },
            UIControlEventTouchUpInside);
        // Hidden until onGroupUpdated() runs, since the board belongs to groups.
        leaderboardButton_->setHidden(true);
    }
    return leaderboardButton_;
}

// MARK: - Composition and layout

void QVTSCLiveRoomViewController::setupUI() {
    QVTLiveRoomViewController::setupUI();  // places the panes through layoutDefaultPanes
    std::weak_ptr<QVTSCLiveRoomViewController> weak = scSelf();
    observedClassStatus()
        .values()
        .subscribeNext([weak](const std::uint64_t& status) {
            auto me = weak.lock();
            // After clearUI() the views are down until the next compose(), so a status arriving in
            // between must not touch the button; compose() sets its state from the status of that
            // moment.
            if (!me || !me->composed_) return;
            me->handupButton()->setHidden(status != QVTHostClassStatusInClass);
            QVT_LOG_INFO(me->services().core.logger, "举手按钮显示：{}", !me->handupButton()->isHidden());
        })
        .disposedBy(bag_);
}

// Composing comes first, because constraints can only relate views that already share a parent.
void QVTSCLiveRoomViewController::layoutDefaultPanes() {
    compose();
    layoutSmallClass();
}

// Adds each view once; the flag is cleared in clearUI(). The order of the calls is the stacking
// order, later ones on top: courseware, its containers, drawing tools, video strip, chat and room
// buttons, chat, hand-up and leaderboard, and the gather page above them all. Moving a line
// changes what covers what and which view gets the touch.
void QVTSCLiveRoomViewController::compose() {
    if (composed_) return;
    composed_ = true;
    auto top = topLevelView();
    // An ended class shows only the cover, in the bottom-level view; no pane is added, which is
    // why the layout methods also stop on this status.
    if (classStatus() == QVTHostClassStatusEnded) {
        if (auto cover = coverView()) {
            bottomLevelView()->addSubview(cover);
            cover->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(bottomLevelView()); });
        }
        return;
    }
    // Keeps the containment order UIKit expects: parent first, then the view, then the notice that
    // the move is done.
    const auto child = [&](const std::shared_ptr<UIViewController>& pane) {
        addChildViewController(pane);
        top->addSubview(pane->view());
        pane->didMoveToParentViewController(this);
    };
    child(documentViewController());
    top->addSubview(fullScreenContainerView());
    top->addSubview(onPlatformContainerView());
    // The tools may already sit in another view; taking them out and adding them here puts them
    // above the courseware and below the strip.
    drawToolView()->removeFromSuperview();
    top->addSubview(drawToolView());
    child(videoViewController());
    for (const std::shared_ptr<UIView>& v : std::initializer_list<std::shared_ptr<UIView>>{
             chatButton(), fullscreenButton(), chatUnreadNumLbl(), chatShadowView()})
        top->addSubview(v);
    child(chatViewController());
    // Shadow and chat start hidden together, since the shadow follows the chat's edges and would
    // show alone.
    chatShadowView()->setHidden(true);
    chatViewController()->view()->setHidden(true);
    chatViewController()->view()->layer()->setCornerRadius(services().byIdiom<CGFloat>(6, 9));
    chatViewController()->view()->setClipsToBounds(true);
    top->addSubview(handupButton());
    top->addSubview(handUpTipsView());
    top->addSubview(leaderboardButton());
    child(gatherViewController());
    // The accessor hides the button when it builds it, so a class already running at this point
    // needs it shown here.
    handupButton()->setHidden(classStatus() != QVTHostClassStatusInClass);
}

void QVTSCLiveRoomViewController::layoutUI() {
    QVTLiveRoomViewController::layoutUI();
    layoutSmallClass();
}

// Places every pane and button again from the current size, insets, bar height and pad layout. It
// may run any number of times: remaking drops a view's earlier constraints, so nothing piles up.
// Before compose() or after the class has ended there is nothing to place.
void QVTSCLiveRoomViewController::layoutSmallClass() {
    if (!composed_ || classStatus() == QVTHostClassStatusEnded) return;
    const auto& s = services();
    auto root = view();
    auto top = topLevelView();
    const bool pad = s.isPad();
    const CGRect bounds = root->bounds();
    const auto& insets = s.device.safeAreaInsets;
    // Computed before any constraint is made, because documentTopOffset() and documentFullScreen()
    // read layout_ as well as the lines below.
    layout_ = QVTSCRoomLayout::compute(bounds.size, UIEdgeInsets{insets.top, insets.left, insets.bottom, insets.right}, pad,
                                       ipadLayout_, toolBarBand());
    const CGFloat b = layout_.stripHeight, g = layout_.stripTop, w = layout_.usableWidth;

    // The gather page is placed by frame, always in landscape, with the longer side as its width.
    gatherViewController()->view()->setFrame(CGRectMake(0, 0, std::max(bounds.size.width, bounds.size.height),
                                                        std::min(bounds.size.width, bounds.size.height)));
    // The pad's page starts below the bar already; the phone's lays its tiles out below it.
    gatherViewController()->setTopInset(pad ? 0 : toolBarBand());
    auto document = documentViewController()->view();
    document->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.left().right().equalTo(root->mas_safeAreaLayoutGuideLeft()).priorityLow();
        make.left().equalTo(root->mas_safeAreaLayoutGuideLeft());
        make.right().equalTo(root->mas_safeAreaLayoutGuideRight());
        // Three ways to fix the height: the pad layout hangs a 16:9 box on the bottom edge, the
        // wide phone stretches from the strip to the safe bottom, and the rest gets a 16:9 box
        // below the strip. The last two have a top relation, which documentFullScreen() later
        // changes.
        if (pad && ipadLayout_) {
            make.bottom().equalTo(top);
            make.height().equalTo(w * 9 / 16);
        } else if (layout_.wide) {
            make.top().equalTo(top).offset(documentTopOffset());
            make.bottom().equalTo(root->mas_safeAreaLayoutGuideBottom());
        } else {
            make.top().equalTo(top).offset(documentTopOffset());
            make.height().equalTo(w * 9 / 16);
        }
    });
    // Until the courseware pane places it over its courseware box (the pane's own edges win).
    onPlatformContainerView()->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(document).priorityLow(); });
    fullScreenContainerView()->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(top); });
    auto strip = videoViewController()->view();
    strip->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(root->mas_safeAreaLayoutGuideLeft());
        make.right().equalTo(root->mas_safeAreaLayoutGuideRight());
        // The strip would overlap the courseware or has no space above it, so it is squeezed in
        // between instead of keeping its height. With 1024 by 768, a strip of 150 and a band of
        // 64, it would end at 214, below the courseware's top at 192; it then runs from 64 to 192,
        // 128 high.
        if (pad && ipadLayout_ && (g <= 0 || g + b > layout_.documentTop)) {
            make.top().equalTo(root).offset(std::max<CGFloat>(g, 0));
            make.bottom().equalTo(document->mas_top());
        } else {
            make.top().equalTo(root).offset(g);
            make.height().equalTo(b);
        }
    });

    // The buttons form a column from the bottom right corner, each hung on the one below. On the
    // phone their bottom edges lie 5, 51, 97 and 143 above the safe area's bottom: full screen,
    // chat, hand-up, leaderboard. Changing one size or gap moves all those above it.
    const CGFloat side = s.byIdiom<CGFloat>(36, 60), margin = s.byIdiom<CGFloat>(5, 20), gap = s.byIdiom<CGFloat>(10, 20);
    fullscreenButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().height().equalTo(side);
        // Above the home indicator, like the right edge inside the safe area.
        make.bottom().equalTo(root->mas_safeAreaLayoutGuideBottom()).offset(-margin);
        make.right().equalTo(root->mas_safeAreaLayoutGuideRight()).offset(-margin);
    });
    chatButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().height().equalTo(side);
        make.right().equalTo(fullscreenButton());
        make.bottom().equalTo(fullscreenButton()->mas_top()).offset(-gap);
    });
    chatUnreadNumLbl()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.height().equalTo(s.byIdiom<CGFloat>(13, 24));
        if (pad) {
            make.bottom().equalTo(chatButton()->mas_top()).offset(20);
            make.left().equalTo(chatButton()->mas_right()).offset(-20);
        } else {
            make.bottom().equalTo(chatButton()->mas_top()).offset(10);
            // Ends 5 past the chat button, which is itself 5 inside the safe area. The lower
            // priority lets the edge rule below win where the two conflict.
            make.right().equalTo(chatButton()->mas_right()).offset(5).priority(750);
        }
        // Round however short the count, and never past the screen's edge (a phone without insets).
        make.width().greaterThanOrEqualTo(chatUnreadNumLbl()->mas_height());
        make.right().lessThanOrEqualTo(root);
    });
    auto chat = chatViewController()->view();
    chat->mas_remakeConstraints([&](MASConstraintMaker& make) {
        if (pad) {
            make.width().equalTo(400);
            make.height().equalTo(540);
        } else {
            // The share of the width gives way to the cap of 300. A top view 568 wide gives about
            // 255, one of 667 gives 300, and one of 844 would give about 380 but stays at 300. The
            // height follows from the top of the courseware and the bottom of the full-screen
            // button.
            make.width().equalTo(top).multipliedBy(300.0 / 667).priority(500);
            make.width().lessThanOrEqualTo(300).priority(750);
            make.top().equalTo(document);
        }
        make.bottom().equalTo(fullscreenButton());
        make.right().equalTo(chatButton()->mas_left()).offset(-10);
    });
    chatShadowView()->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(chat); });
    handupButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().height().equalTo(side);
        make.bottom().equalTo(chatButton()->mas_top()).offset(-gap);
        make.right().equalTo(fullscreenButton());
    });
    handUpTipsView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().equalTo(80);
        make.height().equalTo(40);
        make.right().equalTo(handupButton()->mas_left()).offset(-5);
        make.centerY().equalTo(handupButton());
    });
    // On the phone the tools follow the courseware's bottom edge and centre; on the pad they stay
    // at the bottom of the screen, wherever the courseware is.
    drawToolView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().equalTo(s.byIdiom<CGFloat>(480, 655));
        make.height().equalTo(s.byIdiom<CGFloat>(44, 60));
        if (pad) {
            make.bottom().equalTo(root).offset(-20);
            make.centerX().equalTo(root);
        } else {
            make.bottom().equalTo(document).offset(-6);
            make.centerX().equalTo(document);
        }
    });
    leaderboardButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.width().height().equalTo(side);
        make.bottom().equalTo(handupButton()->mas_top()).offset(-gap);
        make.right().equalTo(fullscreenButton());
    });
}

// Drops the gather pane, so the next use builds a new one with its own page and player, and clears
// composed_ so that compose() runs again. The kept full-screen constraints are forgotten too, or
// the next full screen would believe its constraint was still in place.
void QVTSCLiveRoomViewController::clearUI() {
    if (gatherViewController_) {
        gatherViewController_->view()->removeFromSuperview();
        gatherViewController_->removeFromParentViewController();
        gatherViewController_.reset();
    }
    composed_ = false;
    documentFullScreenTopConstraint_.clear();
    QVTLiveRoomViewController::clearUI();
}

// MARK: - Full screen, chat, taps

// In full screen the courseware starts under the pad's strip, or on the phone under the room's bar
// while it shows; a change of the bar keeps the full screen.
CGFloat QVTSCLiveRoomViewController::documentTopOffset() {
    // Used only where the courseware has a top relation; the pad layout, fixed to the bottom edge,
    // does not ask for it. In the 1024 by 768 example with a strip of 100, full screen moves the
    // top from 146 to 100.
    if (!context()->isDocFullScreen) return layout_.documentTop;
    return services().isPad() ? layout_.stripHeight : toolBarBand();
}

// The video pane is told even when nothing is composed; only the courseware constraints need the
// views. documentTopOffset() reads the context's full-screen flag, so that flag must hold the new
// state by the time the offset is taken.
void QVTSCLiveRoomViewController::documentFullScreen(bool fullScreen) {
    QVTLiveRoomViewController::documentFullScreen(fullScreen);
    scVideoViewController()->documentFullScreen(fullScreen);
    if (!composed_ || classStatus() == QVTHostClassStatusEnded) return;
    const auto& s = services();
    auto document = documentViewController()->view();
    auto top = topLevelView();
    if (s.isPad() && ipadLayout_) {
        // The pane's bottom edge and 16:9 height already fix its place: the extra top relation is
        // kept below them, so it gives way and the courseware stays on the bottom edge.
        if (fullScreen && documentFullScreenTopConstraint_.empty()) {
            // Made only while none is kept, so a repeated call with true adds no second one; the
            // call with false removes it and empties the list for the next time.
            documentFullScreenTopConstraint_ = document->mas_makeConstraints(
                [&](MASConstraintMaker& make) { make.top().equalTo(top).offset(layout_.stripTop * 0.5).priorityLow(); });
        } else if (!fullScreen) {
            for (const auto& c : documentFullScreenTopConstraint_) c->uninstall();
            documentFullScreenTopConstraint_.clear();
        }
        documentViewController()->documentFullScreenForPanableView(fullScreen);
        return;
    }
    const CGFloat offset = documentTopOffset();
    // Changes the offset of the top relation made in layoutSmallClass(). It has to name the same
    // edges, or a second top relation would be added beside the first.
    document->mas_updateConstraints([&](MASConstraintMaker& make) { make.top().equalTo(top).offset(offset); });
    documentViewController()->documentFullScreenForPanableView(fullScreen);
}

// The button and a tap outside both ask QVTFloatingChatPanel for the next state and apply it in
// one place, so the two cannot set the panel in different ways.
void QVTSCLiveRoomViewController::chatButtonClick(UIButton&) {
    applyChatPanel(QVTFloatingChatPanel::buttonTapped(chatPanelState()));
}

void QVTSCLiveRoomViewController::topLevelViewHandleTap(UIGestureRecognizer& recognizer) {
    QVTLiveRoomViewController::topLevelViewHandleTap(recognizer);
    auto chat = chatViewController()->view();
    // The point is taken in the chat's own coordinates, so it can be compared with its bounds. A
    // tap inside belongs to the chat and must not close it.
    if (chat->bounds().contains(recognizer.locationInView(chat.get()))) return;
    applyChatPanel(QVTFloatingChatPanel::tappedOutside(chatPanelState()));
}

void QVTSCLiveRoomViewController::viewDidLayoutSubviews() {
    QVTLiveRoomViewController::viewDidLayoutSubviews();
    keepAnswerViewOnStage();
}

void QVTSCLiveRoomViewController::questionBankStart() {
    // The quiz window covers the courseware only; the open chat reaches below it.
    quizCoversRoom();
}

std::vector<std::shared_ptr<UIView>> QVTSCLiveRoomViewController::chromeUnderQuiz() {
    auto views = QVTLiveRoomViewController::chromeUnderQuiz();
    // Takes the members, not the accessors, so asking for the list builds no button; entries can
    // be null before compose().
    views.insert(views.end(), {handupButton_, handUpTipsView_, leaderboardButton_});
    return views;
}

void QVTSCLiveRoomViewController::mp4FullScreen(bool fullScreen) {
    QVTLiveRoomViewController::mp4FullScreen = fullScreen;
    drawToolView()->setHiddenNoOp(fullScreen);
}

void QVTSCLiveRoomViewController::setupDrawToolView() {
    QVTLiveRoomViewController::setupDrawToolView();
    // Before class the student draws; in class the student's own video in full screen covers the page.
    followOwnSeatWithDrawTool(true, [](QVTLiveRoomViewController& room, const QVTSCPlayerStatusModel& seat, bool) {
        auto& me = static_cast<QVTSCLiveRoomViewController&>(room);
        // Both must hold: the student's seat is on the stage, and the video now in full screen is
        // the student's own.
        return seat.isOnPlatform.get() && me.scVideoViewController()->currentFullScreenUid() == me.currentUid();
    });
}

// MARK: - Hand-up

void QVTSCLiveRoomViewController::handUpButtonHandUpAction() { handUpCountdown()->press(); }

void QVTSCLiveRoomViewController::handUpButtonHandOffAction() { handUpCountdown()->release(); }

// The common way to lower the hand, called when the screen goes away, the room is left, the class
// ends, a video moves on the stage or the teacher leaves, since the button may get no release
// event in those cases.
void QVTSCLiveRoomViewController::finishHandUp() { handUpCountdown()->lower(); }

void QVTSCLiveRoomViewController::viewWillDisappear(bool animated) {
    QVTLiveRoomViewController::viewWillDisappear(animated);
    finishHandUp();
}

// MARK: - The room

void QVTSCLiveRoomViewController::roomDidJoin(const std::optional<QVTError>& error) {
    QVTLiveRoomViewController::roomDidJoin(error);
    if (auto room = liveRoom(); room && room->config()) loadAppBackground(room->config()->appBackgroundUrl);
    if (classStatus() != QVTHostClassStatusEnded) scVideoViewController()->didSetLiveRoom();
    std::weak_ptr<QVTSCLiveRoomViewController> weak = scSelf();
    // Leaving or refreshing puts every stage video back into the strip first.
    whenLeavingOrRefreshing([weak] {
        // Tests the member first, so that leaving does not build a video pane just to reset it.
        if (auto me = weak.lock(); me && me->videoViewController_) me->scVideoViewController()->resetFloatViewsToPreview();
    });
    // The teacher's video on the stage must not cover the buttons.
    // One watch per join: a rejoin or refresh replaces the last one.
    teacherStageBag_.clear();
    auto teacher = scSeat(teacherUid());
    // Without a seat model for the teacher there is nothing to watch, and the previous watch has
    // already been dropped.
    if (!teacher) return;
    teacher->isOnPlatform.values()
        .subscribeNext(weakly(scSelf(), [](QVTSCLiveRoomViewController& me, const bool& on) {
            // Only going onto the stage matters. Each call puts its view on top of the previous
            // one, so the hand-up button ends in front.
            if (!on) return;
            auto top = me.topLevelView();
            for (const std::shared_ptr<UIView>& v : std::initializer_list<std::shared_ptr<UIView>>{
                     me.chatButton(), me.fullscreenButton(), me.chatUnreadNumLbl(), me.handupButton()})
                top->bringSubviewToFront(v.get());
        }))
        .disposedBy(teacherStageBag_);
}

void QVTSCLiveRoomViewController::roomWillLeave(std::uint64_t reason) {
    QVTLiveRoomViewController::roomWillLeave(reason);
    if (videoViewController_) scVideoViewController()->removeTeacherSubCameraView();
    finishHandUp();
    // Takes the page off the screen only if gather mode is on; the pane itself is kept until
    // clearUI().
    if (gather_ && gatherViewController_) {
        gatherViewController_->removeFromParentViewController();
        gatherViewController_->view()->removeFromSuperview();
    }
}

void QVTSCLiveRoomViewController::onLoadClassInfo(const boost::json::object& info) {
    QVTLiveRoomViewController::onLoadClassInfo(info);
    auto pane = scVideoViewController();
    const auto* mode = info.if_contains("smallClassMode");
    // The mode counts as super only for exactly this text; a missing key or a value of another
    // type turns it off.
    pane->setSmallClassModeSuper(mode && mode->is_string() && mode->as_string() == "super");
    const auto& classInfo = context()->classInfo;
    pane->setMaxStudent(classInfo ? classInfo->maxStudent : 0);
    QVT_LOG_INFO(services().core.logger, "self.context.classInfo.maxStudent:{}", classInfo ? classInfo->maxStudent : 0);
    const auto room = liveRoom();
    // No room or no config counts as 0, the normal layout.
    const std::uint64_t configured = room && room->config() ? room->config()->ipadLayout : 0;
    if (static_cast<std::uint64_t>(ipadLayout_) == configured) {
        pane->setIpadLayout(ipadLayout_);
        return;
    }
    // Any value other than 0 turns the pad layout on. The flag is set before layoutUI(), because
    // both the computed layout and the constraints read it, and the pane loads its own layout only
    // after its new frame rules exist.
    ipadLayout_ = configured != 0;
    pane->setIpadLayout(ipadLayout_);
    if (services().isPad() || ipadLayout_) {
        layoutUI();
        pane->loadIpadLayout();
    }
}

void QVTSCLiveRoomViewController::onUpdateRoomClassStatus(std::uint64_t status, double time) {
    QVTLiveRoomViewController::onUpdateRoomClassStatus(status, time);
    // Tests the member, so a class that ends before the button was needed does not build it.
    if (status != 3 || !handupButton_) return;  // the core's "ended"
    finishHandUp();
    handupButton_->setHidden(true);
    handUpTipsView()->setHidden(true);
}

void QVTSCLiveRoomViewController::onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& location) {
    // A stage move lowers the student's hand only when it is up.
    finishHandUp();
    scVideoViewController()->onPreviewFloatLocationChanged(user, location);
}

void QVTSCLiveRoomViewController::onPreviewStyleChanged(std::uint64_t style, const QVTUser& user) {
    scVideoViewController()->onPreviewStyleChanged(style, user);
}

void QVTSCLiveRoomViewController::onPreviewLayoutModeChange(const std::vector<QVTUser>& users, bool isAdaptiveMode) {
    scVideoViewController()->onAdaptivePlatformWithUsers(users, isAdaptiveMode);
}

void QVTSCLiveRoomViewController::onUserAnswerStateChanged(const QVTUser& user, bool answerState) {
    // An update for a user without a seat model is dropped; the hand-up and award updates work the
    // same way.
    if (auto seat = scSeat(user.uid())) seat->isAnswered = answerState;
}

void QVTSCLiveRoomViewController::onUserHandupStateChanged(const QVTUser& user, bool handup) {
    if (auto seat = scSeat(user.uid())) seat->isHandup = handup;
}

void QVTSCLiveRoomViewController::videoViewControllerStageChanged(const std::string& line) {
    reportScreenEvent("stage: " + line);
}

// MARK: - Gather mode

void QVTSCLiveRoomViewController::onStreamSyncGather(bool start) {
    auto pane = scVideoViewController();
    pane->setGather(start);
    auto gatherPane = gatherViewController();
    gatherPane->setLiveRoom(liveRoom());
    gatherPane->sendGatherMode(start);
    if (auto room = liveRoom()) room->setGatherMode(start);
    const bool was = gather_;
    gather_ = start;
    if (start) {
        QVT_LOG_INFO(services().core.logger, "进入集结模式");
        // Moves the strip's own tile views onto the page instead of making copies, so they are
        // missing from the strip until the mode ends.
        gatherPane->setDataArr(pane->videoView()->allPlayerViews());
        // Buttons may have been raised above the page since compose(), so it is brought to the
        // front again.
        topLevelView()->bringSubviewToFront(gatherPane->view().get());
        if (!was) reportScreenEvent("stage: gather on");
    } else {
        QVT_LOG_INFO(services().core.logger, "退出集结模式");
        // A copy of the list, because removing a tile changes the scroll view's children during
        // the walk. The teacher's tile lies outside the scroll view and is taken out separately;
        // reloadData() comes last, when every tile is free to go back into the strip.
        const auto tiles = gatherPane->gatherPageView()->scrollView()->subviews();
        for (const auto& tile : tiles) tile->removeFromSuperview();
        if (auto teacher = gatherPane->gatherPageView()->teacherView()) teacher->removeFromSuperview();
        pane->videoView()->reloadData();
        if (was) reportScreenEvent("stage: gather off");
    }
}

void QVTSCLiveRoomViewController::onStreamSyncGatherForOpenMedia(const std::string& url, bool isPause) {
    // The pane checks the address itself and ignores one that is not http or https with a host.
    gatherViewController()->loadUrl(url, isPause);
}

void QVTSCLiveRoomViewController::onStreamSyncGatherForControlMedia(bool play) {
    gatherViewController()->controlMediaToPlay(play);
}

void QVTSCLiveRoomViewController::onAddPlayingUserDelegate(const User& user, const std::shared_ptr<QVTPlayerStatusModel>&) {
    if (!user) {
        QVT_LOG_INFO(services().core.logger, "user is nil");
        return;
    }
    const std::string uid = user->user.uid();
    auto model = scSeat(uid);
    // The teacher's stream is not started here, and a student without a tile gets no video from
    // this call. For the others the tile receives its model before playing starts.
    if (user->user.role() == QVTUserRoleTeacher) return;
    auto tile = scVideoViewController()->videoView()->getRightPlayerViewWithUid(uid);
    if (!tile) return;
    tile->setPlayerStatusModel(model);
    if (auto room = liveRoom(); room && room->playingVM())
        room->playingVM()->startPlaying(user, tile->videoView(), QVTSCVideoViewController::kFill, 1);
}

// MARK: - People

void QVTSCLiveRoomViewController::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) {
    QVTLiveRoomViewController::onUserJoined(user, isACK);
    if (!user) return;
    // A teacher who comes in during class ends a running gather, so the room returns to the strip,
    // and the sub-camera view of the earlier visit is removed. The video pane hears of the join
    // last, after this cleanup.
    if (user->user.uid() == teacherUid() && classStatus() == QVTHostClassStatusInClass) {
        QVT_LOG_INFO(services().core.logger, "老师进入");
        handupButton()->setHidden(false);
        if (gather_) onStreamSyncGather(false);
        scVideoViewController()->removeTeacherSubCameraView();
    }
    scVideoViewController()->onUserJoined(user, isACK);
}

void QVTSCLiveRoomViewController::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    QVTLiveRoomViewController::onUserLeft(user);
    if (!user) return;
    if (user->user.uid() == teacherUid()) {
        QVT_LOG_INFO(services().core.logger, "老师离开");
        // Unlike the join, this does not depend on the class status: gather mode must not outlive
        // the teacher who runs it.
        if (gather_) onStreamSyncGather(false);
        scVideoViewController()->removeTeacherSubCameraView();
        if (handupButton_ && !handupButton_->isHidden()) finishHandUp();
    }
    scVideoViewController()->onUserLeft(user);
}

void QVTSCLiveRoomViewController::onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t status) {
    // Makes the missing seat model before the base class handles the status, so that a seat exists
    // for this user by then. An existing model is kept, along with its award count and hand state.
    if (user && !user->user.uid().empty() && !scSeat(user->user.uid())) {
        auto model = std::make_shared<QVTSCPlayerStatusModel>();
        model->userInfo = std::make_shared<QVTUserInfo>(QVTUserInfo::initWithUser(user->user));
        scVideoViewController()->setPlayerStatusModel(model, user->user.uid());
    }
    QVTLiveRoomViewController::onUser(user, status);
}

void QVTSCLiveRoomViewController::onGroupCreated(const std::vector<QVTSmallClassGroupInfo>& groups) {
    const std::string me = currentUid();
    // Hides the method of the same name inside this function. Without a room manager it gives
    // empty text, and the toast shows just the group name.
    const auto text = [&](const char* key) { return services().roomManager ? services().roomManager->getLanguageForKey(key) : std::string(); };
    for (const auto& group : groups) {
        for (const auto& user : group.users) {
            if (me.empty() || user.uid() != me) continue;
            toastInTopLevel(text("分组通知：你加入了") + group.groupName + text("组"));
            // Leaves only the inner loop: one toast for each group that contains the student, even
            // if the user is listed twice in it.
            break;
        }
    }
    // New groups then go the same way as changed ones, which also shows the leaderboard button.
    onGroupUpdated(groups);
}

void QVTSCLiveRoomViewController::onGroupUpdated(const std::vector<QVTSmallClassGroupInfo>& groups) {
    scVideoViewController()->onGroupUpdated(groups);
    leaderboardButton()->setHidden(false);
}

// MARK: - Courseware callbacks

void QVTSCLiveRoomViewController::onRedPacketAward(const boost::json::object& award) {
    if (classStatus() == QVTHostClassStatusEnded) return;
    // Turning the id into an integer and back gives one form for both kinds of input: 42 and "42"
    // both look up seat "42". The award count is replaced by "rcnt", not added to, so receiving
    // the same message twice does no harm.
    const std::string uid = std::to_string(jsonInteger(award.if_contains("userId")));
    if (auto seat = scSeat(uid)) seat->awardCount = jsonInteger(award.if_contains("rcnt"));
}

void QVTSCLiveRoomViewController::documentVCScrollToUser(const boost::json::value& uid) {
    std::string id;
    // Text is used as it is and a number becomes its whole part, so 7.0 gives "7". Any other type
    // leaves the id empty, and the call ends without scrolling.
    if (uid.is_string()) id = std::string(uid.get_string());
    else if (uid.is_int64() || uid.is_uint64() || uid.is_double()) id = std::to_string(jsonInteger(&uid));
    if (qvt_isBlankString(id)) return;
    scVideoViewController()->videoView()->scrollToUser(id);
}

void QVTSCLiveRoomViewController::documentVCCloseHighLight() { scVideoViewController()->videoView()->closeHighLight(); }

void QVTSCLiveRoomViewController::didPlayingUserSuccess(bool isExt) {
    if (isExt) documentViewController()->hideHUD();
}

// MARK: - Background

const QVTChatImageLoaderPtr& QVTSCLiveRoomViewController::imageLoader() {
    if (!imageLoader_) imageLoader_ = std::make_shared<QVTChatImageLoader>();
    return imageLoader_;
}

void QVTSCLiveRoomViewController::loadAppBackground(const std::optional<std::string>& address) {
    if (!address || address->empty()) return;
    // Weak, so a picture that arrives after the room is gone does not keep its view alive.
    std::weak_ptr<UIImageView> weakView = backgroundImgView();
    // The skin's picture stays as the placeholder until the class's arrives, and when it fails.
    imageLoader()->load(*address, QVTChatImageLoader::kMaxPictureBytes, [weakView](std::shared_ptr<UIImage> image) {
        auto view = weakView.lock();
        if (view && image) view->setImage(std::move(image));
    });
}

}  // namespace qvt
