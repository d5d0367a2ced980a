// The watermark over the room and the replay of an ended class inside the room.

#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveUI/Courseware/View/QVTDocumentBackView.h"
#include "LiveUI/Courseware/WebView/QVTWebView.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/Shell/Controller/QVTLiveRoomMessageRules.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIGestureRecognizer.h"


namespace qvt {

// Built on first use and then kept, so the live watermark and the replay share one web view. User
// interaction is off because the view lies over the room, and touches have to reach the panes
// beneath it.
const std::shared_ptr<QVTWebView>& QVTLiveRoomViewController::waterWebView() {
    if (!waterWebView_) {
        waterWebView_ = std::make_shared<QVTWebView>(context());
        waterWebView_->setUserInteractionEnabled(false);
    }
    return waterWebView_;
}

// Runs loadWater at once whatever the value; the stored flag matters afterwards, when
// documentDidLoad consults it before applying the watermark again.
void QVTLiveRoomViewController::setCloudLoadSuccess(bool loaded) {
    cloudLoadSuccess_ = loaded;
    loadWater();
}

void QVTLiveRoomViewController::documentDidLoad() {
    if (cloudLoadSuccess_) loadWater();
}

void QVTLiveRoomViewController::documentDidShow(const std::string& documentId) {
    reportScreenEvent("document: shown " + documentId);
}

// Picks the text by the configured type: 1 is the fixed text, 2 the name plus phone, 3 the uid, 4
// the name plus uid. For a user named Ann with uid 42, type 4 gives "Ann 42", and type 2 gives
// just "Ann" when the phone is blank. A missing room or config, or any other type, gives an empty
// string.
std::string QVTLiveRoomViewController::watermarkText() const {
    const auto& room = liveRoom();
    const auto config = room ? room->config() : nullptr;
    if (!config) return {};
    const auto& user = context()->currentUserInfo;
    const std::string name = user ? user->name.value_or("") : "";
    const std::string uid = user ? user->uid.value_or("") : "";
    switch (config->watermarkType) {
        case 1: return config->watermarkText.value_or("");
        case 2: return user && !qvt_isBlankString(user->phone) ? name + " " + *user->phone : name;
        case 3: return uid;
        case 4: return name + " " + uid;
        default: return {};
    }
}

// The key and value pairs handed to the local logo page, both for a running large class and for a
// replay. Without a config the text is empty and the time is "0", so callers need no check of
// their own.
std::vector<std::pair<std::string, std::string>> QVTLiveRoomViewController::loadWaterData() const {
    const auto& room = liveRoom();
    const auto config = room ? room->config() : nullptr;
    return {{"watermark", watermarkText()}, {"randomTime", std::to_string(config ? config->watermarkTime : 0)}};
}

std::string QVTLiveRoomViewController::watermarkScript(const std::string& text, std::uint64_t randomTime) {
    return QVTLiveRoomMessageRules::watermarkScript(text, randomTime);
}

// Draws the watermark by one of two routes. A large class that has not ended gets the web view
// laid over the room; every other case, an ended large class included, runs a script in the
// document instead. Nothing happens unless the config's status is 1.
void QVTLiveRoomViewController::loadWater() {
    const auto& room = liveRoom();
    const auto config = room ? room->config() : nullptr;
    if (!config || config->watermarkStatus != 1) return;
    const auto data = loadWaterData();
    const auto type = roomType();
    if ((type == QVTHostRoomTypeLargeClass || type == QVTHostRoomTypeLargeCodeClass) &&
        classStatus() != QVTHostClassStatusEnded) {
        auto web = waterWebView();
        // A web view that is already in place is left alone, so repeated document loads neither
        // stack it nor reload its page.
        if (web->superview()) return;
        view()->addSubview(web);
        // Comes after addSubview because the constraints tie the web view to the room's view and
        // panes, which needs a shared view hierarchy.
        placeWatermarkOverVideo(context()->isDocFullScreen);
        web->loadWebViewWithLocalFilePath("logo", "html", data);
        return;
    }
    if (const auto& document = room->documentVM()) document->excuteJSWithStr(watermarkScript(watermarkText(), config->watermarkTime));
}

// Can be called again whenever the layout changes, since remaking the constraints replaces the
// earlier ones. It expects the web view to be in the hierarchy already, as loadWater arranges.
void QVTLiveRoomViewController::placeWatermarkOverVideo(bool fullScreen) {
    auto web = waterWebView();
    for (auto& c : waterConstraints_) c->setActive(false);
    waterConstraints_.clear();
    auto root = view();
    auto video = videoViewController_ ? videoViewController_->view() : nullptr;
    auto chat = chatViewController_ ? chatViewController_->view() : nullptr;
    // Until the family has placed its panes the watermark covers the room.
    if (!video || !video->window() || (!fullScreen && (!chat || !chat->window()))) {
        web->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
        return;
    }
    web->mas_remakeConstraints([&](MASConstraintMaker& make) {
        // Top, left and bottom follow the video in both modes and only the right edge differs.
        // With a video spanning x 0 to 1000 and a chat starting at 700, the watermark covers 0 to
        // 700 normally and 0 to 1000 in full screen.
        make.top().left().bottom().equalTo(video);
        if (fullScreen) make.right().equalTo(video->mas_right());
        else make.right().equalTo(chat->mas_left());
    });
}

// ---------------------------------------------------------------------------------------------------
// The replay of an ended class

void QVTLiveRoomViewController::playbackVMOnUpdatePlaybackStatus(QVTPlaybackVM& vm, std::uint64_t status) {
    QVTBaseRoomViewController::playbackVMOnUpdatePlaybackStatus(vm, status);
    // Only these two states are passed on from here. The loading state is set by
    // playbackViewModelStartPlay once the player starts.
    if (status == QVTReplayStatusPreparing || status == QVTReplayStatusMissing) replayStatus_.set(status);
}

void QVTLiveRoomViewController::playbackVMOnPlayback(QVTPlaybackVM&, const std::string& url,
                                                     const std::optional<std::vector<std::string>>& backupUrls) {
    QVT_LOG_INFO(services().log(), "onReplay replayUrl = {}", url);
    // A second recording can arrive while one is open, so the old player is shut down before its
    // view model is replaced.
    if (playbackViewModel_) playbackViewModel_->destroyPlayer();
    // The delegate is passed as a weak pointer, so the view model does not keep this controller
    // alive. Absent backup addresses become an empty list.
    playbackViewModel_ = std::make_shared<QVTPlaybackViewModel>(topLevelView()->bounds(), url, backupUrls.value_or(std::vector<std::string>{}),
                                                                context(), std::weak_ptr<QVTPlaybackViewModelDelegate>(liveSelf()));
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget(liveSelf(), [](QVTLiveRoomViewController& me, UIGestureRecognizer& g) { me.handleTap(g); });
    playbackViewModel_->playbackVideoView()->addGestureRecognizer(tap);
    // Takes the web view over from the live layout: it is detached, its old constraints are
    // dropped, and it is added again as the front subview of the room's view. Its page is loaded
    // later, in playbackViewModelStartPlay.
    auto web = waterWebView();
    web->removeFromSuperview();
    for (auto& c : waterConstraints_) c->setActive(false);
    waterConstraints_.clear();
    auto root = view();
    root->addSubview(web);
    const auto type = roomType();
    if (type == QVTHostRoomTypeLargeClass || type == QVTHostRoomTypeLargeCodeClass) {
        // A large class gets a 16:9 area at the left, three quarters of the room wide and centred
        // vertically. In a 1024 by 768 room that is 768 by 432, with its top at 168.
        web->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.left().equalTo(root);
            make.centerY().equalTo(root);
            make.width().equalTo(root).multipliedBy(0.75);
            make.height().equalTo(web->mas_width()).multipliedBy(0.5625);
        });
    } else {
        web->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
    }
}

