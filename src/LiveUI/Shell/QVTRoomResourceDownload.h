#pragma once

// The room screen's pre-class download: when the host's class information carries resources and the
// class has not ended, they are fetched into the offline cache before the student joins. This is the
// screen's side of the run: what it asks the resource manager for, what it tells its screen (progress,
// join, the choice after a failure).

#include "LiveCore/Offline/QVTResourceManager.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveUI/Context/QVTClassInfo.h"
#include "LiveUI/Context/QVTUserInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class URLSession;
class QVTHTTPService;
class QVTLiveCoreLogger;

// Everything the download needs, handed in by whoever makes the screen.
struct QVTRoomResourceDownloadServices {
    // The offline cache; the rooms' document fetcher works on the same folder object. Needed.
    QVTResourceCacheFolderPtr cacheFolder;
    // The transfers' session; a session of its own when none.
    std::shared_ptr<URLSession> session;
    // The reporter's requests and addresses, the device identifier its events carry, the device facts
    // and the clock that stamps them.
    std::shared_ptr<QVTHTTPService> http;
    QVTLiveEndpoints endpoints;
    std::string deviceId;
    QVTLiveDevice device;
    ClockPtr clock;
    // Replaces the reporter made from the five above (tests).
    std::shared_ptr<QVTResourceDownloadReporting> reporter;
    // Plain http only where the host allows it (its own local service); the package folder is needed.
    QVTResourceManagerSettings managerSettings;
    std::shared_ptr<QVTLiveCoreLogger> logger;
    // The network's reachability: 0 or less means none; unknown when absent.
    std::function<std::int64_t()> reachabilityStatus;
};

// What the screen offers after a failed run: "重新下载" (a new run) and a second choice.
struct QVTResourceDownloadAlert {
    int code = 0;
    std::optional<QVTDownloadResourceModel> resource;
    std::string title;
    std::string message;
    std::string retryTitle;
    std::string secondTitle;
    // The second choice goes into the class without the failed media file; otherwise it leaves the class.
    bool secondJoins = false;
};

// All calls on the main queue.
class QVTRoomResourceDownloadDelegate {
public:
    virtual ~QVTRoomResourceDownloadDelegate() = default;
    // Before each resource; a media file's transfer may be cancelled by the student.
    virtual void roomResourceDownloadStarted(std::int64_t index, std::int64_t total, const QVTDownloadResourceModel& resource,
                                             bool cancellable) {
        (void)index, (void)total, (void)resource, (void)cancellable;
    }
    virtual void roomResourceDownloadProgress(float progress, const QVTDownloadResourceModel& resource) {
        (void)progress, (void)resource;
    }
    // Go into the class now: everything is on the device (`complete`), or the student cancelled.
    virtual void roomResourceDownloadJoin(bool complete) { (void)complete; }
    virtual void roomResourceDownloadFailed(const QVTResourceDownloadAlert& alert) { (void)alert; }
};

class QVTRoomResourceDownload final : public QVTResourceManagerDelegate,
                                      public std::enable_shared_from_this<QVTRoomResourceDownload> {
public:
    static constexpr std::uint64_t kDefaultMaxResourceSpace = 500;  // MiB

    static std::shared_ptr<QVTRoomResourceDownload> make(QVTRoomResourceDownloadServices services);

    std::weak_ptr<QVTRoomResourceDownloadDelegate> delegate;

    // The class carries resources and has not ended.
    static bool needsDownloadForClass(const QVTClassInfo& classInfo);
    // The run's configuration: the user, the class's room and app ids, the core environment, the
    // courseware and runtime packages both under the courseware's remote address, each media address as
    // itself, the host's space limit or 500 MiB. A package without a download address is left out.
    static QVTDownloadConfigModel configModelWithClassInfo(const QVTClassInfo& classInfo, const QVTUserInfo& user,
                                                           std::uint64_t coreEnv);
    static std::string messageForError(int code, std::int64_t reachabilityStatus);
    static QVTResourceDownloadAlert alertForError(int code, const std::optional<QVTDownloadResourceModel>& resource,
                                                  std::int64_t reachabilityStatus);

    // Starts a run for the class; false when there is nothing to fetch (join at once).
    bool downloadResource(const QVTClassInfo& classInfo, const QVTUserInfo& user, std::uint64_t coreEnv);
    // "重新下载": a new run for the class of the last call.
    bool redownload();
    // "取消下载": stops the transfer; the run then ends cancelled and the class is joined.
    void cancelDownload();
    void clearResourceCache();

    // Made on first use, kept as long as the screen.
    QVTResourceManager& resourceManager();

    // QVTResourceManagerDelegate
    void downloadStartWithTotalResourceCount(std::int64_t total, std::int64_t currentResourceIndex,
                                             const QVTDownloadResourceModel& resource) override;
    void downloadWithProgress(float progress, const QVTDownloadResourceModel& resource) override;
    void downloadFinished() override;
    void downloadFailedWithError(int error, const std::optional<QVTDownloadResourceModel>& resource) override;

private:
    explicit QVTRoomResourceDownload(QVTRoomResourceDownloadServices services) : services_(std::move(services)) {}
    std::shared_ptr<QVTRoomResourceDownloadDelegate> delegateOrNull() const { return delegate.lock(); }

    QVTRoomResourceDownloadServices services_;
    std::shared_ptr<QVTResourceManager> manager_;
    std::optional<QVTClassInfo> classInfo_;
    std::optional<QVTUserInfo> user_;
    std::uint64_t coreEnv_ = 0;
};

}  // namespace qvt
