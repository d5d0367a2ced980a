// The shared chrome: settings sidebar, trouble panel, help page, full-screen button, chat button and its
// unread badge.

#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"

#include "Base/Core/StringUtils.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "LiveUI/Courseware/WebView/QVTWebView.h"
#include "LiveUI/Tools/Help/QVTHelpView.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIWindow.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace qvt {

namespace {

UIImagePtr bundleImage(const QVTUIServices& services, std::string_view name) {
    return services.skinManager ? services.skinManager->loadLocalBundleImage(name)
                                : QVTLiveUISkinManager::loadLocalBundleImage(name, ImageBundle::framework());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Sidebar and trouble panel

const std::shared_ptr<QVTSettingSidebarViewControllerDelegateProxy>&
QVTLiveRoomViewController::settingSidebarViewControllerDelegateProxy() {
    if (!settingSidebarProxy_) settingSidebarProxy_ = std::make_shared<QVTSettingSidebarViewControllerDelegateProxy>();
    return settingSidebarProxy_;
}

const std::shared_ptr<QVTSettingSidebarViewController>& QVTLiveRoomViewController::settingSidebarViewController() {
    if (!settingSidebarViewController_) {
        auto sidebar = std::make_shared<QVTSettingSidebarViewController>(context());
        settingSidebarViewController_ = sidebar;
        sidebar->view()->setHidden(true);
        sidebar->setDelegate(settingSidebarViewControllerDelegateProxy());
        sidebar->setFullScreen(false);
        sidebar->setRoomTopLevelView(topLevelView());
        // The sidebar's mark follows the video pane's "microphone closed by the teacher".
        std::weak_ptr<QVTSettingSidebarViewController> weakSidebar = sidebar;
        videoViewController()
            ->microphoneClosedByTeacher.values()
            .subscribeNext([weakSidebar](const bool& closed) {
                if (auto s = weakSidebar.lock()) s->microphoneClosedByTeacher = closed;
            })
            .disposedBy(sidebarFollowBag_);
        sidebar->setBarrageCellHidden(true);
        const auto type = roomType();
        if (type == QVTHostRoomTypeLargeClass || type == QVTHostRoomTypeLargeCodeClass) sidebar->setCameraCellHidden(true);
        sidebar->setMicrophoneCellHidden(true);
        addChildViewController(sidebar);
    }
    return settingSidebarViewController_;
}

void QVTLiveRoomViewController::showSettingSidebar() {
    const auto& sidebar = settingSidebarViewController()->view();
    view()->bringSubviewToFront(sidebar.get());
    sidebar->setHidden(false);
}

const std::shared_ptr<QVTClassroomErrorView>& QVTLiveRoomViewController::classroomErrorView() {
    if (!classroomErrorView_) {
        classroomErrorView_ = QVTClassroomErrorView::loadFromNib(context());
        classroomErrorView_->setHidden(true);
        const auto& user = context()->currentUserInfo;
        classroomErrorView_->setHideHelpButton(!user || !user->token || user->token->empty());
        classroomErrorView_->setDelegate(std::weak_ptr<QVTClassroomErrorViewDelegate>(liveSelf()));
    }
    return classroomErrorView_;
}

void QVTLiveRoomViewController::showClassroomErrorView() {
    const auto type = roomType();
    const bool largeClass = type == QVTHostRoomTypeLargeClass || type == QVTHostRoomTypeLargeCodeClass;
    auto panel = classroomErrorView();
    panel->setHideChangeRouteButton(!(classStatus() == QVTHostClassStatusInClass && largeClass));
    view()->bringSubviewToFront(panel.get());
    panel->setHidden(false);
}

void QVTLiveRoomViewController::refreshButtonClickedInClassroomErrorView(QVTClassroomErrorView&) { refreshRoom(); }

void QVTLiveRoomViewController::changeRouteButtonClickedInClassroomErrorView(QVTClassroomErrorView& panel) {
    panel.setHidden(true);
    toastInTopLevel(text("请选择线路"));
}

void QVTLiveRoomViewController::helpButtonClickedInClassroomErrorView(QVTClassroomErrorView&) { helpButtonClick(); }

void QVTLiveRoomViewController::closeButtonClickedInClassroomErrorView(QVTClassroomErrorView& panel) { panel.setHidden(true); }

// ---------------------------------------------------------------------------------------------------
// Help page

std::string QVTLiveRoomViewController::helpPageURL() const {
    const auto& s = services();
    if (!s.roomManager) return {};
    auto parsed = boost::urls::parse_uri(s.roomManager->urls().kAPIServiceAddressOfHelp());
    if (!parsed) return {};
    boost::urls::url url = *parsed;
    const auto& info = context()->classInfo;
    const auto& user = context()->currentUserInfo;
    const std::string roomID = info ? info->roomID.value_or("") : "";
    const std::string appID = info ? info->appID.value_or("") : "";
    const std::string classid = appID == "0" ? roomID : roomID + "_" + appID;
    const std::string preferred = s.util ? s.util->getPreferredLanguage() : std::string();
    const std::string lang = preferred.rfind("en", 0) == 0 ? "en" : "zh";
    // Every value is encoded by the builder; the student's token is not among them.
    auto params = url.params();
    params.append({"classid", classid});
    params.append({"type", "student"});
    params.append({"institution", appID});
    params.append({"lessontype", std::to_string(QVTLiveUIUtil::classModeTransfromLessonType(static_cast<long>(roomType())))});
    params.append({"userid", user ? user->uid.value_or("") : ""});
    params.append({"lang", lang});
    params.append({"deviceName", s.isPad() ? "iPad" : "iPhone"});
    params.append({"classstatus", std::to_string(classStatus())});
    return std::string(url.buffer());
}

void QVTLiveRoomViewController::helpButtonClick() {
    const auto& clock = services().clock;
    if (!clock) return;
    if (lastHelpViewShowDate_ && clock->now() - *lastHelpViewShowDate_ < kHelpReopenGuard) {
        toastInTopLevel(text("liveui_help_toast"));
        return;
    }
    if (helpView_ && helpView_->superview()) return;
    if (roomStatus() == QVTRoomScreenStatusJoining) return;
    const auto& user = context()->currentUserInfo;
    std::weak_ptr<QVTLiveRoomViewController> weak = liveSelf();
    helpView_ = std::make_shared<QVTHelpView>(context(), helpPageURL(), user ? user->token.value_or("") : std::string(), [weak] {
        if (auto me = weak.lock()) me->closeHelpView(true);
    });
    if (auto window = services().application->keyWindow()) window->endEditing(true);
    view()->addSubview(helpView_->helpBackgroundMaskView());
    view()->addSubview(helpView_);
    layoutHelpView();
    lastHelpViewShowDate_ = clock->now();
    classroomErrorView()->setHidden(true);
}

void QVTLiveRoomViewController::layoutHelpView() {
    if (!helpView_) return;
    auto root = view();
    for (auto& c : helpConstraints_) c->setActive(false);
    helpConstraints_.clear();
    helpViewWidth_.reset();
    helpView_->helpBackgroundMaskView()->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
    if (services().isPad()) {
        helpView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.center().equalTo(root);
            make.width().equalTo(562);
            make.height().equalTo(692);
        });
        return;
    }
    helpView_->mas_remakeConstraints([&](MASConstraintMaker& make) { make.top().right().bottom().equalTo(root); });
    helpViewWidth_ = NSLayoutConstraint::constraintWithItem(helpView_.get(), NSLayoutAttribute::Width, NSLayoutRelation::Equal,
                                                            root.get(), NSLayoutAttribute::Width, 0.61, 0);
    helpViewWidth_->setActive(true);
    helpConstraints_.push_back(helpViewWidth_);
}

