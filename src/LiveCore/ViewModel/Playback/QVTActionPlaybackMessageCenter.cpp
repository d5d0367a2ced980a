#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"

#include <algorithm>

namespace qvt {

std::shared_ptr<QVTActionPlaybackMessageCenter> QVTActionPlaybackMessageCenter::initWithMessageChannel(
    const std::shared_ptr<QVTMessageChannel>& channel,
    const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy, QVTRoomInfo roomInfo, QVTUser user) {
    return std::make_shared<QVTActionPlaybackMessageCenter>(Token{}, channel, delegateProxy, std::move(roomInfo),
                                                            std::move(user));
}

QVTActionPlaybackMessageCenter::QVTActionPlaybackMessageCenter(
    Token, const std::shared_ptr<QVTMessageChannel>& channel,
    const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy, QVTRoomInfo roomInfo, QVTUser user)
    : QVTMessageCenter(std::move(roomInfo), std::move(user)), channel_(channel), channelDelegate_(delegateProxy) {}

void QVTActionPlaybackMessageCenter::replayMessage(std::string_view message, double time) {
    QVT_ASSERT_MAIN_QUEUE();
    progress_ = std::max(progress_, time);
    handleStreamTypeMessage(message, std::nullopt);
}

void QVTActionPlaybackMessageCenter::replayMessage(const boost::json::object& message, double time) {
    QVT_ASSERT_MAIN_QUEUE();
    progress_ = std::max(progress_, time);
    handleStreamTypeMessage(message, std::nullopt);
}

void QVTActionPlaybackMessageCenter::seekToTime(double time) {
    QVT_ASSERT_MAIN_QUEUE();
    if (time >= progress_) {
        progress_ = time;
        return;
    }
    progress_ = std::max(0.0, time);
    // Messages before the new position come again; the index filter must take them.
    messageFilter()->clearAll();
    QVT_LOG_INFO(coreLog(), "playback sought back to {}", progress_);
    playbackResetStatusSubject_.sendNext(Unit{});
}

}  // namespace qvt
