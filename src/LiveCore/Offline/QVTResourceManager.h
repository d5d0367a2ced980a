#pragma once

// Downloads a class's resources before the class: the courseware package, the web runtime package and
// media files, one at a time, unpacked into the offline cache and recorded there.

#include "LiveCore/Offline/QVTResourceCache.h"
#include "LiveCore/Offline/QVTResourceDownloadReporter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTResourceDownloader;
class URLSession;

struct QVTDownloadResourceModel {
    QVTDownloadResourceModel() = default;
    QVTDownloadResourceModel(std::string downloadUrl, std::string remoteUrl, std::uint64_t fileType)
        : downloadUrl(std::move(downloadUrl)), remoteUrl(std::move(remoteUrl)), fileType(fileType) {}

    std::string downloadUrl;
    std::string remoteUrl;
    std::uint64_t fileType = 0;  // 0 runtime package, 1 courseware package, 2 media
    std::string cacheKey;
    bool isVurnCourse = false;
    // SHA-256 (hexadecimal) when the service gives one: other bytes are not kept.
    std::optional<std::string> sha256;
};

struct QVTDownloadConfigModel {
    std::string classId;
    std::string userId;
    std::string userName;
    std::string institutionId;
    std::optional<QVTDownloadResourceModel> courseModel;
    std::optional<QVTDownloadResourceModel> cocosModel;
    std::optional<std::vector<QVTDownloadResourceModel>> mediaResourceModels;
    std::uint64_t maxResourceSpace = 0;  // MiB
    std::uint64_t env = 0;
};

// All calls on the main queue; each has an empty default.
class QVTResourceManagerDelegate {
public:
    virtual ~QVTResourceManagerDelegate() = default;
    virtual void downloadStartWithTotalResourceCount(std::int64_t total, std::int64_t currentResourceIndex,
                                                     const QVTDownloadResourceModel& resource) {
        (void)total, (void)currentResourceIndex, (void)resource;
    }
    virtual void downloadWithProgress(float progress, const QVTDownloadResourceModel& resource) { (void)progress, (void)resource; }
    virtual void downloadFinished() {}
    // The resource is none for a refused start, low storage and a busy call.
    virtual void downloadFailedWithError(int error, const std::optional<QVTDownloadResourceModel>& resource) {
        (void)error, (void)resource;
    }
};

// "QVTResourcePackages" in the app's temporary folder `temporaryFolder`.
std::filesystem::path QVTResourcePackageDirectory(const std::filesystem::path& temporaryFolder);

struct QVTResourceManagerSettings {
    // Plain "http" addresses are refused (code 1) unless allowed: packages run with the page bridge.
    bool allowPlainHTTP = false;
    // Where packages wait between download and unpacking (QVTResourcePackageDirectory of the app's
    // temporary folder, for the host).
    std::filesystem::path packageFolder;
    // Free bytes where the cache lives; statvfs of the cache folder when unset.
    std::function<std::int64_t()> freeSpace;
    // Where the unzip limits' settings come from (the built-in limits without a setting source).
    QVTLiveEndpoints endpoints;
};

class QVTResourceManager : public std::enable_shared_from_this<QVTResourceManager> {
public:
    QVTResourceManager(QVTResourceCacheFolderPtr folder, std::shared_ptr<URLSession> session,
                       std::shared_ptr<QVTResourceDownloadReporting> reporter, QVTResourceManagerSettings settings = {});
    ~QVTResourceManager();

    std::weak_ptr<QVTResourceManagerDelegate> delegate;

    void downloadWithConfigModel(const QVTDownloadConfigModel& configModel);
    void stopDownload();
    void clearAllCache();
    std::int64_t allCacheFileSize();

    bool downloading() const { return downloading_; }
    const std::optional<QVTDownloadConfigModel>& configModel() const { return configModel_; }
    QVTResourceCache& fileCache() { return fileCache_; }

    // Steps of a run.
    std::vector<QVTDownloadResourceModel> getNeedDownloadDataWithConfigModel(const QVTDownloadConfigModel& config);
    std::int64_t freeDiskSpaceInBytes() const;
    bool isEnoughStorageSpacesForBytes(std::int64_t bytes) const { return freeDiskSpaceInBytes() > bytes; }
    static std::int64_t fileSizeOfPath(const std::filesystem::path& path);
    static std::optional<std::string> filePathOfName(const std::string& name, const std::filesystem::path& directory);
    // The raw value of a query parameter (name compared without case); none when absent.
    static std::optional<std::string> paramValueOfUrl(const std::string& url, const std::string& param);
    // The runtime folder (under "00_cocos") a course at `remoteUrl` runs on: its "cocos" version as a
    // plain name, "0.0.1" without one; empty when the version is no usable name.
    static std::string runtimeFolderNameOfUrl(const std::string& remoteUrl);

private:
    void downloadFilesWithArray(std::vector<QVTDownloadResourceModel> list, std::int64_t total);
    void downloadResourceFileWithModel(const QVTDownloadResourceModel& model, std::function<void(int)> completion);
    void packageDownloaded(const QVTDownloadResourceModel& model, const std::string& filePath, std::function<void(int)> completion);
    void fail(int code, const std::optional<QVTDownloadResourceModel>& resource);
    void report(boost::json::object info);
    std::shared_ptr<QVTResourceManagerDelegate> delegateOrNull() const { return delegate.lock(); }

    QVTResourceCacheFolderPtr folder_;
    QVTResourceCache fileCache_;
    std::shared_ptr<QVTResourceDownloader> downloader_;
    std::shared_ptr<QVTResourceDownloadReporting> reporter_;
    QVTResourceManagerSettings settings_;
    std::optional<QVTDownloadConfigModel> configModel_;
    bool downloading_ = false;
    // A stop asked for while no transfer ran (the size check): the run ends cancelled at its next step.
    bool stopRequested_ = false;
};

}  // namespace qvt
