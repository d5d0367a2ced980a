#pragma once

#include "Base/Logging/LogFlags.h"

#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvt {

class QVTLogLineCipher;

// The log files of one directory: names, order and how many are kept.
class QVTLogFileManager {
public:
    explicit QVTLogFileManager(std::filesystem::path logsDirectory);

    const std::filesystem::path& logsDirectory() const { return directory_; }
    unsigned maximumNumberOfLogFiles() const;
    // 0 keeps every file.
    void setMaximumNumberOfLogFiles(unsigned count);

    // Full paths of the directory's log files, newest first.
    std::vector<std::string> sortedLogFilePaths() const;
    // Makes the directory if needed (owner only) and an empty new file (owner read and write only),
    // then deletes the oldest files beyond the maximum; answers the new file's path, or empty when it
    // could not be made.
    std::string createNewLogFile();

    static constexpr const char* kFilePrefix = "QVTLog-";
    static constexpr const char* kFileExtension = ".log";

private:
    void deleteOldLogFiles();

    const std::filesystem::path directory_;
    mutable std::mutex mutex_;
    unsigned maximumFiles_ = 5;
};

// A rolling file logger: appends each line to the current file, starts a new file when the current
// one reaches the maximum size or the rolling age (on the replaceable clock), and keeps at most the
// manager's number of files. An optional per-line block transforms each line's bytes first.
//
// Each process starts a new file at its first line rather than appending to an older one, so a file
// never mixes lines written under different settings (plain and enciphered).
class QVTFileLogger final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit QVTFileLogger(std::shared_ptr<QVTLogFileManager> manager);
    ~QVTFileLogger() override;

    const std::shared_ptr<QVTLogFileManager>& logFileManager() const { return manager_; }

    // Seconds; 0 or less never rolls by age. Default 86400.
    void setRollingFrequency(double seconds);
    double rollingFrequency();
    // Bytes; 0 never rolls by size. Default 1 MiB.
    void setMaximumFileSize(std::uint64_t bytes);
    std::uint64_t maximumFileSize();
    void setEncryptBlock(LogEncryptBlock block);
    LogEncryptBlock encryptBlock();

    // The file being written, empty before the first line and right after a roll.
    std::string currentLogFilePath();
    // Closes the current file; the next line starts a new one.
    void rollLogFile();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    // Writes what waits in the batch, then closes the file.
    void closeFile();
    void closeHandle();
    bool openNewFile();
    // Enciphers the waiting lines in one go and writes every waiting record.
    void writePending();

    // Lines wait in memory up to this many bytes (or the next flush) and are then enciphered and
    // written together; the writer thread flushes after each batch of statements.
    static constexpr std::size_t kBatchBytes = 64 * 1024;

    const std::shared_ptr<QVTLogFileManager> manager_;
    double rollingFrequency_ = 86400;
    std::uint64_t maximumFileSize_ = 1024 * 1024;
    LogEncryptBlock encryptBlock_;
    std::FILE* file_ = nullptr;
    std::string path_;
    std::uint64_t size_ = 0;
    double createdAt_ = 0;
    bool reportedFailure_ = false;
    std::string scratch_;
    std::shared_ptr<QVTLogLineCipher> cipher_;  // the line cipher behind encryptBlock_, when it is one
    std::string pendingLines_;                  // zero-padded lines still to encipher
    std::vector<std::uint32_t> pendingSizes_;   // their padded sizes, in order
    std::string out_;                           // whole records ready for the file
};

}  // namespace qvt
