/*
 * Passes what the demo learns about its class on to a data reporter, and uploads single files on
 * request. The constructor registers the class and user at once; the report host and the
 * institution id follow when the user configuration and the class information arrive, and a
 * missing one leaves the reporter as it was. Reporter and uploader share one HTTP service, and
 * upload results come back only as printed lines.
 */
#include "DemoReporting.h"

#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "ObjectStorage/QVTUploadFile.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Base/Logging/QVTBaseLog.h"

#include <boost/json/value.hpp>

namespace qvt::demo {

namespace {

// The host's room type of a core room type (the demo describes its class in core terms).
std::int64_t hostRoomType(std::uint64_t coreRoomType) {
    // The numbers are not consecutive: a grouped class is 5, and 4 is never returned. The demo's
    // main turns host types 3 and 4 both into a large class, so a scenario of type 4 is reported
    // as 3. An unlisted type gives 0.
    switch (coreRoomType) {
        case QVTCoreRoomTypeOneToOne: return 1;
        case QVTCoreRoomTypeSmallClass: return 2;
        case QVTCoreRoomTypeLargeClass: return 3;
        case QVTCoreRoomTypeGroupedClass: return 5;
        case QVTCoreRoomTypeTwoTeacher: return 6;
        default: return 0;
    }
}

}  // namespace

// http_ is declared before reporter_ and so is already set when the reporter is built from it; the
// parameter has been moved from by then. The user defaults are a shared instance not owned here,
// hence the deleter that does nothing.
DemoReporting::DemoReporting(std::shared_ptr<QVTHTTPService> http, std::shared_ptr<XOLLogs> uiLogs,
                             const QVTRoomInfo& info, const QVTUser& user, Printer print)
    : http_(std::move(http)),
      reporter_(std::make_shared<QVTDataReporter>(http_, QVTDataReporter::uiLogSink(std::move(uiLogs)),
                                                   std::shared_ptr<UserDefaults>(&UserDefaults::standardUserDefaults(),
                                                                                 [](UserDefaults*) {}),
                                                   QVTLiveDevice::fromProcess(), currentClock())),
      print_(std::move(print)) {
    QVTDataReportBase::Source source;
    source.appId = info.appID();
    source.roomId = info.roomID();
    source.hostRoomType = hostRoomType(info.roomType());
    source.uid = user.uid();
    source.name = user.name();
    source.phone = user.phone();
    source.email = user.email();
    source.role = static_cast<std::int64_t>(user.role());
    reporter_->createBaseInfoWithContext(source);
}

DemoReporting::~DemoReporting() = default;

void DemoReporting::userInfoLoaded(const boost::json::object& info) {
    // A missing key gives null, and a value that is no string is passed over, so the reporter
    // keeps its host.
    const auto* url = info.if_contains("reportServerUrl");
    if (url && url->is_string()) reporter_->setReportBaseUrl(std::string(url->get_string()));
}

void DemoReporting::classInfoLoaded(const QVTRoomInfo& roomInfo) {
    if (!roomInfo.innerInstId().empty()) reporter_->setInstid(roomInfo.innerInstId());
}

void DemoReporting::awarded(const std::vector<QVTAwardModel>& awards, std::uint64_t classStatus) {
    // An ended class shows no award.
    if (classStatus == 3) return;
    (void)awards;
    // One event per call, not per award: three awards shown together count as one animation.
    reporter_->reportKeyEvent(QVTDataReportAwardAnimation());
}

void DemoReporting::uploadWithFilePath(const std::string& filePath, const std::string& uid, std::int64_t index,
                                       std::uint64_t env, const std::string& apiHost) {
    if (!uploader_) uploader_ = QVTUploadFile::make(http_);
    // Set on each call, because the uploader is kept and the host may differ from the last one.
    uploader_->setAPIHost(apiHost);
    // The callbacks hold a copy of the printer instead of this object, so they can still print if
    // it is destroyed before the upload ends.
    auto print = print_;
    uploader_->uploadWithFilePath(
        filePath, uid, index, env,
        [print](const std::string& url, std::int64_t at) {
            // Only the object's key: the address names the bucket's host, which is of no interest here.
            const auto slash = url.find('/', url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
            print("upload: " + std::to_string(at) + " stored " + (slash == std::string::npos ? url : url.substr(slash + 1)));
        },
        [print](std::uint64_t code, const QVTError& error) {
            print("upload: failed " + std::to_string(code) + " " + error.domain() + " " + std::to_string(error.code()));
        });
}

}  // namespace qvt::demo
