/*
 * Downloads a class's course, runtime and media resources one after another and records each in
 * the cache. downloadWithConfigModel lists what the cache lacks; downloadFilesWithArray handles
 * the first entry and, on success, calls itself with the rest until the list is empty or an entry
 * fails. Each entry goes through a size request and a transfer, and packages then through
 * unpacking, with a result code handed back through the completions. downloading_ admits one run
 * at a time, and stopRequested_ ends it at its next step. Callbacks hold weak references, so
 * destroying the manager ends the chain without telling the delegate.
 */
#include "LiveCore/Offline/QVTResourceManager.h"

#include "Base/Core/StringUtils.h"
#include "Base/HTTP/DownloadNaming.h"
#include "Base/HTTP/URLSession.h"
#include "LiveCore/Offline/OfflineLog.h"
#include "LiveCore/Offline/QVTResourceDownloader.h"
#include "LiveCore/Offline/QVTSafeUnzip.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qvt {

namespace fs = std::filesystem;

namespace {

// Compared with <=, so a resource is started from 104857600 free bytes upwards.
constexpr std::int64_t kLowStorage = 104857599;  // 100 MiB less one byte

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The path of an address: after the authority, before query and fragment.
std::string urlPath(const std::string& url) {
    std::string s = url.substr(0, url.find_first_of("?#"));
    const auto scheme = s.find("://");
    if (scheme == std::string::npos) return s;
    const auto slash = s.find('/', scheme + 3);
    return slash == std::string::npos ? std::string("/") : s.substr(slash);
}

std::string lastPathComponent(const std::string& path) {
    // Trailing slashes are ignored, so "/a/b/" gives "b". "/" alone gives an empty name, which
    // callers have to handle.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Extension of a file name: letters and digits only, else none.
std::string pathExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    // A leading or a final dot starts no extension: ".hidden" and "name." give none, "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    const std::string ext = name.substr(dot + 1);
    if (ext.size() > 16) return {};
    for (unsigned char c : ext)
        if (!std::isalnum(c)) return {};
    return ext;
}

bool hasScheme(const std::string& url, std::string_view scheme) {
    return url.size() > scheme.size() + 3 && equalsNoCase(std::string_view(url).substr(0, scheme.size()), scheme) &&
           url.compare(scheme.size(), 3, "://") == 0;
}

}  // namespace

std::filesystem::path QVTResourcePackageDirectory(const std::filesystem::path& temporaryFolder) {
    return temporaryFolder / "QVTResourcePackages";
}

// The later members are built from folder_, as the parameter has been moved from. The downloader
// must be held by a shared_ptr because it hands out weak references to itself.
QVTResourceManager::QVTResourceManager(QVTResourceCacheFolderPtr folder, std::shared_ptr<URLSession> session,
                                       std::shared_ptr<QVTResourceDownloadReporting> reporter,
                                       QVTResourceManagerSettings settings)
    : folder_(std::move(folder)),
      fileCache_(folder_),
      downloader_(std::make_shared<QVTResourceDownloader>(folder_, std::move(session))),
      reporter_(std::move(reporter)),
      settings_(std::move(settings)) {}

// Cancels a transfer still running, so its resume data can be kept for a later run. Its callbacks
// no longer find the manager and do nothing.
QVTResourceManager::~QVTResourceManager() { downloader_->stop(); }

void QVTResourceManager::report(boost::json::object info) {
    if (reporter_) reporter_->reportKeyEventWithReportInfo(info);
}

