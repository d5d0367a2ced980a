/*
 * Imitates a live stream back-end by changing flags and sending notifications, with no media
 * behind them. Calls such as joinChannel and leaveChannel record their request at once and hand
 * the effect to later(), which runs it on the main queue. prepared_ says that a channel was asked
 * for, inChannel_ that the delayed entry has happened; the delayed steps check these again, since
 * the caller may have changed its mind. Instances are also filed weakly in a registry from which
 * liveInstances() reads.
 */
#include "LiveStreamSDK/Core/QVTLoopbackLiveStream.h"

#include "Base/Logging/Log.h"

#include <algorithm>

namespace qvt {

namespace {

TimeInterval& delaySetting() {
    static TimeInterval delay = 0;
    return delay;
}

// Weak entries, so being listed keeps no back-end alive. Expired ones are swept out when the next
// back-end is made, and liveInstances() skips them until then.
std::vector<std::weak_ptr<QVTLoopbackLiveStream>>& registry() {
    static std::vector<std::weak_ptr<QVTLoopbackLiveStream>> all;
    return all;
}

}  // namespace

QVTLoopbackLiveStream::QVTLoopbackLiveStream(std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config)
    : QVTLiveStream(std::move(config)) {
    setLiveStreamType(type);
}

std::shared_ptr<QVTLoopbackLiveStream> QVTLoopbackLiveStream::make(std::uint64_t type,
                                                                   std::shared_ptr<QVTLiveStreamConfig> config) {
    std::shared_ptr<QVTLoopbackLiveStream> stream(new QVTLoopbackLiveStream(type, std::move(config)));
    auto& all = registry();
    std::erase_if(all, [](const auto& w) { return w.expired(); });
    all.push_back(stream);
    QVT_LOG_INFO(QVTLiveStreamLogger::sharedLogger(), "loopback back-end made, type {}", type);
    return stream;
}

QVTLoopbackLiveStream::~QVTLoopbackLiveStream() {
    for (auto& call : pending_) call.cancel();
}

// Negative values become 0, which later() takes as the next turn of the main queue.
void QVTLoopbackLiveStream::setDefaultDelay(TimeInterval seconds) { delaySetting() = std::max<TimeInterval>(0, seconds); }

TimeInterval QVTLoopbackLiveStream::defaultDelay() { return delaySetting(); }

std::vector<std::shared_ptr<QVTLoopbackLiveStream>> QVTLoopbackLiveStream::liveInstances() {
    std::vector<std::shared_ptr<QVTLoopbackLiveStream>> out;
    for (const auto& w : registry())
        if (auto s = w.lock()) out.push_back(std::move(s));
    return out;
}

void QVTLoopbackLiveStream::later(std::function<void(QVTLoopbackLiveStream&)> step) {
    // Calls that already ran are dropped here, so pending_ does not grow with the number of steps.
    // What remains is what the destructor cancels.
    std::erase_if(pending_, [](const DelayedCall& c) { return !c.isPending(); });
    // A weak pointer, so a waiting step does not prolong the back-end's life and does nothing once
    // it is gone.
    std::weak_ptr<QVTLiveStream> weak = weak_from_this();
    Task task = [weak, step = std::move(step)] {
        if (auto self = weak.lock()) step(static_cast<QVTLoopbackLiveStream&>(*self));
    };
    // No delay: the next turn of the main queue, whatever the clock does.
    if (defaultDelay() <= 0) dispatchMain(std::move(task));
    else pending_.push_back(dispatchAfter(defaultDelay(), std::move(task)));
}

void QVTLoopbackLiveStream::joinChannel(const std::string& channelId, const std::string& userId,
                                        const std::string& userName, bool enterRoom) {
    channelId_ = channelId;
    userId_ = userId;
    userName_ = userName;
    prepared_ = true;
    QVT_LOG_INFO(QVTLiveStreamLogger::sharedLogger(), "loopback joinChannel {} user {} enterRoom {}", channelId, userId,
                 enterRoom);
    if (enterRoom) enter();
}

void QVTLoopbackLiveStream::enter() {
    // Counts attempts, so a join that fails or is overtaken by a leave is included.
    ++joinCount_;
    later([](QVTLoopbackLiveStream& self) {
        if (!self.prepared_ || self.inChannel_) return;  // left (or entered) meanwhile
        std::optional<QVTError> error;
        if (!self.joinFailures_.empty()) {
            // Each attempt uses up one queued failure, first in, first out: with two queued, the
            // third attempt enters. prepared_ stays true after a failure, so joinRoomForLargeClass
            // can try again.
            error = std::move(self.joinFailures_.front());
            self.joinFailures_.pop_front();
        } else {
            self.inChannel_ = true;
            self.setInChannel(true);
            self.setPublishing(true);
        }
        self.notifyJoinChannel(self.channelId_, error);
    });
}

void QVTLoopbackLiveStream::leaveChannel() {
    ++leaveCount_;
    // Cleared at once and not in the delayed step, so an entry still waiting sees it and gives up
    // without a notification.
    prepared_ = false;
    later([](QVTLoopbackLiveStream& self) {
        self.inChannel_ = false;
        self.setInChannel(false);
        self.setPublishing(false);
        self.notifyLeaveChannel(self.channelId_);
    });
}

void QVTLoopbackLiveStream::joinRoomForLargeClass() {
    if (prepared_ && !inChannel_) enter();
}

void QVTLoopbackLiveStream::leaveRoomForLargeClass() {
    // prepared_ is left alone here, unlike in leaveChannel, so joinRoomForLargeClass can enter the
    // same channel again.
    if (!inChannel_) return;
    later([](QVTLoopbackLiveStream& self) {
        // Checked again when the step runs: two drops in a row, or a full leave in between, give
        // one notification and not two.
        if (!self.inChannel_) return;
        self.inChannel_ = false;
        self.setInChannel(false);
        self.setPublishing(false);
        self.notifyLeaveChannel(self.channelId_);
    });
}

void QVTLoopbackLiveStream::dropChannel() { leaveRoomForLargeClass(); }

void QVTLoopbackLiveStream::receiveMediaSideInfo(std::string data, std::string streamId) {
    later([data = std::move(data), streamId = std::move(streamId)](QVTLoopbackLiveStream& self) {
        self.notifyMediaSideInfo(data, streamId);
    });
}

void QVTLoopbackLiveStream::switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) {
    // Recorded before the move in the next line empties the pointer.
    publishConfigs_.push_back(config);
    QVTLiveStream::switchPublishConfig(std::move(config));
}

}  // namespace qvt
