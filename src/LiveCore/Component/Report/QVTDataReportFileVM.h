#pragma once

// The class's log upload: the library's and the media engines' log files in four sets, each packed
// into one zip archive in the caches folder and put into object storage under a key naming the user,
// the day, the room, the institution and the set. Runs when the room leaves and when the app goes to
// the background, each run with its own object.
//
// Archives get names of their own (two runs may coincide within a second) and are removed in every
// outcome: put done, put failed, put never started, packing failed.

#include "Base/Core/QVTError.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveCore/QVTLiveServices.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTHTTPService;
class QVTRoomDataReporter;


// The data-report errors ("com.nimbo.QVTLiveCore.DataReport").
inline constexpr std::string_view kQVTDataReportErrorDomain = "com.nimbo.QVTLiveCore.DataReport";
std::string dp_errorDescriptionWithCode(std::int64_t code);
QVTError dataReportErrorWithCode(std::int64_t code);

class QVTDataReportFileVM : public std::enable_shared_from_this<QVTDataReportFileVM> {
    struct Token {};

public:
    // How one set ended, for the caller that wants to know (tests, the demo).
    struct SetOutcome {
        std::string setName;
        std::string objectKey;  // empty when no archive was made
        bool uploaded = false;
        std::optional<QVTError> error;
    };
    using Completion = std::function<void(const std::vector<SetOutcome>& outcomes)>;

    // Logs, asks and packs through the HTTP service, logger, executors, caches folder and loggers of
    // `services`.
    static std::shared_ptr<QVTDataReportFileVM> dataReportFileVMWithRoomInfo(QVTRoomInfo info, QVTUser user,
                                                                             std::uint64_t env,
                                                                             const QVTLiveServices& services);
    QVTDataReportFileVM(Token, QVTRoomInfo info, QVTUser user, std::uint64_t env, const QVTLiveServices& services);

    // The host the credentials come from (the environment's API host of the endpoints until set).
    void setAPIHost(std::string host) { apiHost_ = std::move(host); }

    // Asks for credentials, then packs and puts each set. `completion` (main queue) runs once every
    // set has ended, or at once with no outcomes when the credentials fail.
    void reportAllLogsToOss(Completion completion = nullptr);
    // The other road: for each set, an authorisation request to "<API host>/tool/clientcontroldebug",
    // then the archive as a file report (multipart, part "dump") to the upload address it names,
    // through the report queue. The address must be https, or on the authorisation's own origin.
    // `completion` (main queue) runs once every set has ended. Archives are removed in every outcome.
    void reportAllLogs(Completion completion = nullptr);
    // The queue the file reports go through (one of the file view model's own until set).
    void setReporter(std::shared_ptr<QVTRoomDataReporter> reporter) { reporter_ = std::move(reporter); }
    // "<API host>/tool/clientcontroldebug".
    std::string urlString() const;
    // Whether an upload address handed out by the authorisation may take the logs.
    static bool isAcceptableUploadUrl(std::string_view upload, std::string_view authorisationUrl);

    // Runs of the process still on their way (a host about to exit waits for them).
    static std::size_t runsInProgress();

    // The files of each set, in the order they are handled: "livecorelog", "zegolog", "trtclog",
    // "liveuilog". None for a set with nothing to send ("trtclog" goes with an empty list), and for a
    // set whose loggers or folder were not handed in. Flushes the handed-in loggers first.
    std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> logSets() const;
    // Every module's log files among the loggers of `services` (making each module logger on the
    // way), the UI's and the kits' in its caches folder, without repeats.
    static std::vector<std::string> allLogFilePaths(const QVTLiveServices& services);
    // "client_log/<uid>_<yyyyMMdd>_<roomID>_<appID>_<set>_<HHmmss>_iOS_<unique>.zip", local time; a
    // run passes a fresh unique part so two runs within one second keep objects of their own.
    static std::string objectKey(const QVTUser& user, const QVTRoomInfo& info, const std::string& setName,
                                 double unixSeconds, const std::string& unique);
    // A fresh archive path in `folder`: "<set>-<seconds>-<unique>.zip".
    static std::filesystem::path archivePath(const std::filesystem::path& folder, const std::string& setName,
                                             double unixSeconds);
    // Writes the files into a zip at `zipPath`, each under its own name (owner-only file). Unreadable
    // files are skipped. False when the archive could not be written.
    static bool zipFiles(const std::vector<std::string>& files, const std::filesystem::path& zipPath);

    const QVTRoomInfo& info() const { return info_; }
    const QVTUser& user() const { return user_; }
    std::uint64_t env() const { return env_; }

private:
    struct Run;
    void reportSet(const std::shared_ptr<Run>& run, const std::string& setName, std::vector<std::string> files,
                   const boost::json::object& sts);
    void authoriseSet(const std::shared_ptr<Run>& run, const std::string& setName, std::vector<std::string> files);
    void uploadSet(const std::shared_ptr<Run>& run, const std::string& setName, std::vector<std::string> files,
                   std::string uploadUrl);

    std::shared_ptr<QVTLiveCoreLogger> logger_;
    // Not owned: a request that never ends would otherwise keep the run and the service alive.
    std::weak_ptr<QVTHTTPService> http_;
    ExecutorPtr mainExecutor_;
    ExecutorPtr backgroundExecutor_;
    ClockPtr clock_;
    std::filesystem::path cachesFolder_;
    std::shared_ptr<QVTModuleLoggers> moduleLoggers_;
    std::shared_ptr<XOLLogs> uiLogs_;
    std::shared_ptr<QVTRoomDataReporter> reporter_;
    QVTLiveEndpoints endpoints_;
    std::string apiHost_;
    QVTRoomInfo info_;
    QVTUser user_;
    std::uint64_t env_;
};

}  // namespace qvt
