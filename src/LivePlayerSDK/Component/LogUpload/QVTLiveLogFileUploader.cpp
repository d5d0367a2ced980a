/*
 * Packs log files into a zip archive and puts it into object storage under a key built from the
 * user id and time stamps. An upload first asks the API host for temporary storage credentials,
 * then zips on a background executor, and returns to the main queue to start the put and clean up.
 * Whatever goes wrong on the way ends in one Outcome given to the caller's completion, with a code
 * telling how the credentials request went. The uploader must be owned by a shared pointer, since
 * the steps keep it alive through shared_from_this.
 */
#include "LivePlayerSDK/Component/LogUpload/QVTLiveLogFileUploader.h"

#include "Base/Core/DateUtils.h"
#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/HTTP/HTTPTypes.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/HTTP/ResponseSerialization.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "Base/Logging/QVTLogger.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "ObjectStorage/QVTZipArchive.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialExecutor.h"

namespace qvt {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

std::shared_ptr<QVTLivePlayerLogger> logger() { return QVTLivePlayerLogger::sharedLogger(); }

// Leaves the outcome's code untouched; upload() fills it in later, because only that method knows
// the credentials answer. An empty key means no put was started.
QVTLiveLogFileUploader::Outcome ended(const std::string& fileName, std::string key, Result<void> result) {
    QVTLiveLogFileUploader::Outcome out;
    out.fileName = fileName;
    out.objectKey = std::move(key);
    out.result = std::move(result);
    return out;
}

QVTError uploadError(QVTLogUploadErrorCode code, std::string why) {
    return errorWithReason(kQVTLogUploadErrorDomain, code, std::move(why));
}

// The separator is chosen by whether anything has been written yet: "a" and "b" give "a,b", and an
// empty list gives an empty text.
std::string joined(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths) out += (out.empty() ? "" : ",") + p;
    return out;
}

// The player's environments in the core's numbering: 0 test, 1 production.
std::uint64_t coreEnv(std::int64_t env) { return env == 1 ? 0 : 2; }

}  // namespace

std::vector<std::string> QVTLivePlayerLogFilePaths() {
    // Lines still queued (the destroy's own among them) belong in the archive, and the first file
    // exists only once the writer has made it.
    QVTModuleLoggers::shared().frontEnd()->flush();
    return QVTLivePlayerLogger::getLogFilePaths();
}

// Gathers the files of three media engines into one list, so an engine without logs simply adds
// nothing. The list is empty only when all three are.
std::vector<std::string> QVTLivePlayerTMLogFilePaths() {
    auto out = QVTLiveCoreUtils::getZegoPath();
    for (auto& path : QVTLiveCoreUtils::getAllTRTCLogPath()) out.push_back(std::move(path));
    for (auto& path : QVTLiveCoreUtils::getAllXOLRtcLogPath()) out.push_back(std::move(path));
    return out;
}

// coreEnv yields 0 for an env of 1 and 2 for every other value, so an unexpected env still reads
// an existing choice instead of an arbitrary index.
std::string QVTLivePlayerAPIHost(std::int64_t env) { return kQVTAPIHost[coreEnv(env)]; }

// A null service falls back to the shared one, so passing one is needed only to replace it.
// Creating the object through make_shared is what lets shared_from_this work later.
std::shared_ptr<QVTLiveLogFileUploader> QVTLiveLogFileUploader::make(std::shared_ptr<QVTHTTPService> http) {
    if (!http) http = QVTNetService::sharedInstance();
    return std::make_shared<QVTLiveLogFileUploader>(Token{}, std::move(http));
}

QVTLiveLogFileUploader::QVTLiveLogFileUploader(Token, std::shared_ptr<QVTHTTPService> http) : http_(std::move(http)) {}