void QVTLiveRoomViewController::attachPlaybackView(QVTPlaybackViewModel& vm) {
    auto top = topLevelView();
    // The order sets the stacking: video at the bottom, then controls, then cover, with the
    // background watermark added above them afterwards. A view that is null is skipped.
    for (const auto& v : {vm.playbackVideoView(), vm.playbackControlView(), vm.playbackCoverView()})
        if (v) top->addSubview(v);
    showBackGroundWatermark();
    if (const auto& control = vm.playbackControlView()) control->setHidden(true);
    // The room's bar lies over the video's top: the replay tag sits below it.
    vm.videoView().setTagTopInset(services().byIdiom<CGFloat>(69, 90));
}

void QVTLiveRoomViewController::showBackGroundWatermark() {
    // The host's own watermark (its configuration delegate's view) over the replay; a later recording
    // replaces the one shown before instead of stacking another.
    auto top = topLevelView();
    if (backGroundWatermarkView_) backGroundWatermarkView_->removeFromSuperview();
    // The size passed here is the one at creation; the edge constraints below keep the view
    // matched to the top-level view if that is resized later.
    backGroundWatermarkView_ = std::make_shared<QVTDocumentBackView>(context(), top->frame().size);
    top->addSubview(backGroundWatermarkView_);
    backGroundWatermarkView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(top); });
}

// The replay's views go on screen at this callback, not when playbackVMOnPlayback builds the view
// model.
void QVTLiveRoomViewController::playbackViewModelVideoURLFetched(QVTPlaybackViewModel& vm) { attachPlaybackView(vm); }

