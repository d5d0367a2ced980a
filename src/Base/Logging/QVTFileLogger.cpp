/*
 * Appends log lines to files limited by size and age, either plain, through a per-line block, or
 * enciphered in batches. A line enters at sink_it_, which rolls or opens the file as needed,
 * collects the record in memory and hands full batches to writePending. When no file is open the
 * logger asks its manager for one, and the manager prunes old files at that moment. The private
 * helpers take no lock themselves: the public methods lock the base sink's mutex, and spdlog holds
 * it around sink_it_ and flush_.
 */
#include "Base/Logging/QVTFileLogger.h"

#include "Base/Logging/QVTLogLineCipher.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Problems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace qvt {

namespace fs = std::filesystem;

namespace {

// "QVTLog-20231114-221320-000-0001.log": UTC creation time, then a sequence, so names sort by age.
std::string fileNameFor(double unixSeconds, unsigned sequence) {
    // 1700000000.25 splits into 1700000000 and 250 ms, giving
    // "QVTLog-20231114-221320-250-0000.log" for sequence 0. The clamp keeps three digits, on which
    // the sort by name and the stamp length in createNewLogFile depend.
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
    // The size test comes first so that the subtraction below cannot wrap and prefix and extension
    // cannot overlap: "QVTLog-.log" has 11 characters, not more than 7 + 4, and is refused.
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
    // A directory that cannot be opened sets ec, which gives an empty list instead of an
    // exception.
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
    AppFolders::ensurePrivate(directory_);
    const double now = unixTime();
    // Files made within the same millisecond continue its sequence, so the name order stays the age order.
    const std::string stamp = fileNameFor(now, 0).substr(0, std::string(kFilePrefix).size() + 19);
    unsigned seq = 0;
    for (const auto& existing : sortedLogFilePaths()) {
        const std::string name = fs::path(existing).filename().string();
        if (name.compare(0, stamp.size(), stamp) != 0) continue;
        // With -0000 and -0001 present for this stamp the next number is 2; strtoul stops at the
        // dot of the extension.
        seq = std::max(seq, static_cast<unsigned>(std::strtoul(name.c_str() + stamp.size() + 1, nullptr, 10)) + 1);
    }
    // Ends at 9999, since a fifth digit would break the text order of the names; the answer is
    // then empty, as after an open error.
    for (; seq < 10000; ++seq) {
        const fs::path path = directory_ / fileNameFor(now, seq);
        // O_EXCL: never reuse a file another writer made in the meantime. Logs are the user's alone.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        ::close(fd);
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
    // With a maximum of 5 and 7 files, indexes 5 and 6 go, the two oldest. A file that cannot be
    // removed is passed over.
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
    // Lines already taken keep the form they were taken in.
    writePending();
    // Must look into the block before the move below empties it. A null cipher_ beside a set
    // encryptBlock_ makes sink_it_ call the block for each line.
    cipher_ = QVTLogLineCipher::cipherOf(block);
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
    writePending();
    closeHandle();
}

// Leaves the waiting lines alone, so writePending can call it after a failed write; closeFile
// would call writePending again.
void QVTFileLogger::closeHandle() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    path_.clear();
    size_ = 0;
}

bool QVTFileLogger::openNewFile() {
    const std::string path = manager_->createNewLogFile();
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "ab");
    if (!f) {
        // Reported once per logger. file_ stays null, so each later line tries again to make a
        // file and is dropped if that fails.
        if (!reportedFailure_) {
            reportedFailure_ = true;
            reportProblemf("log: cannot write into %s\n", manager_->logsDirectory().c_str());
        }
        return false;
    }
    file_ = f;
    path_ = path;
    size_ = 0;
    return true;
}

