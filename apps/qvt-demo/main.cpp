// The demo host: a program of the QVTLiveUI library, built on its public header alone. It fills the
// class, the student and the look, asks the factory for the room screen, becomes its delegate,
// presents it in a window, and prints the host callbacks and what happens in the room, one line each.
// By default it starts the local classroom service with the sample scenario and joins its class.

#include "DemoOptions.h"
#include "LocalService.h"

#include <QVTLiveUI.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef QVT_SOURCE_DIR
#error "QVT_SOURCE_DIR must name the source tree"
#endif

namespace demo {

// How the demo ends: the process exit status.
enum Exit : int {
    kExitClassEnded = 0,
    kExitJoinFailed = 2,
    kExitForcedExit = 3,
    kExitTimedOut = 4,
    kExitServiceLost = 5,
    kExitLeaveFailed = 6,
    kExitUsage = 64,
    kExitInterrupted = 130,  // Ctrl-C or a termination request: the room was left first
    kExitCannotCreate = 73,
};

struct Options : qvt::demo::DemoOptions {
    bool window = false;
    bool phone = false;  // --device phone: the screens of a phone held in landscape (812 x 375)
    bool recordPlayer = false;
};

// A picture the scenario asks for: its name and when, in seconds after the join on the real clock, and
// optionally the start of a line it waits for (on a busy machine the scene may come later than planned).
struct Picture {
    double at = 0;
    std::string name;
    std::string after;
};

// What the scenario's student does ("studentSteps": [{"at": 6, "do": "type", "text": "..."}]): "openChat",
// "type" (into the chat input, then Send), "sendPicture" (a file of the source tree, picked from the
// library) or "tapPicture" (the button that shows the named picture), on the same clock as the pictures;
// like a picture, a step may also wait for the start of a line ("after"), so it never acts on a pane
// that is not there yet.
struct StudentStep {
    double at = 0;
    std::string what, text, path, picture, after;
};

void usage(std::FILE* out) {
    std::fputs(
        "usage: qvt-demo [--speed N] [--scenario NAME] [--timeout S] [--class-file FILE]\n"
        "                [--service URL --class ID --user ID --token T [--app ID] [--name TEXT] [--teacher ID]]\n"
        "                (the token may come from QVT_DEMO_TOKEN instead; it is never printed)\n"
        "                [--show-service] (the local service's requests, report beacons and teacher reactions)\n"
        "                [--snapshots DIR] (the room window as a PNG: joined.png, roll-call.png, award-<n>.png for\n"
        "                each award, chat-sent.png once the student's picture is sent, class-end.png, and the\n"
        "                scenario's own \"pictures\")\n"
        "                [--root DIR]   (app folder; default $XDG_DATA_HOME or ~/.local/share, then QVTLiveUI-demo)\n"
        "                [--window]     (the room in a window on the display; the mouse is the student's finger)\n"
        "                [--device pad|phone] (the screens of a pad, 1024 x 768, the default, or a phone, 812 x 375\n"
        "                with a notched phone's safe area: 44 at each side, 21 at the bottom)\n"
        "                [--record-player] (after the class ended, open its recording in the record player as a host\n"
        "                would, play it a while, press back and print the record player's callbacks)\n"
        "Enters a class as a student through the QVTLiveUI factory and prints the host callbacks and each\n"
        "room event as one line. Without --service it starts the local classroom service\n"
        "(tools/classroom/server.js) with the scenario (default sample-class) and joins its class;\n"
        "--speed, --scenario and --class-file shape that local service only. The core-level paths\n"
        "(courseware and whiteboard pictures, media, live lines, pre-class download, replay) are in qvt-demo-core.\n"
        "Exit status: 0 the class ended and the room was left; 2 the join failed (or --window found no display);\n"
        "3 forced exit; "
        "4 time-out; 5 the local service stopped; 6 the leave did not complete; 64 bad options;\n"
        "130 interrupted (Ctrl-C, a termination request or the display went away; the room was left first).\n",
        out);
    qvt::demo::printScenarioNames(out);
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    qvt::demo::DemoOptionHooks hooks;
    hooks.flag = [&o](const std::string& flag) {
        if (flag == "--record-player") return o.recordPlayer = true;
        return flag == "--window" && (o.window = true);
    };
    hooks.value = [&o](const std::string& option, const std::string& value) {
        if (option != "--device") return false;
        if (value != "pad" && value != "phone") {
            std::fprintf(stderr, "qvt-demo: --device is pad or phone\n");
            std::exit(kExitUsage);
        }
        o.phone = value == "phone";
        return true;
    };
    hooks.valueOptions = {"--device"};
    hooks.usage = [] { usage(stdout); };
    hooks.scenarioExists = qvt::demo::scenarioExists;
    auto common = qvt::demo::parseDemoOptions(argc, argv, "qvt-demo", hooks);
    if (!common) return std::nullopt;
    static_cast<qvt::demo::DemoOptions&>(o) = std::move(*common);
    return o;
}

// The host room type the scenario asks for (1-6), or the small class (2) when it names none.
std::uint64_t scenarioRoomType(const std::filesystem::path& file) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string type = jsonField(text, "roomType");
    if (type.size() == 1 && type[0] >= '1' && type[0] <= '6') return static_cast<std::uint64_t>(type[0] - '0');
    return qvt::QVTHostRoomTypeSmallClass;
}

