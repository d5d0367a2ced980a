#pragma once

// The offline cache: a folder of downloaded courseware, runtime packages and media, and the database
// that remembers each entry (where it lies, its size, when it was last used).

#include "Platform/Runtime/Clock.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace qvt {

class QVTLiveCoreLogger;

// "QVTResourceCaches" in the app's caches folder `cachesFolder`.
std::filesystem::path QVTResourceCacheDirectory(const std::filesystem::path& cachesFolder);

// Result of a download run and of its steps.
enum QVTResourceDownloadError : int {
    QVTResourceDownloadSuccess = 0,
    QVTResourceDownloadInvalid = 1,
    QVTResourceDownloadNetwork = 2,
    QVTResourceDownloadCancelled = 3,
    QVTResourceDownloadNoSpaceForFile = 4,
    QVTResourceDownloadLowStorage = 5,
    QVTResourceDownloadUnzipFailed = 6,
    QVTResourceDownloadUnzippedMissing = 7,
    QVTResourceDownloadBusy = 8,
};

// The cache folder and its one database connection, shared by every part of the store that works on
// that folder (manager, downloader, fetcher). Clearing the cache closes the connection first and the
// next use opens a new file, so nobody keeps writing into a deleted database. Main queue only.
// The store's parts log through its logger and read its clock (the entries' times, the local
// server's timers).
class QVTResourceCacheFolder {
public:
    QVTResourceCacheFolder(std::filesystem::path root, ClockPtr clock,
                           std::shared_ptr<QVTLiveCoreLogger> logger = nullptr);
    ~QVTResourceCacheFolder();

    const std::filesystem::path& root() const { return root_; }
    // The root's path as text, without a trailing separator.
    std::string rootString() const;
    // 0 runtime packages "00_cocos", 1 courseware "coursewares", 2 media "media"; the root otherwise.
    std::filesystem::path getCacheDirectoryWithFileType(std::uint64_t fileType) const;
    // Opens the database (folder and tables made as needed); none when it cannot be opened.
    SQLite::Database* database();
    // Closes the connection and deletes the whole folder; answers whether it is gone.
    bool removeAll();
    // Grows by one with every removeAll.
    std::uint64_t generation() const { return generation_; }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }
    const ClockPtr& clock() const { return clock_; }

private:
    bool open();

    const std::filesystem::path root_;
    const ClockPtr clock_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    std::unique_ptr<SQLite::Database> db_;
    std::uint64_t generation_ = 0;
};

using QVTResourceCacheFolderPtr = std::shared_ptr<QVTResourceCacheFolder>;

struct QVTResourceCacheModel {
    std::string url;
    std::string path;
    std::int64_t fileSize = 0;
    bool isVurnCourse = false;
};

// The table of entries, t_resourcePath. Times are the clock's wall time in milliseconds.
class QVTResourceDatabase {
public:
    explicit QVTResourceDatabase(QVTResourceCacheFolderPtr folder) : folder_(std::move(folder)) {}

    void addDataWithCacheModel(const QVTResourceCacheModel& model);
    void deleteForUrl(const std::string& url);
    // Refreshes the row's last use when found.
    std::optional<QVTResourceCacheModel> getCacheDataWithUrl(const std::string& url);
    void updateTimeStampWithCacheModel(const QVTResourceCacheModel& model);
    std::vector<QVTResourceCacheModel> loadAllResourceCacheOrderByTimestampDesc();

private:
    QVTResourceCacheFolderPtr folder_;
};

class QVTResourceCache {
public:
    explicit QVTResourceCache(QVTResourceCacheFolderPtr folder);

    // Limit in MiB; below 1 nothing is evicted.
    std::int64_t maxResourceSpace = 0;

    // Records a new entry whose path lies in the cache folder; NO for a path outside it or a key that
    // already has a valid entry.
    bool cacheFileWithCacheModel(QVTResourceCacheModel model);
    // The entry with its full path; none when missing or its file is gone (the entry is then dropped).
    std::optional<QVTResourceCacheModel> getCacheDataWithUrl(const std::string& url);
    bool existCacahPathOfUrl(const std::string& url) { return getCacheDataWithUrl(url).has_value(); }
    bool isValidOfCacheData(const QVTResourceCacheModel& model);
    std::string getFilePathWithCacheModel(const QVTResourceCacheModel& model) const;
    bool deleteLocalFilePathForUrl(const std::string& url);
    bool removeFileAtPath(const std::string& fullPath, const std::string& url);
    void removeAllCache();
    // Forgets every entry but `keep` whose files lie in `folder`: a package unpacked there replaced
    // them. The files stay (they are the new package's).
    void forgetEntriesInside(const std::filesystem::path& folder, const std::string& keep);
    std::filesystem::path getCacheDirectoryWithFileType(std::uint64_t fileType) const {
        return folder_->getCacheDirectoryWithFileType(fileType);
    }
    // Recorded sizes of all entries, KiB.
    std::int64_t allCacheFileSize();
    // Least recently used first, until the recorded total is within the limit.
    void deleteOverSpaceResourceFile();
    static std::int64_t fileSizeOfResources(const std::vector<QVTResourceCacheModel>& models);

    const QVTResourceCacheFolderPtr& folder() const { return folder_; }

private:
    void deleteOldVersionCacheFiles();
    void loadAllDatabaseResourceCache();
    // The relative path of a full one under the folder; none when it is not under it.
    std::optional<std::string> relativePath(const std::string& fullPath) const;

    QVTResourceCacheFolderPtr folder_;
    QVTResourceDatabase db_;
    std::map<std::string, QVTResourceCacheModel> filePathCache_;
    std::uint64_t generation_ = 0;
};

}  // namespace qvt
