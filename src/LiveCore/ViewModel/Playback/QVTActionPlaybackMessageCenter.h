#pragma once

// The message center of an ended class: recorded items are replayed into the same subjects the
// live center feeds, so every view model works unchanged. It sends nothing.

#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageChannelDelegateProxy.h"
#include "LiveCore/Playback/QVTPlaybackActionLog.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/Reactive/Subject.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

class QVTActionPlaybackMessageCenter;

class QVTActionPlaybackMessageCenterDelegate {
public:
    virtual ~QVTActionPlaybackMessageCenterDelegate() = default;
    // The document view model asked for the state of an audio or video document.
    virtual void actionPlaybackMessageCenterRequestAVDocSyncWithDocID(QVTActionPlaybackMessageCenter& center,
                                             const std::string& docID) = 0;
};

class QVTActionPlaybackMessageCenter : public QVTMessageCenter,
                                       public std::enable_shared_from_this<QVTActionPlaybackMessageCenter> {
    struct Token {};

public:
    // The channel and the proxy are kept weakly; of the live channel only the forced exit is heard.
    static std::shared_ptr<QVTActionPlaybackMessageCenter> initWithMessageChannel(
        const std::shared_ptr<QVTMessageChannel>& channel,
        const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy, QVTRoomInfo roomInfo, QVTUser user,
        const QVTLiveServices& services);
    QVTActionPlaybackMessageCenter(Token, const std::shared_ptr<QVTMessageChannel>& channel,
                                   const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy,
                                   QVTRoomInfo roomInfo, QVTUser user, const QVTLiveServices& services);
    ~QVTActionPlaybackMessageCenter() override;

    std::shared_ptr<QVTMessageChannel> channel() const { return channel_.lock(); }
    std::shared_ptr<QVTMessageChannelDelegateProxyBase> channelDelegate() const { return channelDelegate_.lock(); }

    // Each value: the bytes of one recorded whiteboard packet, undecoded.
    Subject<std::string>& doodleDataSubject() { return doodleDataSubject_; }
    // Fires, with no value, each time the replayed state is void (a backward seek).
    Subject<Unit>& playbackResetStatusSubject() { return playbackResetStatusSubject_; }

    std::weak_ptr<QVTActionPlaybackMessageCenterDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTActionPlaybackMessageCenterDelegate> delegate) { delegate_ = std::move(delegate); }

    // One decoded item of the log, routed by its kind. Start, end, join and version items publish
    // nothing.
    void dispatchAction(const QVTPlaybackActionItem& item);
    // The replayed state is void: forgets the message indexes seen so far (the log is replayed from
    // its beginning and must pass the stale-message filter again), then fires the reset subject.
    void resetPlaybackStatus();

    // Answered from the recorded state through the delegate; nothing is sent.
    void sendRequestDocSyncMessage(const QVTLRRequestDocumentSyncMessage& message, const std::string& to,
                                   QVTMessageChannelCallback callback) override;

    // One recorded stream message at `time` seconds into the class, published as the live center
    // would publish it. The recording is the room's own source, so no sender is checked.
    void replayMessage(std::string_view message, double time);
    void replayMessage(const boost::json::object& message, double time);
    // How far replayMessage has come, in seconds.
    double progress() const { return progress_; }
    // Moves to `time`; going back resets the replayed state once.
    void seekToTime(double time);

private:
    void subscribeChannel();
    void dispatchMessageAction(const QVTMessageActionItem& item);
    void dispatchControlAction(const QVTControlActionItem& item);
    void dispatchExitClassAction(const QVTExitActionItem& item);

    std::weak_ptr<QVTMessageChannel> channel_;
    std::weak_ptr<QVTMessageChannelDelegateProxyBase> channelDelegate_;
    Signal<std::tuple<std::uint64_t, QVTMessageChannelPayload>> receivedMessageSignal_;
    bool hasChannelSignal_ = false;
    std::weak_ptr<QVTActionPlaybackMessageCenterDelegate> delegate_;
    double progress_ = 0;
    Subject<std::string> doodleDataSubject_;
    Subject<Unit> playbackResetStatusSubject_;
};

// Which recorded audio and video documents play, from where and since when, so a seek or a sync
// request can put each at the position it would have reached.
class QVTPlaybackAVDocumentMessageFilter {
public:
    struct QVTAVDocumentPlayStatus {
        bool playing = false;
        std::int64_t playStartTime = 0;  // ms on the log's clock
        double playStartPosition = 0;    // seconds into the media
        std::string targetUser;
    };

    // Records the state an "updateAVDocControl" command sets; anything else is ignored.
    void filter(const QVTMessageActionItem& item);
    // One synthetic position message per playing document (all when `docID` is blank), for log time
    // `time` in ms.
    std::vector<QVTMessageActionItem> seekMessagesForTime(std::int64_t time, const std::string& docID = {}) const;
    void reset() { documentsStatus_.clear(); }
    std::size_t count() const { return documentsStatus_.size(); }

private:
    struct Entry {
        boost::json::value docID;  // as it came: a number is not the text of its digits
        QVTAVDocumentPlayStatus status;
    };
    std::vector<Entry> documentsStatus_;  // in the order documents were first named
};

}  // namespace qvt