void QVTResourceManager::downloadWithConfigModel(const QVTDownloadConfigModel& config) {
    const auto& logger = folder_->logger();
    QVT_OFFLINE_LOG(logger, "QVTResourceManager downloadWithConfigModel courseUrl = {} env = {}",
                    config.courseModel ? config.courseModel->remoteUrl : std::string("(null)"), config.env);
    // Busy first: a refused call must not replace the running run's configuration or report identity.
    if (downloading_) {
        // The delegate is told directly here: fail() would clear downloading_ and let another run
        // in beside the one under way.
        if (auto d = delegateOrNull()) d->downloadFailedWithError(QVTResourceDownloadBusy, std::nullopt);
        QVT_OFFLINE_LOG(logger, "QVTResourceManager downloadError downloading");
        return;
    }
    // A run needs a class, a user, a non-zero space limit and at least one kind of resource. A
    // media list that is present but empty passes, and the run then finishes at once if nothing
    // else is missing.
    if (config.classId.empty() || config.userId.empty() || config.maxResourceSpace == 0 ||
        (!config.cocosModel && !config.courseModel && !config.mediaResourceModels)) {
        if (auto d = delegateOrNull()) d->downloadFailedWithError(QVTResourceDownloadInvalid, std::nullopt);
        QVT_OFFLINE_LOG(logger, "QVTResourceManager downloadError invalidParameter");
        return;
    }
    configModel_ = config;
    if (reporter_) reporter_->setUserID(config.userId, config.userName, config.classId, config.institutionId, config.env);
    // Set before the first step, because an empty list or an early failure clears it again within
    // this call. Resetting the stop flag keeps a stop of the previous run from cancelling this
    // one.
    downloading_ = true;
    stopRequested_ = false;
    fileCache_.maxResourceSpace = static_cast<std::int64_t>(config.maxResourceSpace);
    auto list = getNeedDownloadDataWithConfigModel(config);
    // Counted before the list is moved away. The total stays fixed for the run while the list
    // shrinks.
    const auto total = static_cast<std::int64_t>(list.size());
    downloadFilesWithArray(std::move(list), total);
}

// Builds the list in download order: course, runtime, media. Resources found in the cache are left
// out, so the total told to the delegate counts just the missing ones.
std::vector<QVTDownloadResourceModel> QVTResourceManager::getNeedDownloadDataWithConfigModel(const QVTDownloadConfigModel& config) {
    std::vector<QVTDownloadResourceModel> list;
    if (config.courseModel && !fileCache_.existCacahPathOfUrl(config.courseModel->remoteUrl)) {
        auto m = *config.courseModel;
        // The course is stored under its remote address, the other resources under their download
        // address. The key has to equal the address the cache was asked for above, or the next run
        // would fetch the resource again.
        m.cacheKey = m.remoteUrl;
        // Depends on the configuration naming a runtime, not on whether that runtime still has to
        // be downloaded.
        m.isVurnCourse = config.cocosModel.has_value();
        list.push_back(std::move(m));
    }
    if (config.cocosModel && !fileCache_.existCacahPathOfUrl(config.cocosModel->downloadUrl)) {
        auto m = *config.cocosModel;
        m.cacheKey = m.downloadUrl;
        list.push_back(std::move(m));
    }
    if (config.mediaResourceModels) {
        for (auto m : *config.mediaResourceModels) {
            if (fileCache_.existCacahPathOfUrl(m.downloadUrl)) continue;
            m.cacheKey = m.downloadUrl;
            list.push_back(std::move(m));
        }
    }
    return list;
}

void QVTResourceManager::fail(int code, const std::optional<QVTDownloadResourceModel>& resource) {
    // Cleared before the delegate is told, so that it can start a new run from inside the
    // callback.
    downloading_ = false;
    if (auto d = delegateOrNull()) d->downloadFailedWithError(code, resource);
}

