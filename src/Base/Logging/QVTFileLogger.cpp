#include "Base/Logging/QVTFileLogger.h"

#include "Platform/Runtime/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace qvt {

namespace fs = std::filesystem;

namespace {

// "QVTLog-20231114-221320-000-0001.log": UTC creation time, then a sequence, so names sort by age.
std::string fileNameFor(double unixSeconds, unsigned sequence) {
    const double whole = std::floor(unixSeconds);
    const auto secs = static_cast<std::time_t>(whole);
    const int millis = std::clamp(static_cast<int>((unixSeconds - whole) * 1000.0), 0, 999);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%04d%02d%02d-%02d%02d%02d-%03d-%04u%s", QVTLogFileManager::kFilePrefix,
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis, sequence,
                  QVTLogFileManager::kFileExtension);
    return buf;
}

bool isLogFileName(const std::string& name) {
    const std::string prefix = QVTLogFileManager::kFilePrefix;
    const std::string ext = QVTLogFileManager::kFileExtension;
    return name.size() > prefix.size() + ext.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

}  // namespace

// ---- QVTLogFileManager ----

QVTLogFileManager::QVTLogFileManager(fs::path logsDirectory) : directory_(std::move(logsDirectory)) {}

unsigned QVTLogFileManager::maximumNumberOfLogFiles() const {
    std::lock_guard lock(mutex_);
    return maximumFiles_;
}

void QVTLogFileManager::setMaximumNumberOfLogFiles(unsigned count) {
    std::lock_guard lock(mutex_);
    maximumFiles_ = count;
}

std::vector<std::string> QVTLogFileManager::sortedLogFilePaths() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isLogFileName(name) && it->is_regular_file(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& n : names) paths.push_back((directory_ / n).string());
    return paths;
}

std::string QVTLogFileManager::createNewLogFile() {
    std::error_code ec;
    fs::create_directories(directory_, ec);
    const double now = unixTime();
    // Files made within the same millisecond continue its sequence, so the name order stays the age order.
    const std::string stamp = fileNameFor(now, 0).substr(0, std::string(kFilePrefix).size() + 19);
    unsigned seq = 0;
    for (const auto& existing : sortedLogFilePaths()) {
        const std::string name = fs::path(existing).filename().string();
        if (name.compare(0, stamp.size(), stamp) != 0) continue;
        seq = std::max(seq, static_cast<unsigned>(std::strtoul(name.c_str() + stamp.size() + 1, nullptr, 10)) + 1);
    }
    for (; seq < 10000; ++seq) {
        const fs::path path = directory_ / fileNameFor(now, seq);
        // "x": never reuse a file another writer made in the meantime.
        std::FILE* f = std::fopen(path.c_str(), "wbx");
        if (!f) {
            if (errno == EEXIST) continue;
            return {};
        }
        std::fclose(f);
        deleteOldLogFiles();
        return path.string();
    }
    return {};
}

void QVTLogFileManager::deleteOldLogFiles() {
    const unsigned max = maximumNumberOfLogFiles();
    if (max == 0) return;
    const auto paths = sortedLogFilePaths();
    std::error_code ec;
    for (std::size_t i = max; i < paths.size(); ++i) fs::remove(paths[i], ec);
}

// ---- QVTFileLogger ----

QVTFileLogger::QVTFileLogger(std::shared_ptr<QVTLogFileManager> manager) : manager_(std::move(manager)) {}

QVTFileLogger::~QVTFileLogger() { closeFile(); }

void QVTFileLogger::setRollingFrequency(double seconds) {
    std::lock_guard lock(mutex_);
    rollingFrequency_ = seconds;
}

double QVTFileLogger::rollingFrequency() {
    std::lock_guard lock(mutex_);
    return rollingFrequency_;
}

void QVTFileLogger::setMaximumFileSize(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    maximumFileSize_ = bytes;
}

std::uint64_t QVTFileLogger::maximumFileSize() {
    std::lock_guard lock(mutex_);
    return maximumFileSize_;
}

void QVTFileLogger::setEncryptBlock(LogEncryptBlock block) {
    std::lock_guard lock(mutex_);
    encryptBlock_ = std::move(block);
}

LogEncryptBlock QVTFileLogger::encryptBlock() {
    std::lock_guard lock(mutex_);
    return encryptBlock_;
}

std::string QVTFileLogger::currentLogFilePath() {
    std::lock_guard lock(mutex_);
    return path_;
}

void QVTFileLogger::rollLogFile() {
    std::lock_guard lock(mutex_);
    closeFile();
}

void QVTFileLogger::closeFile() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    path_.clear();
    size_ = 0;
}

bool QVTFileLogger::openNewFile() {
    const std::string path = manager_->createNewLogFile();
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "ab");
    if (!f) {
        if (!reportedFailure_) {
            reportedFailure_ = true;
            std::fprintf(stderr, "log: cannot write into %s\n", manager_->logsDirectory().c_str());
        }
        return false;
    }
    file_ = f;
    path_ = path;
    size_ = 0;
    createdAt_ = unixTime();
    return true;
}

void QVTFileLogger::sink_it_(const spdlog::details::log_msg& msg) {
    scratch_.assign(msg.payload.data(), msg.payload.size());
    if (scratch_.empty() || scratch_.back() != '\n') scratch_.push_back('\n');
    std::string enciphered;
    if (encryptBlock_) {
        enciphered = encryptBlock_(scratch_);
        if (enciphered.empty()) return;
    }
    const std::string& bytes = encryptBlock_ ? enciphered : scratch_;

    if (file_ && rollingFrequency_ > 0 && unixTime() - createdAt_ >= rollingFrequency_) closeFile();
    if (!file_ && !openNewFile()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        // A half-written record would corrupt every record after it: start over in a new file.
        closeFile();
        return;
    }
    size_ += bytes.size();
    if (maximumFileSize_ > 0 && size_ >= maximumFileSize_) closeFile();
}

void QVTFileLogger::flush_() {
    if (file_) std::fflush(file_);
}

}  // namespace qvt
