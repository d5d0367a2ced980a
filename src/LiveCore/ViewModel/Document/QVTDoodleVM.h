#pragma once

// The whiteboard of a room: where its server is, its areas (the document area among them) and
// whether the user may draw on each. The whiteboard engine and channel attach here.

#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveCore/Model/FeatureConfig.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTDataReportInfoVM;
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
};

}  // namespace qvt
