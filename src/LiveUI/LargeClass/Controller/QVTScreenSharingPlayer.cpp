/*
 * Plays the class stream in a container view through one live player, built on the first
 * successful start and reused for later starts, when lines and container are simply swapped. The
 * player's callbacks come back to this object, which turns them into overlay changes, delegate
 * calls and reports. The remembered container ties the steps together, because the overlay,
 * stopping and the playing status all act on it. Credentials, context and delegate have to be set
 * before the first start, and the object must be held by a shared_ptr, since it registers itself
 * as the player's delegate.
 */
#include "LiveUI/LargeClass/Controller/QVTScreenSharingPlayer.h"

#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UILabel.h"
#include "Base/Logging/Log.h"

namespace qvt {

QVTScreenSharingPlayer::QVTScreenSharingPlayer(PlayerMaker maker) : maker_(std::move(maker)) {}

QVTScreenSharingPlayer::~QVTScreenSharingPlayer() {
    if (livePlayer_) livePlayer_->destroy();
}

void QVTScreenSharingPlayer::startPlayWithStreamInfo(const QVTLiveStreamInfoPtr& line,
                                                     const std::shared_ptr<UIView>& containerView,
                                                     const std::vector<QVTLiveStreamInfoPtr>& streamLines) {
    if (!line || !containerView) return;
    // A reused player keeps the configuration, environment and credentials of its creation, so
    // later changes to the credential fields of this object don't reach it. Only the lines,
    // container, content mode and current line are renewed.
    if (livePlayer_) {
        livePlayer_->setStreamLines(streamLines);
        livePlayer_->createPlayerWithContainerView(containerView);
        livePlayer_->setPlayerViewContentMode(0);
        // Set before showLoading, which attaches the overlay to whatever container is remembered
        // here.
        container_ = containerView;
        livePlayer_->playWithStreamInfo(line);
        showLoading();
    } else {
        auto ctx = context.lock();
        auto info = QVTLiveClassInfoModel::defaultClassInfo();
        // The user and class ids are copied only when present; otherwise the default class info
        // keeps its own values.
        if (ctx && ctx->currentUserInfo && ctx->currentUserInfo->uid) info->uid = *ctx->currentUserInfo->uid;
        info->appId = lianMaiStreamSdkAppId;
        info->appSignKey = lianMaiStreamSdkSignKey;
        if (ctx && ctx->classInfo && ctx->classInfo->roomID) info->class_id = *ctx->classInfo->roomID;
        info->lianMaiStreamService = lianMaiStreamService;
        if (lianMaiStreamService == "trtc" && ctx) {
            info->trtcSdkAppId = ctx->trtcSdkAppId;
            info->trtcUserId = ctx->trtcUserId;
            info->trtcUserSig = ctx->trtcUserSig;
            info->trtcUserSubId = ctx->trtcUserSubId;
            info->trtcUserSubSig = ctx->trtcUserSubSig;
        }
        // The same object goes to the player maker, so cloudConfig() shows what the player was
        // given, even when creation then fails.
        cloudConfig_ = info;
        if (maker_) {
            livePlayer_ = maker_(containerView, info);
        } else {
            QVTLivePlayerServices services;
            services.network = std::make_shared<QVTLiveNetWorkingManager>();
            livePlayer_ = QVTLivePlayer::initWithContainerView(containerView, info, std::move(services));
        }
        container_ = containerView;
        // Since livePlayer_ stays null after a failure, the next start takes this creation path
        // again and reads the credentials and context afresh.
        if (!livePlayer_) {
            // No credentials: nothing can play; the container stays as it was.
            if (auto c = context.lock()) QVT_LOG_WARN(c->services.log(), "class stream: no live player for service {}", lianMaiStreamService);
            return;
        }
        livePlayer_->setPlayerViewContentMode(0);
        livePlayer_->setStreamLines(streamLines);
        // shared_from_this throws if no shared_ptr owns this object, so it can't be started as a
        // stack object or from its own constructor.
        livePlayer_->setDelegate(shared_from_this());
        auto config = QVTLivePlayerConfigModel::defaultPlayerConfig();
        config->autoChangeLineEnable = true;
        config->autoUploadTMLog = false;
        config->cmdId = "300";
        livePlayer_->setConfigModel(config);
        const auto env = ctx && ctx->classInfo ? ctx->classInfo->env : 0;
        // Development and test hosts select 0; every other value selects 1.
        livePlayer_->setEnv(env == QVTHostEnvDevelopment || env == QVTHostEnvTest ? 0 : 1);
        livePlayer_->playWithStreamInfo(line);
        showLoading();
    }
    containerView->setHidden(false);
}

// The player itself is kept, so a later start resumes through the reuse path. The container stays
// hidden until that start, or a playing status, shows it again.
void QVTScreenSharingPlayer::stop() {
    if (!livePlayer_) return;
    livePlayer_->stop();
    if (container_) container_->setHidden(true);
    hideLoading();
}

void QVTScreenSharingPlayer::setPlayerViewContentMode(std::int64_t mode) {
    if (livePlayer_) livePlayer_->setPlayerViewContentMode(mode);
}

void QVTScreenSharingPlayer::showLoading() {
    if (!container_) return;
    // The overlay is created once, and its text is looked up only then. showHUDAddedTo already
    // displays it, hence the early return; later calls move it to the current container if that
    // changed and show it again.
    if (!loading_) {
        loading_ = MBProgressHUD::showHUDAddedTo(container_, true);
        loading_->setMode(MBProgressHUDMode::Text);
        auto ctx = context.lock();
        const auto& manager = ctx ? ctx->services.roomManager : nullptr;
        loading_->label()->setText(manager ? manager->getLanguageForKey("liveui_play_loading_layout_textview_75") : std::string());
        loading_->label()->setTextColor(UIColor::whiteColor());
        return;
    }
    if (loading_->superview() != container_) container_->addSubview(loading_);
    loading_->showAnimated(true);
}

void QVTScreenSharingPlayer::hideLoading() {
    if (loading_) loading_->hideAnimated(true);
}

void QVTScreenSharingPlayer::onLivePlayerStatusChanged(QVTLivePlayer& player, std::int64_t status) {
    if (status == QVTLivePlayer::kStatusPlaying) {
        hideLoading();
        if (container_) container_->setHidden(false);
        // A manual change of line is reported once the player is really playing, with the line it
        // settled on. The flag is only read here, so while it stays set, each further playing
        // status reports again.
        if (manualChangeLine)
            if (auto d = delegate.lock()) d->onScreenSharingAutoChangeLineStart(*this, player.currentStreamInfo());
    } else if (status == QVTLivePlayer::kStatusStopped) {
        hideLoading();
    }
}

void QVTScreenSharingPlayer::onLivePlayerError(QVTLivePlayer&, std::int64_t error) {
    if (auto c = context.lock()) QVT_LOG_WARN(c->services.log(), "class stream: live player error {}", error);
}

// For an automatic change the delegate gets the player's own current line, not the one passed in
// the event. This path doesn't depend on manualChangeLine.
void QVTScreenSharingPlayer::onLivePlayerEvent(QVTLivePlayer& player, std::int64_t event, const QVTLiveStreamInfoPtr&,
                                               std::int64_t) {
    if (event == QVTLivePlayerEventAutoChangeLine) {
        if (auto d = delegate.lock()) d->onScreenSharingAutoChangeLineStart(*this, player.currentStreamInfo());
        hideLoading();
    } else if (event == QVTLivePlayerEventSeriousBuffer) {
        if (auto d = delegate.lock()) d->onScreenSharingSeriousBuffer(*this);
    }
}

// Only feeds the data report; the delegate hears of the change through onLivePlayerEvent. A
// missing line counts as supplier 0, so a change from no line to one of supplier 2 is reported as
// 0 to 2.
void QVTScreenSharingPlayer::onLivePlayerAutoChangeLine(QVTLivePlayer&, std::int64_t reason,
                                                        const QVTLiveStreamInfoPtr& current, std::int64_t,
                                                        const QVTLiveStreamInfoPtr& last, std::int64_t) {
    auto ctx = context.lock();
    if (!ctx || !ctx->services.reporter) return;
    const auto from = last ? static_cast<std::int64_t>(last->supplier) : 0;
    const auto to = current ? static_cast<std::int64_t>(current->supplier) : 0;
    ctx->services.reporter->reportKeyEvent(QVTDataReportAutoChangeLine::initWithFromLine(from, to, reason));
}

}  // namespace qvt
