#pragma once

// A back-end that does nothing by itself: it logs every operation it is asked for and reports only
// what a test makes it report, through its delegate (the manager's event hub). And a report sink
// that keeps every stream report.

#include "LiveCore/ViewModel/Stream/QVTStreamReports.h"
#include "LiveStreamSDK/Core/QVTLiveStream.h"

#include <boost/json.hpp>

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
        static std::vector<std::weak_ptr<FakeLiveStream>> all;
        return all;
    }
    static void registerForLines() {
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
    static std::shared_ptr<FakeLiveStream> last() { return made().empty() ? nullptr : made().back().lock(); }

    std::vector<std::string> calls;
    int joins = 0;
    bool micOn = true;
    bool cameraOn = true;
    bool acceptServerRecord = true;

    // ---- Reports a test makes ----
    void joined(const std::optional<QVTError>& error = std::nullopt) {
        setInChannel(!error);
        if (auto d = delegate()) d->onJoinChannel(channel_, error);
    }
    void left() {
        setInChannel(false);
        setPublishing(false);
        if (auto d = delegate()) d->onLeaveChannel(channel_);
    }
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
        if (auto d = mediaSideMsgDelegate()) d->onRecvMediaSideInfoWithData(data, stream);
    }

    // ---- Operations, logged ----
    void joinChannel(const std::string& channel, const std::string& userId, const std::string&,
                     bool enterRoom) override {
        channel_ = channel;
        ++joins;
        calls.push_back("join " + channel + " " + userId + (enterRoom ? "" : " prepare"));
    }
    void leaveChannel() override { calls.push_back("leave"); }
    void joinRoomForLargeClass() override { calls.push_back("joinRoomForLargeClass"); }
    void leaveRoomForLargeClass() override { calls.push_back("leaveRoomForLargeClass"); }
    bool startPublish(const std::string& streamId) override {
        publishId_ = streamId;
        calls.push_back("startPublish " + streamId);
        return true;
    }
    void stopPublish() override { calls.push_back("stopPublish"); }
    void startPreview(std::shared_ptr<UIView>, std::int64_t contentMode) override {
        calls.push_back("startPreview " + std::to_string(contentMode));
    }
    void stopPreview() override { calls.push_back("stopPreview"); }
    bool startPlayStream(const std::string& streamId, std::shared_ptr<UIView> view, std::int64_t mode) override {
        calls.push_back("play " + streamId + (view ? " view " : " audio ") + std::to_string(mode));
        return true;
    }
    void stopPlayStream(const std::string& streamId) override { calls.push_back("stopPlay " + streamId); }
    void setStreamAudioMute(const std::string& streamId, bool mute) override {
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
        QVTLiveStream::switchPublishConfig(std::move(config));
    }
    bool rotateCaptureWithOrientation(std::int64_t) override { return true; }

private:
    std::string channel_;
    std::string publishId_;
};

class StreamReportRecorder : public QVTStreamReporting {
public:
    // "opt/subopt" of every key event, with its JSON.
    std::vector<std::string> events;
    std::vector<boost::json::object> eventJSON;
    std::vector<QVTStreamQualityReport> qualities;
    std::vector<QVTDataReportMediaInfo> media;
    std::vector<QVTStreamCatonSample> catons;
    std::vector<std::string> catonCalls;

    void reportKeyEvent(const QVTDataReportKeyEvent& event) override {
        auto json = event.toJSON().value_or(boost::json::object{});
        const auto* sub = json.if_contains("subopt");
        events.push_back(event.opt() + (sub && sub->is_string() && !sub->get_string().empty()
                                            ? "/" + std::string(sub->get_string())
                                            : std::string()));
        eventJSON.push_back(std::move(json));
    }
    void reportStreamQuality(const QVTStreamQualityReport& report) override { qualities.push_back(report); }
    void reportMediaInfo(const QVTDataReportMediaInfo& info) override { media.push_back(info); }
    void startCatonCollectAndReportWithUid(const std::string& uid) override { catonCalls.push_back("start " + uid); }
    void endCatonCollectAndReport() override { catonCalls.push_back("end"); }
    void onCatonWithSingleCaton(const QVTStreamCatonSample& sample) override { catons.push_back(sample); }
};

}  // namespace qvt::testing
