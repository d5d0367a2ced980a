// The core-level demo (the room core driven directly) against the local classroom service: the lines it
// prints, in order, and its exit status.

#include "DemoLines.h"
#include "support/TestSupport.h"

#include "Platform/Graphics/UIImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#ifndef QVT_DEMO_CORE_BINARY
#error "QVT_DEMO_CORE_BINARY must name the core-level demo"
#endif

namespace qvt {
namespace {

using DemoRun = testing::CommandRun;

// Runs the demo to its end (it has its own real-time limit) and collects what it printed.
// `tmp`, when given, is the run's temporary folder (TMPDIR), the service's included.
DemoRun runDemo(const std::string& args, const std::filesystem::path& root, bool withoutDisplay = false,
                const std::filesystem::path& tmp = {}) {
    const std::string command = std::string(withoutDisplay ? "env -u DISPLAY -u WAYLAND_DISPLAY " : "") +
                                (tmp.empty() ? std::string() : "TMPDIR='" + tmp.string() + "' ") + "'" +
                                QVT_DEMO_CORE_BINARY + "' --root '" + root.string() + "' " + args + " 2>&1";
    return testing::runCommand(command);
}

struct DemoCase {
    const char* name;
    const char* args;
    int status;
    // Chains of lines, each line after the one before it in its chain; separate chains are causally
    // independent and may interleave.
    std::vector<std::vector<std::string>> inOrder;
    std::vector<std::string> absent;
    const char* scenario = nullptr;  // a scenario of its own, written to a file for the service
    const char* upload = nullptr;    // the text of a file the screen uploads once joined
    bool withoutDisplay = false;     // the class needs no web engine: run it without a display
};

// Test listings name the case rather than dumping its bytes.
void PrintTo(const DemoCase& c, std::ostream* os) { *os << c.name; }

class DemoHostTest : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoHostTest, PrintsTheClassInOrderAndEndsWithItsStatus) {
    const DemoCase& c = GetParam();
    testing::TempDir root;
    std::string args = c.args;
    if (c.scenario) {
        const auto file = root.path() / "scenario.json";
        std::ofstream(file) << c.scenario;
        args += " --scenario '" + file.string() + "'";
    }
    if (c.upload) {
        const auto file = root.path() / "upload.txt";
        std::ofstream(file) << c.upload;
        args += " --upload-file '" + file.string() + "'";
    }
    const DemoRun run = runDemo(args, root.path(), c.withoutDisplay);
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const auto& chain : c.inOrder) {
        std::size_t at = 0;
        for (const auto& line : chain) {
            const auto found = run.output.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing (in order): " << line << "\n" << run.output;
            at = found + line.size();
        }
    }
    for (const auto& text : c.absent) EXPECT_EQ(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    // The student's token never reaches the output.
    EXPECT_EQ(run.output.find("local-student-token"), std::string::npos) << run.output;
    for (const auto& fault : testing::linesThatRepeatAnEvent(run.output)) ADD_FAILURE() << fault << "\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    LocalService, DemoHostTest,
    ::testing::Values(
        // Speeds leave the web engine room: in a sanitized build on a busy machine a page takes seconds
        // to load and holds the main queue meanwhile, and the class's steps do not wait for it.
        DemoCase{"SampleClassRunsToItsEnd",
                 "--speed 5 --timeout 60 --show-service",
                 0,
                 {{"room: joined 20001", "class: start", "document: open doc-1 \"Fractions\"",
                   "document: page doc-1 page 1 step 1", "roll call: answered rc-1", "class: end",
                   "room: will leave (reason 1)", "room: left", "exit: 0"},
                  // the raised hand reached the teacher; the permission the teacher grants is acknowledged
                  // (the service's lines come through its own pipe, so a service line is only ordered after
                  // the student's line that caused it)
                  {"class: start", "hand: raised", "service: teacher reaction handupAccepted to s-1001"},
                  {"class: start", "authorize: granted", "service: teacher reaction authorizeAck to s-1001"},
                  {"room: joined 20001", "chat: joined", "chat: Teacher Lin (t-9001): \"That's all for today. See you next time!\""},
                  // the teacher's drawing reaches the whiteboard's document area; once allowed, the
                  // student's own stroke goes out
                  // (on the blank board or, once the courseware opened, on its page: at this speed the
                  // document may open before the drawing arrives)
                  {"room: joined 20001", "whiteboard: entered", "whiteboard: page "},
                  {"whiteboard: entered", "permission: whiteboard on for s-1001", "whiteboard: strokes sent 1"},
                  // the roll-call answer reached the service
                  {"roll call: answered rc-1", "service: http POST /roll/stusign"},
                  // the leave's log upload reaches the local object storage before the demo ends
                  {"room: will leave (reason 1)", "service: sts token issued",
                   "service: object stored client_log/s-1001_", "_20001_1001_livecorelog_"}},
                 {"join failed", "timed out"}},
        // The teacher puts the student on stage: the student's camera goes on air on the class's line
        // (the Zego line, whose back-end passes side information on), the teacher sees it, and it goes
        // off air back at the seat. The teacher's page turn carried as side information turns the page.
        DemoCase{"StudentOnStagePublishesItsCamera",
                 "--scenario media-class --speed 4 --timeout 60 --show-service",
                 0,
                 {{"media: back-end 1 (zego)", "media: on stage (play mode 3)", "media: publishing _20001_s-1001_1",
                   "media: own stream on air _20001_s-1001_1", "media: at the seat (play mode 2)",
                   "media: publish stopped _20001_s-1001_1", "exit: 0"},
                  {"media: on stage (play mode 3)", "service: teacher sees s-1001 ("},
                  {"media: screen share start", "media: side information on _20001_t-9001_1 (", "media: screen share stop"},
                  {"media: playing t-9001", "document: page whiteboard page 1 step 0"}},
                 {"join failed", "timed out"}},
        // A class long enough for one quality period, with the teacher's camera frozen for a while:
        // the service receives the played stream's quality and the stall, and the leave's logs.
        DemoCase{"ClassLeavesItsQualityAndStallReportsAndLogs",
                 "--scenario report-class --timeout 90 --show-service",
                 0,
                 {{"media: playing t-9001", "service: beacon common.gif mediadownqos", "class: end", "exit: 0"},
                  {"media: playing t-9001", "service: beacon common.gif Caton"},
                  {"room: will leave (reason 1)", "service: sts token issued",
                   "service: object stored client_log/s-1001_", "_20001_1001_livecorelog_"}},
                 {"join failed", "timed out"},
                 nullptr,
                 nullptr,
                 // The web engine has no part in this class; under a display its context's release
                 // trips the sanitizer in a class this long.
                 true},
        // The screen's own reporting: the award animation's event at the report host the user
        // configuration names, and a file the host has the screen upload into the object storage.
        DemoCase{"ScreenReportsItsEventsAndUploadsAFile",
                 "--speed 20 --timeout 60 --show-service",
                 0,
                 // (the service's lines may still come after the demo's exit line: the status says how it ended)
                 {{"room: user configuration loaded", "service: beacon critical.gif key_tip/award"},
                  // the service's line and the screen's may come in either order
                  {"room: joined 20001", "service: object stored client_log/s-1001_", "_liveUIUpload_"},
                  {"room: joined 20001", "upload: 1 stored client_log/s-1001_"}},
                 {"join failed", "timed out", "upload: failed"},
                 nullptr,
                 "a file the host wants kept\n"},
        // The class names pre-class resources: they are fetched before the join, and the teacher's
        // courseware then opens from the offline cache through the store's local server.
        DemoCase{"PreClassResourcesAreFetchedAndTheCourseOpensFromTheCache",
                 "--scenario offline-class --speed 1 --timeout 60",
                 0,
                 {{"offline: start 1/3 courseware http://127.0.0.1:", "offline: progress courseware 100%",
                   "offline: start 2/3 runtime", "offline: progress runtime 100%", "offline: start 3/3 media",
                   "offline: progress media 100%", "offline: finished", "room: creating for class 20001",
                   "room: joined 20001", "class: end", "exit: 0"},
                  {"room: joined 20001", "offline: document http://127.0.0.1:",
                   "/offline/remote/fractions/index.html?cocos=1.0.0 opens the cached copy http://127.0.0.1:",
                   "/coursewares/fractions/index.html", "courseware: loaded doc-offline \"Fractions\"\n"}},
                 {"has no cached copy", "did not load and is dropped", "join failed"}},
        DemoCase{"RefusedClassFailsTheJoin",
                 "--class no-such-class --timeout 60",
                 2,
                 {{"loading: load-info failed", "room: join failed: com.nimbo.QVTLiveCore.LiveRoom 3: 加载课程配置出错",
                   "cause: com.qvt.error.service.answer", "exit: 2"}},
                 {"room: joined"}},
        // The service holds the class as ended; the demo names it in progress: the room hears the end
        // at once and leaves as at a live end, long before the limit.
        DemoCase{"AnEndedClassNamedInProgressEndsAtOnce",
                 "--timeout 60",
                 0,
                 {{"room: joined 20001", "class status: ended at ", "class: end", "class ended: leaving the room",
                   "room: left", "exit: 0"}},
                 {"timed out", "class: start"},
                 R"({"name": "ended", "start": "join", "class": {"status": 3}, "steps": []})",
                 nullptr,
                 true},
        DemoCase{"ClassThatDoesNotEndTimesOut",
                 "--speed 0.05 --timeout 2",
                 4,
                 // Joined or not by then (a busy machine may still be joining), the room is left.
                 {{"timed out: the class did not end within 2 s", "room: left", "exit: 4"}},
                 {"class: end"}},
        DemoCase{"LoginElsewhereForcesTheExit",
                 "--timeout 60",
                 3,
                 {{"room: joined 20001", "room: will leave (logged in on another device)", "room: left", "exit: 3"}},
                 {"class: end"},
                 R"({"name": "elsewhere", "start": "join",
                     "steps": [{"at": 0.1, "do": "join"}, {"at": 0.3, "do": "event", "event": "force_exit", "args": [{}]}]})"},
        DemoCase{"UnknownOptionIsRefused", "--no-such-option 1", 64, {{"unknown option --no-such-option"}}, {"room:"}},
        DemoCase{"UnknownOptionLastIsRefusedAsUnknown", "--bogus", 64, {{"unknown option --bogus"}}, {"room:", "needs a value"}},
        DemoCase{"AMissingClassFileIsNamed", "--class-file /no/such/class.json", 64,
                 {{"--class-file /no/such/class.json: no such file"}}, {"room:", "service:", "install-deps"}},
        DemoCase{"AnOptionWithoutItsValueSaysSo", "--timeout", 64, {{"--timeout needs a value"}}, {"room:", "unknown"}},
        DemoCase{"HelpListsTheScenarios", "--help", 0, {{"usage: qvt-demo-core", "Scenarios", "sample-class"}}, {"room:"}},
        DemoCase{"UnknownScenarioIsRefused",
                 "--scenario no-such-scenario",
                 64,
                 {{"unknown scenario \"no-such-scenario\"", "Scenarios", "sample-class"}},
                 {"room:", "service:", "install-deps"}},
        // Port 1 on loopback: nothing listens there.
        DemoCase{"NothingListeningSaysSo",
                 "--service http://127.0.0.1:1 --speed 5 --timeout 30",
                 2,
                 {{"--speed applies only to the local classroom service"},
                  {"media: no media service address", "room: join failed: com.nimbo.QVTLiveCore.LiveRoom",
                   "cause: NSURLErrorDomain -1004", "exit: 2"}},
                 {"room: joined", "service: local"}},
        DemoCase{"QueryInServiceAddressIsRefused",
                 "--service 'http://127.0.0.1:1/base?x=1' --timeout 30",
                 2,
                 {{"room: not created: com.nimbo.QVTLiveCore.LiveRoom 2: 加载用户配置出错", "has a query", "exit: 2"}},
                 {"room: joined"}}),
    [](const ::testing::TestParamInfo<DemoCase>& info) { return std::string(info.param.name); });