// The scenario's "pictures": [{"at": 7.5, "name": "stage-float"}, ...], its times on the scenario's clock
// turned into real seconds at the class's speed. Names are kept to letters, digits and '-'.
// The items ("{...}") of the scenario's list `key`, and the scenario's speed.
std::vector<std::string> scenarioItems(const std::filesystem::path& file, const std::string& key,
                                       const std::optional<std::string>& speedOption, double& speed) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    speed = 1;
    const std::string speedText = speedOption ? *speedOption : jsonField(text, "speed");
    if (!speedText.empty()) speed = std::strtod(speedText.c_str(), nullptr);
    if (!(speed > 0)) speed = 1;
    std::vector<std::string> items;
    const auto found = text.find("\"" + key + "\"");
    if (found == std::string::npos) return items;
    // The key's value must be the list itself.
    const auto open = text.find_first_not_of(" \t\r\n:", found + key.size() + 2);
    if (open == std::string::npos || text[open] != '[') return items;
    const auto close = text.find(']', found);
    if (open == std::string::npos || close == std::string::npos || close < open) return items;
    const std::string list = text.substr(open, close - open);
    for (std::size_t at = list.find('{'); at != std::string::npos; at = list.find('{', at + 1)) {
        const auto end = list.find('}', at);
        if (end == std::string::npos) break;
        items.push_back(list.substr(at, end - at + 1));
    }
    return items;
}

std::vector<StudentStep> scenarioStudent(const std::filesystem::path& file, const std::optional<std::string>& speedOption) {
    double speed = 1;
    std::vector<StudentStep> steps;
    for (const auto& item : scenarioItems(file, "studentSteps", speedOption, speed)) {
        StudentStep step;
        step.at = std::strtod(jsonField(item, "at").c_str(), nullptr) / speed;
        step.what = jsonField(item, "do");
        step.text = jsonField(item, "text");
        step.path = jsonField(item, "path");
        step.picture = jsonField(item, "picture");
        step.after = jsonField(item, "after");
        // A picture from the source tree only.
        if (step.path.find("..") != std::string::npos || (!step.path.empty() && step.path[0] == '/')) continue;
        if (step.at >= 0 && !step.what.empty()) steps.push_back(std::move(step));
    }
    return steps;
}

std::vector<Picture> scenarioPictures(const std::filesystem::path& file, const std::optional<std::string>& speedOption) {
    double speed = 1;
    std::vector<Picture> pictures;
    for (const auto& item : scenarioItems(file, "pictures", speedOption, speed)) {
        Picture p;
        p.name = jsonField(item, "name");
        p.at = std::strtod(jsonField(item, "at").c_str(), nullptr) / speed;
        p.after = jsonField(item, "after");
        const bool plain = !p.name.empty() && std::all_of(p.name.begin(), p.name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
        });
        if (plain && p.at >= 0) pictures.push_back(std::move(p));
    }
    return pictures;
}

void printLine(const std::string& line) {
    static const auto start = std::chrono::steady_clock::now();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%8.3f] ", t);
    std::cout << stamp << line << std::endl;
}

// The student's side of the class: the room screen's delegate, the reader of the room's events, and
// the one who leaves when the class is over.
class StudentHost final : public qvt::QVTLiveUIRoomDelegate, public std::enable_shared_from_this<StudentHost> {
public:
    StudentHost(Options options, std::vector<Picture> pictures = {}, std::vector<StudentStep> steps = {})
        : options_(std::move(options)), pictures_(std::move(pictures)), steps_(std::move(steps)) {}

