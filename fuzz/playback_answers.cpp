// The service's answers about an ended class's recording, as the playback view model reads them: the
// recorded video's information (its status, the data's status and the relative address it builds
// the video and backup addresses from) and the action recording's readiness; and a class's key points
// placed on the replay's progress scale.

#include "FuzzSupport.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackKeyPoint.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json/parse.hpp>

namespace {

struct Answer : qvt::QVTPlaybackVideoInfoServicing, qvt::QVTPlaybackAPIServicing {
    boost::json::value value;
    void fetchVideoPlaybackInfo(qvt::QVTPlaybackAnswerCompletion completion) override { completion(value); }
    void fetchPlaybackStatus(qvt::QVTPlaybackAnswerCompletion completion) override { completion(value); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    static const bool adopted = [] {
        MainQueue::shared()->adoptCurrentThread();
        return true;
    }();
    (void)adopted;
    boost::system::error_code ec;
    auto value = boost::json::parse(fuzz::text(data, size), ec);
    if (ec) return 0;
    if (const auto* points = value.if_array()) {
        const std::vector<QVTReplayStreamTimeInterval> intervals{QVTReplayStreamTimeInterval::initWithStartTime(0, 60),
                                                                 QVTReplayStreamTimeInterval::initWithStartTime(90, 1e300)};
        (void)QVTPlaybackKeyPointModel::arrayWithPlaybackKeyPointDatas(*points, intervals);
    }
    auto answer = std::make_shared<Answer>();
    answer->value = std::move(value);
    QVTClassCloudConfig config;
    config.replayServerUrl = (size & 1) ? "https://vod.example/sub" : "";
    config.replayBackUpUrls = std::vector<std::string>{"https://b1.example", ""};
    auto video = QVTPlaybackVM::initWithRoom(nullptr, QVTPlaybackServices::withServices(QVTLiveServices::defaults()));
    video->startVideoPoll(answer, config, "https://default.example");
    auto action = QVTPlaybackVM::initWithRoom(nullptr, QVTPlaybackServices::withServices(QVTLiveServices::defaults()));
    action->startActionPoll(answer, nullptr, "R1");
    MainQueue::shared()->poll();
    return 0;
}