void QVTLiveRoomViewController::closeHelpView(bool animated) {
    if (const auto& clock = services().clock) lastHelpViewShowDate_ = clock->now();
    if (helpView_) {
        if (services().isPad() || !animated) {
            helpView_->helpBackgroundMaskView()->removeFromSuperview();
            helpView_->removeFromSuperview();
        } else {
            dismissIphoneHelpContentWebView();
        }
    }
    if (classroomErrorView_) classroomErrorView_->setHidden(true);
    if (settingSidebarViewController_) settingSidebarViewController_->view()->setHidden(true);
}

void QVTLiveRoomViewController::dismissIphoneHelpContentWebView() {
    auto help = helpView_;
    if (!help) return;
    auto top = topLevelView();
    if (helpViewWidth_) helpViewWidth_->setActive(false);
    auto zero = NSLayoutConstraint::constraintWithItem(help.get(), NSLayoutAttribute::Width, NSLayoutRelation::Equal, nullptr,
                                                       NSLayoutAttribute::NotAnAttribute, 1, 0);
    zero->setActive(true);
    helpConstraints_.push_back(zero);
    auto root = view();
    UIView::animateWithDuration(
        0.5, 0, UIViewAnimationOptions{}, [root] { root->layoutIfNeeded(); },
        [help](bool) {
            help->helpBackgroundMaskView()->removeFromSuperview();
            help->removeFromSuperview();
        });
    (void)top;
}

// ---------------------------------------------------------------------------------------------------
// Full screen

const std::shared_ptr<UIButton>& QVTLiveRoomViewController::fullscreenButton() {
    if (!fullscreenButton_) {
        fullscreenButton_ = std::make_shared<UIButton>();
        fullscreenButton_->addTarget(
            liveSelf(), [](QVTLiveRoomViewController& me, UIControl&) { me.fullscreenButtonAction(); }, UIControlEventTouchUpInside);
        fullscreenButton_->setImage(bundleImage(services(), "classroom_fullscreen_entry"), UIControlStateNormal);
    }
    return fullscreenButton_;
}

