/*
 * Turns the host's class information into a resource manager run and the manager's callbacks into
 * calls on the screen's delegate. downloadResource remembers its arguments, builds the
 * configuration and starts the run; redownload repeats it from what was remembered. Finishing and
 * cancelling both lead to a join, while any other failure becomes an alert. The file type set in
 * the configuration comes back with each resource and decides whether a transfer can be cancelled
 * and what the alert's second choice does.
 */
#include "LiveUI/Shell/QVTRoomResourceDownload.h"

#include "Base/HTTP/URLSession.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/Offline/QVTResourceDownloadReporter.h"

#include <cctype>

namespace qvt {

namespace {

// An empty text counts as blank, since the loop finds nothing to reject. The unsigned char
// matters: std::isspace is undefined for negative values, which bytes of UTF-8 text can have as
// plain char.
bool blank(const std::string& text) {
    for (unsigned char c : text)
        if (!std::isspace(c)) return false;
    return true;
}

}  // namespace

std::shared_ptr<QVTRoomResourceDownload> QVTRoomResourceDownload::make(QVTRoomResourceDownloadServices services) {
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is
    // required because resourceManager calls shared_from_this.
    return std::shared_ptr<QVTRoomResourceDownload>(new QVTRoomResourceDownload(std::move(services)));
}

bool QVTRoomResourceDownload::needsDownloadForClass(const QVTClassInfo& classInfo) {
    return classInfo.resourceModel.has_value() && classInfo.classStatus != QVTHostClassStatusEnded;
}

QVTDownloadConfigModel QVTRoomResourceDownload::configModelWithClassInfo(const QVTClassInfo& classInfo,
                                                                         const QVTUserInfo& user, std::uint64_t coreEnv) {
    QVTDownloadConfigModel config;
    config.userId = user.uid.value_or("");
    config.userName = user.name.value_or("");
    config.classId = classInfo.roomID.value_or("");
    config.institutionId = classInfo.appID.value_or("");
    config.env = coreEnv;
    config.maxResourceSpace = kDefaultMaxResourceSpace;
    // Without resources the configuration still carries the ids, the environment and the default
    // space limit.
    if (!classInfo.resourceModel) return config;
    const auto& r = *classInfo.resourceModel;
    // A package the host gave no address for is not one to fetch: an empty runtime entry would mark the
    // courseware as needing the runtime and fail the whole run on its empty address.
    if (!blank(r.cocosDownloadUrl)) config.cocosModel = QVTDownloadResourceModel(r.cocosDownloadUrl, r.docRemoteUrl, 0);
    if (!blank(r.docDownloadUrl)) config.courseModel = QVTDownloadResourceModel(r.docDownloadUrl, r.docRemoteUrl, 1);
    if (!r.mediaUrls.empty()) {
        std::vector<QVTDownloadResourceModel> media;
        // The type numbers are 0 for the runtime, 1 for the courseware and 2 for media; the alert
        // and the start callback both test for 2.
        for (const auto& url : r.mediaUrls) media.emplace_back(url, url, 2);
        config.mediaResourceModels = std::move(media);
    }
    // Zero or a negative limit keeps 500. The test comes before the cast, which would turn -1 into
    // an enormous unsigned limit.
    if (r.maxResourceSpace > 0) config.maxResourceSpace = static_cast<std::uint64_t>(r.maxResourceSpace);
    return config;
}

std::string QVTRoomResourceDownload::messageForError(int code, std::int64_t reachabilityStatus) {
    switch (code) {
        case QVTResourceDownloadSuccess: return "下载成功";
        case QVTResourceDownloadInvalid: return "资源地址出错，请联系老师重新匹配课件资源哦";
        case QVTResourceDownloadNetwork:
            // A network error with status 0 asks the student to change the network; with status 1
            // the network is there, so the resource address is blamed.
            return reachabilityStatus <= 0 ? "网络不给力，请更换网络、重启Wi-Fi后重新打开APP吧"
                                           : "资源地址出错，请联系老师重新匹配课件资源哦";
        case QVTResourceDownloadCancelled: return "下载被取消";
        case QVTResourceDownloadNoSpaceForFile: return "存储空间已满，清理不用的APP或缓存的影视剧后，再来下载课件吧";
        case QVTResourceDownloadLowStorage: return "磁盘内存低于100M，请保证设备资源";
        case QVTResourceDownloadUnzipFailed: return "资源地址出错，请联系老师重新配置";
        case QVTResourceDownloadUnzippedMissing: return "课件地址出错，请联系老师重新匹配课件地址哦";
        case QVTResourceDownloadBusy: return "文件下载中，请稍后";
        default: return {};
    }
}

QVTResourceDownloadAlert QVTRoomResourceDownload::alertForError(int code, const std::optional<QVTDownloadResourceModel>& resource,
                                                                std::int64_t reachabilityStatus) {
    QVTResourceDownloadAlert alert;
    alert.code = code;
    alert.resource = resource;
    alert.title = "资源下载失败";
    alert.message = messageForError(code, reachabilityStatus);
    alert.retryTitle = "重新下载";
    // A failed media file (type 2) lets the student carry on with the class; a failed package of
    // type 0 or 1, or a failure with no resource, offers leaving instead.
    alert.secondJoins = resource && resource->fileType == 2;
    alert.secondTitle = alert.secondJoins ? "继续上课" : "退出教室";
    return alert;
}

QVTResourceManager& QVTRoomResourceDownload::resourceManager() {
    if (!manager_) {
        // The folder and the settings are copied into locals, so the moves below leave services_
        // intact.
        auto folder = services_.cacheFolder;
        auto session = services_.session ? services_.session : URLSession::make();
        std::shared_ptr<QVTResourceDownloadReporting> reporter = services_.reporter;
        if (!reporter)
            reporter = std::make_shared<QVTResourceDownloadReporter>(services_.http, services_.endpoints, services_.deviceId,
                                                                     services_.device, services_.clock);
        auto settings = services_.managerSettings;
        // Endpoints already set in the manager's own settings win; otherwise it uses the same ones
        // as the reporter.
        if (!settings.endpoints.setting) settings.endpoints = services_.endpoints;
        manager_ = std::make_shared<QVTResourceManager>(std::move(folder), std::move(session), std::move(reporter),
                                                        std::move(settings));
        // This cannot move into the constructor: shared_from_this throws until a shared_ptr owns
        // the object.
        manager_->delegate = std::static_pointer_cast<QVTResourceManagerDelegate>(shared_from_this());
    }
    return *manager_;
}

bool QVTRoomResourceDownload::downloadResource(const QVTClassInfo& classInfo, const QVTUserInfo& user, std::uint64_t coreEnv) {
    if (!needsDownloadForClass(classInfo)) return false;
    if (services_.logger)
        QVT_LOG_INFO(services_.logger, "downloadResource resourceModel = {}", classInfo.resourceModel->description());
    // Stored only once a run is needed, so a refused class does not replace the one to retry. On
    // redownload the arguments refer to these very members, so they must not be reset before this
    // point.
    classInfo_ = classInfo;
    user_ = user;
    coreEnv_ = coreEnv;
    resourceManager().downloadWithConfigModel(configModelWithClassInfo(classInfo, user, coreEnv));
    return true;
}

bool QVTRoomResourceDownload::redownload() {
    if (!classInfo_ || !user_) return false;
    if (services_.logger) QVT_LOG_INFO(services_.logger, "downloadFailed to redownload");
    return downloadResource(*classInfo_, *user_, coreEnv_);
}

void QVTRoomResourceDownload::cancelDownload() {
    // With no manager yet there is no run to stop, and cancelling does not create one. Clearing
    // the cache does create it.
    if (manager_) manager_->stopDownload();
}

void QVTRoomResourceDownload::clearResourceCache() { resourceManager().clearAllCache(); }

void QVTRoomResourceDownload::downloadStartWithTotalResourceCount(std::int64_t total, std::int64_t currentResourceIndex,
                                                                  const QVTDownloadResourceModel& resource) {
    if (auto d = delegateOrNull()) d->roomResourceDownloadStarted(currentResourceIndex, total, resource, resource.fileType == 2);
}

void QVTRoomResourceDownload::downloadWithProgress(float progress, const QVTDownloadResourceModel& resource) {
    if (auto d = delegateOrNull()) d->roomResourceDownloadProgress(progress, resource);
}

void QVTRoomResourceDownload::downloadFinished() {
    if (services_.logger) QVT_LOG_INFO(services_.logger, "downloadFinished");
    if (auto d = delegateOrNull()) d->roomResourceDownloadJoin(true);
}

void QVTRoomResourceDownload::downloadFailedWithError(int error, const std::optional<QVTDownloadResourceModel>& resource) {
    // The locked pointer keeps the screen alive through the call; if the screen is already gone,
    // the failure is dropped.
    auto d = delegateOrNull();
    if (!d) return;
    // Cancelled by the student: into the class without the missing files.
    if (error == QVTResourceDownloadCancelled) {
        d->roomResourceDownloadJoin(false);
        return;
    }
    // Without a reachability callback the status counts as 1, so a network error gets the wording
    // about the resource address.
    const std::int64_t reachability = services_.reachabilityStatus ? services_.reachabilityStatus() : 1;
    d->roomResourceDownloadFailed(alertForError(error, resource, reachability));
}

}  // namespace qvt
