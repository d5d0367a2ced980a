#pragma once

// The class's log upload: every log file of the library and of the media engines, zipped into one
// bundle and handed to the object-storage uploader. The bundle is made off the main thread; the
// completion runs on the main queue.

#include "LiveCore/QVTLiveServices.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTDataReportFileVM : public std::enable_shared_from_this<QVTDataReportFileVM> {
    struct Token {};

public:
    // The logger the room hands down; the process's shared one until then.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

    // Uploads a finished bundle and calls `done` on the main queue with whether it went up.
    using Uploader = std::function<void(const std::filesystem::path& bundle, const QVTRoomInfo& info,
                                        const QVTUser& user, std::uint64_t env, std::function<void(bool)> done)>;
    // The bundle's path, or none when nothing could be zipped.
    using Completion = std::function<void(const std::optional<std::filesystem::path>& bundle)>;

    // Bundles kept in the upload folder while no upload took them.
    static constexpr std::size_t kMaxKeptBundles = 3;

    static std::shared_ptr<QVTDataReportFileVM> dataReportFileVMWithRoomInfo(QVTRoomInfo info, QVTUser user,
                                                                             std::uint64_t env);
    QVTDataReportFileVM(Token, QVTRoomInfo info, QVTUser user, std::uint64_t env);

    // Installs the object-storage step (none: bundles stay in the upload folder, the oldest removed
    // beyond kMaxKeptBundles). Main thread.
    static void setUploader(Uploader uploader);

    // Zips every log file and hands the bundle to the uploader; an uploaded bundle is removed.
    void reportAllLogsToOss(Completion completion = nullptr);

    // The log files of the library's modules, the room UI and the media engines, without repeats.
    static std::vector<std::string> allLogFilePaths();
    // Caches/QVTLogUpload.
    static std::filesystem::path bundleFolder();
    // Writes `files` into a zip at `zipPath`, each under its folder's name and its own name; files
    // that cannot be read are skipped. False when the zip could not be written or holds nothing.
    static bool zipFiles(const std::vector<std::string>& files, const std::filesystem::path& zipPath);

    const QVTRoomInfo& info() const { return info_; }
    const QVTUser& user() const { return user_; }
    std::uint64_t env() const { return env_; }

private:
    std::shared_ptr<QVTLiveCoreLogger> logger_ = QVTLiveServices::defaultLogger();
    std::filesystem::path nextBundlePath() const;

    QVTRoomInfo info_;
    QVTUser user_;
    std::uint64_t env_;
};

}  // namespace qvt