// The text of every line that starts with one of `kinds`, after the printer's time stamp and `prefix`.
std::vector<std::string> eventLines(const std::string& output, const std::string& prefix) {
    static const std::vector<std::string> kinds = {"document: ", "award: ", "quiz: ", "red packet", "red envelope",
                                                   "mute: "};
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < output.size()) {
        const auto end = output.find('\n', at);
        const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? output.size() : end + 1;
        const auto stamp = line.find("] ");
        if (line.empty() || line[0] != '[' || stamp == std::string::npos) continue;
        std::string text = line.substr(stamp + 2);
        if (!text.starts_with(prefix)) continue;
        text = text.substr(prefix.size());
        if (prefix == "replay at ") {
            // "replay at <seconds> s: <event>"
            const auto colon = text.find(" s: ");
            if (colon == std::string::npos) continue;
            text = text.substr(colon + 4);
        }
        for (const auto& kind : kinds)
            if (text.starts_with(kind)) out.push_back(text);
    }
    return out;
}

// The class runs live, then the demo replays the recording the service stored: the teacher's events come
// back in the same order, at their times in the class.
// The files a folder holds, at any depth (empty working folders do not count), for a failure message.
std::string folderListing(const std::filesystem::path& folder) {
    std::string out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory()) out += it->path().string() + "\n";
    return out;
}

