#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"

namespace qvt {

std::shared_ptr<QVTDoodleVM> QVTDoodleVM::initWithRoomInfo(QVTRoomInfo info, QVTUser user) {
    QVT_ASSERT_MAIN_QUEUE();
    return std::make_shared<QVTDoodleVM>(Token{}, std::move(info), std::move(user));
}

QVTDoodleVM::QVTDoodleVM(Token, QVTRoomInfo info, QVTUser user) : info_(std::move(info)), user_(std::move(user)) {}

void QVTDoodleVM::createDoodleWithServerUrl(const std::optional<std::string>& serverUrl, const std::string& port) {
    QVT_ASSERT_MAIN_QUEUE();
    serverUrl_ = qvt_isBlankString(serverUrl) ? std::nullopt : serverUrl;
    port_ = port;
    created_ = true;
    areas_.try_emplace(documentDoodleAreaId(), false);
    QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "createDoodle server {} port {}", serverUrl_.value_or("(none)"),
                 port_);
}

void QVTDoodleVM::setDoodleArea(const std::string& areaId, bool userEnable) {
    QVT_ASSERT_MAIN_QUEUE();
    areas_[areaId] = userEnable;
    QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "setDoodleArea {} userEnable {}", areaId, userEnable);
    if (auto d = delegate_.lock()) d->doodleAreaUserEnableChanged(areaId, userEnable);
}

bool QVTDoodleVM::isUserEnabledOnArea(const std::string& areaId) const {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = areas_.find(areaId);
    return it != areas_.end() && it->second;
}

}  // namespace qvt
