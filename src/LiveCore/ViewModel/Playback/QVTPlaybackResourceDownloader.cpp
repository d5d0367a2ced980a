/*
 * Fetches what the replay of a recorded class needs from object storage: its action logs, unpacked
 * into a local folder, and its media files, as signed links. Both fetches go through listPrefix,
 * which has withClient turn fresh credentials into a storage client and then lists the keys under
 * the room's prefix. For logs, the objects are downloaded in turn into a temporary folder, and a
 * serial worker unpacks and checks them before they replace the room's folder. Media keys are just
 * parsed and signed. A separate fetch downloads one JSON document over the web, without the
 * storage client.
 */
#include "LiveCore/ViewModel/Playback/QVTPlaybackResourceDownloader.h"

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/HTTP/URLSession.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Offline/QVTSafeUnzip.h"
#include "LiveCore/Playback/QVTPlaybackResourceNames.h"
#include "LiveCore/QVTLiveServices.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialExecutor.h"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

namespace qvt {

namespace fs = std::filesystem;

namespace {

// Reads at most `size` bytes from the start of the file. gcount cuts the result to what was really
// read, so a two-byte file gives two characters and a file that cannot be opened gives an empty
// string.
std::string head(const fs::path& file, std::size_t size) {
    std::ifstream in(file, std::ios::binary);
    std::string out(size, '\0');
    in.read(out.data(), static_cast<std::streamsize>(size));
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return out;
}

// Judges by content, not by extension. The first signature opens a zip with entries, the second a
// zip with none. A file shorter than four bytes matches neither.
bool isArchive(const fs::path& file) {
    const auto magic = head(file, 4);
    return magic == std::string("PK\x03\x04", 4) || magic == std::string("PK\x05\x06", 4);
}

// A fresh folder under `parent`, made by this call alone.
std::optional<fs::path> freshFolder(const fs::path& parent, const std::string& stem) {
    // The error code is not looked at because mkdtemp fails too when the parent is missing, and
    // that gives nullopt.
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string pattern = (parent / (stem + "XXXXXX")).string();
    // mkdtemp writes the chosen letters over the six X in place, so `pattern` holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) return std::nullopt;
    return fs::path(pattern);
}

using Unpacked = Result<std::vector<QVTPlaybackActionLogItem>>;

// The one error code for whatever goes wrong between the finished download and the log folder
// being in place; the text tells the cases apart.
QVTError unpackError(std::string why) {
    return errorWithReason(kQVTPlaybackDownloadErrorDomain, QVTPlaybackDownloadUnpackFailed, std::move(why));
}

// On the worker: the downloaded objects in `incoming` become the room's log folder.
Unpacked unpack(const QVTUnzipLimits& limits, const fs::path& incoming, const std::vector<std::string>& names,
                const std::string& roomUUID,
                const fs::path& target) {
    // `ec` serves the folder calls and the loops below, so each check must come before the next
    // call that overwrites it.
    std::vector<QVTPlaybackActionLogItem> items;
    std::error_code ec;
    // The logs are gathered inside the download folder first, so the room's earlier logs stay
    // untouched until the new ones have passed the checks.
    const fs::path logs = incoming / ".logs";
    fs::create_directory(logs, ec);
    if (ec) return unpackError("cannot make " + logs.filename().string());
    // A log file found in more than one object keeps the last one, as an overwrite would.
    auto take = [&](const fs::path& file, const std::string& name) {
        // True means "carry on", also for a file that is passed over: a name that gives no begin
        // time is ignored, not an error. False is left for a failed move.
        if (!qvtActionLogBeginTime(name, roomUUID)) return true;
        std::error_code e;
        // symlink_status looks at the entry itself, so a symbolic link is passed over even when it
        // points to a regular file, and so is a directory.
        if (!fs::is_regular_file(fs::symlink_status(file, e))) return true;
        fs::rename(file, logs / name, e);
        return !e;
    };
    // Names come in listing order, which decides the winner when two objects hold the same log:
    // the later object replaces the file of the earlier one.
    for (const auto& name : names) {
        const fs::path file = incoming / name;
        if (isArchive(file)) {
            const fs::path unpacked = incoming / (".unzip-" + name);
            const auto result = qvtSafeUnzip(file, unpacked, limits);
            if (!result) return unpackError(name + ": " + result.error()->localizedDescription()).withUnderlyingError(*result.error());
            // Looks at the top level of the archive only; a log inside a subfolder is not found.
            // On a read error the iterator stops the loop, and the check after it tells that from
            // a normal end.
            for (fs::directory_iterator it(unpacked, ec), end; !ec && it != end; it.increment(ec)) {
                const auto entry = it->path().filename().string();
                if (qvtIsPlainBaseName(entry) && !take(it->path(), entry)) return unpackError("cannot move " + entry);
            }
            if (ec) return unpackError("cannot read " + unpacked.filename().string());
            // The leftovers go at once, so the disk does not hold every archive and its contents
            // until the end. A failure here is ignored, as the caller deletes the whole download
            // folder anyway.
            fs::remove_all(unpacked, ec);
            fs::remove(file, ec);
        } else if (!take(file, name)) {
            return unpackError("cannot move " + name);
        }
    }
    // Only real logs go in place.
    for (fs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        // One file with a wrong start fails the whole unpacking, so a replay does not run with a
        // gap in its log.
        if (head(it->path(), 4) != "KWZ0") return unpackError(name + " is not an action log");
        // The path names the final place, where the file arrives with the rename below. The begin
        // time has a value here because `take` let in only names that give one.
        items.push_back({(target / name).string(), *qvtActionLogBeginTime(name, roomUUID)});
    }
    if (ec) return unpackError("cannot read the unpacked logs");
    // An empty listing ends here too: with no keys the download finishes at once and the text
    // reads "no action log among 0 objects".
    if (items.empty()) return unpackError("no action log among " + std::to_string(names.size()) + " objects");
    fs::create_directories(target.parent_path(), ec);
    // The old folder must go first, since a directory cannot be renamed over one that has
    // contents.
    fs::remove_all(target, ec);
    if (ec) return unpackError("cannot clear the earlier logs");
    fs::rename(logs, target, ec);
    if (ec) return unpackError("cannot put the logs in place");
    // Directory iteration has no defined order, and the receiver expects the list by begin time.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.beginTime < b.beginTime; });
    return items;
}

}  // namespace

// Copies the shared services. The API host override, the storage policy, the listing page size and
// the media link lifetime are not set here and keep their defaults.
QVTPlaybackDownloadSettings QVTPlaybackDownloadSettings::withServices(const QVTLiveServices& services) {
    QVTPlaybackDownloadSettings settings;
    settings.http = services.http;
    settings.endpoints = services.endpoints;
    settings.cachesFolder = services.cachesFolder;
    settings.session = services.urlSession;
    settings.logger = services.logger;
    settings.clock = services.clock;
    settings.mainExecutor = services.mainExecutor;
    return settings;
}

// Instances must be owned by a shared_ptr, because the fetches call shared_from_this to stay alive
// until their callbacks have run.
std::shared_ptr<QVTPlaybackResourceDownloader> QVTPlaybackResourceDownloader::initWithRoomUUID(
    std::string roomUUID, std::uint64_t env, QVTPlaybackDownloadSettings settings) {
    return std::make_shared<QVTPlaybackResourceDownloader>(Token{}, std::move(roomUUID), env, std::move(settings));
}

// An environment number out of range becomes 0. fetchOSSSTS uses env_ as an array index, so this
// bound must stay.
QVTPlaybackResourceDownloader::QVTPlaybackResourceDownloader(Token, std::string roomUUID, std::uint64_t env,
                                                             QVTPlaybackDownloadSettings settings)
    : roomUUID_(std::move(roomUUID)), env_(env < kQVTEnvironmentCount ? env : 0), settings_(std::move(settings)),
      worker_(SerialExecutor::make("com.qvt.playback.download")) {}

QVTPlaybackResourceDownloader::~QVTPlaybackResourceDownloader() = default;

// The room id is used as a folder name, which is why fetchActionLog checks it before anything is
// downloaded. Room "r1" gives playbacks/script/r1 under the caches folder.
fs::path QVTPlaybackResourceDownloader::actionLogFolder() const {
    return settings_.cachesFolder / "playbacks" / "script" / roomUUID_;
}

// An explicit API host wins over the one looked up for the environment. Both lookups are skipped
// when `endpoints.host` is not set.
void QVTPlaybackResourceDownloader::fetchOSSSTS(STSCompletion completion) {
    const auto& http = settings_.http;
    const auto& endpoints = settings_.endpoints;
    const std::string host = !settings_.apiHost.empty() ? settings_.apiHost
                             : endpoints.host           ? endpoints.apiHost(env_)
                                                        : std::string();
    const std::string appKey = endpoints.host ? endpoints.host(kQVTOssAppKey, env_) : std::string();
    QVTFetchOssSTS(http, host + std::string(kQVTAPIOssTockenPath), std::string(kQVTOssPlaybackAppId[env_]), appKey,
                   std::move(completion));
}

void QVTPlaybackResourceDownloader::fetchOQMPlaybackActionLogWithURLString(const std::string& urlString,
                                                                           DocumentCompletion completion) {
    // Shared because both `fail` and the download handler hold the completion; each path through
    // the handler calls it once. It may be empty, hence the tests before the calls.
    auto done = std::make_shared<DocumentCompletion>(std::move(completion));
    const fs::path file = settings_.cachesFolder / "qvtOQMPlayback";
    std::error_code ec;
    fs::remove(file, ec);
    const auto& logger = settings_.logger;
    auto fail = [done, logger](QVTPlaybackDownloadErrorCode code, const std::string& why) {
        QVT_LOG_ERROR(logger, "fetchOQMPlaybackActionLogWithURLString completion, {}", why);
        if (*done) (*done)(errorWithReason(kQVTPlaybackDownloadErrorDomain, code, why));
    };
    // Only the web: a file or other scheme from a document is not read.
    if (!urlString.starts_with("https://") && !urlString.starts_with("http://")) {
        // Posted rather than called, so the caller does not get its answer before this method has
        // returned.
        settings_.mainExecutor->post([fail] { fail(QVTPlaybackDownloadRefusedAddress, "error = not an http(s) address"); });
        return;
    }
    auto task = settings_.session->downloadTask(
        URLRequest(urlString), nullptr,
        [file](const HTTPURLResponse&, QVTError&) -> std::optional<fs::path> { return file; },
        [done, file, fail](const HTTPURLResponse&, const std::optional<fs::path>& saved,
                           const std::optional<QVTError>& error) {
            if (error) return fail(QVTPlaybackDownloadDownloadFailed, "error = " + error->domain() + " " + std::to_string(error->code()));
            std::error_code sizeError;
            const auto size = saved ? fs::file_size(*saved, sizeError) : 0;
            // The size is checked before the file is read into memory; a document of exactly the
            // limit still passes.
            if (!saved || sizeError || size > kOQMDocumentLimit) return fail(QVTPlaybackDownloadDownloadFailed, "data not exist");
            std::ifstream in(*saved, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Catches a file that could not be opened: the stream has then failed without reaching
            // an end.
            if (!in && !in.eof()) return fail(QVTPlaybackDownloadDownloadFailed, "data not exist");
            boost::system::error_code parseError;
            auto value = boost::json::parse(text, parseError);
            // The error code overload reports bad JSON here instead of throwing. An empty document
            // counts as bad too.
            if (parseError) return fail(QVTPlaybackDownloadNotJSON, "array not exist");
            if (*done) (*done)(std::move(value));
        });
    task->resume();
}

// Gets credentials, checks that they are complete and builds the client. Each of the three steps
// can fail, and all three failures reach the caller as the same "no storage" code with the real
// cause underneath.
void QVTPlaybackResourceDownloader::withClient(ClientCompletion completion) {
    auto self = shared_from_this();
    fetchOSSSTS([self, completion = std::move(completion)](Result<boost::json::object> sts) {
        const auto& logger = self->settings_.logger;
        auto noStorage = [](const QVTError& cause) {
            return errorWithReason(kQVTPlaybackDownloadErrorDomain, QVTPlaybackDownloadNoStorage,
                                   "no storage client: " + cause.localizedDescription())
                .withUnderlyingError(cause);
        };
        if (!sts) {
            QVT_LOG_ERROR(logger, "playback download: no storage credentials ({} {})", sts.error()->domain(),
                          sts.error()->code());
            return completion(noStorage(*sts.error()));
        }
        auto credentials = QVTOSSCredentials::fromDictionary(*sts);
        if (!credentials) {
            QVT_LOG_ERROR(logger, "playback download: incomplete storage credentials");
            return completion(noStorage(*credentials.error()));
        }
        auto client = QVTOSSClient::make(std::move(*credentials),
                                         self->settings_.policy.value_or(QVTObjectStoragePolicy::current()),
                                         self->settings_.session);
        if (!client) {
            QVT_LOG_ERROR(logger, "playback download: storage endpoint refused ({})", client.error()->code());
            return completion(noStorage(*client.error()));
        }
        completion(std::move(client));
    });
}

void QVTPlaybackResourceDownloader::fetchActionLog(LogCompletion completion) {
    auto self = shared_from_this();
    // The id goes into the storage prefix and is the last part of the folder that `unpack` deletes
    // and replaces, so it is checked before either use.
    if (!qvtIsPlainBaseName(roomUUID_)) {
        settings_.mainExecutor->post([completion] {
            completion(errorWithReason(kQVTPlaybackDownloadErrorDomain, QVTPlaybackDownloadBadRoom,
                                       "the room id is not a plain name"));
        });
        return;
    }
    // The closing slash matters: "script/r1/" does not match the objects of room "r10".
    listPrefix("script/" + roomUUID_ + "/", [self, completion](std::shared_ptr<QVTOSSClient> client,
                                                               Result<std::vector<std::string>> keys) {
        if (!keys) return completion(*keys.error());
        QVT_LOG_INFO(self->settings_.logger, "get bucket success!");
        self->downloadLogs(client, std::move(*keys), completion);
    });
}

// Hands over the client along with the keys, so the caller downloads or signs with the credentials
// that made the listing. On failure the client is null, so callers must test `keys` first.
void QVTPlaybackResourceDownloader::listPrefix(const std::string& prefix, ListCompletion completion) {
    auto self = shared_from_this();
    withClient([self, prefix, completion = std::move(completion)](Result<std::shared_ptr<QVTOSSClient>> made) {
        if (!made) return completion(nullptr, *made.error());
        auto client = *made;
        client->listAllObjects(prefix, self->settings_.listPageSize,
                               [self, client, completion](Result<std::vector<std::string>> keys) {
                                   if (!keys) {
                                       const QVTError& error = *keys.error();
                                       QVT_LOG_ERROR(self->settings_.logger, "get bucket failed, error: {} {}",
                                                     error.domain(), error.code());
                                       return completion(nullptr, errorWithReason(kQVTPlaybackDownloadErrorDomain,
                                                                                  QVTPlaybackDownloadListingFailed,
                                                                                  "get bucket failed")
                                                                      .withUnderlyingError(error));
                                   }
                                   completion(client, std::move(keys));
                               });
    });
}

void QVTPlaybackResourceDownloader::downloadLogs(std::shared_ptr<QVTOSSClient> client, std::vector<std::string> keys,
                                                 LogCompletion completion) {
    const auto& logger = settings_.logger;
    const std::string prefix = "script/" + roomUUID_ + "/";
    // Runs parallel to the keys: the object at index i is stored under the name at index i.
    auto names = std::make_shared<std::vector<std::string>>();
    std::set<std::string> seen;
    for (const auto& key : keys) {
        auto name = qvtObjectBaseName(key, prefix);
        // A repeated name is refused like a bad one, as two objects would otherwise be written to
        // the same file. All keys are checked before the first download starts.
        if (!name || !seen.insert(*name).second) {
            // A key we cannot store safely makes the listing untrustworthy: no partial replay.
            QVT_LOG_ERROR(logger, "playback download: refused object key {}", key);
            settings_.mainExecutor->post([completion, key] {
                completion(errorWithReason(kQVTPlaybackDownloadErrorDomain, QVTPlaybackDownloadRefusedKey,
                                           "refused object key " + key));
            });
            return;
        }
        names->push_back(std::move(*name));
    }
    // Lies in the same "playbacks" folder as the final logs, so the closing rename stays within
    // one tree; a rename cannot cross file systems.
    auto incoming = freshFolder(settings_.cachesFolder / "playbacks", ".incoming-");
    if (!incoming) {
        QVT_LOG_ERROR(logger, "playback download: cannot make a download folder");
        settings_.mainExecutor->post([completion] { completion(unpackError("cannot make a download folder")); });
        return;
    }
    auto self = shared_from_this();
    auto keyList = std::make_shared<std::vector<std::string>>(std::move(keys));
    // None: every object arrived; else the error that stopped the download.
    auto finishOnWorker = [self, names, completion, folder = *incoming](std::optional<QVTError> failed) {
        self->worker_->post([self, names, completion, folder, failed] {
            Unpacked result = failed ? Unpacked(*failed) : unpack(QVTUnzipLimits::fromSettings(self->settings_.endpoints), folder, *names, self->roomUUID_,
                                                              self->actionLogFolder());
            std::error_code ec;
            fs::remove_all(folder, ec);
            self->settings_.mainExecutor->post([self, completion, failed, result = std::move(result)]() mutable {
                // A failed download was already logged where it happened; this logs failures of
                // the unpacking.
                if (!failed && !result)
                    QVT_LOG_ERROR(self->settings_.logger, "playback download: {}",
                                  result.error()->localizedDescription());
                completion(std::move(result));
            });
        });
    };
    // One object after the other: the client allows one request at a time.
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    *step = [client, keyList, names, folder = *incoming, finishOnWorker, logger, weakStep = std::weak_ptr(step)](std::size_t i) {
        // With three keys, steps 0, 1 and 2 each download one object and step 3 finishes. The
        // first error also finishes, and the remaining keys are not requested.
        if (i == keyList->size()) return finishOnWorker(std::nullopt);
        QVT_LOG_INFO(logger, "list object: {}", (*keyList)[i]);
        auto next = weakStep.lock();
        client->getObject((*keyList)[i], folder / (*names)[i],
                          [next, i, finishOnWorker, logger](const std::optional<QVTError>& error) {
                              if (error) {
                                  QVT_LOG_ERROR(logger,
                                                "download object failed, error: {} {}", error->domain(), error->code());
                                  return finishOnWorker(errorWithReason(kQVTPlaybackDownloadErrorDomain,
                                                                        QVTPlaybackDownloadDownloadFailed,
                                                                        "download object failed")
                                                            .withUnderlyingError(*error));
                              }
                              QVT_LOG_INFO(logger, "download object success!");
                              (*next)(i + 1);
                          });
    };
    (*step)(0);
}

// Downloads no media. A key that does not parse is skipped, and an empty list is a success, unlike
// in fetchActionLog.
void QVTPlaybackResourceDownloader::fetchPlaybackVideo(VideoCompletion completion) {
    auto self = shared_from_this();
    listPrefix("media/" + roomUUID_ + "/", [self, completion](std::shared_ptr<QVTOSSClient> client,
                                                              Result<std::vector<std::string>> keys) {
        if (!keys) return completion(*keys.error());
        // Taken once, so all links of one fetch expire together: a clock at 1000 with a lifetime
        // of 600 gives 1600. Later use needs a new fetch.
        const auto expires =
            static_cast<std::int64_t>(self->settings_.clock->wallNow()) + self->settings_.mediaURLLifetime;
        std::vector<QVTPlaybackVideoItem> items;
        for (const auto& key : *keys) {
            auto media = qvtParsePlaybackMediaKey(key, self->roomUUID_);
            if (!media) continue;
            items.push_back({media->userID, media->beginTime, media->duration, client->signedURL(key, expires)});
        }
        // Stable, so files that begin at the same time keep their listing order.
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.beginTime < b.beginTime; });
        completion(std::move(items));
    });
}

}  // namespace qvt
