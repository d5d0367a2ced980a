#pragma once

// The message center of an ended class: recorded messages are replayed into the same subjects the
// live center feeds, so every view model works unchanged. It sends nothing.

#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageChannelDelegateProxy.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Reactive/Subject.h"

#include <boost/json/object.hpp>

#include <memory>
#include <string_view>

namespace qvt {

class QVTActionPlaybackMessageCenter : public QVTMessageCenter,
                                       public std::enable_shared_from_this<QVTActionPlaybackMessageCenter> {
    struct Token {};

public:
    // The channel and the proxy are kept weakly; a recorded class does not listen to the channel.
    static std::shared_ptr<QVTActionPlaybackMessageCenter> initWithMessageChannel(
        const std::shared_ptr<QVTMessageChannel>& channel,
        const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy, QVTRoomInfo roomInfo, QVTUser user);
    QVTActionPlaybackMessageCenter(Token, const std::shared_ptr<QVTMessageChannel>& channel,
                                   const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy,
                                   QVTRoomInfo roomInfo, QVTUser user);

    std::shared_ptr<QVTMessageChannel> channel() const { return channel_.lock(); }
    std::shared_ptr<QVTMessageChannelDelegateProxyBase> channelDelegate() const { return channelDelegate_.lock(); }

    // Fires, with no value, each time the replay is sought backwards, after its state was reset.
    Subject<Unit>& playbackResetStatusSubject() { return playbackResetStatusSubject_; }

    // One recorded stream message at `time` seconds into the class: published as the live center
    // would publish it. The recording is the room's own source, so no sender is checked.
    void replayMessage(std::string_view message, double time);
    void replayMessage(const boost::json::object& message, double time);

    // How far the replay has come, in seconds.
    double progress() const { return progress_; }
    // Moves the replay to `time`. Going back resets the replay state (the message filter among it)
    // and fires playbackResetStatusSubject once.
    void seekToTime(double time);

private:
    std::weak_ptr<QVTMessageChannel> channel_;
    std::weak_ptr<QVTMessageChannelDelegateProxyBase> channelDelegate_;
    double progress_ = 0;
    Subject<Unit> playbackResetStatusSubject_;
};

}  // namespace qvt