void QVTLiveRoomViewController::playbackViewModelStartPlay(QVTPlaybackViewModel&) {
    replayStatus_.set(QVTReplayStatusLoading);
    // The text and time are read at this moment, so each start of play loads the page with the
    // current config and user.
    waterWebView()->loadWebViewWithLocalFilePath("logo", "html", loadWaterData());
}

void QVTLiveRoomViewController::playbackViewModelVideoInexistence(QVTPlaybackViewModel&) {
    replayStatus_.set(QVTReplayStatusMissing);
}

void QVTLiveRoomViewController::playbackViewModelPlayFailed(QVTPlaybackViewModel&) {
    toastInTopLevel(text("liveui_fc_replay_error_happen_text"));
}

void QVTLiveRoomViewController::openProtectionEyeBtn(bool open) { protectionEye()->setHidden(!open); }

// Paired with stopPlaybackViewInteraction, which reverses the toolbar call and sends its own
// marker through the same dispatch.
void QVTLiveRoomViewController::startPlaybackViewInteraction(const boost::json::object& marker) {
    hideToolBarView(true);
    dispatchInteraction(marker);
}

void QVTLiveRoomViewController::stopPlaybackViewInteraction(const boost::json::object& marker) {
    hideToolBarView(false);
    dispatchInteraction(marker);
}

// Routes a replay marker by its "type" string. A marker whose type is missing, is not a string or
// is not one of the three handled here is dropped silently.
void QVTLiveRoomViewController::dispatchInteraction(const boost::json::object& marker) {
    const auto* type = marker.if_contains("type");
    if (!type || !type->is_string()) return;
    // Borrows the characters held by the marker, so it must not outlive this call.
    const std::string_view t = type->get_string();
    if (t == "xz" || t == "pd") showAnswerView(marker);
    else if (t == "hb") showRedPackgeView(marker);
}

// Acts only when the core room's status is ended and a document view model exists; otherwise the
// marker is ignored. showRedPackgeView keeps the same condition.
void QVTLiveRoomViewController::showAnswerView(const boost::json::object& marker) {
    const auto& room = liveRoom();
    if (!room || room->info().roomStatus() != QVTClassStatusEnded || !room->documentVM()) return;
    room->documentVM()->playBackAnswerWithMessageDic(marker);
}

void QVTLiveRoomViewController::showRedPackgeView(const boost::json::object& marker) {
    const auto& room = liveRoom();
    if (!room || room->info().roomStatus() != QVTClassStatusEnded || !room->documentVM()) return;
    room->documentVM()->playBackRedPackgeWithMessage(marker);
}

// ---------------------------------------------------------------------------------------------------
// Video pane questions

std::shared_ptr<UIView> QVTLiveRoomViewController::videoScreenSharingContainerView() {
    auto document = documentViewController();
    // A container that was removed from its superview is not reused: a fresh one is built, free of
    // old subviews and constraints. Callers should therefore ask again for each share and not hold
    // on to an earlier result.
    if (!screenSharingView_ || !screenSharingView_->superview()) {
        screenSharingView_ = std::make_shared<UIView>();
        auto docView = document->view();
        docView->addSubview(screenSharingView_);
        // In a small class the share keeps the full height of the document view but only the width
        // of its inner container, centred. With a document view 1000 wide and a container 800 wide
        // it spans x 100 to 900. Other room types fill the document view.
        if (roomType() == QVTHostRoomTypeSmallClass) {
            auto container = document->containerView();
            screenSharingView_->mas_makeConstraints([&](MASConstraintMaker& make) {
                make.top().bottom().equalTo(docView);
                make.centerX().equalTo(docView);
                make.width().equalTo(container);
            });
        } else {
            screenSharingView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(docView); });
        }
    }
    return screenSharingView_;
}

// Closing a share needs the container only when it is on screen: asking for it would build one.
std::shared_ptr<UIView> QVTLiveRoomViewController::shownScreenSharingContainerView() {
    return screenSharingView_ && screenSharingView_->superview() ? screenSharingView_ : nullptr;
}

// Carries a microphone change from the video pane to the settings sidebar, so that both show the
// same state; the camera callback below does likewise.
void QVTLiveRoomViewController::videoViewControllerTeacherSetRecordAudio(QVTVideoViewController&, bool on) {
    settingSidebarViewController()->setOpenMicrophone(on);
}

void QVTLiveRoomViewController::videoViewControllerTeacherSetRecordVideo(QVTVideoViewController&, bool on) {
    settingSidebarViewController()->setOpenCamera(on);
}

}  // namespace qvt