void QVTResourceManager::downloadFilesWithArray(std::vector<QVTDownloadResourceModel> list, std::int64_t total) {
    const auto& logger = folder_->logger();
    if (list.empty()) {
        downloading_ = false;
        QVT_OFFLINE_LOG(logger, "QVTResourceManager downloadFinished");
        report({{"opt", "vurn_classsware_download_ret"}, {"status", 0}});
        if (auto d = delegateOrNull()) d->downloadFinished();
        return;
    }
    // Checked again before each resource, since the ones before it have used space.
    if (freeDiskSpaceInBytes() <= kLowStorage) {
        fail(QVTResourceDownloadLowStorage, std::nullopt);
        QVT_OFFLINE_LOG(logger, "QVTResourceManager downloadError lowStorageSpace");
        return;
    }
    // Copied because the list moves into the completion below, which still needs this resource to
    // report a failure.
    const auto resource = list.front();
    // Position counted from 1: with a total of 3 and 2 entries left, 3 - 2 + 1 makes this the
    // second.
    const auto index = total - static_cast<std::int64_t>(list.size()) + 1;
    if (auto d = delegateOrNull()) d->downloadStartWithTotalResourceCount(total, index, resource);
    std::weak_ptr<QVTResourceManager> weak = weak_from_this();
    downloadResourceFileWithModel(resource, [weak, list = std::move(list), total, resource](int code) mutable {
        auto self = weak.lock();
        if (!self) return;
        if (code == QVTResourceDownloadSuccess) {
            // Dropped only after it succeeded. A failure discards the rest of the list, but what
            // was cached before it stays and is left out of the next run.
            list.erase(list.begin());
            self->downloadFilesWithArray(std::move(list), total);
            return;
        }
        self->fail(code, resource);
        QVT_OFFLINE_LOG(self->folder_->logger(), "QVTResourceManager downloadError = {} sourceUrl = {} downloadUrl = {}",
                        code, resource.remoteUrl, resource.downloadUrl);
        self->report({{"opt", "vurn_classsware_download_ret"}, {"status", code}});
    });
}

// Asks for the size, downloads, then caches the file or passes the package on for unpacking.
// `completion` gets the result code and may be called before this method returns, as it is for a
// stop or a refused address.
void QVTResourceManager::downloadResourceFileWithModel(const QVTDownloadResourceModel& model,
                                                       std::function<void(int)> completion) {
    const auto& logger = folder_->logger();
    if (stopRequested_) return completion(QVTResourceDownloadCancelled);
    // Plain http passes only when the settings allow it; any other scheme is refused as invalid.
    const bool secure = hasScheme(model.downloadUrl, "https") || (settings_.allowPlainHTTP && hasScheme(model.downloadUrl, "http"));
    if (!secure) return completion(QVTResourceDownloadInvalid);

    fs::path destination;
    std::optional<std::string> fileName;
    // Files of type 2 are stored as they are, straight in their cache folder, so they need a
    // usable extension and must not be zip archives. Other types land in the package folder first
    // and are unpacked from there.
    if (model.fileType == 2) {
        const auto ext = pathExtension(lastPathComponent(urlPath(model.downloadUrl)));
        if (ext.empty() || equalsNoCase(ext, "zip")) return completion(QVTResourceDownloadInvalid);
        destination = fileCache_.getCacheDirectoryWithFileType(2);
        // The name comes from the whole address, so it is the same on each run, and two addresses
        // ending in the same file name get different files.
        fileName = qvt_md5(model.downloadUrl) + "." + ext;
    } else {
        destination = settings_.packageFolder;
    }

    std::weak_ptr<QVTResourceManager> weak = weak_from_this();
    downloader_->getFilesizeWithURL(model.downloadUrl, [weak, model, destination, fileName, completion](std::int64_t size) {
        auto self = weak.lock();
        if (!self) return;
        // A stop during the size request has no transfer to cancel and takes effect here.
        if (self->stopRequested_) return completion(QVTResourceDownloadCancelled);
        if (!self->isEnoughStorageSpacesForBytes(size)) return completion(QVTResourceDownloadNoSpaceForFile);
        self->fileCache_.deleteOverSpaceResourceFile();
        const std::string classId = self->configModel_ ? self->configModel_->classId : std::string();
        // The comma after each address matters: QVTResourceDownloadReporter::withoutQueries ends
        // an address there. Without it, a query in the first address would take "remoteURL=" and
        // what follows away with it.
        self->report({{"opt", "vurn_classsware_download"},
                      {"extra", "classId=" + classId + ", URLStr=" + model.remoteUrl + ", remoteURL=" + model.downloadUrl}});
        QVT_OFFLINE_LOG(self->folder_->logger(), "QVTResourceManager remoteUrl = {} downloadUrl = {}", model.remoteUrl,
                        model.downloadUrl);
        self->downloader_->downloadResourceWithUrlStr(
            model.downloadUrl, destination.string(), fileName,
            [weak, model](const Progress& p) {
                auto me = weak.lock();
                if (!me) return;
                if (auto d = me->delegateOrNull()) d->downloadWithProgress(static_cast<float>(p.fractionCompleted()), model);
            },
            [weak, model, completion](int code, const std::optional<std::string>&, const std::optional<std::string>& path) {
                auto me = weak.lock();
                if (!me) return;
                // A zero code without a file path is passed on as a network failure, since there
                // is nothing to cache.
                if (code != QVTResourceDownloadSuccess || !path) return completion(code != 0 ? code : QVTResourceDownloadNetwork);
                if (model.fileType == 2) {
                    // Records the size found on disk, not the announced one, which may be unknown.
                    me->fileCache_.cacheFileWithCacheModel({model.cacheKey, *path, fileSizeOfPath(*path), model.isVurnCourse});
                    return completion(QVTResourceDownloadSuccess);
                }
                me->packageDownloaded(model, *path, completion);
            },
            model.sha256,
            // No more than the HEAD answer announced (0: no answer, so nothing is known).
            size > 0 ? size : -1);
    });
    (void)logger;
}

