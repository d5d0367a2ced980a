#pragma once

// A back-end that does nothing by itself: it logs every operation it is asked for and reports only
// what a test makes it report, through its delegate (the manager's event hub). And a report sink
// that keeps every stream report.

#include "LiveCore/ViewModel/Stream/QVTStreamReports.h"
#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "LiveStreamSDK/Core/QVTLiveStreamFactory.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt::testing {

class FakeLiveStream : public QVTLiveStream {
public:
    FakeLiveStream(std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config) : QVTLiveStream(std::move(config)) {
        setLiveStreamType(type);
    }

    // Every back-end the factory made while a test registered this fake, oldest first.
    static std::vector<std::weak_ptr<FakeLiveStream>>& made() {
        // One list for the whole test program. It holds weak references, so being listed here does
        // not keep a back-end alive after its owner drops it.
        static std::vector<std::weak_ptr<FakeLiveStream>> all;
        return all;
    }
    static void registerForLines() {
        // Starts each registration with an empty list, so last() cannot return a back-end made
        // under an earlier one.
        made().clear();
        for (std::uint64_t type : {1, 2, 3}) {
            registerBackEnd(type, [](std::uint64_t t, std::shared_ptr<QVTLiveStreamConfig> c) {
                auto s = std::make_shared<FakeLiveStream>(t, std::move(c));
                made().push_back(s);
                return s;
            });
        }
    }
    static void unregisterForLines() {
        for (std::uint64_t type : {1, 2, 3}) registerBackEnd(type, nullptr);
        made().clear();
    }
    // Null when nothing was made and also when the newest back-end has been destroyed; it does not
    // fall back to an older one that is still alive.
    static std::shared_ptr<FakeLiveStream> last() { return made().empty() ? nullptr : made().back().lock(); }

    std::vector<std::string> calls;
    // Counts joinChannel calls, including those with enterRoom false that only prepare the
    // channel.
    int joins = 0;
    // Both devices start switched on, so a view model that wants one off has to say so.
    bool micOn = true;
    bool cameraOn = true;
    // The answer to startServerRecordWithStreamId. The request is logged whichever value is set.
    bool acceptServerRecord = true;

    // ---- Reports a test makes ----
    void joined(const std::optional<QVTError>& error = std::nullopt) {
        // The state changes before the delegate is told, so a handler that asks the stream from
        // inside the callback sees the new state. A join with an error leaves it out of the
        // channel.
        setInChannel(!error);
        if (auto d = delegate()) d->onJoinChannel(channel_, error);
    }
    void left() {
        setInChannel(false);
        // Leaving also ends publishing, but the delegate hears only of the leave, not of a publish
        // stop.
        setPublishing(false);
        if (auto d = delegate()) d->onLeaveChannel(channel_);
    }
    // Completes what startPublish asked for. The stream named is the one from the last
    // startPublish; stopPublish does not clear it, so a late publishStopped still names it.
    void published() {
        setPublishing(true);
        if (auto d = delegate()) d->onPublishStreamSuccess(publishId_, channel_);
    }
    void publishStopped(const std::optional<QVTError>& error) {
        setPublishing(false);
        if (auto d = delegate()) d->onPublishStreamStop(publishId_, channel_, error);
    }
    void deviceError(std::int64_t kind, QVTError error = QVTError("engine", 9)) {
        if (auto d = delegate()) d->onDeviceError(kind, error);
    }
    void sideInfo(const std::string& data, const std::string& stream) {
        // Side information has a delegate of its own; without one the data is dropped.
        if (auto d = mediaSideMsgDelegate()) d->onRecvMediaSideInfoWithData(data, stream);
    }