TEST(DemoReplay, ReplayedEventsMatchTheLiveClass) {
    testing::TempDir root, tmp;
    const DemoRun run = runDemo("--speed 20 --timeout 60 --replay", root.path(), false, tmp.path());
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    const auto split = run.output.find("replay: joining the ended class 20001");
    ASSERT_NE(split, std::string::npos) << run.output;
    for (const char* line : {"exit: 0", "replay: joined 20001", "replay: ready, ", "replay: played to the end",
                             "replay exit: 0"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    const auto live = eventLines(run.output.substr(0, split), "");
    const auto replayed = eventLines(run.output.substr(split), "replay at ");
    // The sample class opens a document, turns its pages, gives awards, runs a quiz and a red packet.
    EXPECT_GE(live.size(), 8u) << run.output;
    EXPECT_EQ(replayed, live) << run.output;
    // Class times only move forward.
    double last = -1;
    for (std::size_t at = run.output.find("replay at ", split); at != std::string::npos;
         at = run.output.find("replay at ", at + 1)) {
        const double t = std::stod(run.output.substr(at + 10));
        EXPECT_GE(t, last);
        last = t;
    }
    EXPECT_GT(last, 0);
    // One line per replayed event: none is said twice at one moment.
    std::set<std::string> said;
    std::istringstream lines(run.output.substr(split));
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("] replay at ");
        if (at == std::string::npos) continue;
        EXPECT_TRUE(said.insert(line.substr(at + 2)).second) << line << "\n" << run.output;
    }
    for (const auto& fault : testing::linesThatRepeatAnEvent(run.output.substr(0, split))) ADD_FAILURE() << fault;
    // A run leaves nothing in the temporary folders: the system's (the service's recordings, media and
    // object storage) and the library's own.
    EXPECT_EQ(folderListing(tmp.path()), "");
    EXPECT_EQ(folderListing(root.path() / "tmp"), "");
}

// A class recorded as one video (playback type 0): the room asks for the video's address and the demo
// plays the video the service stored to its end.
TEST(DemoReplay, AClassRecordedAsOneVideoPlaysItsVideo) {
    testing::TempDir root;
    const DemoRun run = runDemo("--speed 20 --timeout 60 --replay-video", root.path());
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    std::size_t at = 0;
    for (const char* line : {"replay: joining the ended class 20001", "replay: ready, the recorded video",
                             "replay: recorded video http://127.0.0.1:", "/replay/", ".mp4, ",
                             "replay: recorded video open, 10.0 s, playing", "replay: recorded video played to the end",
                             "replay exit: 0"}) {
        at = run.output.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << run.output;
    }
    EXPECT_EQ(run.output.find("replay at "), std::string::npos) << "no action log replays" << run.output;
}

bool isPng(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    return in && head == std::string("\x89PNG\r\n\x1a\n", 8);
}

// With a snapshot folder the whiteboard area of each page the teacher drew on lands there as a PNG.
// The same run (the one that needs the web engine, so under a display) covers the courseware pane:
// the teacher's pages in the real engine, the student's quiz answer reaching the question service,
// the interaction pages (red packets, random roll call), and the pane written as a PNG once a page
// turned, with the teacher's drawing over it.
TEST(DemoSnapshots, WritesTheWhiteboardAreaAsPng) {
    testing::TempDir root;
    const auto folder = root.path() / "snapshots";
    std::filesystem::create_directories(folder);
    // Speed 1: each page must load and report its turn in the web engine while it shows (the last page for
    // 3 s of class time); a sanitized build on a busy machine took up to 5 s for a page.
    const DemoRun run = runDemo("--speed 1 --timeout 120 --show-service --snapshots '" + folder.string() + "'", root.path());
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    // The teacher's first drawing lands on the blank board or on whichever courseware page is showing
    // by then: which comes first is timing, so only the file's kind and folder are checked.
    const std::string prefix = "whiteboard: snapshot ";
    const auto at = run.output.find(prefix + (folder / "whiteboard-").string());
    ASSERT_NE(at, std::string::npos) << run.output;
    const auto end = run.output.find('\n', at);
    const std::filesystem::path png = run.output.substr(at + prefix.size(), end - at - prefix.size());
    EXPECT_EQ(png.parent_path(), folder);
    EXPECT_EQ(png.extension(), ".png");
    EXPECT_TRUE(isPng(png));

    // Each chain in order; the chains may interleave.
    const std::vector<std::vector<std::string>> chains = {
        // The page loads in the engine while the teacher turns on: the load is not ordered against turns.
        {"document: open doc-1 \"Fractions\"", "courseware: loaded doc-1 \"Fractions\"\n", "courseware: page 0 of 3"},
        {"document: open doc-1 \"Fractions\"", "courseware: step 1 on page 1 in doc-1", "courseware: step 0 on page 2 in doc-1",
         "courseware: closed doc-1"},
        // A picture document shows in between and goes again.
        {"document: open doc-2 \"Bands\"", "courseware: loaded doc-2 \"Bands\"\n", "courseware: closed doc-2"},
        // The teacher's click reaches the page, placed in the pane's size (the same here as the teacher's).
        {"document: open doc-1 \"Fractions\"", "courseware: click at 480,270 in doc-1"},
        // The answer goes through the page's own controls and reaches the teacher and the question
        // service, whose signature check passed. On a busy machine the page may load only after the
        // teacher's stop, so the stop is not ordered against the answer.
        {"quiz: start", "courseware: quiz page loaded", "courseware: quiz answered",
         "service: http POST /question/result (sign ok)"},
        {"quiz: start", "quiz: stop"},
        {"courseware: quiz answered", "service: teacher reaction quizReport to s-1001"},
        // The page's score is the quiz's, not a red packet's.
        {"courseware: quiz answered", "courseware: quiz score 2"},
        // The pane is written once the page itself reported the turn, with the teacher's drawing of
        // that page over it.
        {"courseware: step 0 on page 2 in doc-1", "courseware: turned to page 2 step 0 in doc-1",
         "courseware: snapshot " + (folder / "courseware-doc-1-2.png").string() + " ("},
        {"service: teacher drew on doc-1 page 2", "courseware: snapshot " + (folder / "courseware-doc-1-2.png").string() +
                                                 " (", "with the whiteboard)"},
        // The student taps the red packet on its page; the grab reaches the teacher.
        {"courseware: interaction shown (red packet)", "service: teacher reaction redPacketReport to s-1001"},
        {"courseware: interaction shown (red packet)", "service: http POST /api/interaction/record"},
        // The random roll call page shows the class's list and reports its end; the teacher closes it
        // (possibly before the page has loaded).
        {"courseware: roll call page shown", "courseware: roll call ended rr-1"},
        {"courseware: roll call page closed by the teacher"},
        // The student grabs the in-class red packet on its page and closes the page.
        {"courseware: interaction shown (in-class red packet)", "courseware: in-class red packet grabbed",
         "courseware: interaction closed (in-class red packet)"},
    };
    for (const auto& chain : chains) {
        std::size_t at = 0;
        for (const auto& line : chain) {
            const auto found = run.output.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing (in order): " << line << "\n" << run.output;
            at = found + line.size();
        }
    }
    for (const char* wrong : {"with error", "quiz submission failed", "quiz page failed", "snapshot not written", "score requested"})
        EXPECT_EQ(run.output.find(wrong), std::string::npos) << wrong << "\n" << run.output;
    // No pane picture of a page that is still loading: the first comes after the page loaded and
    // reported a turn.
    const auto firstSnapshot = run.output.find("courseware: snapshot");
    EXPECT_LT(run.output.find("courseware: loaded doc-1"), firstSnapshot) << run.output;
    EXPECT_LT(run.output.find("courseware: turned to page"), firstSnapshot) << run.output;

    // The teacher's stroke on page 2 (board 300..700 at height 300 of a 1024-wide board; the 960-wide
    // pane scales it by 960/1024) lies over the page's own green, which shows beside it.
    auto pane = UIImage::imageWithContentsOfFile(folder / "courseware-doc-1-2.png");
    ASSERT_TRUE(pane) << run.output;
    ASSERT_EQ(pane->pixelWidth(), 960);
    struct Spot {
        int x, y;
        bool stroke;
    };
    for (const Spot spot : {Spot{360, 281, true}, Spot{600, 281, true}, Spot{360, 400, false}, Spot{800, 281, false}}) {
        const auto p = pane->pixelAt(spot.x, spot.y);
        SCOPED_TRACE(::testing::Message() << "at " << spot.x << "," << spot.y << ": " << int(p.r) << " " << int(p.g) << " " << int(p.b));
        if (spot.stroke) {
            EXPECT_GT(p.r, 180);  // the stroke's red (0xD50000)
            EXPECT_LT(p.g, 60);
            EXPECT_LT(p.b, 60);
        } else {
            EXPECT_GT(p.g, 245);  // the slide's background (#eaffe8), not blank white
            EXPECT_LT(p.r, 245);
            EXPECT_LT(p.b, 245);
        }
    }
}

}  // namespace
}  // namespace qvt