    // Asks the factory for the room screen and presents it (also on the display with --window); false
    // when the factory refused or the display could not show it.
    bool enter(std::shared_ptr<qvt::QVTClassInfo> classInfo, std::shared_ptr<qvt::QVTUserInfo> user) {
        const std::string roomID = classInfo->roomID.value_or("");
        room_ = qvt::QVTLiveUIRoom::createWithClassInfo(std::move(classInfo), std::move(user),
                                                        std::make_shared<qvt::QVTClassConfigModel>());
        if (!room_) {
            printLine("factory: refused the class " + roomID);
            return false;
        }
        printLine("factory: room screen for class " + roomID + " (QVTLiveUI " + qvt::QVTLiveUIRoom::getSDKVersion() + ")");
        room_->setDelegate(weak_from_this());
        std::weak_ptr<StudentHost> weak = weak_from_this();
        room_->setEventHandler([weak](const std::string& line) {
            if (auto me = weak.lock()) me->event(line);
        });
        // A pad (or with --device phone, a phone) held in landscape, one pixel per point.
        if (options_.phone) room_->presentInWindow(812, 375, 1);
        else room_->presentInWindow(1024, 768, 1);
        if (options_.window) {
            std::string why;
            if (!room_->showOnDisplay(&why, [weak] {
                    if (auto me = weak.lock()) me->abort(kExitTimedOut, "window: closed: leaving the room");
                })) {
                printLine("window: " + why);
                room_->dismiss();
                room_.reset();
                return false;
            }
            printLine("window: the room is on the display");
        }
        qvt::QVTLiveUIMainLoop::after(options_.timeout, [weak] {
            if (auto me = weak.lock()) me->timedOut();
        });
        return true;
    }

    // The class is over from outside (the service went away, a signal): leave and stop with `code`.
    void abort(int code, const std::string& why) {
        if (finished_ || pending_) return;
        printLine(why);
        leaveWith(code);
    }

    int exitCode() const { return exit_.value_or(kExitTimedOut); }
    bool finished() const { return finished_; }

    // Drops the screen: the host's dismissal.
    void tearDown() {
        if (!room_) return;
        room_->dismiss();
        room_.reset();
    }