void QVTFileLogger::sink_it_(const spdlog::details::log_msg& msg) {
    const std::string_view payload(msg.payload.data(), msg.payload.size());
    const bool addNewline = payload.empty() || payload.back() != '\n';
    std::string enciphered;
    // Comes before the roll and open below, so a line the block turns into nothing neither rolls
    // nor creates a file.
    if (encryptBlock_ && !cipher_) {
        scratch_.assign(payload);
        if (addNewline) scratch_.push_back('\n');
        enciphered = encryptBlock_(scratch_);
        if (enciphered.empty()) return;
    }

    // The statement's own time (read from the replaceable clock when it ran) decides the roll by
    // age: no clock reading per line in the writer.
    const double lineTime = std::chrono::duration<double>(msg.time.time_since_epoch()).count();
    // Tested before the line is added: with 86400, a line exactly one day after the file's first
    // line goes into the next file.
    if (file_ && rollingFrequency_ > 0 && lineTime - createdAt_ >= rollingFrequency_) closeFile();
    if (!file_) {
        if (!openNewFile()) return;
        createdAt_ = lineTime;
    }

    std::size_t recordBytes = 0;
    if (cipher_) {
        const std::size_t lineBytes = payload.size() + (addNewline ? 1 : 0);
        // Rounds up to whole AES blocks: 20 characters plus a newline are 21 bytes, padded to 32,
        // and the record takes 36 with its length prefix.
        const std::size_t padded = (lineBytes + 15) / 16 * 16;
        if (pendingLines_.capacity() < kBatchBytes) {
            // A batch is written once it reaches 64 KiB, so the extra 4096 bytes leave room for
            // the line that crosses the mark. An entry has at least 16 bytes, which bounds the
            // number of sizes.
            pendingLines_.reserve(kBatchBytes + 4096);
            pendingSizes_.reserve(kBatchBytes / 16 + 1);
        }
        pendingLines_.append(payload);
        if (addNewline) pendingLines_.push_back('\n');
        pendingLines_.append(padded - lineBytes, '\0');
        pendingSizes_.push_back(static_cast<std::uint32_t>(padded));
        recordBytes = 4 + padded;
    } else if (encryptBlock_) {
        out_.append(enciphered);
        recordBytes = enciphered.size();
    } else {
        out_.append(payload);
        if (addNewline) out_.push_back('\n');
        recordBytes = payload.size() + (addNewline ? 1 : 0);
    }
    // Counts bytes still waiting in memory, so the size limit does not depend on when batches are
    // written. The limit is tested after the line, so a file can pass it by part of its last
    // record.
    size_ += recordBytes;
    if (pendingLines_.size() + out_.size() >= kBatchBytes) writePending();
    if (maximumFileSize_ > 0 && size_ >= maximumFileSize_) closeFile();
}

void QVTFileLogger::writePending() {
    if (!pendingSizes_.empty()) {
        auto* data = reinterpret_cast<unsigned char*>(pendingLines_.data());
        // Never write a line in clear in place of its record: a failed cipher drops the batch.
        if (cipher_ && cipher_->encipherBlocks(data, pendingLines_.size())) {
            if (out_.capacity() < out_.size() + pendingLines_.size() + 4 * pendingSizes_.size()) {
                out_.reserve(out_.size() + pendingLines_.size() + 4 * pendingSizes_.size() + kBatchBytes / 4);
            }
            std::size_t at = 0;
            // The lengths stay in clear so that a reader can find the record boundaries; 32
            // becomes the bytes 00 00 00 20.
            for (const std::uint32_t n : pendingSizes_) {
                const char prefix[4] = {static_cast<char>((n >> 24) & 0xff), static_cast<char>((n >> 16) & 0xff),
                                        static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff)};
                out_.append(prefix, 4);
                out_.append(pendingLines_, at, n);
                at += n;
            }
        }
        pendingLines_.clear();
        pendingSizes_.clear();
    }
    if (out_.empty()) return;
    if (file_ && std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) {
        // A half-written record would corrupt every record after it: start over in a new file.
        closeHandle();
    }
    // Also done after a short write: the batch is given up, not repeated in the next file.
    out_.clear();
}

void QVTFileLogger::flush_() {
    writePending();
    if (file_) std::fflush(file_);
}

}  // namespace qvt
