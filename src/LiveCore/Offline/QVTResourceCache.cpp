/*
 * Keeps a record of cached files in a SQLite table and in a map in memory, and deletes files and
 * records together. A look-up tries the map first, then the table, and accepts an entry only if
 * its file still exists below the root; otherwise the entry is dropped on the spot. Entries hold
 * paths relative to the root, and the look-up turns them into full paths for callers. Several
 * caches can share one folder object, whose generation counter tells each of them that its map is
 * out of date after a clearing. Database errors are swallowed, so a failed write goes unreported
 * to the caller.
 */
#include "LiveCore/Offline/QVTResourceCache.h"

#include "LiveCore/Offline/OfflineLog.h"
#include "Platform/Runtime/Clock.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <system_error>

namespace qvt {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDatabaseName = "QVTResourceCache.sqlite";

// Whole milliseconds, rounded down: 12.3456 seconds becomes 12345.
double nowMillis(const Clock& clock) { return std::floor(clock.wallNow() * 1000.0); }

}  // namespace

fs::path QVTResourceCacheDirectory(const fs::path& cachesFolder) { return cachesFolder / "QVTResourceCaches"; }

// The root is normalized once here because relativePath compares normalized paths with it element
// by element.
QVTResourceCacheFolder::QVTResourceCacheFolder(fs::path root, ClockPtr clock, std::shared_ptr<QVTLiveCoreLogger> logger)
    : root_(std::move(root).lexically_normal()), clock_(std::move(clock)), logger_(std::move(logger)) {}

// Defined here, where SQLite::Database is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
QVTResourceCacheFolder::~QVTResourceCacheFolder() = default;

