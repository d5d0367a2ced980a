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

std::string head(const fs::path& file, std::size_t size) {
    std::ifstream in(file, std::ios::binary);
    std::string out(size, '\0');
    in.read(out.data(), static_cast<std::streamsize>(size));
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return out;
}

bool isArchive(const fs::path& file) {
    const auto magic = head(file, 4);
    return magic == std::string("PK\x03\x04", 4) || magic == std::string("PK\x05\x06", 4);
}

// A fresh folder under `parent`, made by this call alone.
std::optional<fs::path> freshFolder(const fs::path& parent, const std::string& stem) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string pattern = (parent / (stem + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return std::nullopt;
    return fs::path(pattern);
}

struct Unpacked {
    bool ok = false;
    std::string why;
    std::vector<QVTPlaybackActionLogItem> items;
};

// On the worker: the downloaded objects in `incoming` become the room's log folder.
Unpacked unpack(const fs::path& incoming, const std::vector<std::string>& names, const std::string& roomUUID,
                const fs::path& target) {
    Unpacked out;
    std::error_code ec;
    const fs::path logs = incoming / ".logs";
    fs::create_directory(logs, ec);
    if (ec) return {false, "cannot make " + logs.filename().string(), {}};
    // A log file found in more than one object keeps the last one, as an overwrite would.
    auto take = [&](const fs::path& file, const std::string& name) {
        if (!qvtActionLogBeginTime(name, roomUUID)) return true;
        std::error_code e;
        if (!fs::is_regular_file(fs::symlink_status(file, e))) return true;
        fs::rename(file, logs / name, e);
        return !e;
    };
    for (const auto& name : names) {
        const fs::path file = incoming / name;
        if (isArchive(file)) {
            const fs::path unpacked = incoming / (".unzip-" + name);
            const auto result = qvtSafeUnzip(file, unpacked);
            if (!result.ok) return {false, name + ": " + result.error, {}};
            for (fs::directory_iterator it(unpacked, ec), end; !ec && it != end; it.increment(ec)) {
                const auto entry = it->path().filename().string();
                if (qvtIsPlainBaseName(entry) && !take(it->path(), entry)) return {false, "cannot move " + entry, {}};
            }
            if (ec) return {false, "cannot read " + unpacked.filename().string(), {}};
            fs::remove_all(unpacked, ec);
            fs::remove(file, ec);
        } else if (!take(file, name)) {
            return {false, "cannot move " + name, {}};
        }
    }
    // Only real logs go in place.
    for (fs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (head(it->path(), 4) != "KWZ0") return {false, name + " is not an action log", {}};
        out.items.push_back({(target / name).string(), *qvtActionLogBeginTime(name, roomUUID)});
    }
    if (ec) return {false, "cannot read the unpacked logs", {}};
    if (out.items.empty()) return {false, "no action log among " + std::to_string(names.size()) + " objects", {}};
    fs::create_directories(target.parent_path(), ec);
    fs::remove_all(target, ec);
    if (ec) return {false, "cannot clear the earlier logs", {}};
    fs::rename(logs, target, ec);
    if (ec) return {false, "cannot put the logs in place", {}};
    std::sort(out.items.begin(), out.items.end(),
              [](const auto& a, const auto& b) { return a.beginTime < b.beginTime; });
    out.ok = true;
    return out;
}

}  // namespace

QVTPlaybackDownloadSettings QVTPlaybackDownloadSettings::withServices(const QVTLiveServices& services) {
    QVTPlaybackDownloadSettings settings;
    settings.http = services.http;
    settings.cachesFolder = services.cachesFolder;
    settings.session = services.urlSession;
    settings.logger = services.logger;
    settings.mainExecutor = services.mainExecutor;
    return settings;
}

std::shared_ptr<QVTPlaybackResourceDownloader> QVTPlaybackResourceDownloader::initWithRoomUUID(
    std::string roomUUID, std::uint64_t env, QVTPlaybackDownloadSettings settings) {
    return std::make_shared<QVTPlaybackResourceDownloader>(Token{}, std::move(roomUUID), env, std::move(settings));
}

QVTPlaybackResourceDownloader::QVTPlaybackResourceDownloader(Token, std::string roomUUID, std::uint64_t env,
                                                             QVTPlaybackDownloadSettings settings)
    : roomUUID_(std::move(roomUUID)), env_(env < kQVTEnvironmentCount ? env : 0), settings_(std::move(settings)),
      worker_(SerialExecutor::make("com.qvt.playback.download")) {}

