// The path of a received stream message: from the control channel's decoded event (a control
// record whose sub-message is the payload's JSON text), through the delegate proxy, the stale-index
// filter, the sender rules and the dispatcher, to its typed subject. Against one JSON parse of the
// same payloads in the same run, into the same kind of arena the path parses into (a 4 KiB buffer on
// the stack), and beside it the plain parse onto the heap. Prints messages per second and the
// path/parse time ratios, from the best of several interleaved repetitions of each side.

#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageChannelDelegateProxy.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

using namespace qvt;

struct Payload {
    const char* sender;
    const char* text;
};

// A class in full swing: page turns, courseware messages, raised hands, device states, stage
// changes, the odd join and the teacher's state sync, some numbered by the server, some not.
const std::vector<Payload>& mix() {
    static const std::vector<Payload> m = {
        {"T1", R"({"api":"onlineDoc","version":"1.0","actorId":"T1","command":{"cmd":"gotoDocPage","docID":"doc_20231012_0001","pageIndex":"12","stepIndex":3,"needAck":true,"requestID":88412},"msg_index":0,"msg_group_key":"doc","msg_receiver":"all","msg_sender":"T1","msg_uuid":"T1_2_1_1697012345"})"},
        {"T1", R"({"api":"onlineDoc","version":"1.0","actorId":"T1","command":{"cmd":"docSendMessage","docID":"doc_20231012_0001","needAck":false,"content":{"msg":"slideChanged","body":{"slideIndex":12,"currentSlideStep":3}}}})"},
        {"S2", R"({"api":"userState","actorId":"S2","version":1,"states":{"cmd":"handup","result":1,"needAck":0}})"},
        {"S2", R"({"api":"updateStreamDeviceStatus","roomId":"5f3c2a1e-7b9d-4c21-a8f0-3e9b1d2c4a56","appId":"qvt-demo","actorId":"S2","streamUrl":"5f3c2a1e_S2_1","streamType":"2","status":"1","version":1})"},
        {"S2", R"({"api":"addStream","appId":"qvt-demo","roomId":"5f3c2a1e-7b9d-4c21-a8f0-3e9b1d2c4a56","actorId":"S2","actorName":"Li Lei","actorType":"student","streamUrl":"5f3c2a1e_S2_1","streamType":"3","playMode":"2","streamService":"trtc","newScreenShare":0,"version":1})"},
        {"T1", R"({"api":"muteAudio","actorId":"S2","muted":true,"forAll":false,"version":"1.0","msg_index":0,"msg_group_key":"ctrl","msg_receiver":"all","msg_sender":"T1","msg_uuid":"T1_2_2_1697012346"})"},
        {"T1", R"({"api":"onlineDoc","version":"1.0","actorId":"T1","command":{"cmd":"changePreviewToFloat","actor":"S2","muteAudio":"0","needAck":1,"requestID":88413}})"},
        {"T1", R"({"api":"userState","actorId":"S2","version":1,"states":{"cmd":"sync","authorize":true,"starNum":"4","answerState":0,"handup":1}})"},
        {"S3", R"({"api":"join","actorId":"S3","actorName":"Han Meimei","actorType":"student","appId":"qvt-demo","roomId":"5f3c2a1e-7b9d-4c21-a8f0-3e9b1d2c4a56","streamService":"trtc","version":7,"canTalk":1})"},
        {"T1", R"({"api":"bdcommand","version":"1.0","command":{"cmd":"gotoPage","pageIndex":3,"requestID":17,"userid":"T1","username":"Teacher Wang","userrole":"teacher"}})"},
        {"S2", R"({"api":"jspenetrate","actorId":"S2","version":"1.0","command":{"cmd":"jspenetratecmd","jscmd":"{\"type\":\"drag\",\"x\":0.42}","strdocid":"doc_20231012_0001","ipageid":12,"istepid":3,"needAck":0,"roles":"student"}})"},
        {"S2", R"({"api":"qvt.app.reaction","emoji":"thumbsup","actorId":"S2"})"},
    };
    return m;
}

const std::vector<QVTMessageChannelPayload>& events() {
    static const std::vector<QVTMessageChannelPayload> e = [] {
        std::vector<QVTMessageChannelPayload> out;
        std::uint64_t index = 0;
        for (const auto& p : mix()) {
            QVTMCMessage m;
            m.userID = p.sender;
            m.type = "stream";
            m.subMessage = p.text;
            m.uuid = std::string(p.sender) + "_" + std::to_string(++index);
            m.unixTime = "1697012345";
            out.emplace_back(std::move(m));
        }
        return out;
    }();
    return e;
}

std::size_t bytes() {
    std::size_t n = 0;
    for (const auto& p : mix()) n += std::strlen(p.text);
    return n;
}