void QVTLiveRoomViewController::fullscreenButtonAction() {
    fullscreenOn_ = !fullscreenOn_;
    fullscreenButton()->setImage(bundleImage(services(), fullscreenOn_ ? "classroom_fullscreen_exit" : "classroom_fullscreen_entry"),
                                 UIControlStateNormal);
    documentFullScreen(fullscreenOn_);
}

void QVTLiveRoomViewController::documentFullScreen(bool fullScreen) {
    restoreDefaultZoomSize();
    context()->isDocFullScreen = fullScreen;
    if (waterWebView_ && waterWebView_->superview() && classStatus() != QVTHostClassStatusEnded)
        placeWatermarkOverVideo(fullScreen);
    // The plain room's panes: the courseware takes the whole stage.
    if (defaultPanesPlaced_ && videoViewController_ && chatViewController_ && documentViewController_) {
        videoViewController_->view()->setHidden(fullScreen);
        chatViewController_->view()->setHidden(fullScreen);
        auto root = view();
        auto video = videoViewController_->view();
        const CGFloat barHeight = toolBarBand();
        documentViewController_->view()->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.top().equalTo(root).offset(fullScreen ? 0 : barHeight);
            make.left().equalTo(root->mas_safeAreaLayoutGuideLeft());
            make.bottom().equalTo(root);
            if (fullScreen) make.right().equalTo(root->mas_safeAreaLayoutGuideRight());
            else make.right().equalTo(video->mas_left());
        });
        videoViewController_->documentFullScreen(fullScreen);
    }
}

// ---------------------------------------------------------------------------------------------------
// Chat button and badge

const std::shared_ptr<UIButton>& QVTLiveRoomViewController::chatButton() {
    if (!chatButton_) {
        chatButton_ = std::make_shared<UIButton>();
        chatButton_->setImage(bundleImage(services(), "classroom_chat_normal"), UIControlStateNormal);
        chatButton_->setImage(bundleImage(services(), "classroom_chat_selected"), UIControlStateSelected);
        chatButton_->addTarget(
            liveSelf(), [](QVTLiveRoomViewController& me, UIControl& sender) { me.chatButtonClick(static_cast<UIButton&>(sender)); },
            UIControlEventTouchUpInside);
    }
    return chatButton_;
}

const std::shared_ptr<UILabel>& QVTLiveRoomViewController::chatUnreadNumLbl() {
    if (!chatUnreadNumLbl_) {
        chatUnreadNumLbl_ = std::make_shared<UILabel>();
        chatUnreadNumLbl_->setBackgroundColor(UIColor::colorWithHex(0xFF6279));
        chatUnreadNumLbl_->layer()->setCornerRadius(services().byIdiom<CGFloat>(6.5, 12));
        chatUnreadNumLbl_->layer()->setMasksToBounds(true);
        chatUnreadNumLbl_->setTextColor(UIColor::whiteColor());
        chatUnreadNumLbl_->setFont(UIFont::systemFontOfSize(10));
        chatUnreadNumLbl_->setTextAlignment(NSTextAlignment::Center);
        chatUnreadNumLbl_->setHidden(true);
    }
    return chatUnreadNumLbl_;
}

const std::shared_ptr<UIView>& QVTLiveRoomViewController::chatShadowView() {
    if (!chatShadowView_) {
        chatShadowView_ = std::make_shared<UIView>();
        chatShadowView_->setBackgroundColor(UIColor::blackColor());
        chatShadowView_->setAlpha(0.5);
        chatShadowView_->layer()->setCornerRadius(8);
    }
    return chatShadowView_;
}

void QVTLiveRoomViewController::updateUnreadMessageNum() {
    auto badge = chatUnreadNumLbl();
    badge->setHidden(chatUnreadNum == 0 || !chatButton_ || chatButton_->isHidden());
    if (chatUnreadNum <= 0) return;
    const bool pad = services().isPad();
    CGFloat width;
    if (chatUnreadNum < 100) {
        badge->setText(std::to_string(chatUnreadNum));
        width = chatUnreadNum < 10 ? (pad ? 24 : 13) : (pad ? 36 : 20);
    } else {
        badge->setText("···");
        width = pad ? 36 : 20;
    }
    if (!chatUnreadNumWidth_) {
        chatUnreadNumWidth_ = NSLayoutConstraint::constraintWithItem(badge.get(), NSLayoutAttribute::Width, NSLayoutRelation::Equal,
                                                                     nullptr, NSLayoutAttribute::NotAnAttribute, 1, width);
        chatUnreadNumWidth_->setActive(true);
    }
    chatUnreadNumWidth_->setConstant(width);
}

}  // namespace qvt