    // ---- QVTLiveUIRoomDelegate ----
    void roomDidJoin(const std::optional<qvt::QVTLiveUIError>& error) override {
        if (error) {
            printLine("roomDidJoin: error " + error->domain + " " + std::to_string(error->code) + ": " +
                      error->descriptionWithCauses);
            // The screen shows its join-failure alert; this host gives up on the class.
            snapshot("join-failed");
            finish(kExitJoinFailed);
            return;
        }
        printLine("roomDidJoin: ok");
        later(0.5, [](StudentHost& me) { me.snapshot("joined"); });
        // In a window the person answers the pages; without one the demo's student does, by hand.
        if (!options_.window) later(1, [](StudentHost& me) { me.watchPages(); });
        for (const auto& picture : pictures_) {
            later(picture.at, [picture](StudentHost& me) {
                if (me.finished_) return;
                if (picture.after.empty() || me.seen(picture.after)) me.snapshot(picture.name);
                else me.waiting_.push_back(picture);
            });
        }
        for (const auto& step : steps_) {
            later(step.at, [step](StudentHost& me) {
                if (me.finished_ || me.leaving_) return;
                if (step.after.empty() || me.seen(step.after)) me.act(step);
                else me.waitingSteps_.push_back(step);
            });
        }
    }
    void roomWillLeaveForReason(std::uint64_t reason, bool isEvaluate) override {
        printLine("roomWillLeaveForReason: " + std::to_string(reason) + " isEvaluate: " + (isEvaluate ? "YES" : "NO"));
    }
    void roomWillLeaveForReason(std::uint64_t reason) override {
        printLine("roomWillLeaveForReason: " + std::to_string(reason));
        leaving_ = true;
        int code;
        if (pending_) code = *pending_;
        // 2 and 6: the room's own forced exits; 4: logged in on another device; 5: the programming
        // class is full.
        else if (reason == 2 || reason == 4 || reason == 5 || reason == 6) code = kExitForcedExit;
        else if (reason == 3 || classEnded_) code = kExitClassEnded;
        else code = kExitLeaveFailed;
        if (reason != 3) return finish(code);
        // The class-end cover stays up until the host dismisses the screen: look at it first.
        later(1.5, [code](StudentHost& me) {
            me.snapshot("class-end");
            me.finish(code);
        });
    }

private:
    void event(const std::string& line) {
        printLine(line);
        lines_.push_back(line);
        // Pictures whose scene this line completes.
        for (const auto& p : takeDue(waiting_, line)) snapshot(p.name);
        for (const auto& s : takeDue(waitingSteps_, line))
            if (!finished_ && !leaving_) act(s);
        if (line == "class: end" && !classEnded_) {
            classEnded_ = true;
            // A room that stays after the end (the cover up, the room still joined): the student
            // looks, then taps back.
            later(1.5, [](StudentHost& me) {
                if (me.finished_ || me.pending_ || me.leaving_) return;
                me.snapshot("class-end");
                printLine("student: leaves the ended class");
                me.leaving_ = true;
                me.room_->leave();
                me.guardLeave();
            });
        } else if (line.rfind("roll call: up", 0) == 0) {
            // The student looks at the dialog, then answers it (in a window the person does).
            later(0.4, [](StudentHost& me) {
                if (!std::exchange(me.rollCallTaken_, true)) me.snapshot("roll-call");
                if (!me.options_.window) me.tapWhenShown({"答到", "Here!"}, "student: answers the roll call", 10);
            });
        } else if (line == "group: award waits for the reminder") {
            // The grouped class's placement reminder is up: awards play once it has gone.
            reminderHolds_ = true;
        } else if (line.rfind("group: awards", 0) == 0) {
            reminderHolds_ = false;
            for (int n : std::exchange(heldAwardPictures_, {}))
                later(0.3, [n](StudentHost& me) { me.snapshot("award-" + std::to_string(n)); });
        } else if (line.rfind("award:", 0) == 0) {
            // Each award's picture replaces the one before. The student's own award plays the centre
            // animation ("animation: award", in the same turn as this line): its picture is counted from
            // the animation's start, on the clock that runs its frames. An award to others shows only
            // the counts over their seats. Under the grouped class's reminder the picture waits until
            // the awards have played.
            ++awards_;
            if (reminderHolds_) {
                heldAwardPictures_.push_back(awards_);
                return;
            }
            std::weak_ptr<StudentHost> weak = weak_from_this();
            qvt::QVTLiveUIMainLoop::post([weak, n = awards_] {
                auto me = weak.lock();
                if (!me || std::exchange(me->awardAnimated_, false)) return;
                me->later(0.3, [n](StudentHost& host) { host.snapshot("award-" + std::to_string(n)); });
            });
        } else if (line == "animation: award") {
            awardAnimated_ = true;
            later(0.3, [](StudentHost& me) { me.snapshot("award-" + std::to_string(me.awards_)); });
        } else if (line == "chat: picture sent") {
            // The student looks at the pane once their picture is in it, at once: the teacher's ban that
            // follows the picture may already wait on the main queue.
            if (!finished_) snapshot("chat-sent");
        } else if (line == "room: logged in on another device") {
            // The notice waits for the student's tap on its button.
            later(0.3, [](StudentHost& me) { me.tapWhenShown({"确定", "OK"}, "student: confirms the notice", 10); });
        }
    }

    // The scenario's student at work; each line says what, never what was typed.
    void act(const StudentStep& step) {
        if (step.what == "openChat") {
            printLine(room_->tapPicture("classroom_chat_normal") ? "student: opens the chat" : "student: finds no chat button");
        } else if (step.what == "type") {
            // The input shows its placeholder until the student taps it; the keyboard comes up.
            if (!room_->tapText("请在此输入内容") && !room_->tapText("Type here")) {
                printLine("student: finds no chat input");
                return;
            }
            // The keyboard is there a moment after the tap.
            later(0.3, [text = step.text](StudentHost& me) {
                if (me.finished_ || !me.room_) return;
                if (!me.room_->typeText(text)) {
                    printLine("student: the chat input took no keys");
                    return;
                }
                me.tapWhenShown({"发送", "Send"}, "student: sends a message of " + std::to_string(text.size()) + " bytes", 3);
            });
        } else if (step.what == "tapPicture") {
            printLine(room_->tapPicture(step.picture) ? "student: taps " + step.picture : "student: finds no " + step.picture);
        } else if (step.what == "sendPicture") {
            std::string why;
            if (!qvt::QVTLiveUISetPickedPicture((std::filesystem::path(QVT_SOURCE_DIR) / step.path).string(), &why)) {
                printLine("student: has no picture to send: " + why);
                return;
            }
            if (!room_->tapPicture("chat_camera")) {
                printLine("student: finds no picture button");
                return;
            }
            tapWhenShown({"从相册选择一张", "Choose from the library"}, "student: sends a picture from the library", 10);
        }
    }
    // The controls of the class's web pages (the local service's quiz, red-packet and roll-call pages)
    // the student taps where a page shows them, once each time one shows.
    struct PageControl {
        const char* selector;
        const char* line;
    };
    static constexpr PageControl kPageControls[] = {
        {".option", "student: picks a quiz option"},
        {"#submit:not([disabled])", "student: submits the quiz"},
        {"#grab", "student: opens the red packet"},
        {"#packet", "student: opens the red packet"},
        {"body:has(.student) #close", "student: closes the roll call"},
    };
    static constexpr std::size_t kPageControlCount = sizeof kPageControls / sizeof kPageControls[0];

