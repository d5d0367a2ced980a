#pragma once

// The replay of an action-recorded class: fetches the logs and the recorded-file list, finds where the
// class really started, builds the timeline whose baseline files are the clock, and hands every item
// whose time has come to the playback message center. Play, pause and seek in both directions; a
// backward seek voids the replayed state once and replays the log from its first item.

#include "LiveCore/Playback/QVTPlaybackActionLog.h"
#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVideoManager.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTPlayingVM;

// Why the download of a recorded class failed; the description says what, a cause rides along.
inline constexpr std::string_view kQVTPlaybackDownloadErrorDomain = "com.qvt.error.playback.download";
enum QVTPlaybackDownloadErrorCode : std::int64_t {
    QVTPlaybackDownloadBadRoom = 1,         // the room id cannot name a folder
    QVTPlaybackDownloadNoStorage = 2,       // no credentials, incomplete ones, or a refused endpoint
    QVTPlaybackDownloadListingFailed = 3,   // the storage listing failed
    QVTPlaybackDownloadRefusedKey = 4,      // an object key that is not a plain name under the prefix
    QVTPlaybackDownloadDownloadFailed = 5,  // an object or document did not arrive whole
    QVTPlaybackDownloadUnpackFailed = 6,    // the objects did not become a folder of action logs
    QVTPlaybackDownloadRefusedAddress = 7,  // a document address that is not http(s)
    QVTPlaybackDownloadNotJSON = 8,         // a document that is no JSON
};

// What the engine needs of the download of a recorded class. Each completion runs once, on the main
// queue, with the list sorted by begin time or the error that stopped the download.
class QVTPlaybackResourceFetching {
public:
    using LogCompletion = std::function<void(Result<std::vector<QVTPlaybackActionLogItem>>)>;
    using VideoCompletion = std::function<void(Result<std::vector<QVTPlaybackVideoItem>>)>;
    virtual ~QVTPlaybackResourceFetching() = default;
    virtual void fetchActionLog(LogCompletion completion) = 0;
    virtual void fetchPlaybackVideo(VideoCompletion completion) = 0;
};

class QVTPlaybackModel {
public:
    explicit QVTPlaybackModel(std::string baselineUid) : baselineUid(std::move(baselineUid)) {}

    // Sorted by begin time; each file ends where the next begins. The first two are decoded at once.
    void setupActionLogModels(std::vector<QVTPlaybackActionLogItem> items);
    void setupReplayVideoModels(std::vector<QVTPlaybackVideoItem> items);
    QVTPlaybackActionLogModel* currentLogModel() const;
    QVTPlaybackActionLogModel* nextLogModel() const;
    QVTPlaybackActionLogModel* gotoNextLogModel();
    QVTPlaybackActionLogModel* gotoFirstLogModel();
    // Frees every file and puts the cursor on the first.
    void resetActionLogModels();
    const std::vector<QVTPlaybackVideoItem>& baselineUserVideoModel() const;

    const std::string baselineUid;
    std::vector<std::unique_ptr<QVTPlaybackActionLogModel>> actionLogModels;
    std::size_t currentLogModelIndex = 0;
    std::uint64_t startActionTimestamp = 0;
    std::uint64_t playbackTime = 0;
    std::map<std::string, std::vector<QVTPlaybackVideoItem>> userVideoModels;
};

class QVTPlaybackManager;

class QVTPlaybackEventDelegate {
public:
    virtual ~QVTPlaybackEventDelegate() = default;
    // False when a download failed: the replay is not ready (nothing is prepared).
    virtual void playbackManagerOnFetchResourceCompleted(QVTPlaybackManager& manager, bool success) = 0;
    virtual void playbackManagerOnPlaybackEnded(QVTPlaybackManager& manager) = 0;
    virtual void playbackManagerOnPlaybackLoading(QVTPlaybackManager& manager) = 0;
    virtual void playbackManagerOnPlaybackLoaded(QVTPlaybackManager& manager) = 0;
    virtual void playbackManagerOnPlaybackError(QVTPlaybackManager& manager, std::int64_t code) = 0;
    virtual void playbackManagerOnTimeEvent(QVTPlaybackManager& manager, std::uint64_t progress) = 0;
};

