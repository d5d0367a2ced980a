#include "LiveCore/Component/Report/QVTDataReportBaseInfo.h"

#include "Base/JSON/RecordDefine.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/QVTUtils.h"

namespace qvt {

QVTDataReportBaseInfo QVTDataReportBaseInfo::initWithRoomInfo(const QVTRoomInfo& info, const QVTUser& user,
                                                              const QVTFeatureConfig* config) {
    QVTDataReportBaseInfo b;
    b.appid = info.appID();
    b.instid = info.innerInstId();
    b.roomid = info.roomID();
    b.lessonid = info.roomUUID();
    b.roomtype = info.roomType();
    b.uid = user.uid();
    b.role = user.role();
    if (config) b.associatestreamid = config->associateStreamID;
    b.sdkver = QVTLiveCoreUtils::getSDKVersion();
    b.appver = QVTLiveCoreUtils::getAppVersion();
    b.platform = QVTUtils::getCurrentDevicePlatform();
    b.devicetype = QVTLiveCoreUtils::getCurrentDeviceType();
    return b;
}

QVT_RECORD_DEFINE(QVTDataReportBaseInfo, QVT_FIELD(appid), QVT_FIELD(instid), QVT_FIELD(roomid), QVT_FIELD(lessonid),
                  QVT_FIELD(roomtype), QVT_FIELD(uid), QVT_FIELD(role), QVT_FIELD(associatestreamid),
                  QVT_FIELD(sdkver), QVT_FIELD(appver), QVT_FIELD(platform), QVT_FIELD(devicetype))

}  // namespace qvt
