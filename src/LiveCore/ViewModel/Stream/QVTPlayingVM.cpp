#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveStreamSDK/Core/QVTLiveStream.h"

namespace qvt {

namespace {
}  // namespace

std::shared_ptr<QVTPlayingVM> QVTPlayingVM::initWithRoomInfo(QVTRoomInfo info,
                                                             std::shared_ptr<QVTLiveStreamUser> liveStreamUser) {
    return std::make_shared<QVTPlayingVM>(Token{}, std::move(info), std::move(liveStreamUser));
}

QVTPlayingVM::QVTPlayingVM(Token, QVTRoomInfo info, std::shared_ptr<QVTLiveStreamUser> liveStreamUser)
    : info_(std::move(info)),
      liveStreamUser_(liveStreamUser ? std::move(liveStreamUser) : QVTLiveStreamUser::initWithUser(QVTUser())) {}

void QVTPlayingVM::setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center) {
    QVT_ASSERT_MAIN_QUEUE();
    bag_.clear();
    messageCenter_ = std::move(center);
    if (!messageCenter_) return;
    messageCenter_->floatStreamListSubject()
        .subscribeNext([this](const QVTFloatstreamCmdMessage& m) { handleFloatstreamMessage(m); })
        .disposedBy(bag_);
}

void QVTPlayingVM::sendRequestStreamGeometryMessage() {
    QVT_ASSERT_MAIN_QUEUE();
    const std::string teacherId = info_.teacher() ? info_.teacher()->uid() : std::string();
    if (qvt_isBlankString(teacherId)) {
        QVT_LOG_ERROR(logger(), "sendRequestStreamGeometryMessage user is nil, userid = {}", teacherId);
        return;
    }
    if (!messageCenter_) return;
    QVTLRRequestStreamGeometry m;
    m.actorId = liveStreamUser_->user.uid();
    m.streamType = liveStreamUser_->streamType;
    m.streamUrl = liveStreamUser_->streamId;
    messageCenter_->sendRequestStreamGeometryMessage(
        m, teacherId, [log = logger()](std::uint64_t result, const boost::json::array&) {
            QVT_LOG_INFO(log, "sendRequestStreamGeometryMessage result {}", result);
        });
}

void QVTPlayingVM::handleFloatstreamMessage(const std::optional<QVTFloatstreamCmdMessage>& message) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!message) {
        QVT_LOG_ERROR(logger(), "QVTPlayingVM handleFloatstreamMessage message is nil");
        return;
    }
    const std::string& seats = message->seats;
    std::size_t start = 0;
    while (start <= seats.size()) {
        const std::size_t end = std::min(seats.find(',', start), seats.size());
        std::string uid = seats.substr(start, end - start);
        if (!qvt_isBlankString(uid)) floatingStreams_.insert(std::move(uid));
        start = end + 1;
    }
    sendRequestStreamGeometryMessage();
}

void QVTPlayingVM::sendUpdateStreamDeviceStatusMessageWith(std::uint64_t device, std::uint64_t status,
                                                           const std::string& toUser) {
    if (!messageCenter_ || qvt_isBlankString(toUser)) return;
    QVTLRUpdateStreamStatusMessage m;
    m.roomId = info_.roomUUID();
    m.streamType = device;
    m.status = status;
    m.streamUrl = liveStreamUser_->streamId;
    m.appId = info_.appID();
    m.actorId = liveStreamUser_->user.uid();
    messageCenter_->sendUpdateStreamStatusMessage(m, toUser, [log = logger()](std::uint64_t result, const boost::json::array&) {
        QVT_LOG_INFO(log, "QVTPlayingVM sendUpdateStreamStatusMessage result {}", result);
    });
}

}  // namespace qvt