std::string QVTResourceCacheFolder::rootString() const {
    // Stored paths begin with "/", so the root must not end with one when the two are joined. A
    // root of "/" alone is kept.
    std::string s = root_.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

fs::path QVTResourceCacheFolder::getCacheDirectoryWithFileType(std::uint64_t fileType) const {
    switch (fileType) {
        case 0: return root_ / "00_cocos";
        case 1: return root_ / "coursewares";
        case 2: return root_ / "media";
        default: return root_;
    }
}

// Opens on first use and again after removeAll. A failed open is not remembered, so the next call
// tries again. The pointer belongs to the folder and is dead after removeAll, so fetch it anew for
// each operation.
SQLite::Database* QVTResourceCacheFolder::database() {
    if (!db_ && !open()) return nullptr;
    return db_.get();
}

bool QVTResourceCacheFolder::open() {
    // A table of an older version (without "isVurnCourse") clears the folder once; a second find means
    // the folder cannot be cleared, and the store then works without a database.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::error_code ec;
        fs::create_directories(root_, ec);
        try {
            auto db = std::make_unique<SQLite::Database>((root_ / kDatabaseName).string(),
                                                         SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            // Failing to open or to make the tables gives up without touching the folder; only a
            // table that lacks the column leads to the clearing below.
            try {
                db->exec("CREATE TABLE IF NOT EXISTS t_resourcePath (url text PRIMARY KEY NOT NULL, path text NOT NULL , "
                         "timestamp double, fileSize long, isVurnCourse bool);");
                db->exec("CREATE TABLE IF NOT EXISTS t_resumeData (url text PRIMARY KEY NOT NULL, resumeData blob);");
            } catch (const std::exception&) {
                QVT_OFFLINE_LOG(logger_, "QVTResourceDatabase 建表失败");
                return false;
            }
            // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so the column has to
            // be looked for separately.
            SQLite::Statement columns(*db, "SELECT COUNT(*) FROM pragma_table_info('t_resourcePath') WHERE name = 'isVurnCourse'");
            const bool current = columns.executeStep() && columns.getColumn(0).getInt() > 0;
            if (current) {
                db_ = std::move(db);
                return true;
            }
        } catch (const std::exception&) {
            return false;
        }
        // The statement and the connection have gone out of scope by now, so the file is closed
        // before it is deleted. The generation changes here too, because maps filled earlier no
        // longer match the disk.
        fs::remove_all(root_, ec);
        ++generation_;
    }
    return false;
}

bool QVTResourceCacheFolder::removeAll() {
    db_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
    // Counted even when the deletion fails, so the maps are rebuilt from whatever the table still
    // holds.
    ++generation_;
    return !fs::exists(root_, ec);
}

void QVTResourceDatabase::addDataWithCacheModel(const QVTResourceCacheModel& model) {
    auto* db = folder_->database();
    if (!db) return;
    try {
        // A plain INSERT: a second row for the same url breaks the primary key, and that error is
        // swallowed below. Callers delete the old row first.
        SQLite::Statement q(*db, "INSERT INTO t_resourcePath (url, path,timestamp,fileSize,isVurnCourse) VALUES (?, ?, ?, ?,?);");
        q.bind(1, model.url);
        q.bind(2, model.path);
        q.bind(3, nowMillis(*folder_->clock()));
        q.bind(4, static_cast<std::int64_t>(model.fileSize));
        q.bind(5, model.isVurnCourse ? 1 : 0);
        q.exec();
    } catch (const std::exception&) {
    }
}

void QVTResourceDatabase::deleteForUrl(const std::string& url) {
    auto* db = folder_->database();
    if (!db) return;
    try {
        SQLite::Statement q(*db, "DELETE FROM t_resourcePath WHERE url = ?");
        q.bind(1, url);
        q.exec();
    } catch (const std::exception&) {
    }
}

std::optional<QVTResourceCacheModel> QVTResourceDatabase::getCacheDataWithUrl(const std::string& url) {
    auto* db = folder_->database();
    if (!db) return std::nullopt;
    std::optional<QVTResourceCacheModel> found;
    try {
        SQLite::Statement q(*db, "SELECT * FROM t_resourcePath WHERE url = ?");
        q.bind(1, url);
        if (q.executeStep() && !q.getColumn("url").isNull() && !q.getColumn("path").isNull()) {
            found = QVTResourceCacheModel{q.getColumn("url").getString(), q.getColumn("path").getString(),
                                          q.getColumn("fileSize").getInt64(), q.getColumn("isVurnCourse").getInt() != 0};
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Done after the try block, so the SELECT is finished before the same row is written.
    if (found) updateTimeStampWithCacheModel(*found);
    return found;
}

void QVTResourceDatabase::updateTimeStampWithCacheModel(const QVTResourceCacheModel& model) {
    auto* db = folder_->database();
    if (!db) return;
    try {
        SQLite::Statement q(*db, "update t_resourcePath set timestamp = ? where url = ?");
        q.bind(1, nowMillis(*folder_->clock()));
        q.bind(2, model.url);
        q.exec();
    } catch (const std::exception&) {
    }
}

// If reading fails midway, the rows read so far are still returned.
std::vector<QVTResourceCacheModel> QVTResourceDatabase::loadAllResourceCacheOrderByTimestampDesc() {
    std::vector<QVTResourceCacheModel> rows;
    auto* db = folder_->database();
    if (!db) return rows;
    try {
        // Equal times keep the order of insertion, newest first like the times.
        SQLite::Statement q(*db, "SELECT * FROM t_resourcePath order by timestamp desc, rowid desc");
        while (q.executeStep()) {
            if (q.getColumn("url").isNull() || q.getColumn("path").isNull()) continue;
            rows.push_back({q.getColumn("url").getString(), q.getColumn("path").getString(),
                            q.getColumn("fileSize").getInt64(), q.getColumn("isVurnCourse").getInt() != 0});
        }
    } catch (const std::exception&) {
    }
    return rows;
}

// The generation is taken before the load first opens the database. If that open clears an old
// folder, the first look-up sees the difference and resets the map.
QVTResourceCache::QVTResourceCache(QVTResourceCacheFolderPtr folder)
    : folder_(std::move(folder)), db_(folder_), generation_(folder_->generation()) {
    deleteOldVersionCacheFiles();
    loadAllDatabaseResourceCache();
}

void QVTResourceCache::deleteOldVersionCacheFiles() {
    const fs::path old = folder_->root().parent_path() / "vurn";
    std::error_code ec;
    if (fs::exists(old, ec)) {
        fs::remove_all(old, ec);
        QVT_OFFLINE_LOG(folder_->logger(), "QVTResourceCache deleteOldVersionCacheFiles");
    }
}

void QVTResourceCache::loadAllDatabaseResourceCache() {
    for (auto& row : db_.loadAllResourceCacheOrderByTimestampDesc()) filePathCache_[row.url] = row;
}

// Works on the path text alone. With root /c/R, "/c/R/media/a.mp4" gives "/media/a.mp4", while
// "/c/R/../x" and "/c/R2/x" give a leading ".." and are refused; a plain prefix test would accept
// both. The root itself gives "." and is refused too, so it can never be an entry.
std::optional<std::string> QVTResourceCache::relativePath(const std::string& fullPath) const {
    const fs::path normal = fs::path(fullPath).lexically_normal();
    const fs::path rel = normal.lexically_relative(folder_->root());
    if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
    return "/" + rel.string();
}

// Expects the stored, relative path. A model returned by getCacheDataWithUrl already has the full
// path, and passing it here would put the root in front twice.
std::string QVTResourceCache::getFilePathWithCacheModel(const QVTResourceCacheModel& model) const {
    return folder_->rootString() + model.path;
}

// Not a pure check: an entry that fails is removed from the map and the table. For a path outside
// the folder an empty path is passed on, so only the record goes and no file is deleted.
bool QVTResourceCache::isValidOfCacheData(const QVTResourceCacheModel& model) {
    std::error_code ec;
    // A stored path is ours only while it stays below the folder.
    const bool inside = !model.path.empty() && model.path[0] == '/' && relativePath(getFilePathWithCacheModel(model));
    if (inside && fs::exists(getFilePathWithCacheModel(model), ec)) return true;
    removeFileAtPath(inside ? getFilePathWithCacheModel(model) : std::string(), model.url);
    return false;
}

bool QVTResourceCache::cacheFileWithCacheModel(QVTResourceCacheModel model) {
    if (model.path.empty()) return false;
    const auto rel = relativePath(model.path);
    if (!rel) return false;
    model.path = *rel;
    // This look-up also brings generation_ up to date before the map is written; otherwise the
    // next look-up could clear the new entry.
    if (existCacahPathOfUrl(model.url)) return false;
    filePathCache_[model.url] = model;
    db_.deleteForUrl(model.url);  // a row left by the other side's map is replaced, not a failed insert
    db_.addDataWithCacheModel(model);
    return true;
}

std::optional<QVTResourceCacheModel> QVTResourceCache::getCacheDataWithUrl(const std::string& url) {
    if (generation_ != folder_->generation()) {
        // The folder was cleared (by any part of the store): what this map remembers is gone.
        filePathCache_.clear();
        generation_ = folder_->generation();
    }
    std::optional<QVTResourceCacheModel> found;
    if (auto it = filePathCache_.find(url); it != filePathCache_.end()) {
        // A copy, because isValidOfCacheData may erase this map entry while it is still using the
        // model's url.
        const auto model = it->second;
        if (isValidOfCacheData(model)) {
            db_.updateTimeStampWithCacheModel(model);
            found = model;
        }
    }
    if (!found) {
        // Finds rows written by another cache on the same folder, which this map has not seen. The
        // table's look-up refreshes the time itself, so no update is needed here.
        if (auto row = db_.getCacheDataWithUrl(url); row && isValidOfCacheData(*row)) {
            filePathCache_[url] = *row;
            found = row;
        }
    }
    if (!found) return std::nullopt;
    found->path = getFilePathWithCacheModel(*found);
    return found;
}

// The record is dropped whatever happens to the file; the result tells only whether something was
// deleted from disk.
bool QVTResourceCache::removeFileAtPath(const std::string& fullPath, const std::string& url) {
    filePathCache_.erase(url);
    db_.deleteForUrl(url);
    if (fullPath.empty() || !relativePath(fullPath)) return false;
    std::error_code ec;
    // On failure remove_all returns the largest unsigned value, which is above 0, so the error
    // code must be checked as well.
    return fs::remove_all(fullPath, ec) > 0 && !ec;
}

bool QVTResourceCache::deleteLocalFilePathForUrl(const std::string& url) {
    const auto model = getCacheDataWithUrl(url);
    if (!model) return false;
    return removeFileAtPath(model->path, url);
}

void QVTResourceCache::removeAllCache() {
    folder_->removeAll();
    filePathCache_.clear();
    // Taking the new generation spares this cache a second reset; others on the folder still
    // notice the change.
    generation_ = folder_->generation();
}

void QVTResourceCache::forgetEntriesInside(const fs::path& folder, const std::string& keep) {
    const fs::path base = folder.lexically_normal();
    for (const auto& row : db_.loadAllResourceCacheOrderByTimestampDesc()) {
        if (row.url == keep) continue;
        const auto rel = fs::path(getFilePathWithCacheModel(row)).lexically_normal().lexically_relative(base);
        // A path equal to the folder gives "." and counts as inside.
        if (rel.empty() || *rel.begin() == "..") continue;
        filePathCache_.erase(row.url);
        db_.deleteForUrl(row.url);
    }
}

std::int64_t QVTResourceCache::fileSizeOfResources(const std::vector<QVTResourceCacheModel>& models) {
    std::int64_t total = 0;
    for (const auto& m : models) total += m.fileSize;
    return total;
}

std::int64_t QVTResourceCache::allCacheFileSize() {
    return fileSizeOfResources(db_.loadAllResourceCacheOrderByTimestampDesc()) / 1024;
}

void QVTResourceCache::deleteOverSpaceResourceFile() {
    // Newest first, so the back is the least recently used. The list is a snapshot: the look-up
    // made during deletion refreshes times without changing the order here.
    auto rows = db_.loadAllResourceCacheOrderByTimestampDesc();
    std::int64_t total = fileSizeOfResources(rows);
    // With a limit of 1 and entries of 700000 and 600000 bytes, the total is about 1.24 MiB;
    // dropping the older 600000 leaves about 0.67 and the loop stops.
    while (!rows.empty() && maxResourceSpace >= 1 &&
           static_cast<double>(total) / 1048576.0 > static_cast<double>(maxResourceSpace)) {
        const auto oldest = rows.back();
        rows.pop_back();
        total -= oldest.fileSize;
        if (!deleteLocalFilePathForUrl(oldest.url)) {
            // Its file was already gone: the look-up dropped the row; make sure of it.
            db_.deleteForUrl(oldest.url);
            filePathCache_.erase(oldest.url);
        }
        QVT_OFFLINE_LOG(folder_->logger(), "QVTResourceCache deleteOverCountsResourceFile url = {}", oldest.url);
    }
}

}  // namespace qvt