    // ---- Operations, logged ----
    using QVTLiveStream::joinChannel;
    // The user name parameter is unnamed because the log leaves it out. Channel "R1", user "S1"
    // and enterRoom false give "join R1 S1 prepare".
    void joinChannel(const std::string& channel, const std::string& userId, const std::string&,
                     bool enterRoom) override {
        channel_ = channel;
        ++joins;
        calls.push_back("join " + channel + " " + userId + (enterRoom ? "" : " prepare"));
    }
    void leaveChannel() override { calls.push_back("leave"); }
    void joinRoomForLargeClass() override { calls.push_back("joinRoomForLargeClass"); }
    void leaveRoomForLargeClass() override { calls.push_back("leaveRoomForLargeClass"); }
    // Accepts the request without marking the stream as published; that state changes only when
    // the test calls published().
    bool startPublish(const std::string& streamId) override {
        publishId_ = streamId;
        calls.push_back("startPublish " + streamId);
        // As the real back-ends do: publishing switches the devices on.
        micOn = cameraOn = true;
        return true;
    }
    void stopPublish() override { calls.push_back("stopPublish"); }
    void startPreview(std::shared_ptr<UIView>, std::int64_t contentMode) override {
        calls.push_back("startPreview " + std::to_string(contentMode));
    }
    void stopPreview() override { calls.push_back("stopPreview"); }
    bool startPlayStream(const std::string& streamId, std::shared_ptr<UIView> view, std::int64_t mode) override {
        // A null view is logged as "audio": stream "S2_1" without a view in mode 1 gives "play
        // S2_1 audio 1".
        calls.push_back("play " + streamId + (view ? " view " : " audio ") + std::to_string(mode));
        return true;
    }
    void stopPlayStream(const std::string& streamId) override { calls.push_back("stopPlay " + streamId); }
    void setStreamAudioMute(const std::string& streamId, bool mute) override {
        // std::to_string turns the bool into a number, so muted reads "1" and unmuted "0". The
        // video and device lines below follow the same form.
        calls.push_back("audioMute " + streamId + " " + std::to_string(mute));
    }
    void setStreamVideoMute(const std::string& streamId, bool mute) override {
        calls.push_back("videoMute " + streamId + " " + std::to_string(mute));
    }
    bool isEnableMicrophone() const override { return micOn; }
    bool isEnableCamera() const override { return cameraOn; }
    void enableMicrophone(bool on) override {
        micOn = on;
        calls.push_back("microphone " + std::to_string(on));
    }
    void enableCamera(bool on) override {
        cameraOn = on;
        calls.push_back("camera " + std::to_string(on));
    }
    bool startServerRecordWithStreamId(const std::string& streamId) override {
        calls.push_back("startServerRecord " + streamId);
        return acceptServerRecord;
    }
    void stopServerRecord() override { calls.push_back("stopServerRecord"); }
    void startAudioRecordWithSampleRate(std::int64_t rate, std::int64_t channels) override {
        calls.push_back("audioRecord " + std::to_string(rate) + " " + std::to_string(channels));
    }
    void switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) override {
        calls.push_back("switchPublishConfig");
        // Besides being logged, the configuration goes on to the base class, so the base handling
        // of a switch still runs.
        QVTLiveStream::switchPublishConfig(std::move(config));
    }
    bool rotateCaptureWithOrientation(std::int64_t orientation) override {
        rotations.push_back(orientation);
        return true;
    }
    // Kept apart from `calls`: every set-up and preview turns the capture.
    std::vector<std::int64_t> rotations;

private:
    std::string channel_;
    std::string publishId_;
};

// A fake back-end that answers by itself, as a kit would, on the next turn of the main queue: joins
// succeed (or fail with what a test queued), leaves complete. For room tests that run the stream
// manager end to end without media.
class AnsweringLiveStream : public FakeLiveStream {
public:
    using FakeLiveStream::FakeLiveStream;

    // A factory making these for lines 1 to 3.
    static std::shared_ptr<QVTLiveStreamFactory> factory() {
        // One maker serves all three lines, because the line number arrives as its first argument.
        // Back-ends made here do not appear in made(), which only registerForLines fills.
        auto make = [](std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config) -> std::shared_ptr<QVTLiveStream> {
            return std::make_shared<AnsweringLiveStream>(type, std::move(config));
        };
        return std::make_shared<QVTLiveStreamFactory>(
            std::map<std::uint64_t, QVTLiveStreamFactory::Maker>{{1, make}, {2, make}, {3, make}});
    }

    // The next join attempt fails with this error.
    void failNextJoin(QVTError error) { joinFailures_.push_back(std::move(error)); }
    // The channel drops as if the service closed it.
    void dropChannel() { leaveRoomForLargeClass(); }
    // A played stream carries this side information.
    void receiveMediaSideInfo(std::string data, std::string streamId) {
        later([data = std::move(data), streamId = std::move(streamId)](AnsweringLiveStream& self) {
            self.notifyMediaSideInfo(data, streamId);
        });
    }

    bool inChannel() const { return inChannel_; }
    bool prepared() const { return prepared_; }
    // Counts attempts to enter, failed ones included. It differs from joins: a prepare-only
    // joinChannel raises joins alone, and joinRoomForLargeClass can raise this one alone.
    int joinCount() const { return joinCount_; }
    // Every configuration switchPublishConfig was given, oldest first.
    const std::vector<std::shared_ptr<QVTLiveStreamConfig>>& publishConfigs() const { return publishConfigs_; }