// Percent-encodes every byte except ASCII letters, digits, "-" and "_", so "a b/c" becomes
// "a%20b%2Fc". Escaping the slash keeps a user id from adding a folder level to the object key.
std::string QVTLiveLogFileUploader::encodeKeyPart(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte of a UTF-8 character, such as C3, would be negative as a
    // signed char and c >> 4 would index before the digit table.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Builds names of the form uid_yyyyMMdd_fileName_HHmmss_iOS with the stamps filled in. Only the
// uid is encoded; the file name is used as given. The call also has a side effect: it sets the
// stamps if they are still empty, and later calls reuse them.
std::string QVTLiveLogFileUploader::getLivePlayerLogFileNameWithUid(const std::string& uid,
                                                                    const std::string& fileName) {
    // One reading of the clock serves both stamps, so a call around midnight cannot pair the old
    // day with the new day's time.
    const double now = unixTime();
    if (logFileUploadTimeDay_.empty()) logFileUploadTimeDay_ = qvt_formatDate(now, "yyyyMMdd");
    if (logFileUploadTimeSecond_.empty()) logFileUploadTimeSecond_ = qvt_formatDate(now, "HHmmss");
    return encodeKeyPart(uid) + "_" + logFileUploadTimeDay_ + "_" + fileName + "_" + logFileUploadTimeSecond_ + "_iOS";
}

void QVTLiveLogFileUploader::uploadLivePlayerLogFileWithUid(std::optional<std::string> uid, std::int64_t evn,
                                                            Completion completion) {
    auto paths = QVTLivePlayerLogFilePaths();
    if (paths.empty()) {
        QVT_LOG_INFO(logger(), "QVTLiveLogFileUploader logPaths is nil");
        // Posted rather than called directly, so the caller's completion does not run before this
        // method has returned. No credentials are requested in this case.
        if (completion) MainQueue::shared()->post([completion] { completion(ended("liveplayerlog", {}, uploadError(QVTLogUploadNoFiles, "no player log files"))); });
        return;
    }
    QVT_LOG_INFO(logger(), "QVTLiveLogFileUploader reportLivePlayerLog");
    upload("liveplayerlog", std::move(paths), std::move(uid), evn, std::move(completion));
}

void QVTLiveLogFileUploader::uploadTMLogFileWithUid(std::optional<std::string> uid, std::int64_t evn,
                                                    Completion completion) {
    // The same course as the player log, with the media engines' files and the name "tmlog"; here
    // too an empty list ends before any request.
    auto paths = QVTLivePlayerTMLogFilePaths();
    if (paths.empty()) {
        QVT_LOG_INFO(logger(), "QVTLiveLogFileUploader tmlogPaths is nil");
        if (completion) MainQueue::shared()->post([completion] { completion(ended("tmlog", {}, uploadError(QVTLogUploadNoFiles, "no media engine log files"))); });
        return;
    }
    QVT_LOG_INFO(logger(), "QVTLiveLogFileUploader reportTMLog");
    upload("tmlog", std::move(paths), std::move(uid), evn, std::move(completion));
}

void QVTLiveLogFileUploader::upload(const std::string& fileName, std::vector<std::string> paths,
                                    std::optional<std::string> uid, std::int64_t evn, Completion completion) {
    // The stamps belong to the upload's start: both uploads of one destroy carry the same ones.
    if (uid) getLivePlayerLogFileNameWithUid(*uid, fileName);
    // Held by the callback below, so the uploader outlives the request even if the caller lets go
    // of it at once.
    auto self = shared_from_this();
    fetchOssSTSWithEnv(evn, [self, fileName, paths = std::move(paths), uid = std::move(uid),
                             completion = std::move(completion)](Result<json::object> sts) {
        // Read before the next statement moves the result away. Afterwards only an optional is
        // left, and the reason for a failed request would be lost.
        const std::int64_t code = stsResultCode(sts);
        self->reportLogWithFileName(fileName, paths, uid, std::move(sts).toOptional(),
                                    [code, completion](const Outcome& outcome) {
                                        // The outcome arrives as const, so the code is added to a
                                        // copy. It reports the credentials request even when a
                                        // later step, such as packing, is what failed.
                                        Outcome out = outcome;
                                        out.code = code;
                                        if (completion) completion(out);
                                    });
    });
}

// Prefers the HTTP status stored in the error over the error's own code: an answer of 403 gives
// 403, while a connection failure without a status gives that error's code. The status must be
// stored as a signed 64-bit value, or the check below passes over it.
std::int64_t QVTLiveLogFileUploader::stsResultCode(const Result<json::object>& sts) {
    if (sts) return kResultOK;
    const auto* status = sts.error()->userInfo().if_contains(kQVTErrorStatusCodeKey);
    if (status && status->is_int64()) return status->as_int64();
    return sts.error()->code();
}

void QVTLiveLogFileUploader::fetchOssSTSWithEnv(std::int64_t env, STSCompletion completion) {
    // Shared because both the answer and the failure callback need the completion, and a moved
    // function can live in only one of them.
    auto done = std::make_shared<STSCompletion>(std::move(completion));
    const auto sign = QVTOSSSign::make(QVTOSSAppKey(coreEnv(env)));
    // A set apiHost_ replaces the host only; the signature above still follows env.
    const std::string host = apiHost_.empty() ? QVTLivePlayerAPIHost(env) : apiHost_;
    URLRequest request(host + std::string(kQVTAPIOssTockenPath) + "?appuniqid=" + sign.appuniqid);
    request.HTTPMethod = "POST";
    request.setValue("2001", "appid");
    request.setValue(sign.appsign, "appsign");
    // The single way out for every failure of the request. The code is logged before the result is
    // moved into the completion.
    auto fail = [done](QVTError error) {
        Result<json::object> failed(std::move(error));
        QVT_LOG_INFO(logger(), "QVTLiveLogFileUploader fetchOssSTS  error:{}", stsResultCode(failed));
        if (*done) (*done)(std::move(failed));
    };
    // The answer's error, holding the status the outcome reports.
    auto withStatus = [](const QVTError& error, long status) {
        json::object info = error.userInfo();
        info[kQVTErrorStatusCodeKey] = static_cast<std::int64_t>(status);
        QVTError out(error.domain(), error.code(), std::move(info));
        // The rebuilt error starts without an underlying error, so it has to be copied over
        // separately.
        if (error.underlyingError()) out.setUnderlyingError(*error.underlyingError());
        return out;
    };
    http_->dataTaskWithRequest(
        std::move(request), nullptr, nullptr,
        [done, fail, withStatus](const HTTPURLResponse& response, const json::value& answer) {
            // Only a 2xx answer holding credentials counts; an error body is never read as credentials.
            if (response.statusCode < 200 || response.statusCode > 299)
                return fail(withStatus(unacceptableStatusError(response, ""), response.statusCode));
            // A 2xx answer that fails this check still gets its status attached. The final outcome
            // can therefore carry code 200 with a failed result, so callers should judge success
            // by the result.
            auto sts = QVTCheckSTSAnswer(answer);
            if (!sts) return fail(withStatus(*sts.error(), response.statusCode));
            if (*done) (*done)(std::move(*sts));
        },
        [fail](const QVTError& error) { fail(error); });
}

// Checks the parameters, packs in the background, then puts the archive from the main queue.
// Missing credentials do not stop the packing, so if both go wrong the outcome names the packing
// failure.
void QVTLiveLogFileUploader::reportLogWithFileName(const std::string& fileName,
                                                   const std::vector<std::string>& filePaths,
                                                   const std::optional<std::string>& uid,
                                                   const std::optional<json::object>& sts, Completion completion) {
    // The closure below is copied into several callbacks; sharing the completion makes all copies
    // call the same one.
    auto finish = std::make_shared<Completion>(std::move(completion));
    auto end = [finish](Outcome outcome) {
        if (*finish) (*finish)(outcome);
    };
    // The search finds no other character in both an empty and an all-whitespace name, so this one
    // test covers both.
    if (filePaths.empty() || !uid || fileName.find_first_not_of(" \t\r\n") == std::string::npos) {
        QVT_LOG_INFO(logger(), "QVTLiveLogFileUploader param error uid = {} paths = {} fileName = {}",
                     uid ? *uid : "(null)", joined(filePaths), fileName);
        return end(ended(fileName, {}, uploadError(QVTLogUploadBadParameters, "no uid, no files or a blank name")));
    }
    auto self = shared_from_this();
    // Built before the hop to the background, so the stamp fields are not touched from that
    // thread.
    const std::string key = "client_log/" + getLivePlayerLogFileNameWithUid(*uid, fileName);
    // Zipping can take long, so it stays off the main queue. The captured self keeps the uploader
    // alive through both hops.
    BackgroundExecutor::shared()->post([self, fileName, filePaths, sts, key, end] {
        // A name of its own: another upload may start within the same second.
        const fs::path archive = AppFolders::caches() / (fileName + "-" +
                                                         std::to_string(static_cast<long long>(unixTime())) + "-" +
                                                         QVTUniqueHex() + ".zip");
        const bool packed = QVTZipFiles(filePaths, archive);
        MainQueue::shared()->post([self, fileName, archive, packed, sts, key, end] {
            // The error_code form does not throw, so a file that was never created is no problem.
            // Each ending below calls this before end, so removal has been tried by the time the
            // completion runs.
            auto remove = [archive] {
                std::error_code ec;
                fs::remove(archive, ec);
            };
            if (!packed) {
                QVT_LOG_INFO(logger(), "QVTLiveLogFileUploader zipError fileName:{}", fileName);
                remove();
                return end(ended(fileName, {}, uploadError(QVTLogUploadPackFailed, "the archive could not be made")));
            }
            if (!sts) {
                remove();
                return end(ended(fileName, {}, uploadError(QVTLogUploadNoCredentials, "no storage credentials")));
            }
            // The two callbacks belong to a put that has started. A failed return value means
            // neither will run, which is why the branch after the call may finish the upload
            // itself without completing twice.
            const auto started = self->reportToOssWithFile(
                                            archive, key, *sts,
                                            [remove, end, fileName, key] {
                                                remove();
                                                end(ended(fileName, key, Result<void>::success()));
                                            },
                                            [remove, end, fileName, key](std::int64_t, const QVTError& error) {
                                                QVT_LOG_INFO(logger(),
                                                             "QVTLiveLogFileUploader reportLogWithFileName to oss error :{} "
                                                             "object {}: {} {} {}",
                                                             fileName, key, error.domain(), error.code(),
                                                             error.localizedDescription());
                                                remove();
                                                // The key is kept in this outcome because the put
                                                // was attempted; the storage's own error travels
                                                // underneath.
                                                end(ended(fileName, key,
                                                          uploadError(QVTLogUploadPutFailed, "the storage refused the archive")
                                                              .withUnderlyingError(error)));
                                            });
            if (!started) {
                remove();
                // No key here, since nothing was sent; the text repeats the reason so it is
                // visible without unwrapping the underlying error.
                end(ended(fileName, {},
                          uploadError(QVTLogUploadRefused, "not put: " + started.error()->localizedDescription())
                              .withUnderlyingError(*started.error())));
            }
        });
    });
}

// Returns an error if the credentials are unusable or the client cannot be made, and in those
// cases calls neither callback. Success means only that the put was handed over; its end comes
// through success or failureBlock.
Result<void> QVTLiveLogFileUploader::reportToOssWithFile(const fs::path& file, const std::string& objectKey,
                                                         const json::object& sts, std::function<void()> success,
                                                         std::function<void(std::int64_t, const QVTError&)> failureBlock) {
    auto credentials = QVTOSSCredentials::fromDictionary(sts);
    if (!credentials) return *credentials.error();
    auto made = QVTOSSClient::make(std::move(*credentials));
    if (!made) {
        QVT_LOG_INFO(logger(), "QVTLiveLogFileUploader endpoint refused: {} {}", made.error()->domain(), made.error()->code());
        return *made.error();
    }
    auto client = *made;
    // Keeps the client alive until its put ends, as the local pointer goes away on return. It is
    // inserted before the put starts so that the callback finds it to remove.
    ossClientQueue_.insert(client);
    // The callback holds both weakly: a strong client pointer could make the client own itself
    // through its own callback, and a strong uploader pointer would tie the uploader to the put.
    std::weak_ptr<QVTLiveLogFileUploader> weak = weak_from_this();
    std::weak_ptr<QVTOSSClient> weakClient = client;
    client->putObject(objectKey, file,
                      [weak, weakClient, success = std::move(success),
                       failureBlock = std::move(failureBlock)](const std::optional<QVTError>& error) {
                          // If the uploader is already gone, only this bookkeeping is skipped; the
                          // caller's callback below still runs.
                          if (auto self = weak.lock()) self->ossClientQueue_.erase(weakClient.lock());
                          if (error) {
                              // The number is always 0 here, so the details of a failed put are in
                              // the error.
                              if (failureBlock) failureBlock(0, *error);
                          } else if (success) {
                              success();
                          }
                      });
    return Result<void>::success();
}

}  // namespace qvt
