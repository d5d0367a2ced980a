// The demo host, a program of the public library, against the local classroom service: the host
// callbacks and room events it prints, in order, its exit status, and the window pictures it takes.

#include "DemoLines.h"
#include "support/TestSupport.h"

#include "Platform/Graphics/UIImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

#ifndef QVT_DEMO_BINARY
#error "QVT_DEMO_BINARY must name the demo host"
#endif
#ifndef QVT_SOURCE_DIR
#error "QVT_SOURCE_DIR must name the source tree"
#endif

namespace qvt {
namespace {

using HostRun = testing::CommandRun;

// Runs the demo to its end (it has its own real-time limit) and collects what it printed.
HostRun runHost(const std::string& args, const std::filesystem::path& root, bool withoutDisplay = false) {
    const std::string command = std::string(withoutDisplay ? "env -u DISPLAY -u WAYLAND_DISPLAY " : "") + "'" +
                                std::string(QVT_DEMO_BINARY) + "' --root '" + root.string() + "' " + args + " 2>&1";
    return testing::runCommand(command);
}

// The stamp of the printed line ("[  12.345] text") that holds position `at`; -1 when it has none.
double stampAt(const std::string& output, std::size_t at) {
    if (at == std::string::npos) return -1;
    const auto newline = at == 0 ? std::string::npos : output.rfind('\n', at - 1);
    const auto begin = newline == std::string::npos ? 0 : newline + 1;
    if (output.compare(begin, 1, "[") != 0) return -1;
    return std::atof(output.c_str() + begin + 1);
}

// Each chain's lines in order; separate chains may interleave.
void expectChains(const std::string& output, const std::vector<std::vector<std::string>>& chains) {
    for (const auto& chain : chains) {
        std::size_t at = 0;
        for (const auto& line : chain) {
            const auto found = output.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing (in order): " << line << "\n" << output;
            at = found + line.size();
        }
    }
}

struct HostCase {
    const char* name;
    const char* args;
    int status;
    std::vector<std::vector<std::string>> inOrder;
    std::vector<std::string> absent;
    const char* scenario = nullptr;  // a scenario of its own, written to a file for the service
    bool withoutDisplay = false;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class DemoHostProgramTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(DemoHostProgramTest, PrintsTheHostCallbacksInOrderAndEndsWithItsStatus) {
    const HostCase& c = GetParam();
    testing::TempDir root;
    std::string args = c.args;
    if (c.scenario) {
        const auto file = root.path() / "scenario.json";
        std::ofstream(file) << c.scenario;
        args += " --scenario '" + file.string() + "'";
    }
    const HostRun run = runHost(args, root.path(), c.withoutDisplay);
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    EXPECT_EQ(run.status, c.status) << run.output;
    expectChains(run.output, c.inOrder);
    for (const auto& text : c.absent) EXPECT_EQ(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    // The student's token never reaches the output.
    EXPECT_EQ(run.output.find("local-student-token"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    LocalService, DemoHostProgramTest,
    ::testing::Values(
        // The whole sample class through the factory: the screen joins, the room's events come as lines,
        // and the class's end leaves with "class ended".
        HostCase{"SampleClassThroughTheFactory",
                 "--speed 5 --timeout 60 --show-service",
                 0,
                 {{"factory: room screen for class 20001 (QVTLiveUI ", "roomDidJoin: ok", "class: start",
                   "document: open doc-1 \"Fractions\"", "document: page doc-1 page 1 step 1", "award: s-1001 +1",
                   "award: s-1001 +2", "roomWillLeaveForReason: 3 isEvaluate: NO", "roomWillLeaveForReason: 3\n",
                   "exit: 0"},
                  {"roomDidJoin: ok", "roll call: up 5 s", "roll call: down"},
                  // the screen's own key events reach the local report host
                  {"roomDidJoin: ok", "service: beacon critical.gif key_tip/award"}},
                 {"roomDidJoin: error", "timed out", "exit: 6"}},
        HostCase{"RefusedClassFailsTheJoin",
                 "--class no-such-class --timeout 60",
                 2,
                 {{"factory: room screen for class no-such-class", "roomDidJoin: error com.nimbo.QVTLiveCore.LiveRoom 3: ",
                   "exit: 2"}},
                 {"roomDidJoin: ok"}},
        // The room is left at the time-out like a student's back button: "user left".
        HostCase{"ClassThatDoesNotEndTimesOut",
                 "--speed 0.05 --timeout 2",
                 4,
                 {{"timed out: the class did not end within 2 s", "roomWillLeaveForReason: 1 isEvaluate: NO",
                   "roomWillLeaveForReason: 1\n", "exit: 4"}},
                 {"class: end"}},
        // The notice of a login elsewhere waits for the student's tap; only then does the host hear reason 4.
        HostCase{"LoginElsewhereLeavesOnceTheNoticeIsConfirmed",
                 "--timeout 60",
                 3,
                 {{"roomDidJoin: ok", "room: logged in on another device", "student: confirms the notice",
                   "roomWillLeaveForReason: 4 isEvaluate: NO", "roomWillLeaveForReason: 4\n", "exit: 3"}},
                 {"class: end"},
                 R"({"name": "elsewhere", "start": "join",
                     "steps": [{"at": 0.1, "do": "join"}, {"at": 0.3, "do": "event", "event": "force_exit", "args": [{}]}]})"},
        // The room on the desktop (the tests' X server), closed again when the host dismisses it.
        HostCase{"WindowOnTheDisplay",
                 "--window --speed 10 --timeout 60",
                 0,
                 {{"window: the room is on the display", "roomDidJoin: ok", "roomWillLeaveForReason: 3\n", "exit: 0"}},
                 {"no display"}},
        // Without a display the demo says so and enters no class.
        HostCase{"WindowWithoutADisplaySaysSo",
                 "--window --timeout 30",
                 2,
                 {{"window: no display", "exit: 2"}},
                 {"roomDidJoin"},
                 nullptr,
                 true},
        // The exit line is the last: it comes after the record player the host opens once the class ended.
        HostCase{"RecordPlayerBeforeTheExitLine",
                 "--record-player --speed 10 --timeout 60",
                 0,
                 {{"roomWillLeaveForReason: 3\n", "record player: opened the recording of class 20001",
                   "record player: back", "exit: 0"}},
                 {"exit: 0\n[", "record player: refused"}},
        HostCase{"UnknownOptionIsRefused", "--no-such-option 1", 64, {{"unknown option --no-such-option"}}, {"factory:"}},
        HostCase{"UnknownDeviceIsRefused", "--device watch", 64, {{"--device is pad or phone"}}, {"factory:"}},
        HostCase{"HelpListsTheScenarios", "--help", 0, {{"usage: qvt-demo [", "--window", "130 interrupted", "Scenarios", "sample-class"}}, {"factory:"}},
        HostCase{"UnknownScenarioIsRefused",
                 "--scenario no-such-scenario",
                 64,
                 {{"unknown scenario \"no-such-scenario\"", "Scenarios", "sample-class"}},
                 {"factory:", "service:"}},
        // Port 1 on loopback: nothing listens there.
        HostCase{"NothingListeningFailsTheJoin",
                 "--service http://127.0.0.1:1 --speed 5 --timeout 30",
                 2,
                 {{"--speed applies only to the local classroom service"},
                  {"media: no media service address", "roomDidJoin: error com.nimbo.QVTLiveCore.LiveRoom", "exit: 2"}},
                 {"roomDidJoin: ok", "service: local"}},
        // A service address is an origin: anything after it is refused before a class is made.
        HostCase{"ServiceAddressWithAQueryIsRefused",
                 "--service 'http://127.0.0.1:1/base?x=1' --timeout 30",
                 64,
                 {{"the service origin is not http(s)://host[:port]"}},
                 {"factory:", "roomDidJoin"}}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// With --device phone the screens lay out for a phone held in landscape, and the window is its size.
TEST(DemoHostSnapshots, APhoneGetsThePhoneLayoutInAPhoneSizedWindow) {
    testing::TempDir root;
    const auto folder = root.path() / "snapshots";
    const HostRun run = runHost("--scenario one-to-one --device phone --speed 4 --timeout 60 --snapshots '" +
                                    folder.string() + "'",
                                root.path());
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    auto picture = UIImage::imageWithContentsOfFile(folder / "joined.png");
    ASSERT_TRUE(picture) << run.output;
    EXPECT_EQ(picture->pixelWidth(), 812);
    EXPECT_EQ(picture->pixelHeight(), 375);
}

// After the class the host opens its recording in the record player on the phone; the student taps
// the video twice and the picture shows the control bar's progress track across the bottom.
TEST(DemoHostRecordPlayer, ThePhonePictureShowsTheControlBarTheStudentBroughtUp) {
    testing::TempDir root;
    const auto folder = root.path() / "snapshots";
    const HostRun run = runHost("--record-player --device phone --speed 10 --timeout 90 --snapshots '" + folder.string() + "'",
                                root.path());
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    expectChains(run.output, {{"record player: opened the recording of class 20001",
                               "snapshot: " + (folder / "record-player.png").string(), "record player: back"}});
    auto picture = UIImage::imageWithContentsOfFile(folder / "record-player.png");
    ASSERT_TRUE(picture) << run.output;
    ASSERT_EQ(picture->pixelWidth(), 812);
    ASSERT_EQ(picture->pixelHeight(), 375);
    // The bar (100 high) lies along the bottom; its track runs 32 points in from either side, 47
    // below the bar's top: unplayed 0xD1D1D1 or played 0x5280FB, and white where the recording's
    // interactions (a quiz and a red packet, as the service lists them) are marked.
    auto near = [](const UIImage::Pixel& p, int r, int g, int b) {
        return std::abs(p.r - r) < 24 && std::abs(p.g - g) < 24 && std::abs(p.b - b) < 24;
    };
    // The demo's phone has a notched phone's safe area (44 at each side, 21 at the bottom): the bar
    // keeps inside it.
    const int side = 44, bottom = 21;
    int track = 0, marked = 0;
    for (int x = 60 + side; x < 752 - side; x += 20) {
        bool found = false, white = false;
        for (int y = 318 - bottom; y <= 326 - bottom && !found; ++y) {
            const auto p = picture->pixelAt(x, y);
            white = near(p, 0xFF, 0xFF, 0xFF);
            found = near(p, 0xD1, 0xD1, 0xD1) || near(p, 0x52, 0x80, 0xFB) || white;
        }
        track += found;
        marked += white;
    }
    EXPECT_GE(track, 30) << "the control bar's track is not in the picture";
    EXPECT_GE(marked, 5) << "the recording's interactions are not marked on the track";
}

// The chat scenario's student opens the chat, types a message through the input and sends a picture
// from the library; the lines say so without the text, and a picture shows the pane.
TEST(DemoHostChat, TheStudentTypesAMessageAndSendsAPicture) {
    testing::TempDir root;
    const auto folder = root.path() / "snapshots";
    const HostRun run = runHost("--scenario chat-class --speed 1 --timeout 90 --snapshots '" + folder.string() + "'", root.path());
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    expectChains(run.output, {{"student: opens the chat", "chat: sending", "student: sends a message of 34 bytes", "chat: message sent",
                               "student: sends a picture from the library", "chat: picture sending", "chat: picture sent",
                               "snapshot: " + (folder / "chat-sent.png").string()}});
    EXPECT_EQ(run.output.find("page 12 today"), std::string::npos) << "a line carries the typed text";
    EXPECT_TRUE(UIImage::imageWithContentsOfFile(folder / "chat-sent.png")) << run.output;
}

// Ctrl-C at a terminal signals the whole process group. The demo leaves the room and ends with its own
// status; the local service, in a group of its own, is not cut off under the room first. The web
// engine's helper processes are in the demo's group: Ctrl-C pressed again and again while a page's
// helper starts (the engine ends the whole process when a starting helper dies) leaves the same way.
struct InterruptCase {
    const char* name;
    const char* after;  // the line the first Ctrl-C waits for
    int presses;        // 20 ms apart
    const char* speed;  // the class's
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class DemoHostInterrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(DemoHostInterrupt, CtrlCLeavesTheRoomAndEndsWithItsOwnStatus) {
    const InterruptCase& c = GetParam();
    testing::TempDir root;
    const auto out = root.path() / "out.txt";
    const std::string demo = "'" + std::string(QVT_DEMO_BINARY) + "' --root '" + root.path().string() +
                             "' --speed " + c.speed + " --timeout 120";
    // The demo leads a process group of its own (setsid), as a shell's foreground job does; the group
    // is signalled once the line has come (bounded at 60 s should it never come).
    const auto script = root.path() / "interrupt.sh";
    std::ofstream(script) << "setsid " << demo << " > '" << out.string() << "' 2>&1 &\n"
                          << "pid=$!; n=0\n"
                          << "while ! grep -q '" << c.after << "' '" << out.string() << "' && [ $n -lt 6000 ]; do sleep 0.01; n=$((n+1)); done\n"
                          << "for i in $(seq " << c.presses << "); do kill -INT -- -$pid 2>/dev/null; sleep 0.02; done\n"
                          << "wait $pid; echo \"status=$?\"; cat '" << out.string() << "'\n";
    const auto run = testing::runCommand("bash '" + script.string() + "' 2>&1");
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    expectChains(run.output, {{"status=130", "roomDidJoin: ok", "interrupted: leaving the room",
                               "roomWillLeaveForReason: 1\n", "exit: 130"}});
    EXPECT_EQ(run.output.find("service: the local classroom service stopped"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Presses, DemoHostInterrupt,
                         ::testing::Values(InterruptCase{"OnceJoined", "roomDidJoin: ok", 1, "0.05"},
                                           InterruptCase{"AgainAndAgainWhileAPageStarts", "document: open", 25, "0.5"}),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

// Under xvfb-run the display is in the demo's process group: Ctrl-C ends it with the demo, and a display can
// also end alone. Either way the demo leaves the room, says so once and ends with 130. The demo runs
// under an X server of its own, started in its group as xvfb-run does; its own status is kept.
struct DisplayEndCase {
    const char* name;
    const char* end;  // the shell command that ends it, with $group and $xvfb
    std::vector<std::string> firstLineOneOf;
};

void PrintTo(const DisplayEndCase& c, std::ostream* os) { *os << c.name; }

class DemoHostOwnDisplay : public ::testing::TestWithParam<DisplayEndCase> {};

TEST_P(DemoHostOwnDisplay, LeavesTheRoomAndEndsWith130) {
    const DisplayEndCase& c = GetParam();
    testing::TempDir root;
    const auto dir = root.path().string();
    const auto out = root.path() / "out.txt";
    const auto script = root.path() / "display.sh";
    // The pages of the document are on the display once "document: shown" comes (bounded at 60 s).
    std::ofstream(script)
        << "d='" << dir << "'\n"
        << "setsid bash -c 'Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>\"$0/display\" >/dev/null 2>&1 &\n"
        << "  echo $! >\"$0/xvfb.pid\"; n=0\n"
        << "  while [ ! -s \"$0/display\" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done\n"
        << "  DISPLAY=:$(cat \"$0/display\") \"$1\" --root \"$0/root\" --speed 0.5 --timeout 120; echo \"status=$?\"' \"$d\" '"
        << QVT_DEMO_BINARY << "' > '" << out.string() << "' 2>&1 &\n"
        << "group=$!; n=0\n"
        << "while ! grep -q 'document: shown' '" << out.string() << "' && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
        << "xvfb=$(cat \"$d/xvfb.pid\"); " << c.end << "\n"
        << "wait $group; cat '" << out.string() << "'\n";
    const auto run = testing::runCommand("bash '" + script.string() + "' 2>&1");
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    expectChains(run.output, {{"document: shown", "leaving the room", "roomWillLeaveForReason: 1\n", "exit: 130", "status=130"}});
    const auto first = run.output.find("leaving the room");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(run.output.find("leaving the room", first + 1), std::string::npos) << "said twice\n" << run.output;
    const auto lineStart = run.output.rfind('\n', first) + 1;
    const std::string line = run.output.substr(lineStart, run.output.find('\n', first) - lineStart);
    EXPECT_TRUE(std::any_of(c.firstLineOneOf.begin(), c.firstLineOneOf.end(),
                            [&](const std::string& l) { return line.find(l) != std::string::npos; }))
        << line;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DemoHostOwnDisplay,
    ::testing::Values(
        // Ctrl-C: the demo and its display get the signal together; whichever it notices first is said.
        DisplayEndCase{"CtrlCToTheGroup", "kill -INT -- -$group",
                       {"interrupted: leaving the room", "display: gone: leaving the room"}},
        DisplayEndCase{"TheDisplayEndsAlone", "kill -TERM $xvfb", {"display: gone: leaving the room"}}),
    [](const ::testing::TestParamInfo<DisplayEndCase>& info) { return std::string(info.param.name); });

// Every scenario the local service ships runs through the factory to the class's end.
std::vector<std::string> shippedScenarios() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QVT_SOURCE_DIR) / "tools/classroom/scenarios"))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DemoHostScenarioTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DemoHostScenarioTest, RunsToTheClassEnd) {
    testing::TempDir root;
    const HostRun run = runHost("--scenario " + GetParam() + " --speed 10 --timeout 90", root.path());
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    // The programming class is over its capacity when the student joins: the room sends the student out
    // (reason 5), a forced exit. Every other class runs to its end.
    const bool full = GetParam() == "large-code-class";
    const std::string reason = full ? "5" : "3";
    EXPECT_EQ(run.status, full ? 3 : 0) << run.output;
    expectChains(run.output, {{"factory: room screen for class 20001", "roomDidJoin: ok",
                               "roomWillLeaveForReason: " + reason + " isEvaluate: NO", "roomWillLeaveForReason: " + reason + "\n",
                               full ? "exit: 3" : "exit: 0"}});
    for (const auto& fault : testing::linesThatRepeatAnEvent(run.output)) ADD_FAILURE() << fault << "\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(Shipped, DemoHostScenarioTest, ::testing::ValuesIn(shippedScenarios()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// With a snapshot folder the whole window lands there at the moments a student remembers. The roll
// call's dialog shows over the classroom in its picture and not in the joined one; the student then
// answers it through the dialog.
TEST(DemoHostSnapshots, WindowPicturesAtTheClassMoments) {
    testing::TempDir root;
    const auto folder = root.path() / "snapshots";
    const HostRun run =
        runHost("--timeout 120 --show-service --snapshots '" + folder.string() + "'", root.path());
    if (run.output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    // After its picture the student answers the roll call on the dialog, and the answer reaches the service.
    // The teacher closes the roll call on real time: an answer given just before that (a starved machine
    // looks long at the picture) may find it closed, so the answer must reach the service only when it
    // came well before the close.
    expectChains(run.output, {{"roll call: up 5 s", "snapshot: " + (folder / "roll-call.png").string(),
                               "student: answers the roll call", "roll call: down"}});
    const auto answered = run.output.find("student: answers the roll call");
    if (stampAt(run.output, run.output.find("roll call: down", answered)) - stampAt(run.output, answered) >= 1.0) {
        EXPECT_NE(run.output.find("service: http POST /roll/stusign", answered), std::string::npos) << run.output;
    } else {
        std::printf("the roll call closed right after the answer: its arrival is not judged\n");
    }
    EXPECT_EQ(run.output.find("not written"), std::string::npos) << run.output;
    std::map<std::string, std::shared_ptr<UIImage>> pictures;
    // The scenario's own pictures ("pictures" in its file) come with the room's moments.
    for (const char* moment : {"joined", "teaching", "roll-call", "quiz", "award-1", "award-2", "class-end"}) {
        SCOPED_TRACE(moment);
        const auto file = folder / (std::string(moment) + ".png");
        EXPECT_NE(run.output.find("snapshot: " + file.string()), std::string::npos) << run.output;
        auto picture = UIImage::imageWithContentsOfFile(file);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixelWidth(), 1024);
        EXPECT_EQ(picture->pixelHeight(), 768);
        // Not one flat colour: the room's chrome is drawn.
        const auto corner = picture->pixelAt(5, 5);
        bool varied = false;
        for (int y = 0; y < 768 && !varied; y += 16)
            for (int x = 0; x < 1024 && !varied; x += 16) {
                const auto p = picture->pixelAt(x, y);
                varied = p.r != corner.r || p.g != corner.g || p.b != corner.b;
            }
        EXPECT_TRUE(varied);
        pictures[moment] = picture;
    }
    // The middle of the stage: dark while the class just runs, mostly the light roll-call dialog once it is up.
    auto brightShare = [](const UIImage& picture) {
        int bright = 0, all = 0;
        for (int y = 240; y < 528; y += 4)
            for (int x = 312; x < 712; x += 4, ++all) {
                const auto p = picture.pixelAt(x, y);
                bright += p.r + p.g + p.b > 3 * 200;
            }
        return double(bright) / all;
    };
    // The joined picture is taken half a second after the join, the teacher's page opens three seconds
    // in: on a busy machine the page can come first, and then the joined picture shows it.
    const auto snapshotLine = [&](const char* moment) {
        return run.output.find("snapshot: " + (folder / (std::string(moment) + ".png")).string());
    };
    const auto pageOpened = run.output.find("document: open");
    const bool joinedBeforePage = snapshotLine("joined") < pageOpened;
    if (joinedBeforePage) {
        EXPECT_LT(brightShare(*pictures["joined"]), 0.05);
    }
    EXPECT_GT(brightShare(*pictures["roll-call"]), 0.25) << run.output;
    // The page opens seconds before the roll call; once the room says it is drawn, the roll call's
    // picture shows it under the dialog.
    const bool rollCallOverPage = run.output.find("document: shown doc-1") < snapshotLine("roll-call");
    // The award's star plays in the middle of the window (the class's own pink), and nowhere there before.
    auto starPixels = [](const UIImage& picture) {
        int star = 0;
        for (int y = 312; y < 456; y += 2)
            for (int x = 440; x < 584; x += 2) {
                const auto p = picture.pixelAt(x, y);
                star += p.r > 180 && p.g < 140 && p.b < 170;
            }
        return star;
    };
    // The small-class room (the sample class's type): the courseware area under the seat strip is the
    // room's dark ground until the teacher opens the page, which is light.
    auto sum = [](const UIImage& picture, int x, int y) {
        const auto p = picture.pixelAt(x, y);
        return p.r + p.g + p.b;
    };
    if (joinedBeforePage) {
        EXPECT_LT(sum(*pictures["joined"], 100, 500), 260);
    }
    if (rollCallOverPage) {
        EXPECT_GT(sum(*pictures["roll-call"], 100, 500), 300) << run.output;
        EXPECT_GT(sum(*pictures["roll-call"], 900, 200), 150) << run.output;
    }
    EXPECT_EQ(starPixels(*pictures["joined"]), 0);
    // Each award's picture is timed from its animation's start (0.3 s in, the star at its fullest). The
    // frames are kept to the clock, so a picture whose turn came late still shows its moment's frame
    // until the star fades at 0.76 s; a picture finished later than that is not judged.
    std::size_t from = 0;
    for (const char* award : {"award-1", "award-2"}) {
        SCOPED_TRACE(award);
        const auto started = run.output.find("animation: award", from);
        ASSERT_NE(started, std::string::npos) << run.output;
        from = started + 1;
        const double start = stampAt(run.output, started);
        const double taken = stampAt(run.output, snapshotLine(award));
        ASSERT_GE(start, 0) << run.output;
        ASSERT_GE(taken, start) << run.output;
        if (taken - start <= 0.7) {
            EXPECT_GT(starPixels(*pictures[award]), 20) << run.output;
        } else {
            std::printf("%s: taken %.3f s after the animation started, too late to judge\n", award, taken - start);
        }
    }
}

}  // namespace
}  // namespace qvt
