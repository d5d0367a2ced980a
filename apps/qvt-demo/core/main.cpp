// The core-level demo: joins a class as a student straight on the room core (no room screen) and
// prints what happens in the room, one line per event: the courseware, whiteboard, media, live-line,
// pre-class download, reporting and replay paths that the public API does not reach. The host program
// of the library itself is qvt-demo (apps/qvt-demo). By default it starts the local classroom service
// with the sample scenario and joins its class.

#include "ObjectStorage/QVTObjectStorage.h"
#include "ClassroomProcess.h"
#include "DemoHost.h"
#include "DemoLiveLine.h"
#include "DemoOffline.h"
#include "DemoReplay.h"
#include "../DemoOptions.h"

#include "Base/Core/Settings.h"
#include "Platform/MediaService/MediaServiceClient.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueue.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef QVT_SOURCE_DIR
#error "QVT_SOURCE_DIR must name the source tree"
#endif

namespace {

using namespace qvt;
using namespace qvt::demo;

struct Options : DemoOptions {
    std::string uploadFile;
    bool replay = false;
    bool replayVideo = false;  // replay the class as its recorded video (playback type 0)
};

void usage(std::FILE* out) {
    std::fputs(
        "usage: qvt-demo-core [--speed N] [--scenario NAME] [--timeout S] [--class-file FILE]\n"
        "                     [--service URL --class ID --user ID --token T [--app ID] [--name TEXT] [--teacher ID]]\n"
        "                     (the token may come from QVT_DEMO_TOKEN instead; it is never printed)\n"
        "                     [--show-service] (the local service's requests, report beacons, stored objects and teacher reactions)\n"
        "                     [--snapshots DIR] (the whiteboard area as a PNG per page, after each change, the courseware pane\n"
        "                     after each page change, and the teacher camera every 5 s)\n"
        "                     [--root DIR]   (app folder; default $XDG_DATA_HOME or ~/.local/share, then QVTLiveUI-demo)\n"
        "                     [--replay]     (after the class ended, replay it at --speed and print the replayed events)\n"
        "                     [--replay-video] (the same, as a class recorded as one video: playback type 0)\n"
        "                     [--upload-file FILE] (once joined, the screen uploads FILE to the service's object storage)\n"
        "Joins a class as a student and prints each room event as one line.\n"
        "Without --service it starts the local classroom service (tools/classroom/server.js) with the\n"
        "scenario (default sample-class) and joins its class; --speed, --scenario and --class-file shape\n"
        "that local service only.\n"
        "Exit status: 0 the class ended and the room was left; 2 the join failed; 3 forced exit;\n"
        "4 time-out; 5 the local service stopped; 6 the leave did not complete; 7 the replay failed; 64 bad options.\n",
        out);
    printScenarioNames(out);
}

// Answers the options, or none after printing why.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    DemoOptionHooks hooks;
    hooks.flag = [&o](const std::string& flag) {
        if (flag == "--replay-video") return o.replay = o.replayVideo = true;
        return flag == "--replay" && (o.replay = true);
    };
    hooks.value = [&o](const std::string& option, const std::string& value) {
        if (option != "--upload-file") return false;
        o.uploadFile = value;
        return true;
    };
    hooks.valueOptions = {"--upload-file"};
    hooks.usage = [] { usage(stdout); };
    hooks.scenarioExists = scenarioExists;
    auto common = parseDemoOptions(argc, argv, "qvt-demo-core", hooks);
    if (!common) return std::nullopt;
    static_cast<DemoOptions&>(o) = std::move(*common);
    return o;
}

void printLine(const std::string& line) {
    static const double start = monotonicNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%8.3f] ", monotonicNow() - start);
    std::cout << stamp << line << std::endl;
}

std::shared_ptr<DemoHost> gHost;
std::shared_ptr<DemoReplay> gReplay;
volatile std::sig_atomic_t gSignal = 0;

}  // namespace