// Unpacks a package, checks that it holds what the class will open, and records it in the cache.
// Whatever the outcome, the archive is deleted and `completion` is called once, at the end.
void QVTResourceManager::packageDownloaded(const QVTDownloadResourceModel& model, const std::string& filePath,
                                           std::function<void(int)> completion) {
    const auto& logger = folder_->logger();
    // The package's folder name: the runtime's version, or the stored package's name; plain names only.
    std::string name;
    if (model.fileType == 0) {
        name = runtimeFolderNameOfUrl(model.remoteUrl);
    } else {
        // The archive's name without its extension: "course12.zip" unpacks into "course12".
        name = fs::path(filePath).stem().string();
    }
    int code = QVTResourceDownloadSuccess;
    // These names would make the destination the cache directory itself or its parent, and the
    // remove_all below could then delete far more than this package.
    if (name.empty() || name == "." || name == "..") {
        code = QVTResourceDownloadUnzipFailed;
    } else {
        const fs::path destination = fileCache_.getCacheDirectoryWithFileType(model.fileType) / name;
        QVT_OFFLINE_LOG(folder_->logger(), "QVTResourceManager unzip filePath--{} desPath--{}", filePath, destination.string());
        // The package may not unpack to more than the disk has left (nor past the settings' caps).
        const auto freeBytes = freeDiskSpaceInBytes();
        const auto result = qvtSafeUnzip(
            filePath, destination,
            QVTUnzipLimits::fromSettings(settings_.endpoints, freeBytes > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(freeBytes))
                                                       : std::nullopt));
        std::error_code ec;
        if (result) {
            // Folders are named by the server's file name: another entry whose files lay here now
            // describes this package's files, not its own.
            fileCache_.forgetEntriesInside(destination, model.cacheKey);
        }
        if (!result) {
            code = QVTResourceDownloadUnzipFailed;
            QVT_OFFLINE_LOG(logger, "QVTResourceManager unzipFile error = {}", result.error()->localizedDescription());
        } else if (!fs::is_directory(destination, ec)) {
            code = QVTResourceDownloadUnzippedMissing;
        } else {
            // The page the class opens (a course on the local server opens the folder's index.html): a
            // package without it is of no use offline.
            std::optional<std::string> recorded = destination.string();
            if (model.fileType == 1 && !model.isVurnCourse) {
                const auto page = lastPathComponent(urlPath(model.remoteUrl));
                recorded = page.empty() ? std::nullopt : filePathOfName(page, destination);
            } else if (model.fileType == 1 && !fs::is_regular_file(destination / "index.html", ec)) {
                recorded.reset();
            }
            if (!recorded) {
                code = QVTResourceDownloadUnzippedMissing;
                // Without a cache entry nothing would refer to these files, so they are removed
                // rather than left to take up space.
                fs::remove_all(destination, ec);
            } else {
                // The size covers the whole unpacked folder even when the recorded path is a
                // single page inside it.
                fileCache_.cacheFileWithCacheModel({model.cacheKey, *recorded, fileSizeOfPath(destination), model.isVurnCourse});
            }
        }
    }
    std::error_code ec;
    // Done on success and on failure alike. An error here is ignored and does not change the
    // result.
    fs::remove(filePath, ec);
    completion(code);
}