// One room's worth of plumbing, with one subscriber on each subject the mix reaches.
struct Room {
    Room() {
        auto teacher = QVTUser::initWithUID(std::string("T1"), QVTUserRoleTeacher);
        auto info = QVTRoomInfo::initWithRoomID(std::string("5f3c2a1e"), std::string("qvt-demo"), std::string("Class"),
                                                teacher, QVTCoreRoomTypeSmallClass, QVTClassStatusInClass, 15);
        center = QVTLiveMessageCenter::initWithMessageChannel(nullptr, proxy, info,
                                                              QVTUser::initWithUID(std::string("S1"), 1), false, QVTLiveServices::defaults());
        auto count = [this](const auto&) { ++delivered; };
        center->goToDocPageSubject().subscribeNext(count);
        center->docSendMessageSubject().subscribeNext(count);
        center->handupStateSubject().subscribeNext(count);
        center->updateStreamStatusSubject().subscribeNext(count);
        center->addStreamSubject().subscribeNext(count);
        center->muteAudioSubject().subscribeNext(count);
        center->changePreviewToFloatSubject().subscribeNext(count);
        center->syncAuthorizeSubject().subscribeNext(count);
        center->syncStarNumberSubject().subscribeNext(count);
        center->syncAnswerStateSubject().subscribeNext(count);
        center->syncHandupStateSubject().subscribeNext(count);
        center->joinSubject().subscribeNext(count);
        center->smartBlackBoardGotoPageSubject().subscribeNext(count);
        center->jsPenetrateSubject().subscribeNext(count);
        center->unhandledMessageSubject().subscribeNext(count);
    }

    std::shared_ptr<QVTMessageChannelDelegateProxy> proxy = std::make_shared<QVTMessageChannelDelegateProxy>();
    std::shared_ptr<QVTLiveMessageCenter> center;
    std::uint64_t delivered = 0;
};

// Deliveries per round of the mix: the sync carries four states.
constexpr std::uint64_t kDeliveriesPerRound = 15;

void BM_MessagePath(benchmark::State& state) {
    Room room;
    const auto& all = events();
    for (auto _ : state) {
        for (const auto& e : all) room.proxy->received(QVTMessageChannelMessageStream, e);
    }
    if (room.delivered != kDeliveriesPerRound * state.iterations()) state.SkipWithError("messages were dropped");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes()));
}
BENCHMARK(BM_MessagePath);

void BM_BareParse(benchmark::State& state) {
    const auto& all = mix();
    for (auto _ : state) {
        for (const auto& p : all) {
            auto v = boost::json::parse(p.text);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes()));
}
BENCHMARK(BM_BareParse);

// As the path parses: each message into an arena on the stack, freed at once.
void BM_ArenaParse(benchmark::State& state) {
    const auto& all = mix();
    for (auto _ : state) {
        for (const auto& p : all) {
            alignas(std::max_align_t) unsigned char buffer[4096];
            boost::json::monotonic_resource arena(buffer, sizeof buffer);
            boost::system::error_code ec;
            auto v = boost::json::parse(p.text, ec, boost::json::storage_ptr(&arena));
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes()));
}
BENCHMARK(BM_ArenaParse);

void printFigures(const BestTimeReporter& reporter) {
    const auto path = reporter.best("BM_MessagePath");
    const auto parse = reporter.best("BM_BareParse");
    const auto arena = reporter.best("BM_ArenaParse");
    if (!path || !parse || !arena) return;
    // Adjusted times are per round of the mix, in nanoseconds.
    const double perSecond = static_cast<double>(mix().size()) * 1e9 / *path;
    std::printf("message path: %.0f messages/s; path / same-arena parse time = %.2f (path / heap parse = %.2f)\n",
                perSecond, *path / *arena, *path / *parse);
    recordGoal("bench_message_path/path_to_arena_parse_ratio", *path / *arena, "x", 2);
    recordFigure("bench_message_path/path_to_heap_parse_ratio", *path / *parse, "x");
    recordFigure("bench_message_path/messages_per_s", perSecond, "1/s");
}

}  // namespace bench

int main(int argc, char** argv) {
    // Every message of the mix must reach its subject, or the figure means nothing.
    {
        bench::Room room;
        qvt::QVTFilterMsgModel::shareInstance()->clearAll();
        for (const auto& e : bench::events()) room.proxy->received(qvt::QVTMessageChannelMessageStream, e);
        if (room.delivered != bench::kDeliveriesPerRound) {
            std::fprintf(stderr, "the mix delivered %llu of %llu\n", static_cast<unsigned long long>(room.delivered),
                         static_cast<unsigned long long>(bench::kDeliveriesPerRound));
            return EXIT_FAILURE;
        }
    }
    if (!bench::initializeInterleaved(argc, argv)) return EXIT_FAILURE;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printFigures(reporter);
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
