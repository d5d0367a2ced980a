#pragma once

// The demo's replay of the class it just ran: joins the ended class (status 3, action playback), whose
// room makes the playback message center and view model; the view model polls the service until the
// recording is ready and its engine fetches it from the service's object storage. The demo plays it
// (on the library's timeline, at the demo's speed) and prints every replayed event with its time in
// the class, in the same words the live class printed it. Ends when the recording has played out.

#include "DemoHost.h"

#include "LiveCore/ViewModel/Playback/QVTPlaybackManager.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "Platform/Player/AVPlayer.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Runtime/Dispatch.h"

#include <filesystem>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qvt::demo {

// The replay did not get ready, or did not play to its end.
inline constexpr int kDemoExitReplayFailed = 7;

class DemoReplay final : public QVTLiveRoomDelegate,
                         public QVTPlaybackVMDelegate,
                         public std::enable_shared_from_this<DemoReplay> {
public:
    // `demoClass` as the live class ran; `speed` multiplies the recorded clock. `recordedVideo`: the class
    // replays as its one recorded video (playback type 0) instead of its action log.
    static std::shared_ptr<DemoReplay> make(DemoClass demoClass, double speed, DemoHost::Printer printer,
                                            bool recordedVideo = false);

    // Creates the room of the ended class and joins it. Main queue.
    void start();
    void abort(int code, const std::string& reason);
    int exitCode() const { return exitCode_.value_or(kDemoExitTimedOut); }
    void tearDown();

    // QVTLiveRoomDelegate
    void roomDidJoin(const std::optional<QVTError>& error) override;
    void roomDidLeave() override;
    // QVTPlaybackVMDelegate
    void playbackVMOnUpdatePlaybackStatus(QVTPlaybackVM& vm, std::uint64_t status) override;
    void playbackVMPlayEnded(QVTPlaybackVM& vm) override;
    void playbackVMError(QVTPlaybackVM& vm, std::int64_t code) override;
    void playbackVMOnPlayback(QVTPlaybackVM& vm, const std::string& url,
                              const std::optional<std::vector<std::string>>& backupUrls) override;

    // One replayed event, with its time in the class.
    void event(const std::string& line);

private:
    DemoReplay(DemoClass demoClass, double speed, DemoHost::Printer printer, bool recordedVideo);
    void videoRateChanged();
    void preparePlayback();
    void playWhenJoined();
    void watchCenter();
    void leaveWith(int code, const std::string& reason);
    void finish(int code);

    DemoClass class_;
    double speed_;
    DemoHost::Printer print_;
    std::shared_ptr<QVTLiveRoom> room_;
    DisposeBag bag_;
    std::optional<int> exitCode_;
    std::optional<int> pendingCode_;
    bool finished_ = false;
    std::string moment_;                  // the replay time of the lines printed last
    std::set<std::string> saidAtMoment_;  // the events printed at that time
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> pages_;  // document -> page, step printed
    bool ready_ = false;
    bool joined_ = false;
    bool playing_ = false;
    DelayedCall timeout_;
    DelayedCall leaveGuard_;
    bool recordedVideo_ = false;
    std::shared_ptr<AVPlayer> videoPlayer_;
    Disposable videoRate_;
    Disposable videoStatus_;
};

}  // namespace qvt::demo

namespace qvt::demo {

// What the local classroom service needs so the class can be replayed: it records the class, makes its
// recorded media at start-up, and, unless a class file is given, runs a class whose teacher has a
// numeric id (recorded media are keyed by numeric user ids). The class file goes into `root`.
struct DemoReplayService {
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> teacherId;  // the id the demo must then expect as the teacher
};
DemoReplayService demoReplayService(const std::filesystem::path& root, bool classFileGiven, const std::string& teacherId);

}  // namespace qvt::demo
