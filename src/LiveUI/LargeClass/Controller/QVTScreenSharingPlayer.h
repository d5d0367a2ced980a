#pragma once

// The large-class video pane's player for the class stream: one live-line player, made with the
// class's stream-service credentials on the first start and kept for this object's life, playing a
// line into a container with a list of lines to fall back on. It shows a loading overlay until a line
// plays and reports completed line changes and serious buffering to its delegate. Main thread only.

#include "LivePlayerSDK/Player/QVTLivePlayer.h"
#include "LiveUI/Context/QVTClassRoomContext.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class MBProgressHUD;
class QVTScreenSharingPlayer;
class UIView;

class QVTScreenSharingDelegate {
public:
    virtual ~QVTScreenSharingDelegate() = default;
    virtual void onScreenSharingSeriousBuffer(QVTScreenSharingPlayer&) {}
    virtual void onScreenSharingAutoChangeLineStart(QVTScreenSharingPlayer&, const QVTLiveStreamInfoPtr& line) { (void)line; }
};

class QVTScreenSharingPlayer : public QVTLivePlayerDelegate, public std::enable_shared_from_this<QVTScreenSharingPlayer> {
public:
    // Makes the live player (tests hand in their own; none: the live-line player itself).
    using PlayerMaker = std::function<std::shared_ptr<QVTLivePlayer>(
        const std::shared_ptr<UIView>& container, std::shared_ptr<QVTLiveClassInfoModel> info)>;

    explicit QVTScreenSharingPlayer(PlayerMaker maker = nullptr);
    ~QVTScreenSharingPlayer() override;

    std::string lianMaiStreamSdkAppId;
    std::string lianMaiStreamSdkSignKey;
    std::string lianMaiStreamService;
    bool manualChangeLine = false;
    std::weak_ptr<QVTClassRoomContext> context;
    std::weak_ptr<QVTScreenSharingDelegate> delegate;

    void startPlayWithStreamInfo(const QVTLiveStreamInfoPtr& line, const std::shared_ptr<UIView>& containerView,
                                 const std::vector<QVTLiveStreamInfoPtr>& streamLines);
    // Stops the class stream whatever state the live player is in (connecting, replaying, changing
    // line): a stop that waited for "playing" let a line that was still coming up play on.
    void stop();
    void setPlayerViewContentMode(std::int64_t mode);

    const std::shared_ptr<QVTLivePlayer>& livePlayer() const { return livePlayer_; }
    const std::shared_ptr<UIView>& livePlayerContainerView() const { return container_; }
    const std::shared_ptr<MBProgressHUD>& livePlayerLoading() const { return loading_; }
    // The cloud configuration the live player was made with (none before the first start).
    const std::shared_ptr<QVTLiveClassInfoModel>& cloudConfig() const { return cloudConfig_; }

    void onLivePlayerStatusChanged(QVTLivePlayer& player, std::int64_t status) override;
    void onLivePlayerError(QVTLivePlayer& player, std::int64_t error) override;
    void onLivePlayerEvent(QVTLivePlayer& player, std::int64_t event, const QVTLiveStreamInfoPtr& current,
                           std::int64_t currentIndex) override;
    void onLivePlayerAutoChangeLine(QVTLivePlayer& player, std::int64_t reason, const QVTLiveStreamInfoPtr& current,
                                    std::int64_t currentIndex, const QVTLiveStreamInfoPtr& last,
                                    std::int64_t lastIndex) override;

private:
    void showLoading();
    void hideLoading();

    PlayerMaker maker_;
    std::shared_ptr<QVTLivePlayer> livePlayer_;
    std::shared_ptr<QVTLiveClassInfoModel> cloudConfig_;
    std::shared_ptr<UIView> container_;
    std::shared_ptr<MBProgressHUD> loading_;
};

}  // namespace qvt
