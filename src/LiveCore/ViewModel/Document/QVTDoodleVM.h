#pragma once

// The whiteboard of a room: where its server is, its areas (the document area among them) and
// whether the user may draw on each. The whiteboard engine and channel attach here.

#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "DoodleSDK/Controller/QVTDoodleManager.h"
#include "LiveCore/Model/FeatureConfig.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTDataReportInfoVM;
class QVTDoodleSyncManager;
class QVTMessageCenter;

// The whiteboard area that lies over the documents.
inline constexpr std::string_view kQVTDocumentDoodleAreaId = "document";

class QVTDoodleVMDelegate {
public:
    virtual ~QVTDoodleVMDelegate() = default;
    // Drawing on an area was switched on or off for the user.
    virtual void doodleAreaUserEnableChanged(const std::string& areaId, bool enable) { (void)areaId, (void)enable; }
};

class QVTDoodleVM : public std::enable_shared_from_this<QVTDoodleVM> {
    struct Token {};

public:
    static std::shared_ptr<QVTDoodleVM> initWithRoomInfo(QVTRoomInfo info, QVTUser user);
    QVTDoodleVM(Token, QVTRoomInfo info, QVTUser user);

    const QVTRoomInfo& info() const { return info_; }
    void setInfo(QVTRoomInfo info) { info_ = std::move(info); }
    const QVTUser& user() const { return user_; }
    void setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center) { messageCenter_ = std::move(center); }
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }
    void setFeatureConfig(std::shared_ptr<QVTFeatureConfig> config) { featureConfig_ = std::move(config); }
    const std::shared_ptr<QVTFeatureConfig>& featureConfig() const { return featureConfig_; }
    void setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm) { reportInfoVM_ = std::move(vm); }
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const { return reportInfoVM_; }
    std::weak_ptr<QVTDoodleVMDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTDoodleVMDelegate> delegate) { delegate_ = std::move(delegate); }

    // The class's whiteboard: its server (none for an ended class, whose lines come from the
    // recording) and port, and the document area.
    void createDoodleWithServerUrl(const std::optional<std::string>& serverUrl, const std::string& port);
    bool doodleCreated() const { return created_; }
    const std::optional<std::string>& serverUrl() const { return serverUrl_; }
    const std::string& port() const { return port_; }

    std::string documentDoodleAreaId() const { return std::string(kQVTDocumentDoodleAreaId); }
    // Opens the live whiteboard: its manager with `services` (the room's main queue, a model
    // manager; the teacher and assistants as the message center knows them when no role provider is
    // given) and the document area, which shows the network's lines.
    void openWhiteboard(const QVTDoodleConfig& config, QVTDoodleManager::Services services);
    // Shows a document page's lines on the document area.
    void showDocumentPage(const std::string& documentId, std::int32_t page);
    // The document area follows the sync manager's page changes, starting from its current page.
    void followSyncManager(const std::shared_ptr<QVTDoodleSyncManager>& sync);
    // Leaves the whiteboard: the manager and its connection go.
    void closeWhiteboard();
    const std::shared_ptr<QVTDoodleManager>& whiteboardManager() const { return manager_; }
    const std::shared_ptr<QVTDoodleViewController>& documentArea() const { return documentArea_; }

    // Switches the user's drawing on an area on or off.
    void setDoodleArea(const std::string& areaId, bool userEnable);
    bool isUserEnabledOnArea(const std::string& areaId) const;
    // The areas that exist, with the user's drawing switch.
    const std::map<std::string, bool>& areas() const { return areas_; }

private:
    QVTRoomInfo info_;
    QVTUser user_;
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    std::shared_ptr<QVTFeatureConfig> featureConfig_;
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
    std::weak_ptr<QVTDoodleVMDelegate> delegate_;
    bool created_ = false;
    std::optional<std::string> serverUrl_;
    std::string port_;
    std::map<std::string, bool> areas_;
    std::shared_ptr<QVTDoodleManager> manager_;
    std::shared_ptr<QVTDoodleViewController> documentArea_;
};

}  // namespace qvt