void QVTResourceManager::stopDownload() {
    QVT_OFFLINE_LOG(folder_->logger(), "QVTResourceManager stopDownload");
    // Between transfers (the size check) there is nothing to cancel yet: the run stops at its next step
    // instead of losing the stop and fetching the whole file.
    if (downloading_) stopRequested_ = true;
    // A transfer cut off here comes back as QVTResourceDownloadCancelled, and the run ends through
    // fail().
    downloader_->stop();
}

void QVTResourceManager::clearAllCache() {
    QVT_OFFLINE_LOG(folder_->logger(), "QVTResourceManager clearAllCache");
    // The transfer is cancelled before the cache is emptied. The downloader's removeAllCache
    // afterwards marks that attempt as forgotten, so a completion arriving later puts no resume
    // data into the cleared cache.
    downloader_->stop();
    fileCache_.removeAllCache();
    downloader_->removeAllCache();
}

std::int64_t QVTResourceManager::allCacheFileSize() { return fileCache_.allCacheFileSize(); }

std::int64_t QVTResourceManager::freeDiskSpaceInBytes() const {
    // A function in the settings takes the place of the file system query.
    if (settings_.freeSpace) return settings_.freeSpace();
    // The file system the cache is on: its folder, or the nearest existing parent.
    fs::path probe = folder_->root();
    // The walk upwards is needed because statvfs fails on a path that does not exist. It stops at
    // the root, whose parent is itself.
    std::error_code ec;
    while (!probe.empty() && !fs::exists(probe, ec) && probe != probe.parent_path()) probe = probe.parent_path();
    struct statvfs s {};
    // A failed query counts as no space, which downloadFilesWithArray reports as low storage.
    if (statvfs(probe.c_str(), &s) != 0) return 0;
    // Blocks open to ordinary processes times the block size: 25600 blocks of 4096 bytes are
    // 104857600, just enough to pass the kLowStorage check.
    return static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize);
}

// Gives a file's size, or the sum of the regular files below a folder. Symbolic links are not
// followed and add nothing, a missing path gives 0, and an error during the walk ends it with the
// sum so far.
std::int64_t QVTResourceManager::fileSizeOfPath(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return 0;
    if (fs::is_regular_file(status)) return static_cast<std::int64_t>(fs::file_size(path, ec));
    std::int64_t total = 0;
    if (fs::is_directory(status)) {
        for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += static_cast<std::int64_t>(it->file_size(ec));
        }
    }
    return total;
}

// Returns the first file of that exact name at any depth. The order of the walk is unspecified, so
// with several files of the same name any of them may be returned.
std::optional<std::string> QVTResourceManager::filePathOfName(const std::string& name, const fs::path& directory) {
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) return std::nullopt;
    for (auto it = fs::recursive_directory_iterator(directory, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_directory(ec) && it->path().filename() == name) return it->path().string();
    }
    return std::nullopt;
}

std::string QVTResourceManager::runtimeFolderNameOfUrl(const std::string& remoteUrl) {
    const auto version = paramValueOfUrl(remoteUrl, "cocos");
    return version ? safeDownloadFileName(*version).value_or("") : "0.0.1";
}

std::optional<std::string> QVTResourceManager::paramValueOfUrl(const std::string& url, const std::string& param) {
    const auto q = url.find('?');
    if (q == std::string::npos) return std::nullopt;
    const std::string query = url.substr(q + 1, url.find('#', q) == std::string::npos ? std::string::npos : url.find('#', q) - q - 1);
    std::size_t start = 0;
    // The bound includes the size itself, so a query that is empty or ends in "&" yields one last
    // empty pair and then leaves through the break.
    while (start <= query.size()) {
        const auto end = query.find('&', start);
        const std::string pair = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto eq = pair.find('=');
        // Splits at the first "=", so a value may contain more of them. "cocos=" gives an empty
        // string, which differs from no value at all.
        if (eq != std::string::npos && equalsNoCase(std::string_view(pair).substr(0, eq), param)) return pair.substr(eq + 1);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace qvt