QVTPlaybackResourceDownloader::~QVTPlaybackResourceDownloader() = default;

fs::path QVTPlaybackResourceDownloader::actionLogFolder() const {
    return settings_.cachesFolder / "playbacks" / "script" / roomUUID_;
}

void QVTPlaybackResourceDownloader::fetchOSSSTS(STSCompletion completion) {
    const auto& http = settings_.http;
    const std::string host = settings_.apiHost.empty() ? kQVTAPIHost[env_] : settings_.apiHost;
    QVTFetchOssSTS(http, host + std::string(kQVTAPIOssTockenPath), std::string(kQVTOssPlaybackAppId[env_]),
                   QVTOSSAppKey(env_), std::move(completion));
}

void QVTPlaybackResourceDownloader::fetchOQMPlaybackActionLogWithURLString(const std::string& urlString,
                                                                           DocumentCompletion completion) {
    auto done = std::make_shared<DocumentCompletion>(std::move(completion));
    const fs::path file = settings_.cachesFolder / "qvtOQMPlayback";
    std::error_code ec;
    fs::remove(file, ec);
    const auto& logger = settings_.logger;
    auto fail = [done, logger](const char* why) {
        QVT_LOG_ERROR(logger, "fetchOQMPlaybackActionLogWithURLString completion, {}", why);
        if (*done) (*done)(false, std::nullopt);
    };
    // Only the web: a file or other scheme from a document is not read.
    if (!urlString.starts_with("https://") && !urlString.starts_with("http://")) {
        settings_.mainExecutor->post([fail] { fail("error = not an http(s) address"); });
        return;
    }
    auto task = settings_.session->downloadTask(
        URLRequest(urlString), nullptr,
        [file](const HTTPURLResponse&, QVTError&) -> std::optional<fs::path> { return file; },
        [done, file, fail](const HTTPURLResponse&, const std::optional<fs::path>& saved,
                           const std::optional<QVTError>& error) {
            if (error) return fail(("error = " + error->domain() + " " + std::to_string(error->code())).c_str());
            std::error_code sizeError;
            const auto size = saved ? fs::file_size(*saved, sizeError) : 0;
            if (!saved || sizeError || size > kOQMDocumentLimit) return fail("data not exist");
            std::ifstream in(*saved, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in && !in.eof()) return fail("data not exist");
            boost::system::error_code parseError;
            auto value = boost::json::parse(text, parseError);
            if (parseError) return fail("array not exist");
            if (*done) (*done)(true, std::move(value));
        });
    task->resume();
}

void QVTPlaybackResourceDownloader::withClient(ClientCompletion completion) {
    auto self = shared_from_this();
    fetchOSSSTS([self, completion = std::move(completion)](std::optional<boost::json::object> sts,
                                                          std::optional<QVTError> error) {
        const auto& logger = self->settings_.logger;
        if (!sts) {
            QVT_LOG_ERROR(logger, "playback download: no storage credentials ({} {})", error ? error->domain() : "",
                          error ? error->code() : 0);
            return completion(nullptr);
        }
        auto credentials = QVTOSSCredentials::fromDictionary(*sts);
        if (!credentials) {
            QVT_LOG_ERROR(logger, "playback download: incomplete storage credentials");
            return completion(nullptr);
        }
        QVTError refused("", 0);
        auto client = QVTOSSClient::make(std::move(*credentials), &refused,
                                         self->settings_.policy.value_or(QVTObjectStoragePolicy::current()),
                                         self->settings_.session);
        if (!client) QVT_LOG_ERROR(logger, "playback download: storage endpoint refused ({})", refused.code());
        completion(std::move(client));
    });
}

void QVTPlaybackResourceDownloader::fetchActionLog(
    std::function<void(bool, std::vector<QVTPlaybackActionLogItem>)> completion) {
    auto self = shared_from_this();
    auto fail = [completion] { completion(false, {}); };
    if (!qvtIsPlainBaseName(roomUUID_)) {
        settings_.mainExecutor->post(fail);
        return;
    }
    listPrefix("script/" + roomUUID_ + "/", [self, completion, fail](std::shared_ptr<QVTOSSClient> client,
                                                                    std::optional<std::vector<std::string>> keys) {
        if (!keys) return fail();
        QVT_LOG_INFO(self->settings_.logger, "get bucket success!");
        self->downloadLogs(client, std::move(*keys), completion);
    });
}

