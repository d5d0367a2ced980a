/*
 * Packs one local file into a zip, uploads it to object storage under "client_log/" and hands the
 * caller the public address. Control runs in stages: ask the service for temporary credentials,
 * deflate the file on the background executor, then start the put from the main queue. The stages
 * share no mutable state; each lambda carries copies of what the next one needs. The temporary
 * archive has to be deleted on every path after packing starts, and one of the two caller blocks
 * reports the outcome.
 */
#include "ObjectStorage/QVTUploadFile.h"

#include "Base/Core/DateUtils.h"
#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/Logging/Log.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialExecutor.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <fstream>

namespace qvt {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

inline constexpr QVTSettingTable kQVTUploadAPIHostTable{
    "UploadAPIHost",
    {"https://dev-api.qvtlive.example", "https://test-api.qvtlive.example", "https://pre-api.qvtlive.example",
     "https://api.qvtlive.example"}};

// Uses the storage client's domain, so codes from QVTObjectStorageErrorCode keep their meaning for
// whoever receives the error.
QVTError uploadError(std::int64_t code, std::string text) {
    json::object info;
    info["NSLocalizedDescription"] = std::move(text);
    return QVTError(std::string(kQVTObjectStorageErrorDomain), code, std::move(info));
}

// Gives eight lower-case hex digits from four random bytes. The zero padding keeps the length
// fixed: 0a, 00, ff, 10 becomes "0a00ff10", and the ninth char of the buffer holds the terminator.
std::string uniqueHex() {
    unsigned char b[4] = {};
    RAND_bytes(b, sizeof b);
    char out[9];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
    return out;
}

// Writes a zip holding the one file and returns false on failure. A partial archive may then be
// left at zipPath, so the caller must delete it.
bool zipOne(const fs::path& file, const fs::path& zipPath) {
    // O_EXCL makes an existing name fail instead of being overwritten, and mode 0600 is in place
    // before minizip reopens the path to write the content.
    const int fd = ::open(zipPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    zip_fileinfo info{};
    // Only the last path component becomes the entry name, so "/a/b/run.log" is stored as
    // "run.log". The final 1 turns on zip64, which entries over 4 GiB need.
    bool ok = zipOpenNewFileInZip64(zip, file.filename().c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
    std::vector<char> buffer(64 * 1024);
    while (ok && in) {
        // The last read usually comes up short and sets the fail state, yet its bytes still count,
        // hence the gcount test. A file of 150000 bytes is written as 65536, 65536 and 18928. An
        // empty file writes nothing and still gives a valid archive.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            ok = zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(in.gcount())) == ZIP_OK;
    }
    // Both closes run even after a failed write, because zipClose releases the handle. They can
    // also fail themselves, as zipClose writes the central directory without which the archive is
    // unreadable.
    if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    return ok;
}

}  // namespace

std::string QVTUploadAPIHost(std::uint64_t env) { return kQVTUploadAPIHostTable[env]; }

// Creation goes through a shared_ptr because uploadWithFilePath calls shared_from_this, which
// needs an owning one.
std::shared_ptr<QVTUploadFile> QVTUploadFile::make(std::shared_ptr<QVTHTTPService> http) {
    return std::make_shared<QVTUploadFile>(Token{}, std::move(http));
}

QVTUploadFile::QVTUploadFile(Token, std::shared_ptr<QVTHTTPService> http) : http_(std::move(http)) {}

std::string QVTUploadFile::getLivePlayerLogFileNameWithUid(const std::string& uid, const std::string& fileName,
                                                           std::int64_t index, double unixSeconds) {
    // Each upload names its own time and a unique part: two uploads never share an object.
    return uid + "_" + qvt_formatDate(unixSeconds, "yyyyMMdd") + "_" + fileName + "_" +
           qvt_formatDate(unixSeconds, "HHmmss") + "_iOS_" + std::to_string(index) + "_" + uniqueHex();
}

void QVTUploadFile::fetchOssSTSWithEnv(std::uint64_t env, STSCompletion completion) {
    // The success and error handlers both refer to this one completion, and only one of them is
    // meant to run it.
    auto done = std::make_shared<STSCompletion>(std::move(completion));
    // One signing key serves every environment of the UI upload.
    const auto sign = QVTOSSSign::make(QVTOSSAppKey(0));
    // A non-empty apiHost_ overrides the table, whatever the environment.
    const std::string host = apiHost_.empty() ? QVTUploadAPIHost(env) : apiHost_;
    URLRequest request(host + std::string(kQVTAPIOssTockenPath) + "?appuniqid=" + sign.appuniqid);
    request.HTTPMethod = "POST";
    request.setValue("2001", "appid");
    request.setValue(sign.appsign, "appsign");
    if (!http_) {
        MainQueue::shared()->post(
            [done] { (*done)(uploadError(QVTObjectStorageErrorBadAnswer, "no HTTP service to ask for credentials")); });
        return;
    }
    http_->dataTaskWithRequest(
        std::move(request), nullptr, nullptr,
        [done](const HTTPURLResponse&, const json::value& answer) {
            // An answer that is not a JSON object is a failure, not an empty success.
            if (!answer.is_object())
                return (*done)(uploadError(QVTObjectStorageErrorBadAnswer, "the credential answer is not an object"));
            (*done)(answer.as_object());
        },
        [done](const QVTError& error) {
            QVT_LOG_INFO(QVTLivePlayerLogger::sharedLogger(), "QVTUploadFile fetchOssSTS  error:{}", error.code());
            (*done)(error);
        });
}

// The index reaches the caller only through success; every failure path passes 0 as the first
// argument.
void QVTUploadFile::uploadWithFilePath(const std::string& filePath, const std::string& uid, std::int64_t index,
                                       std::uint64_t env, SuccessBlock success, FailureBlock failure) {
    // Posts the failure, so even an argument error found at once is reported through the main
    // queue like the later ones. An empty failure block is tolerated.
    auto fail = [failure](std::int64_t code, std::string text) {
        MainQueue::shared()->post([failure, code, text] {
            if (failure) failure(0, uploadError(code, text));
        });
    };
    if (qvt_isBlankString(filePath) || qvt_isBlankString(uid)) {
        QVT_LOG_INFO(QVTLivePlayerLogger::sharedLogger(), "filePathis nil");
        return fail(QVTObjectStorageErrorFile, "no file or user to upload");
    }
    QVT_LOG_INFO(QVTLivePlayerLogger::sharedLogger(), "QVTUploadFile reportUploadFile");
    auto self = shared_from_this();
    fetchOssSTSWithEnv(env, [self, filePath, uid, index, success, failure, fail](Result<json::object> sts) {
        if (!sts) {
            // The caller sees one general message, while the service's own error stays attached as
            // the underlying one.
            auto error = uploadError(QVTObjectStorageErrorBadAnswer, "获取Oss日志上传的token失败").withUnderlyingError(*sts.error());
            MainQueue::shared()->post([failure, error] {
                if (failure) failure(0, error);
            });
            return;
        }
        // Reading and deflating a whole file could take long, so it leaves the queue that
        // delivered the credentials. Capturing self keeps the uploader alive until the object key
        // is built.
        BackgroundExecutor::shared()->post([self, filePath, uid, index, success, failure, fail, sts = std::move(*sts)] {
            const fs::path archive = AppFolders::caches() / (std::string(kFileName) + "-" +
                                                             std::to_string(static_cast<long long>(unixTime())) + "-" +
                                                             uniqueHex() + ".zip");
            if (!zipOne(filePath, archive)) {
                std::error_code ec;
                // The error_code overload keeps a failed removal from throwing on the executor.
                fs::remove(archive, ec);
                QVT_LOG_INFO(QVTLivePlayerLogger::sharedLogger(), "QVTUploadFile zipError fileName:{}", kFileName);
                return fail(QVTObjectStorageErrorFile, "the file could not be packed");
            }
            // The key takes its own time and random part, so it does not match the archive's local
            // name.
            const std::string key =
                "client_log/" + getLivePlayerLogFileNameWithUid(uid, std::string(kFileName), index, unixTime());
            MainQueue::shared()->post([archive, key, sts, index, success, failure, fail] {
                auto remove = [archive] {
                    std::error_code ec;
                    fs::remove(archive, ec);
                };
                const auto credentials = QVTOSSCredentials::fromDictionary(sts);
                const auto url = credentials ? QVTOSSPublicURL(*credentials, key) : std::nullopt;
                // QVTOSSPutFile either returns an error and never runs the completion, or runs it
                // once. Cleanup therefore sits in both places, and only one of them executes. A
                // null url short-circuits the put.
                const bool started = url && QVTOSSPutFile(sts, key, archive,
                                                          [remove, url, index, success, failure](const std::optional<QVTError>& error) {
                                                              // The archive goes before either block is called, so
                                                              // the caller's code never finds it on disk.
                                                              remove();
                                                              if (error) {
                                                                  QVT_LOG_INFO(QVTLivePlayerLogger::sharedLogger(),
                                                                               "QVTUploadFile reportLogWithFileName to oss error :{}",
                                                                               kFileName);
                                                                  if (failure) failure(0, *error);
                                                              } else if (success) {
                                                                  success(*url, index);
                                                              }
                                                          }).ok();
                // Reached for a missing credential string and also for an endpoint from which no
                // public address can be built.
                if (!started) {
                    remove();
                    fail(QVTObjectStorageErrorMissingCredential, "credentials incomplete");
                }
            });
        });
    });
}

}  // namespace qvt
