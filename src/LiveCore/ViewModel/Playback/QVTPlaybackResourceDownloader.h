#pragma once

// What the replay of a recorded class needs from object storage: its action logs, downloaded and
// unpacked into caches/playbacks/script/<room UUID>/, and the list of its recorded media, played later
// from short-lived signed addresses. Both start with fresh storage credentials and list their prefix
// page by page.
//
// The logs of a fetch are downloaded into a fresh folder, unpacked there (archives from the service
// are checked entry by entry), verified, and only then put in place of the room's folder, so a fetch
// never lists files of an earlier one and a failed fetch leaves the earlier folder as it was. Every
// object key becomes a plain base name or fails the fetch.

#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackManager.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "Platform/Runtime/Clock.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTHTTPService;

class SerialExecutor;
class URLSession;

// What a download is made with. The HTTP service, the session, the caches folder, the logger, the clock
// and the main executor come from whoever makes the downloader (the room hands down its own).
struct QVTPlaybackDownloadSettings {
    // The credential request.
    std::shared_ptr<QVTHTTPService> http;
    // The service host; the environment's "APIHost" of `endpoints` when empty.
    std::string apiHost;
    // The deployment's addresses: the hosts left empty and the storage app key (none: no address or key).
    QVTLiveEndpoints endpoints;
    std::filesystem::path cachesFolder;
    // Keys asked for in one listing page.
    int listPageSize = QVTOSSClient::kMaxKeysPerPage;
    // How long a media address stays valid, in seconds.
    std::int64_t mediaURLLifetime = 6 * 3600;
    // Where storage may be; the process's policy when none.
    std::optional<QVTObjectStoragePolicy> policy;
    // The storage and document requests' session.
    std::shared_ptr<URLSession> session;
    std::shared_ptr<QVTLiveCoreLogger> logger;
    // Dates the media addresses' expiry.
    ClockPtr clock;
    // Where completions run.
    ExecutorPtr mainExecutor;

    // The HTTP service, session, caches folder, logger, clock and main executor of `services`.
    static QVTPlaybackDownloadSettings withServices(const QVTLiveServices& services);
};

class QVTPlaybackResourceDownloader final : public QVTPlaybackResourceFetching,
                                            public std::enable_shared_from_this<QVTPlaybackResourceDownloader> {
    struct Token {};

public:
    static std::shared_ptr<QVTPlaybackResourceDownloader> initWithRoomUUID(std::string roomUUID, std::uint64_t env,
                                                                           QVTPlaybackDownloadSettings settings = {});
    QVTPlaybackResourceDownloader(Token, std::string roomUUID, std::uint64_t env, QVTPlaybackDownloadSettings settings);
    ~QVTPlaybackResourceDownloader() override;

    using STSCompletion = QVTSTSCompletion;
    // Credentials for the playback app id of the environment, on the main queue.
    void fetchOSSSTS(STSCompletion completion);

    void fetchActionLog(LogCompletion completion) override;
    void fetchPlaybackVideo(VideoCompletion completion) override;

    // One JSON document (any JSON value) downloaded with a plain GET into caches/qvtOQMPlayback and
    // parsed; the error of a transport failure, an unreadable or oversized file, or text that is no
    // JSON. On the main queue.
    using DocumentCompletion = std::function<void(Result<boost::json::value>)>;
    void fetchOQMPlaybackActionLogWithURLString(const std::string& urlString, DocumentCompletion completion);
    // The largest document read.
    static constexpr std::uintmax_t kOQMDocumentLimit = 64ull << 20;

    const std::string& roomUUID() const { return roomUUID_; }
    // caches/playbacks/script/<room UUID>
    std::filesystem::path actionLogFolder() const;

private:
    using ClientCompletion = std::function<void(Result<std::shared_ptr<QVTOSSClient>>)>;
    void withClient(ClientCompletion completion);
    // Every key under the prefix, with the client that listed them; no client and the error on failure.
    using ListCompletion = std::function<void(std::shared_ptr<QVTOSSClient>, Result<std::vector<std::string>>)>;
    void listPrefix(const std::string& prefix, ListCompletion completion);
    void downloadLogs(std::shared_ptr<QVTOSSClient> client, std::vector<std::string> keys, LogCompletion completion);

    std::string roomUUID_;
    std::uint64_t env_;
    QVTPlaybackDownloadSettings settings_;
    std::shared_ptr<SerialExecutor> worker_;
};

}  // namespace qvt