    void watchPages() { checkPageControl(0); }

    void checkPageControl(std::size_t index) {
        if (finished_ || leaving_ || !room_) return;
        std::weak_ptr<StudentHost> weak = weak_from_this();
        room_->findInPages(kPageControls[index].selector, [weak, index](std::optional<qvt::QVTLiveUIRoom::Rect> rect) {
            auto me = weak.lock();
            if (!me || me->finished_ || me->leaving_ || !me->room_) return;
            if (!rect) {
                me->tappedControls_[index] = false;
            } else if (!std::exchange(me->tappedControls_[index], true)) {
                // Where the page shows it, as a finger would.
                if (me->room_->tapAt(rect->x + rect->width / 2, rect->y + rect->height / 2))
                    printLine(kPageControls[index].line);
            }
            if (index + 1 < kPageControlCount) me->checkPageControl(index + 1);
            else me->later(0.5, [](StudentHost& host) { host.watchPages(); });
        });
    }

    // Taps the first of `texts` the window shows, now or once it shows one, trying again every 0.3 s
    // a few times (an alert may wait in the queue behind another).
    void tapWhenShown(std::vector<std::string> texts, std::string what, int triesLeft) {
        if (finished_ || !room_) return;
        for (const auto& text : texts) {
            if (room_->tapText(text)) {
                printLine(what);
                return;
            }
        }
        if (triesLeft <= 0) return;
        later(0.3, [texts = std::move(texts), what = std::move(what), triesLeft](StudentHost& me) {
            me.tapWhenShown(texts, what, triesLeft - 1);
        });
    }

    void timedOut() {
        if (finished_ || pending_) return;
        char text[64];
        std::snprintf(text, sizeof text, "%g", options_.timeout);
        printLine(std::string("timed out: the class did not end within ") + text + " s");
        leaveWith(kExitTimedOut);
    }

    void leaveWith(int code) {
        pending_ = code;
        if (!room_) return finish(code);
        room_->leave();
        guardLeave();
    }

    // A leave whose callbacks never come still ends the demo.
    void guardLeave() {
        later(10, [](StudentHost& me) {
            if (me.finished_) return;
            printLine("leave: no leave callback within 10 s");
            me.finish(kExitLeaveFailed);
        });
    }

    void finish(int code) {
        if (finished_) return;
        finished_ = true;
        exit_ = code;
        for (const auto& p : waiting_) printLine("snapshot: " + p.name + " not taken: no line \"" + p.after + "\" came");
        waiting_.clear();
    }

    void snapshot(const std::string& moment) {
        if (options_.snapshots.empty() || !room_) return;
        const auto file = std::filesystem::path(options_.snapshots) / (moment + ".png");
        std::string why;
        if (room_->writeWindowPNG(file.string(), &why)) printLine("snapshot: " + file.string());
        else printLine("snapshot: " + file.string() + " not written: " + why);
    }

    // The waiting pictures or steps whose line this is, taken out of `waiting`.
    template <class T>
    static std::vector<T> takeDue(std::vector<T>& waiting, const std::string& line) {
        std::vector<T> due;
        std::erase_if(waiting, [&](const T& item) {
            if (line.rfind(item.after, 0) != 0) return false;
            due.push_back(item);
            return true;
        });
        return due;
    }