class QVTPlaybackManager final : public QVTPlaybackVideoManagerDelegate,
                                 public QVTActionPlaybackMessageCenterDelegate,
                                 public std::enable_shared_from_this<QVTPlaybackManager> {
    struct Token {};

public:
    using DownloaderFactory = std::function<std::shared_ptr<QVTPlaybackResourceFetching>()>;
    // Makes the timeline: begin time, length, every user's files, the baseline user's files, its uid.
    using TimelineFactory = std::function<std::shared_ptr<QVTPlaybackTimeline>(
        std::uint64_t, std::uint64_t, const std::map<std::string, std::vector<QVTPlaybackVideoItem>>&,
        const std::vector<QVTPlaybackVideoItem>&, const std::string&)>;

    // The library's choice of timeline is `qvtPlaybackTimelineFactory`.
    static std::shared_ptr<QVTPlaybackManager> initWithRoomUUID(std::string roomUUID, QVTUser user,
                                                                std::string baselineUid,
                                                                std::shared_ptr<QVTLiveCoreLogger> logger,
                                                                DownloaderFactory downloaderFactory,
                                                                TimelineFactory timelineFactory);
    QVTPlaybackManager(Token, std::string roomUUID, QVTUser user, std::string baselineUid,
                       std::shared_ptr<QVTLiveCoreLogger> logger, DownloaderFactory downloaderFactory,
                       TimelineFactory timelineFactory);

    void setUpMessageCenter(std::shared_ptr<QVTActionPlaybackMessageCenter> center);
    void setDelegate(std::weak_ptr<QVTPlaybackEventDelegate> delegate) { delegate_ = std::move(delegate); }
    // The room's playing view model: a timeline that shows recorded videos is handed to it, so the
    // replayed streams show where the live ones would have.
    void setPlayingVM(std::weak_ptr<QVTPlayingVM> playingVM) { playingVM_ = std::move(playingVM); }

    void fetchResource();
    void play();
    void pause();
    bool isPlaying() const { return videoManager_ && !videoManager_->stopped(); }
    std::uint64_t currentTime() const { return videoManager_ ? videoManager_->progress() : 0; }
    std::uint64_t totalTime() const { return videoManager_ ? videoManager_->totalTime() : 0; }
    // The log-clock time the replay stands at.
    std::uint64_t clockTime() const { return videoManager_ ? videoManager_->currentTime() : 0; }

    void seekBegin(bool backward);
    // `fraction` of the length; outside [0, 1] (or NaN) is clamped.
    void seek(double fraction);
    void seekEnd();

    const QVTPlaybackModel& model() const { return model_; }
    bool fetchResourceSucess() const { return fetchResourceSucess_; }
    const std::shared_ptr<QVTPlaybackTimeline>& videoManager() const { return videoManager_; }

    // Timeline events.
    void playbackVideoManagerOnTimeEvent(QVTPlaybackTimeline& manager, std::uint64_t time) override;
    void playbackVideoManagerOnEndEvent(QVTPlaybackTimeline& manager, std::uint64_t time) override;
    void playbackVideoManagerOnLoadingEvent(QVTPlaybackTimeline& manager, std::uint64_t time) override;
    void playbackVideoManagerOnLoadedEvent(QVTPlaybackTimeline& manager, std::uint64_t time) override;
    void playbackVideoManagerOnError(QVTPlaybackTimeline& manager, std::int64_t code) override;
    // Document-sync requests from the center.
    void actionPlaybackMessageCenterRequestAVDocSyncWithDocID(QVTActionPlaybackMessageCenter& center,
                                                              const std::string& docID) override;

    // Every item up to and including log time `time`, in file order.
    void disapatchActionBeforeTime(std::uint64_t time);

private:
    void prepare();
    std::uint64_t findStartpoint();
    void dispatchAction(const QVTPlaybackActionItem& item);
    void sendPlayStateChanged(bool playing);
    void seekAVDocument();
    void resetReplayedState();

    std::string roomUUID_;
    QVTUser user_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    QVTPlaybackModel model_;
    DownloaderFactory downloaderFactory_;
    TimelineFactory timelineFactory_;
    std::shared_ptr<QVTPlaybackResourceFetching> downloader_;
    std::shared_ptr<QVTPlaybackTimeline> videoManager_;
    std::shared_ptr<QVTActionPlaybackMessageCenter> messageCenter_;
    QVTPlaybackAVDocumentMessageFilter avdocumentMessageFilter_;
    std::weak_ptr<QVTPlaybackEventDelegate> delegate_;
    std::weak_ptr<QVTPlayingVM> playingVM_;
    bool seekingForward_ = false;
    bool fetchResourceSucess_ = false;
    std::uint64_t fetchGeneration_ = 0;
};

}  // namespace qvt