    using QVTLiveStream::joinChannel;
    void joinChannel(const std::string& channel, const std::string& userId, const std::string& userName,
                     bool enterRoom) override {
        FakeLiveStream::joinChannel(channel, userId, userName, enterRoom);
        channelId_ = channel;
        // Must be set before the queued answer runs, since enter() gives up on a channel that is
        // not prepared.
        prepared_ = true;
        if (enterRoom) enter();
    }
    void leaveChannel() override {
        FakeLiveStream::leaveChannel();
        // Cleared at once, so a join answer still waiting in the queue is dropped if it runs
        // before another join. The leave is reported even when the channel was never entered.
        prepared_ = false;
        later([](AnsweringLiveStream& self) { self.leave(); });
    }
    void joinRoomForLargeClass() override {
        FakeLiveStream::joinRoomForLargeClass();
        // Without an earlier joinChannel, or when already inside, the call is logged and nothing
        // else happens.
        if (prepared_ && !inChannel_) enter();
    }
    void leaveRoomForLargeClass() override {
        FakeLiveStream::leaveRoomForLargeClass();
        if (!inChannel_) return;
        later([](AnsweringLiveStream& self) {
            // Checked again when the step runs, because a leaveChannel queued earlier may already
            // have left; otherwise the leave would be reported twice.
            if (self.inChannel_) self.leave();
        });
    }
    bool startPublish(const std::string& streamId) override {
        FakeLiveStream::startPublish(streamId);
        setPublishing(inChannel_);
        // Publishing succeeds only inside the channel, so a call made between a join and its
        // answer returns false. The base call has logged it and switched the devices on all the
        // same.
        return inChannel_;
    }
    void stopPublish() override {
        FakeLiveStream::stopPublish();
        setPublishing(false);
    }
    void switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) override {
        // Keeps a copy of the pointer; this has to come before the move on the next line empties
        // it.
        publishConfigs_.push_back(config);
        FakeLiveStream::switchPublishConfig(std::move(config));
    }

private:
    void later(std::function<void(AnsweringLiveStream&)> step) {
        // The weak reference lets a back-end be destroyed with steps still queued; they then do
        // nothing. The object must be owned by a shared_ptr, or weak_from_this() is empty and
        // every step is silently lost.
        std::weak_ptr<QVTLiveStream> weak = weak_from_this();
        dispatchMain([weak, step = std::move(step)] {
            if (auto self = weak.lock()) step(static_cast<AnsweringLiveStream&>(*self));
        });
    }
    void enter() {
        ++joinCount_;
        later([](AnsweringLiveStream& self) {
            if (!self.prepared_ || self.inChannel_) return;  // left (or entered) meanwhile
            std::optional<QVTError> error;
            if (!self.joinFailures_.empty()) {
                // A failed join leaves inChannel_ false but prepared_ true, so
                // joinRoomForLargeClass can try again.
                error = std::move(self.joinFailures_.front());
                self.joinFailures_.pop_front();
            } else {
                self.inChannel_ = true;
                self.setInChannel(true);
            }
            self.notifyJoinChannel(self.channelId_, error);
        });
    }
    // Runs inside a queued step. The state is cleared before the notification, so a handler
    // already finds the stream out of the channel.
    void leave() {
        inChannel_ = false;
        setInChannel(false);
        setPublishing(false);
        notifyLeaveChannel(channelId_);
    }

    std::string channelId_;
    bool prepared_ = false;
    bool inChannel_ = false;
    int joinCount_ = 0;
    std::deque<QVTError> joinFailures_;
    std::vector<std::shared_ptr<QVTLiveStreamConfig>> publishConfigs_;
};

class StreamReportRecorder : public QVTStreamReporting {
public:
    // "opt/subopt" of every key event, with its JSON.
    std::vector<std::string> events;
    // Runs parallel to events: index i in both lists is the same event.
    std::vector<boost::json::object> eventJSON;
    std::vector<QVTStreamQualityReport> qualities;
    std::vector<QVTDataReportMediaInfo> media;
    std::vector<QVTStreamCatonSample> catons;
    std::vector<std::string> catonCalls;

    void reportKeyEvent(const QVTDataReportKeyEvent& event) override {
        // An event that yields no JSON is stored with an empty object, which keeps the two lists
        // aligned.
        auto json = event.toJSON().value_or(boost::json::object{});
        const auto* sub = json.if_contains("subopt");
        // Option "av_event" with suboption "start_publish" becomes "av_event/start_publish".
        // Without a suboption, or with an empty or non-text one, the option stands alone, as in
        // "start_record".
        events.push_back(event.opt() + (sub && sub->is_string() && !sub->get_string().empty()
                                            ? "/" + std::string(sub->get_string())
                                            : std::string()));
        // The move comes last because sub points into json.
        eventJSON.push_back(std::move(json));
    }
    void reportStreamQuality(const QVTStreamQualityReport& report) override { qualities.push_back(report); }
    void reportMediaInfo(const QVTDataReportMediaInfo& info) override { media.push_back(info); }
    void startCatonCollectAndReportWithUid(const std::string& uid) override { catonCalls.push_back("start " + uid); }
    void endCatonCollectAndReport() override { catonCalls.push_back("end"); }
    void onCatonWithSingleCaton(const QVTStreamCatonSample& sample) override { catons.push_back(sample); }
};

}  // namespace qvt::testing