    bool seen(const std::string& start) const {
        return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

    template <class F>
    void later(double seconds, F task) {
        std::weak_ptr<StudentHost> weak = weak_from_this();
        qvt::QVTLiveUIMainLoop::after(seconds, [weak, task] {
            if (auto me = weak.lock()) task(*me);
        });
    }

    Options options_;
    std::vector<Picture> pictures_;
    std::vector<StudentStep> steps_;
    std::vector<StudentStep> waitingSteps_;  // due, waiting for their line
    std::shared_ptr<qvt::QVTLiveUIRoom> room_;
    std::optional<int> exit_;
    std::optional<int> pending_;
    bool finished_ = false;
    bool classEnded_ = false;
    bool leaving_ = false;  // the leave callbacks have come or are asked for
    bool rollCallTaken_ = false;
    bool tappedControls_[kPageControlCount] = {};  // tapped while it shows
    bool awardAnimated_ = false;  // this turn's award played the centre animation
    bool reminderHolds_ = false;   // the grouped class's reminder holds the awards back
    std::vector<int> heldAwardPictures_;
    int awards_ = 0;
    std::vector<std::string> lines_;  // the room's lines so far
    std::vector<Picture> waiting_;    // pictures past their time whose line has not come yet
};

volatile std::sig_atomic_t gSignal = 0;
bool gDisplayLost = false;  // main thread

// Ctrl-C at a terminal signals the whole process group, and the web engine's helper processes are in
// ours: one that dies while it starts takes this process with it (the engine aborts), and pages whose
// helper died ask for new ones while the display may be going too. So the stop signals are blocked
// from the first line of main: the helpers inherit that and end with us, when we have left the room.
// We take the signals from the pending set each turn; a thread that began before main still has the
// handler.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void takePendingStop() {
    const sigset_t set = stopSignals();
    const timespec now{0, 0};
    if (const int s = sigtimedwait(&set, nullptr, &now); s > 0) gSignal = s;
}

}  // namespace demo

namespace demo {

// The status code of a HEAD request on the loopback service (0 when it cannot be asked).
int headStatus(const std::string& serviceUrl, const std::string& path) {
    const auto colon = serviceUrl.rfind(':');
    const int port = colon == std::string::npos ? 0 : std::atoi(serviceUrl.c_str() + colon + 1);
    if (port <= 0) return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "HEAD " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
            char buffer[64] = {};
            if (::recv(fd, buffer, sizeof buffer - 1, 0) > 12) status = std::atoi(buffer + 9);
        }
    }
    ::close(fd);
    return status;
}

// The record player's callbacks, one line each.
struct RecordPlayerHost : qvt::QVTLiveUIRecordPlayerDelegate {
    bool complete = false;
    void recordPlayCompleteWithRoomId(const std::string& roomId, bool done) override {
        printLine("recordPlayCompleteWithRoomId: " + roomId + " complete: " + (done ? "YES" : "NO"));
        complete = true;
    }
    void saveProgressWithRoomId(const std::string& roomId, double progress, std::int64_t lookCount,
                                std::int64_t duration) override {
        char text[160];
        std::snprintf(text, sizeof text, "saveProgressWithRoomId: %s progress: %.1f lookCount: %lld duration: %lld",
                      roomId.c_str(), progress, static_cast<long long>(lookCount), static_cast<long long>(duration));
        printLine(text);
    }
};

// Opens the ended class's recording in the record player as a host would, plays it for `seconds`,
// presses back and answers the exit code.
int runRecordPlayer(const std::string& serviceUrl, const Options& options, double seconds) {
    const std::string path = "/replay/" + options.classId + ".mp4";
    // The service stores the recording a moment after the class ends.
    bool stored = false;
    for (int i = 0; i < 100 && !stored; ++i) {
        stored = headStatus(serviceUrl, path) == 200;
        if (!stored) qvt::QVTLiveUIMainLoop::runFor(0.2);
    }
    if (!stored) {
        printLine("record player: the recording was not stored");
        return kExitJoinFailed;
    }
    auto host = std::make_shared<RecordPlayerHost>();
    auto player = qvt::QVTLiveUIRecordPlayer::createRecordPlayerWithUrlString(serviceUrl + path, options.classId, "Fractions (replay)",
                                                                            options.userId, 0, host);
    if (!player) {
        printLine("record player: refused");
        return kExitJoinFailed;
    }
    printLine("record player: opened the recording of class " + options.classId);
    // The same device as the class: a phone's landscape screen with --device phone.
    const double width = options.phone ? 812 : 1024, height = options.phone ? 375 : 768;
    player->presentInWindow(width, height, 1);
    qvt::QVTLiveUIMainLoop::runFor(seconds / 2);
    // The student taps the video twice: the first tap puts the tool bar away, the second brings it
    // back with the control bar (play, slider, times, speed).
    for (int i = 0; i < 2; ++i) {
        player->tapAt(width / 2, height / 2);
        // Apart enough not to count as one double tap.
        qvt::QVTLiveUIMainLoop::runFor(0.6);
    }
    if (!options.snapshots.empty()) {
        std::string why;
        const auto file = options.snapshots + "/record-player.png";
        if (player->writeWindowPNG(file, &why)) printLine("snapshot: " + file);
        else printLine("snapshot: " + why);
    }
    qvt::QVTLiveUIMainLoop::runFor(seconds / 2, [&] { return host->complete; });
    printLine("record player: back");
    player->back();
    qvt::QVTLiveUIMainLoop::runFor(0.5);
    player->dismiss();
    player.reset();
    qvt::QVTLiveUIMainLoop::poll();
    return kExitClassEnded;
}

}  // namespace demo

