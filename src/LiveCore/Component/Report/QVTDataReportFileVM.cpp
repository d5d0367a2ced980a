#include "LiveCore/Component/Report/QVTDataReportFileVM.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Logging/Log.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialExecutor.h"

#include <minizip/zip.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace qvt {

namespace fs = std::filesystem;

namespace {


QVTDataReportFileVM::Uploader& uploaderSlot() {
    static QVTDataReportFileVM::Uploader uploader;
    return uploader;
}

// Only names made of safe characters go into a bundle's file name.
std::string safePart(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        out += ok ? c : '_';
    }
    if (out.empty() || out == "." || out == "..") out = "none";
    return out.substr(0, 64);
}

void trimBundles(std::size_t keep) {
    std::error_code ec;
    std::vector<fs::path> bundles;
    for (const auto& entry : fs::directory_iterator(QVTDataReportFileVM::bundleFolder(), ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".zip") bundles.push_back(entry.path());
    if (bundles.size() <= keep) return;
    std::sort(bundles.begin(), bundles.end(), [](const fs::path& a, const fs::path& b) {
        std::error_code e1, e2;
        return fs::last_write_time(a, e1) > fs::last_write_time(b, e2);
    });
    for (std::size_t i = keep; i < bundles.size(); ++i) fs::remove(bundles[i], ec);
}

}  // namespace

std::shared_ptr<QVTDataReportFileVM> QVTDataReportFileVM::dataReportFileVMWithRoomInfo(QVTRoomInfo info, QVTUser user,
                                                                                       std::uint64_t env) {
    return std::make_shared<QVTDataReportFileVM>(Token{}, std::move(info), std::move(user), env);
}

QVTDataReportFileVM::QVTDataReportFileVM(Token, QVTRoomInfo info, QVTUser user, std::uint64_t env)
    : info_(std::move(info)), user_(std::move(user)), env_(env) {}

void QVTDataReportFileVM::setUploader(Uploader uploader) { uploaderSlot() = std::move(uploader); }

fs::path QVTDataReportFileVM::bundleFolder() { return AppFolders::caches() / "QVTLogUpload"; }

std::vector<std::string> QVTDataReportFileVM::allLogFilePaths() {
    std::vector<std::vector<std::string>> groups = {
        QVTLiveCoreLogger::getLogFilePaths(),     QVTMessageChannelLogger::getLogFilePaths(),
        QVTChatChannelLogger::getLogFilePaths(),  QVTLiveStreamLogger::getLogFilePaths(),
        QVTLivePlayerLogger::getLogFilePaths(),   QVTDoodleLogger::getLogFilePaths(),
        QVTCourseWareLogger::getLogFilePaths(),   QVTQuestionBankLogger::getLogFilePaths(),
        QVTInterractLogger::getLogFilePaths(),    QVTLiveUILogger::getLogFilePaths(),
        QVTLiveCoreUtils::getAllTRTCLogPath(),    QVTLiveCoreUtils::getZegoPath(),
        QVTLiveCoreUtils::getAllXOLRtcLogPath(),
    };
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (auto& group : groups)
        for (auto& path : group)
            if (seen.insert(path).second) out.push_back(std::move(path));
    return out;
}

bool QVTDataReportFileVM::zipFiles(const std::vector<std::string>& files, const fs::path& zipPath) {
    std::error_code ec;
    // The bundle holds the user's logs: owner-only folder and file.
    AppFolders::ensurePrivate(zipPath.parent_path());
    if (const int fd = ::open(zipPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    int added = 0;
    bool ok = true;
    std::set<std::string> names;
    std::vector<char> buffer(64 * 1024);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        const fs::path p(file);
        std::string name = p.parent_path().filename().string() + "/" + p.filename().string();
        for (int n = 2; !names.insert(name).second; ++n)
            name = p.parent_path().filename().string() + "/" + std::to_string(n) + "-" + p.filename().string();
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 1) != ZIP_OK) {
            ok = false;
            break;
        }
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = in.gcount();
            if (got > 0 && zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK) {
                ok = false;
                break;
            }
        }
        if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
        if (!ok) break;
        ++added;
    }
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    if (!ok || added == 0) {
        fs::remove(zipPath, ec);
        return false;
    }
    return true;
}

fs::path QVTDataReportFileVM::nextBundlePath() const {
    const std::string name = safePart(info_.roomID()) + "_" + safePart(user_.uid()) + "_" +
                             std::to_string(unixMicros()) + ".zip";
    return bundleFolder() / name;
}

void QVTDataReportFileVM::reportAllLogsToOss(Completion completion) {
    auto self = shared_from_this();
    const fs::path bundle = nextBundlePath();
    std::vector<std::string> files = allLogFilePaths();
    QVT_LOG_INFO(logger(), "reportAllLogsToOss {} files", files.size());
    BackgroundExecutor::shared()->post([self, bundle, files = std::move(files), completion]() mutable {
        const bool zipped = zipFiles(files, bundle);
        dispatchMain([self, bundle, zipped, completion = std::move(completion)] {
            if (!zipped) {
                QVT_LOG_WARN(self->logger(), "reportAllLogsToOss: nothing zipped");
                if (completion) completion(std::nullopt);
                return;
            }
            auto uploader = uploaderSlot();
            if (!uploader) {
                QVT_LOG_INFO(self->logger(), "reportAllLogsToOss: bundle kept, no uploader: {}", bundle.filename().string());
                trimBundles(kMaxKeptBundles);
                if (completion) completion(bundle);
                return;
            }
            uploader(bundle, self->info_, self->user_, self->env_, [bundle, completion, log = self->logger()](bool uploaded) {
                std::error_code ec;
                if (uploaded) fs::remove(bundle, ec);
                else trimBundles(kMaxKeptBundles);
                QVT_LOG_INFO(log, "reportAllLogsToOss uploaded {}", uploaded);
                if (completion) completion(bundle);
            });
        });
    });
}

}  // namespace qvt
