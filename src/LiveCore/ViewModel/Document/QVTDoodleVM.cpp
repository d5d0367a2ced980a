#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"

#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Core/StringUtils.h"
#include "Base/HTTP/URLSession.h"
#include "Base/Logging/Log.h"
#include "DoodleSDK/Controller/QVTDoodleHTTPImageLoader.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"

#include <charconv>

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

namespace {

// The teacher and assistants as the room's message center knows them at the time of asking (the
// center comes after the whiteboard opens, and learns assistants as the class goes on).
class RoomRoles final : public QVTDoodleRoleProvider {
public:
    RoomRoles(std::weak_ptr<QVTDoodleVM> vm, std::int64_t teacherId) : vm_(std::move(vm)), teacherId_(teacherId) {}
    bool isTeacherOrAssistant(std::int64_t userId) const override {
        if (userId == teacherId_ && teacherId_ != 0) return true;
        auto vm = vm_.lock();
        if (!vm || !vm->messageCenter()) return false;
        const std::string uid = std::to_string(userId);
        return vm->messageCenter()->senderRules().isTeacherSide(std::string_view(uid));
    }

private:
    std::weak_ptr<QVTDoodleVM> vm_;
    std::int64_t teacherId_;
};

}  // namespace

void QVTDoodleVM::openWhiteboard(const QVTDoodleConfig& config, QVTDoodleManager::Services services) {
    QVT_ASSERT_MAIN_QUEUE();
    closeWhiteboard();
    if (!services.roles) services.roles = std::make_shared<RoomRoles>(weak_from_this(), config.teacherID);
    if (!services.modelManager) services.modelManager = std::make_shared<QVTDoodleModelManager>();
    if (!services.imageLoader) services.imageLoader = std::make_shared<QVTDoodleHTTPImageLoader>(URLSession::make());
    manager_ = QVTDoodleManager::initWithDoodleConfig(config, std::move(services));
    documentArea_ = manager_->createDoodleViewController(kQVTDoodleSourceNetwork);
    QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "openWhiteboard {}:{} class {}", config.serverURL, config.serverPort,
                 config.classID);
}

void QVTDoodleVM::showDocumentPage(const std::string& documentId, std::int32_t page) {
    QVT_ASSERT_MAIN_QUEUE();
    if (documentArea_) documentArea_->setCurrentDocumentID(documentId, page);
}

void QVTDoodleVM::followSyncManager(const std::shared_ptr<QVTDoodleSyncManager>& sync) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!sync) return;
    sync->onPageChange = [weak = weak_from_this()](const std::string& documentId, std::int32_t page) {
        if (auto vm = weak.lock()) vm->showDocumentPage(documentId, page);
    };
    const auto& key = sync->currentPageKey();
    if (!key) return;
    // "document:<id>_page:<n>"
    constexpr std::string_view docPrefix = "document:", pageMark = "_page:";
    const auto mark = key->rfind(pageMark);
    if (!key->starts_with(docPrefix) || mark == std::string::npos) return;
    std::int32_t page = 0;
    const char* first = key->data() + mark + pageMark.size();
    if (std::from_chars(first, key->data() + key->size(), page).ec != std::errc{}) return;
    showDocumentPage(key->substr(docPrefix.size(), mark - docPrefix.size()), page);
}

void QVTDoodleVM::closeWhiteboard() {
    QVT_ASSERT_MAIN_QUEUE();
    if (!manager_) return;
    documentArea_.reset();
    manager_.reset();
    QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "closeWhiteboard");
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
