/*
 * Packs log files into one zip per named set and sends them by one of two roads. The first fetches
 * storage credentials once and puts the archives into object storage; the second asks for
 * authorisation per set and uploads to the address in the answer. Both take their files from
 * logSets() and share a Run, whose pending count must be set before a set starts because the last
 * finished() calls the completion. Zipping goes to the background executor and its results return
 * through the main executor. Callbacks in flight hold the object by shared_ptr, so it lives until
 * they are done.
 */
#include "LiveCore/Component/Report/QVTDataReportFileVM.h"

#include "Base/Core/DateUtils.h"
#include "Base/Core/QVTFileTool.h"
#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTLogger.h"
#include "LiveCore/Component/Report/QVTRoomDataReporter.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "ObjectStorage/QVTZipArchive.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/SerialExecutor.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>

namespace qvt {

namespace fs = std::filesystem;
namespace json = boost::json;

// Codes outside 1 to 4 give an empty text rather than a failure, so a new code needs its own case
// here.
std::string dp_errorDescriptionWithCode(std::int64_t code) {
    switch (code) {
        case 1: return "获取日志上传地址失败";
        case 2: return "获取日志上传地址认证失败";
        case 3: return "获取Oss日志上传的token失败";
        case 4: return "未知错误";
        default: return "";
    }
}

// The text goes under NSLocalizedDescription, the key Cocoa uses for an error's readable message.
QVTError dataReportErrorWithCode(std::int64_t code) {
    json::object info;
    info["NSLocalizedDescription"] = dp_errorDescriptionWithCode(code);
    return QVTError(std::string(kQVTDataReportErrorDomain), code, std::move(info));
}

// Bookkeeping shared by the sets of one run. Each started set must call finished() exactly once: a
// missed call leaves the completion waiting, and an extra one completes early or wraps the
// unsigned count. With four sets of which one has no files, outcomes starts with one entry,
// pending is 3, and the third finished() passes on four outcomes. There is no lock, so calls must
// not overlap.
struct QVTDataReportFileVM::Run {
    std::vector<SetOutcome> outcomes;
    std::size_t pending = 0;
    Completion completion;
    void finished(SetOutcome outcome) {
        // Stored before the count drops, so that the last outcome is in the list the completion
        // receives.
        outcomes.push_back(std::move(outcome));
        if (--pending == 0 && completion) completion(outcomes);
    }
};

// The report methods call shared_from_this(), so the object has to be owned by a shared_ptr from
// the start.
std::shared_ptr<QVTDataReportFileVM> QVTDataReportFileVM::dataReportFileVMWithRoomInfo(QVTRoomInfo info, QVTUser user,
                                                                                       std::uint64_t env,
                                                                                       const QVTLiveServices& services) {
    return std::make_shared<QVTDataReportFileVM>(Token{}, std::move(info), std::move(user), env, services);
}

QVTDataReportFileVM::QVTDataReportFileVM(Token, QVTRoomInfo info, QVTUser user, std::uint64_t env,
                                         const QVTLiveServices& services)
    : logger_(services.logger),
      http_(services.http),
      mainExecutor_(services.mainExecutor),
      backgroundExecutor_(services.backgroundExecutor),
      clock_(services.clock),
      cachesFolder_(services.cachesFolder),
      moduleLoggers_(services.moduleLoggers),
      uiLogs_(services.uiLogs),
      endpoints_(services.endpoints),
      info_(std::move(info)),
      user_(std::move(user)),
      env_(env) {}

// Pairs each set name with its files. A nullopt makes the caller record a failed outcome at once
// without starting the set; an empty list still counts as a set to start.
std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> QVTDataReportFileVM::logSets() const {
    auto nonEmpty = [](std::vector<std::string> files) -> std::optional<std::vector<std::string>> {
        if (files.empty()) return std::nullopt;
        return files;
    };
    // Lines still queued belong in the archives, and a module's first file exists only once the
    // writer has made it.
    if (moduleLoggers_) moduleLoggers_->frontEnd()->flush();
    if (uiLogs_) uiLogs_->frontEnd().flush();
    // The core and UI logs and the kits' folders of what this room was handed, not the process's.
    const bool ownCaches = !cachesFolder_.empty();
    // Without a caches folder zegolog becomes nullopt but trtclog an empty list, so the first is
    // recorded as a nil path straight away while the second goes on to the background step and
    // ends there with no log to upload.
    return {
        {"livecorelog",
         nonEmpty(moduleLoggers_ ? moduleLoggers_->liveCore()->currentLogFilePaths() : std::vector<std::string>())},
        {"zegolog", nonEmpty(ownCaches ? QVTLiveCoreUtils::getZegoPath(cachesFolder_) : std::vector<std::string>())},
        {"trtclog", ownCaches ? QVTLiveCoreUtils::getAllTRTCLogPath(cachesFolder_) : std::vector<std::string>()},
        {"liveuilog", nonEmpty(uiLogs_ ? QVTLiveCoreUtils::getLiveUIPath(uiLogs_->frontEnd().directoryForPath(uiLogs_->logFilePath()))
                                       : std::vector<std::string>())},
    };
}

// Collects a wider range than logSets(), taking in the other module loggers too, as one flat list.
// It does not flush the loggers itself, unlike logSets().
std::vector<std::string> QVTDataReportFileVM::allLogFilePaths(const QVTLiveServices& services) {
    std::vector<std::vector<std::string>> groups;
    if (const auto& m = services.moduleLoggers) {
        // The assignment replaces whatever groups holds, so this block has to stay ahead of the
        // push_back calls.
        groups = {
            m->liveCore()->currentLogFilePaths(),   m->messageChannel()->currentLogFilePaths(),
            m->chatChannel()->currentLogFilePaths(), m->liveStream()->currentLogFilePaths(),
            m->livePlayer()->currentLogFilePaths(),  m->doodle()->currentLogFilePaths(),
            m->courseWare()->currentLogFilePaths(),  m->questionBank()->currentLogFilePaths(),
            m->interact()->currentLogFilePaths(),
        };
    }
    if (services.uiLogs) groups.push_back(services.uiLogs->frontEnd().getLogFilesWithPath(QVTLiveUILogger::kLogPath));
    if (!services.cachesFolder.empty()) {
        groups.push_back(QVTLiveCoreUtils::getAllTRTCLogPath(services.cachesFolder));
        groups.push_back(QVTLiveCoreUtils::getZegoPath(services.cachesFolder));
    }
    std::vector<std::string> out;
    std::set<std::string> seen;
    // The first occurrence wins and the order is kept: groups {a, b} and {b, c} give a, b, c.
    // insert() copies the path into seen before it is moved out. Paths are compared as text, so
    // two spellings of one file count as two.
    for (auto& group : groups)
        for (auto& path : group)
            if (seen.insert(path).second) out.push_back(std::move(path));
    return out;
}

// Builds the object's name in the storage from who, where and when. With uid 7, room 42, app 9,
// set zegolog and unique part ab it is client_log/7_DAY_42_9_zegolog_TIME_iOS_ab.zip, where DAY
// and TIME come from the same unixSeconds.
std::string QVTDataReportFileVM::objectKey(const QVTUser& user, const QVTRoomInfo& info, const std::string& setName,
                                           double unixSeconds, const std::string& unique) {
    // Leave and background can run within one second: the unique part keeps their objects apart.
    return "client_log/" + user.uid() + "_" + qvt_formatDate(unixSeconds, "yyyyMMdd") + "_" + info.roomID() + "_" +
           info.appID() + "_" + setName + "_" + qvt_formatDate(unixSeconds, "HHmmss") + "_iOS_" + unique + ".zip";
}

// Names the local zip so that runs sharing a folder don't overwrite each other: the process id
// separates processes and the counter separates calls within one. The seconds lose their fraction,
// so 12.9 becomes 12 and cannot tell two quick calls apart alone.
fs::path QVTDataReportFileVM::archivePath(const fs::path& folder, const std::string& setName, double unixSeconds) {
    static std::atomic<std::uint64_t> counter{0};
    unsigned char random[4] = {};
    RAND_bytes(random, sizeof random);
    // Room for 31 characters and the terminator. A 7-digit process id, two hyphens and 8 hex
    // digits take 17, which leaves 14 for the counter; anything longer is cut at the hex end, not
    // written past the buffer.
    char unique[32];
    std::snprintf(unique, sizeof unique, "%d-%llu-%02x%02x%02x%02x", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(++counter), random[0], random[1], random[2], random[3]);
    return folder / (setName + "-" + std::to_string(static_cast<long long>(unixSeconds)) + "-" + unique + ".zip");
}

bool QVTDataReportFileVM::zipFiles(const std::vector<std::string>& files, const fs::path& zipPath) {
    return QVTZipFiles(files, zipPath);
}

namespace {
// One total for the whole process, covering both roads and all instances; atomic because runs may
// start and end on different threads.
std::atomic<std::size_t> gRunsInProgress{0};
}  // namespace

// A snapshot only: the number can change as soon as it has been read.
std::size_t QVTDataReportFileVM::runsInProgress() { return gRunsInProgress.load(); }

namespace {
// One run in the count from its start until its completion ran or could no longer run (a request
// dropped unanswered takes the completion with it): a lost answer never leaves a run counted.
struct RunInProgress {
    RunInProgress() { ++gRunsInProgress; }
    ~RunInProgress() { end(); }
    // A copy would lower the count a second time for a single increment, so the guard is shared by
    // pointer instead.
    RunInProgress(const RunInProgress&) = delete;
    RunInProgress& operator=(const RunInProgress&) = delete;
    // Reached from the completion and again from the destructor. The flag lets only the first call
    // lower the count; otherwise the unsigned total could wrap below zero.
    void end() {
        if (!ended) --gRunsInProgress;
        ended = true;
    }
    bool ended = false;
};
}  // namespace

// The storage road: credentials first, then the sets, then one put per set. If the HTTP service is
// gone or the credentials fail, the completion gets an empty list, not one failure per set. It may
// run before this method returns.
void QVTDataReportFileVM::reportAllLogsToOss(Completion callerCompletion) {
    auto counted = std::make_shared<RunInProgress>();
    // The completion is copied into several callbacks; the pointers make all copies share one
    // caller callback and one count.
    auto once = std::make_shared<Completion>(std::move(callerCompletion));
    Completion completion = [once, counted](const std::vector<SetOutcome>& outcomes) {
        // Lowered before the caller hears of it, so runsInProgress() read inside the callback no
        // longer includes this run.
        counted->end();
        if (*once) (*once)(outcomes);
    };
    auto self = shared_from_this();
    auto http = http_.lock();
    if (!http) {
        QVT_LOG_ERROR(logger_, "QVTDataReportFileVM no HTTP service");
        completion({});
        return;
    }
    // env indexes kQVTOssLogAppId, so a value at or beyond kQVTEnvironmentCount falls back to 0 to
    // stay inside the table.
    const std::uint64_t env = env_ < kQVTEnvironmentCount ? env_ : 0;
    const std::string host = !apiHost_.empty() ? apiHost_ : endpoints_.host ? endpoints_.apiHost(env_) : std::string();
    const std::string appId(kQVTOssLogAppId[env]);
    const std::string appKey = endpoints_.host ? endpoints_.host(kQVTOssAppKey, env) : std::string();
    QVTFetchOssSTS(http, host + std::string(kQVTAPIOssTockenPath), appId, appKey,
                   [self, completion](Result<json::object> sts) {
                       if (!sts) {
                           // The answer may hold credentials: only its absence and the error are logged.
                           QVT_LOG_ERROR(self->logger_, "fetchOssSTS responObject:{} error:{}", "(null)",
                                         sts.error()->domain() + " " + std::to_string(sts.error()->code()));
                           if (completion) completion({});
                           return;
                       }
                       auto run = std::make_shared<Run>();
                       run->completion = completion;
                       std::vector<std::pair<std::string, std::vector<std::string>>> sets;
                       // The sets are gathered only after the credentials arrive, so lines logged
                       // during that wait are flushed into the files as well.
                       for (auto& [name, files] : self->logSets()) {
                           if (!files) {
                               QVT_LOG_ERROR(self->logger_, "QVTDataReportFileVM report{} nil path", name);
                               // Added directly and not through finished(): pending is still 0
                               // here, and lowering it would wrap the unsigned count.
                               run->outcomes.push_back({name, "", false, std::nullopt});
                               continue;
                           }
                           sets.emplace_back(name, std::move(*files));
                       }
                       // Set in full before the first reportSet(), so that a set finishing early
                       // cannot bring the count to zero while others are still to start.
                       run->pending = sets.size();
                       // With nothing started no finished() call will come, so the completion has
                       // to be called here.
                       if (sets.empty()) {
                           if (completion) completion(run->outcomes);
                           return;
                       }
                       for (auto& [name, files] : sets) self->reportSet(run, name, std::move(files), *sts);
                   });
}

// Zips on the background executor, then starts the put from the main one. The credentials are
// captured by value because the reference is only good during the credentials callback, while the
// posted work runs later.
void QVTDataReportFileVM::reportSet(const std::shared_ptr<Run>& run, const std::string& setName,
                                    std::vector<std::string> files, const json::object& sts) {
    QVT_LOG_INFO(logger_, "QVTDataReportFileVM report {} ({} files)", setName, files.size());
    auto self = shared_from_this();
    // The lambda is mutable so that the captured file list can be filtered in place.
    backgroundExecutor_->post([self, run, setName, files = std::move(files), sts]() mutable {
        // Only files that hold something: an archive without entries is never put.
        std::erase_if(files, [](const std::string& file) {
            std::error_code ec;
            // On an error file_size() returns the largest value, not 0, so the final test of ec is
            // what drops a file that vanished after the first check.
            return !fs::is_regular_file(file, ec) || fs::file_size(file, ec) == 0 || ec;
        });
        if (files.empty()) {
            // Posted rather than called here: Run has no lock, and the other sets may be finishing
            // on the main executor.
            self->mainExecutor_->post([self, run, setName] {
                QVT_LOG_INFO(self->logger_, "QVTDataReportFileVM {}: no log to upload", setName);
                run->finished({setName, "", false, std::nullopt});
            });
            return;
        }
        // Read once, so that the local archive and the object key carry the same second.
        const double now = self->clock_->wallNow();
        const fs::path archive = archivePath(self->cachesFolder_, setName, now);
        const bool packed = zipFiles(files, archive);
        const std::string key = objectKey(self->user_, self->info_, setName, now, QVTUniqueHex());
        self->mainExecutor_->post([self, run, setName, archive, packed, key, sts] {
            // The error_code overload keeps a missing archive from throwing. Each way out below
            // has to call this, or the zip would stay in the caches folder.
            auto remove = [archive] {
                std::error_code ec;
                fs::remove(archive, ec);
            };
            // A failed zip may still have left a partial file, hence the removal before reporting.
            if (!packed) {
                remove();
                QVT_LOG_ERROR(self->logger_, "QVTDataReportFileVM {} zipError", setName);
                run->finished({setName, "", false, std::nullopt});
                return;
            }
            // Once the put has started, the callback removes the archive and finishes the set; if
            // it never started, the branch below does so. This relies on the two not both
            // happening, since finished() must run once per set.
            const auto started =
                QVTOSSPutFile(sts, key, archive, [self, run, setName, key, remove](const std::optional<QVTError>& error) {
                    remove();
                    if (error)
                        QVT_LOG_INFO(self->logger_, "reportLogWithFileName to oss error :{} object {}: {} {} {}", setName,
                                     key, error->domain(), error->code(), error->localizedDescription());
                    // The key is reported even when the put failed, whereas a set that never got
                    // as far as a put has an empty one.
                    run->finished({setName, key, !error, error});
                });
            if (!started) {
                remove();
                QVT_LOG_ERROR(self->logger_, "QVTDataReportFileVM {}: credentials incomplete, not put", setName);
                run->finished({setName, key, false, *started.error()});
            }
        });
    });
}

// ---- The authorisation road ----

std::string QVTDataReportFileVM::urlString() const {
    // A host set on the object wins over the endpoint table, and an environment out of range
    // counts as 0. With neither source the result is the bare path without a host.
    const std::string host = !apiHost_.empty() ? apiHost_
                             : endpoints_.host  ? endpoints_.apiHost(env_ < kQVTEnvironmentCount ? env_ : 0)
                                                : std::string();
    return host + std::string(kQVTAPIUploadLogPath);
}

namespace {

// "scheme://authority" in lower case, or none for an address without both.
std::optional<std::string> originOf(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
    auto end = url.find_first_of("/?#", scheme + 3);
    if (end == std::string_view::npos) end = url.size();
    if (end == scheme + 3) return std::nullopt;
    std::string origin(url.substr(0, end));
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

}  // namespace

// Any https address passes; another scheme needs the same scheme, host and port text as the
// authorisation address. If that address has no origin itself, the comparison is false and only
// https is left.
bool QVTDataReportFileVM::isAcceptableUploadUrl(std::string_view upload, std::string_view authorisationUrl) {
    const auto origin = originOf(upload);
    if (!origin) return false;
    // Logs travel encrypted, unless they go back to the very service that authorised them.
    return origin->starts_with("https://") || origin == originOf(authorisationUrl);
}

// The authorisation road: the sets are gathered at once and each asks for its own upload address,
// so one set can be refused while others go through. The completion can run before this method
// returns, when there are no sets or the HTTP service is gone.
void QVTDataReportFileVM::reportAllLogs(Completion callerCompletion) {
    auto counted = std::make_shared<RunInProgress>();
    auto once = std::make_shared<Completion>(std::move(callerCompletion));
    auto run = std::make_shared<Run>();
    // The counting guard lives inside the run's completion. If the callbacks holding the run are
    // dropped unanswered, the run is destroyed and the guard lowers the count.
    run->completion = [once, counted](const std::vector<SetOutcome>& outcomes) {
        counted->end();
        if (*once) (*once)(outcomes);
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> sets;
    for (auto& [name, files] : logSets()) {
        if (!files) {
            QVT_LOG_ERROR(logger_, "QVTDataReportFileVM report{} nil path", name);
            run->outcomes.push_back({name, "", false, std::nullopt});
            continue;
        }
        sets.emplace_back(name, std::move(*files));
    }
    // authoriseSet() finishes a set immediately when there is no HTTP service. Were pending raised
    // one set at a time, the first of four would already bring it to zero and complete the run
    // early.
    run->pending = sets.size();
    if (sets.empty()) {
        run->completion(run->outcomes);
        return;
    }
    for (auto& [name, files] : sets) authoriseSet(run, name, std::move(files));
}

// Posts the user and room details, checks the answer and hands the files to uploadSet(). Each way
// out before that finishes the set with an error, so the run's count still comes down.
void QVTDataReportFileVM::authoriseSet(const std::shared_ptr<Run>& run, const std::string& setName,
                                       std::vector<std::string> files) {
    const std::string url = urlString();
    json::object form;
    form["guid"] = user_.uid();
    form["uid"] = user_.uid();
    form["instid"] = info_.appID();
    form["lesson_id"] = info_.roomID();
    form["classtype"] = QVTLiveCoreUtils::classModeTransformFromRoomType(info_.roomType(), false);
    auto self = shared_from_this();
    // Held by pointer because the answer callback is const and could not move a list it captured
    // by value. Moving it out leaves it empty, so it can be used for one answer only.
    auto shared = std::make_shared<std::vector<std::string>>(std::move(files));
    auto http = http_.lock();
    if (!http) {
        QVT_LOG_ERROR(logger_, "QVTDataReportFileVM reportLogWithFileName:{} no HTTP service", setName);
        run->finished({setName, "", false, dataReportErrorWithCode(4)});
        return;
    }
    http->postWithUrl(
        url, json::value(std::move(form)), nullptr,
        [self, run, setName, shared, url](const json::value& answer) {
            const auto* object = answer.if_object();
            if (!object) {
                QVT_LOG_ERROR(self->logger_, "QVTDataReportFileVM reportLogWithFileName:{} error:{}", setName, 1);
                run->finished({setName, "", false, dataReportErrorWithCode(1)});
                return;
            }
            // Accepts JSON strings only: a missing key or a number reads as empty text, so a
            // status of 1 sent as a number is refused below where "1" is accepted. The captured
            // pointer refers into answer and is valid only during this callback.
            auto textOf = [object](std::string_view key) -> std::string {
                const auto* v = object->if_contains(key);
                return v && v->is_string() ? std::string(v->get_string()) : std::string();
            };
            const std::string upload = textOf("upload");
            if (textOf("status") != "1" || textOf("sign") != "1" || qvt_isBlankString(upload)) {
                QVT_LOG_ERROR(self->logger_, "QVTDataReportFileVM reportLogWithFileName:{} Autherror:{}", setName, 2);
                run->finished({setName, "", false, dataReportErrorWithCode(2)});
                return;
            }
            if (!isAcceptableUploadUrl(upload, url)) {
                // The address itself may hold a token: it is not written out.
                QVT_LOG_ERROR(self->logger_, "QVTDataReportFileVM reportLogWithFileName:{} Autherror:{} (upload address "
                              "neither https nor this service)", setName, 2);
                run->finished({setName, "", false, dataReportErrorWithCode(2)});
                return;
            }
            self->uploadSet(run, setName, std::move(*shared), upload);
        },
        [self, run, setName](const QVTError& error) {
            QVT_LOG_ERROR(self->logger_, "QVTDataReportFileVM reportLogWithFileName:{} potsError", setName);
            // The transport's own error is passed on unchanged, not mapped to one of the codes
            // above.
            run->finished({setName, "", false, error});
        });
}

// Filters and zips as reportSet() does, then adds a checksum and sends through the room reporter
// instead of the object storage.
void QVTDataReportFileVM::uploadSet(const std::shared_ptr<Run>& run, const std::string& setName,
                                    std::vector<std::string> files, std::string uploadUrl) {
    auto self = shared_from_this();
    backgroundExecutor_->post([self, run, setName, files = std::move(files), uploadUrl]() mutable {
        // As on the other road: an archive without entries is never sent.
        std::erase_if(files, [](const std::string& file) {
            std::error_code ec;
            return !fs::is_regular_file(file, ec) || fs::file_size(file, ec) == 0 || ec;
        });
        if (files.empty()) {
            self->mainExecutor_->post([self, run, setName] {
                QVT_LOG_INFO(self->logger_, "QVTDataReportFileVM {}: no log to upload", setName);
                run->finished({setName, "", false, std::nullopt});
            });
            return;
        }
        const fs::path archive = archivePath(self->cachesFolder_, setName, self->clock_->wallNow());
        const bool packed = zipFiles(files, archive);
        // Taken from the finished archive, and on the background executor because the file has to
        // be read for it. A failed zip skips it; the check on the main executor treats a missing
        // or blank checksum like a failed zip.
        const auto md5 = packed ? QVTFileTool::getFileMD5WithPath(archive.string()) : std::nullopt;
        self->mainExecutor_->post([self, run, setName, archive, packed, md5, uploadUrl] {
            auto remove = [archive] {
                std::error_code ec;
                fs::remove(archive, ec);
            };
            if (!packed || !md5 || qvt_isBlankString(*md5)) {
                QVT_LOG_ERROR(self->logger_, "QVTDataReportFileVM reportLogWithFileName:{} zipError", setName);
                remove();
                run->finished({setName, "", false, std::nullopt});
                return;
            }
            json::object fields;
            fields["filetype"] = "log";
            fields["md5"] = *md5;
            fields["version"] = QVTLiveCoreUtils::getSDKVersion();
            fields["guid"] = self->user_.uid();
            fields["userid"] = self->user_.uid();
            fields["description"] = self->info_.roomUUID() + "_" + setName;
            fields["instid"] = self->info_.appID();
            fields["ip"] = "127.0.0.1";
            // Made on first use and then kept, so later sets go through the same reporter. It is
            // created on the main executor, where tasks running one at a time keep two sets from
            // each making one.
            if (!self->reporter_) self->reporter_ = QVTRoomDataReporter::make(self->http_.lock(), self->logger_, self->clock_,
                                                                             self->mainExecutor_);
            auto reporter = self->reporter_;
            // The queue gives each report one outcome and does not try again: the archive goes then.
            const bool queued = reporter->reportWithFile(
                archive.string(), setName, std::move(fields), uploadUrl, 2,
                [self, run, setName, remove] {
                    // Removed before finished(), so that the archive is already gone if this is
                    // the last set and the completion runs.
                    remove();
                    run->finished({setName, "", true, std::nullopt});
                },
                [self, run, setName, remove](std::uint64_t, const QVTError& error) {
                    QVT_LOG_ERROR(self->logger_, "QVTDataReportFileVM reportLogWithFileName:{} uploadError:{} {}",
                                  setName, error.domain(), error.code());
                    remove();
                    run->finished({setName, "", false, error});
                });
            // For a report that was not queued the code counts on neither callback coming, so the
            // archive is removed and the set finished here. The outcome carries no error.
            if (!queued) {
                remove();
                run->finished({setName, "", false, std::nullopt});
            }
        });
    });
}

}  // namespace qvt