int main(int argc, char** argv) {
    using namespace demo;
    const sigset_t stops = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    auto parsed = parse(argc, argv);
    if (!parsed) {
        usage(stderr);
        return kExitUsage;
    }
    Options& options = *parsed;

    // A private app root: the demo's logs and caches never mix with another host's.
    std::string root = options.root;
    if (root.empty()) {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (data && *data) root = std::string(data) + "/QVTLiveUI-demo";
        else if (home && *home) root = std::string(home) + "/.local/share/QVTLiveUI-demo";
        else {
            std::fprintf(stderr, "qvt-demo: no XDG_DATA_HOME or HOME (pass --root DIR)\n");
            return kExitUsage;
        }
    }
    if (!options.snapshots.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.snapshots, ec);
        if (ec) {
            std::fprintf(stderr, "qvt-demo: cannot create the snapshot folder %s: %s\n", options.snapshots.c_str(),
                         ec.message().c_str());
            return kExitCannotCreate;
        }
    }

    std::unique_ptr<LocalService> service;
    std::string serviceUrl;
    if (options.service) {
        serviceUrl = *options.service;
    } else {
        LocalService::Options so;
        so.script = std::string(QVT_SOURCE_DIR) + "/tools/classroom/server.js";
        so.env.emplace_back("QVT_CLASSROOM_SCENARIO", options.scenario);
        if (options.speed) so.env.emplace_back("QVT_CLASSROOM_SPEED", *options.speed);
        if (options.classFile) {
            so.env.emplace_back("QVT_CLASSROOM_CLASS", *options.classFile);
            so.failureHint = "check the class file " + *options.classFile;
        }
        if (options.recordPlayer) {
            // The service records the class and keeps the teacher's media for its replay (the media's
            // name needs a numeric teacher id).
            const auto recordings = std::filesystem::path(root) / "recordings";
            std::error_code ec;
            std::filesystem::create_directories(recordings, ec);
            so.env.emplace_back("QVT_CLASSROOM_RECORDINGS", recordings.string());
            so.env.emplace_back("QVT_CLASSROOM_MEDIA", "1");
            if (!options.classFile) {
                const auto file = std::filesystem::path(root) / "record-player-class.json";
                // The recording's interactions as the service lists them for the player's slider: a
                // quiz and a red packet inside the ten seconds of the recorded video, more than two seconds apart
                // (the slider drops closer neighbours).
                std::ofstream(file) << R"({"teacher": {"id": "9001", "name": "Teacher Lin"}, "interaction": {"playbackList": [)"
                                       R"({"cmd": "start", "time": 1, "type": "xz", "id": "q-1"}, {"cmd": "stop", "time": 4, "type": "xz", "id": "q-1"}, )"
                                       R"({"cmd": "start", "time": 6.5, "type": "hb", "id": "rp-1"}, {"cmd": "stop", "time": 9.5, "type": "hb", "id": "rp-1"}]}})"
                                    << '\n';
                so.env.emplace_back("QVT_CLASSROOM_CLASS", file.string());
                options.teacherId = "9001";
            }
        }
        service = std::make_unique<LocalService>(std::move(so));
        if (options.showService)
            service->onLine = [](const std::string& line) {
                qvt::QVTLiveUIMainLoop::post([line] { printLine("service: " + line); });
            };
        if (auto why = service->start(); !why.empty()) {
            printLine("service: " + why);
            return kExitServiceLost;
        }
        serviceUrl = service->url();
        // The players' network probes stay on this machine, as the class does.
        ::setenv("QVT_PlayerPingPortalHosts", "127.0.0.1", 0);
        // The screens' own reports go to the local service, the one report host of this deployment.
        ::setenv("QVT_UIReportHosts", "127.0.0.1", 0);
        printLine("service: local classroom service at " + serviceUrl + ", scenario " + options.scenario +
                  (options.speed ? ", speed " + *options.speed : std::string()));
    }

    if (options.service) {
        const char* media = std::getenv("QVT_MEDIA_SERVICE");
        if (!media || !*media)
            printLine("media: no media service address (QVT_MEDIA_SERVICE=host:port): the class plays no audio or video");
    }

    qvt::QVTLiveUIHostSettings settings;
    settings.appRoot = root;
    settings.serviceOrigin = serviceUrl;
    // The local service listens on plain http on loopback; anything else stays https.
    settings.allowPlainHttpOnLoopback = !options.service;
    if (options.phone) {
        settings.idiom = qvt::QVTLiveUIHostSettings::Idiom::Phone;
        // A notched phone in landscape: the sides and the home indicator are outside the safe area.
        settings.safeAreaInsets = {0, 44, 21, 44};
    }
    // The rooms' media go through the local service's media side.
    if (service) settings.mediaService = service->mediaEndpoint();
    // Under xvfb-run, Ctrl-C ends the virtual display with the demo: the room is left all the same.
    settings.displayLost = [] { gDisplayLost = true; };
    if (std::string why; !qvt::QVTLiveUIConfigure(settings, &why)) {
        std::fprintf(stderr, "qvt-demo: %s\n", why.c_str());
        return kExitUsage;
    }

    // The class, the student and the teacher as a host describes them.
    auto classInfo = std::make_shared<qvt::QVTClassInfo>();
    classInfo->roomID = options.classId;
    classInfo->appID = options.appId;
    classInfo->classTitle = "Fractions";
    qvt::QVTUserInfo teacher;
    teacher.uid = options.teacherId;
    teacher.role = qvt::QVTHostUserRoleTeacher;
    classInfo->teacher = teacher;
    classInfo->roomType = options.service ? qvt::QVTHostRoomTypeSmallClass : scenarioRoomType(qvt::demo::scenarioFile(options.scenario));
    classInfo->classStatus = qvt::QVTHostClassStatusInClass;
    // A 45-minute lesson that began a minute ago, as a timetable would give it.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    classInfo->schedualStartTime = now - 60;
    classInfo->schedualEndTime = now - 60 + 45 * 60;
    // The class is joined in progress: it began on time, so the room's clock shows the time since then.
    classInfo->actualStartTime = now - 60;
    classInfo->env = qvt::QVTHostEnvDevelopment;
    classInfo->maxStudent = 6;
    auto user = std::make_shared<qvt::QVTUserInfo>();
    user->uid = options.userId;
    user->token = options.token;
    user->name = options.userName;
    user->role = qvt::QVTHostUserRoleStudent;
    // The exercise pages know the student by this id.
    user->sassStudentId = options.userId;

    std::vector<Picture> pictures;
    if (!options.service && !options.snapshots.empty()) pictures = scenarioPictures(qvt::demo::scenarioFile(options.scenario), options.speed);
    std::vector<StudentStep> steps;
    if (!options.service) steps = scenarioStudent(qvt::demo::scenarioFile(options.scenario), options.speed);
    auto host = std::make_shared<StudentHost>(options, std::move(pictures), std::move(steps));
    if (service) {
        std::weak_ptr<StudentHost> weak = host;
        service->onExit = [weak] {
            qvt::QVTLiveUIMainLoop::post([weak] {
                if (auto h = weak.lock()) h->abort(kExitServiceLost, "service: the local classroom service stopped");
            });
        };
    }
    // Ctrl-C or a termination request leaves the room like a time-out; the handler only notes it.
    std::signal(SIGINT, [](int s) { gSignal = s; });
    std::signal(SIGTERM, [](int s) { gSignal = s; });

    bool refused = false;
    qvt::QVTLiveUIMainLoop::post([host, classInfo, user, &refused] {
        if (!host->enter(classInfo, user)) refused = true;
    });
    // Turns of at most 0.2 s, so a signal is seen while the class runs.
    bool interrupted = false;
    const auto interruption = [&] {
        takePendingStop();
        return !interrupted && (gSignal || gDisplayLost);
    };
    while (!host->finished() && !refused) {
        qvt::QVTLiveUIMainLoop::runFor(0.2, [&] { return host->finished() || refused || interruption(); });
        // One line for both: Ctrl-C under xvfb-run brings the signal and the display's end together.
        if (interruption()) {
            interrupted = true;
            host->abort(kExitInterrupted, gSignal ? "interrupted: leaving the room" : "display: gone: leaving the room");
        }
    }
    int code = refused ? kExitJoinFailed : host->exitCode();
    host->tearDown();
    // Let the room's last releases run before the service goes.
    qvt::QVTLiveUIMainLoop::runFor(0.2);
    host.reset();
    qvt::QVTLiveUIMainLoop::poll();
    if (options.recordPlayer && code == kExitClassEnded && !options.service && !gSignal && !gDisplayLost)
        code = runRecordPlayer(serviceUrl, options, 8);
    if (service) service->stop();
    printLine("exit: " + std::to_string(code));
    return code;
}