void QVTPlaybackResourceDownloader::listPrefix(const std::string& prefix, ListCompletion completion) {
    auto self = shared_from_this();
    withClient([self, prefix, completion = std::move(completion)](std::shared_ptr<QVTOSSClient> client) {
        if (!client) return completion(nullptr, std::nullopt);
        client->listAllObjects(prefix, self->settings_.listPageSize,
                               [self, client, completion](std::optional<std::vector<std::string>> keys,
                                                          const std::optional<QVTError>& error) {
                                   if (!keys) {
                                       QVT_LOG_ERROR(self->settings_.logger, "get bucket failed, error: {} {}",
                                                     error ? error->domain() : "", error ? error->code() : 0);
                                       return completion(nullptr, std::nullopt);
                                   }
                                   completion(client, std::move(keys));
                               });
    });
}

void QVTPlaybackResourceDownloader::downloadLogs(
    std::shared_ptr<QVTOSSClient> client, std::vector<std::string> keys,
    std::function<void(bool, std::vector<QVTPlaybackActionLogItem>)> completion) {
    const auto& logger = settings_.logger;
    const std::string prefix = "script/" + roomUUID_ + "/";
    auto names = std::make_shared<std::vector<std::string>>();
    std::set<std::string> seen;
    for (const auto& key : keys) {
        auto name = qvtObjectBaseName(key, prefix);
        if (!name || !seen.insert(*name).second) {
            // A key we cannot store safely makes the listing untrustworthy: no partial replay.
            QVT_LOG_ERROR(logger, "playback download: refused object key {}", key);
            settings_.mainExecutor->post([completion] { completion(false, {}); });
            return;
        }
        names->push_back(std::move(*name));
    }
    auto incoming = freshFolder(settings_.cachesFolder / "playbacks", ".incoming-");
    if (!incoming) {
        QVT_LOG_ERROR(logger, "playback download: cannot make a download folder");
        settings_.mainExecutor->post([completion] { completion(false, {}); });
        return;
    }
    auto self = shared_from_this();
    auto keyList = std::make_shared<std::vector<std::string>>(std::move(keys));
    auto finishOnWorker = [self, names, completion, folder = *incoming](bool downloaded) {
        self->worker_->post([self, names, completion, folder, downloaded] {
            Unpacked result;
            if (downloaded) result = unpack(folder, *names, self->roomUUID_, self->actionLogFolder());
            std::error_code ec;
            fs::remove_all(folder, ec);
            self->settings_.mainExecutor->post([self, completion, downloaded, result = std::move(result)]() mutable {
                if (downloaded && !result.ok)
                    QVT_LOG_ERROR(self->settings_.logger, "playback download: {}", result.why);
                completion(result.ok, std::move(result.items));
            });
        });
    };
    // One object after the other: the client allows one request at a time.
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    *step = [client, keyList, names, folder = *incoming, finishOnWorker, logger,
             weakStep = std::weak_ptr(step)](std::size_t i) {
        if (i == keyList->size()) return finishOnWorker(true);
        QVT_LOG_INFO(logger, "list object: {}", (*keyList)[i]);
        auto next = weakStep.lock();
        client->getObject((*keyList)[i], folder / (*names)[i],
                          [next, i, finishOnWorker, logger](const std::optional<QVTError>& error) {
                              if (error) {
                                  QVT_LOG_ERROR(logger,
                                                "download object failed, error: {} {}", error->domain(), error->code());
                                  return finishOnWorker(false);
                              }
                              QVT_LOG_INFO(logger, "download object success!");
                              (*next)(i + 1);
                          });
    };
    (*step)(0);
}

void QVTPlaybackResourceDownloader::fetchPlaybackVideo(
    std::function<void(bool, std::vector<QVTPlaybackVideoItem>)> completion) {
    auto self = shared_from_this();
    auto fail = [completion] { completion(false, {}); };
    listPrefix("media/" + roomUUID_ + "/", [self, completion, fail](std::shared_ptr<QVTOSSClient> client,
                                                                   std::optional<std::vector<std::string>> keys) {
        if (!keys) return fail();
        const auto expires = static_cast<std::int64_t>(unixTime()) + self->settings_.mediaURLLifetime;
        std::vector<QVTPlaybackVideoItem> items;
        for (const auto& key : *keys) {
            auto media = qvtParsePlaybackMediaKey(key, self->roomUUID_);
            if (!media) continue;
            items.push_back({media->userID, media->beginTime, media->duration, client->signedURL(key, expires)});
        }
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.beginTime < b.beginTime; });
        completion(true, std::move(items));
    });
}

}  // namespace qvt