int main(int argc, char** argv) {
    auto parsed = parse(argc, argv);
    if (!parsed) {
        usage(stderr);
        return kDemoExitUsage;
    }
    Options& options = *parsed;
    auto queue = MainQueue::shared();

    // A private app root: the demo's logs and caches never mix with another host's.
    std::filesystem::path root = options.root;
    if (root.empty()) {
        // Beside the library's own default folder, after the same XDG rules; never a shared folder.
        try {
            root = AppFolders::defaultRoot().parent_path() / "QVTLiveUI-demo";
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qvt-demo-core: %s (or pass --root DIR)\n", e.what());
            return kDemoExitUsage;
        }
    }
    if (!AppFolders::ensurePrivate(root)) {
        std::fprintf(stderr, "qvt-demo-core: cannot make the app folder %s: %s\n", root.c_str(), std::strerror(errno));
        return kDemoExitUsage;
    }
    AppFolders::setRoot(root);

    std::unique_ptr<ClassroomProcess> service;
    std::string serviceUrl;
    if (options.service) {
        serviceUrl = *options.service;
        // The stand-in media kits reach the media side only where QVT_MEDIA_SERVICE says.
        if (!MediaServiceEndpoint::defaultEndpoint().valid())
            printLine("media: no media service address (QVT_MEDIA_SERVICE=host:port): the class plays no audio or video");
    } else {
        ClassroomProcess::Options so;
        so.script = std::string(QVT_SOURCE_DIR) + "/tools/classroom/server.js";
        so.env.emplace_back("QVT_CLASSROOM_SCENARIO", options.scenario);
        if (options.speed) so.env.emplace_back("QVT_CLASSROOM_SPEED", *options.speed);
        if (options.classFile) {
            so.env.emplace_back("QVT_CLASSROOM_CLASS", *options.classFile);
            so.failureHint = "check the class file " + *options.classFile;
        }
        // The teacher draws on the whiteboard once the student has entered it.
        so.env.emplace_back("QVT_CLASSROOM_WHITEBOARD", "draw");
        if (options.replay) {
            auto replay = demoReplayService(root, options.classFile.has_value(), options.teacherId);
            so.env.insert(so.env.end(), replay.env.begin(), replay.env.end());
            if (replay.teacherId) options.teacherId = *replay.teacherId;
        }
        service = std::make_unique<ClassroomProcess>(std::move(so));
        if (options.showService)
            service->setOnLine([](const std::string& line) { dispatchMain([line] { printLine("service: " + line); }); });
        if (auto why = service->start(); !why.empty()) {
            printLine("service: " + why);
            return kDemoExitServiceLost;
        }
        serviceUrl = service->url();
        // The players' network probes stay on this machine, as the class does.
        Settings::set("PlayerPingPortalHosts", "127.0.0.1");
        printLine("service: local classroom service at " + serviceUrl + ", scenario " + options.scenario +
                  (options.speed ? ", speed " + *options.speed : std::string()));
    }
    // Every service path of the client goes to the one service.
    for (const char* name : {"APIHost", "DataReportServerHost", "XOLReportServerHost", "LeaderboardServerHost", "InteractUploadAPIHost"})
        Settings::set(name, serviceUrl);
    // An ended class's quiz answer page, served by the local service too.
    Settings::set("ClassInQuestionInteractHost", serviceUrl + "/question/answer-new?playback=1");
    // The local service's object storage listens on plain http on loopback; anything else stays https.
    if (!options.service) {
        auto policy = QVTObjectStoragePolicy::current();
        policy.allowPlainHttpOnLoopback = true;
        QVTObjectStoragePolicy::setCurrent(policy);
    }

    DemoClass demoClass;
    // A scenario of the local service may make its class a large class (host room types 3 and 4).
    auto roomType = QVTCoreRoomTypeSmallClass;
    if (!options.service) {
        const std::filesystem::path named = scenarioFolder() / (options.scenario + ".json");
        const auto type = demoScenarioRoomType(std::filesystem::is_regular_file(options.scenario) ? std::filesystem::path(options.scenario) : named);
        if (type == 3 || type == 4) roomType = QVTCoreRoomTypeLargeClass;
    }
    demoClass.info = QVTRoomInfo::initWithRoomID(options.classId, options.appId, "", QVTUser::initWithUID(options.teacherId, 2),
                                                 roomType, QVTClassStatusInClass,
                                                 QVTRoomModuleDocument | QVTRoomModuleDoodle | QVTRoomModuleLiveStream);
    demoClass.user = QVTUser::initWithUIDToken(options.userId, options.token, options.userName, "", 1);
    demoClass.timeout = options.timeout;
    demoClass.serviceOrigin = serviceUrl;
    if (!options.snapshots.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.snapshots, ec);
        if (ec) {
            std::fprintf(stderr, "qvt-demo-core: cannot create the snapshot folder %s: %s\n", options.snapshots.c_str(),
                         ec.message().c_str());
            return 73;  // EX_CANTCREAT
        }
    }
    demoClass.snapshots = options.snapshots;
    // Before joining, the class's pre-class resources go into the offline cache the room opens them from.
    DemoOffline::Options offlineOptions;
    offlineOptions.serviceUrl = serviceUrl;
    offlineOptions.localService = !options.service;
    offlineOptions.classInfo.roomID = options.classId;
    offlineOptions.classInfo.appID = options.appId;
    offlineOptions.user.uid = options.userId;
    offlineOptions.user.name = options.userName;
    offlineOptions.timeout = options.timeout;
    auto offline = DemoOffline::make(printLine, offlineOptions);
    demoClass.offlineCache = offline->cacheFolder();
    const DemoClass replayClass = demoClass;
    demoClass.uploadFile = options.uploadFile;
    gHost = DemoHost::make(std::move(demoClass), printLine);

    if (service) {
        std::weak_ptr<DemoHost> weak = gHost;
        service->setOnExit([weak] {
            dispatchMain([weak] {
                if (auto host = weak.lock()) host->abort(kDemoExitServiceLost, "service: the local classroom service stopped");
                if (gReplay) gReplay->abort(kDemoExitServiceLost, "service: the local classroom service stopped");
            });
        });
    }
    // Ctrl-C or a termination request leaves the room like a time-out instead of dropping the
    // connection; the handler only notes the signal, the main queue looks at it.
    std::signal(SIGINT, [](int s) { gSignal = s; });
    std::signal(SIGTERM, [](int s) { gSignal = s; });
    auto signalWatch = Timer::scheduled(0.2, true, [](Timer&) {
        if (gSignal && gHost) gHost->abort(kDemoExitInterrupted, "interrupted: leaving the room");
        if (gSignal && gReplay) gReplay->abort(kDemoExitInterrupted, "interrupted: leaving the replay");
    });

    // --timeout bounds the whole run: the class gets what the pre-class download left of it.
    const auto begun = std::chrono::steady_clock::now();
    const double limit = options.timeout;
    std::optional<int> offlineExit;
    dispatchMain([offline, &offlineExit, begun, limit] {
        offline->run([begun, limit] {
                         const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
                         gHost->start(limit - spent);
                     },
                     [&offlineExit](int code) {
                         offlineExit = code;
                         printLine("exit: " + std::to_string(code));
                         MainQueue::shared()->stop();
                     });
    });
    queue->run();

    int code = offlineExit.value_or(gHost->exitCode());
    gHost->tearDown();
    // Let the room's last releases run before the service goes.
    queue->runUntil([] { return false; }, std::chrono::milliseconds(200));
    gHost.reset();
    offline.reset();
    queue->poll();
    if (options.replay && code == kDemoExitClassEnded && !gSignal) {
        double speed = 1;
        if (options.speed) positiveNumber(*options.speed, speed);
        gReplay = DemoReplay::make(replayClass, speed, printLine, options.replayVideo);
        dispatchMain([] { gReplay->start(); });
        queue->run();
        code = gReplay->exitCode();
        gReplay->tearDown();
        queue->runUntil([] { return false; }, std::chrono::milliseconds(200));
        gReplay.reset();
        queue->poll();
    }
    signalWatch->invalidate();
    if (service) service->stop();
    return code;
}
