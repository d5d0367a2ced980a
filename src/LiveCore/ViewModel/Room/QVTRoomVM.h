#pragma once

#include "Base/Core/QVTUser.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "LiveCore/Model/RoomDataRecords.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTLiveRoom;

// The room's connection status as the classroom screen sees it.
enum QVTRoomStatus : std::uint64_t {
    QVTRoomStatusNone = 0,
    QVTRoomStatusLoading = 1,
    QVTRoomStatusDisconnected = 2,
    QVTRoomStatusReconnecting = 3,
    QVTRoomStatusReconnectFailed = 4,
    QVTRoomStatusLeaving = 5,
    QVTRoomStatusJoined = 6,
    QVTRoomStatusReconnected = 7,
};

class QVTRoomVMDelegate {
public:
    virtual ~QVTRoomVMDelegate() = default;
    virtual void onUpdateRoomStatus(std::uint64_t status) { (void)status; }
    virtual void onUpdateRoomClassStatus(std::uint64_t status, double time) { (void)status, (void)time; }
    virtual void onUpdateLiveStreamStatus(std::uint64_t status) { (void)status; }
    virtual void onAward(const std::vector<QVTAwardModel>& awards) { (void)awards; }
    // The per-user permission and state changes; a user may be none (a courseware grant naming nobody).
    virtual void onUserDocumentPermissionChanged(const std::optional<QVTUser>& user, bool permission) {
        (void)user, (void)permission;
    }
    virtual void onUserDoodlePermissionChanged(const std::optional<QVTUser>& user, bool permission, bool showDoodleToolBar) {
        (void)user, (void)permission, (void)showDoodleToolBar;
    }
    virtual void onLoadClassInfo(const boost::json::object& info) { (void)info; }
    virtual void onLoadUserInfo(const boost::json::object& info) { (void)info; }
    virtual void onLoadTeacherConfigInfo(const boost::json::object& info) { (void)info; }
    virtual void onRollCallDuration(std::uint64_t duration) { (void)duration; }
    virtual void onRollCallHiden() {}
};

// The room's view model for the classroom screen: connection and media status, class state, the
// loaded configurations and the roll call.
class QVTRoomVM : public std::enable_shared_from_this<QVTRoomVM> {
public:
    static std::shared_ptr<QVTRoomVM> initWithRoom(const std::shared_ptr<QVTLiveRoom>& room);
    ~QVTRoomVM();

    std::uint64_t status() const { return status_; }
    // Stores and tells the delegate, every time.
    void setStatus(std::uint64_t status);
    std::uint64_t liveStreamStatus() const { return liveStreamStatus_; }
    void setLiveStreamStatus(std::uint64_t status);
    std::uint64_t classStatus() const { return classStatus_; }
    void setClassStatus(std::uint64_t status) { classStatus_ = status; }
    std::uint64_t roomType() const { return roomType_; }
    void setRoomType(std::uint64_t type) { roomType_ = type; }
    const std::shared_ptr<QVTFeatureConfig>& featureConfig() const { return featureConfig_; }
    void setFeatureConfig(std::shared_ptr<QVTFeatureConfig> config) { featureConfig_ = std::move(config); }
    std::weak_ptr<QVTLiveRoom> liveRoom() const { return liveRoom_; }
    std::weak_ptr<QVTRoomVMDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTRoomVMDelegate> delegate) { delegate_ = std::move(delegate); }

    // The user behind an id: none for a blank id, the room's own user, an entry of the online list, or
    // else a new offline student entry added to that list.
    std::optional<QVTUser> getUserWithUserId(const std::optional<std::string>& userId);

    // One award model (the user, total `awardCount`) to the delegate; nothing without a user.
    void syncUser(const std::optional<QVTUser>& user, std::int64_t awardCount);

    // Whiteboard permission: not authorized withdraws it; authorized grants it unless the teacher's
    // document mode (when the room uses it) says otherwise. showBar is kept in showToolBar.
    void handleAuthorizeMessageWithUser(const QVTUser& user, bool authorize, std::int64_t docMode, bool showToolBar);
    // Document (docMode 0/1) then whiteboard (scribbleMode 0/1) permission; other values are ignored.
    void handleSubAuthorizeMessageWithUser(const QVTUser& user, std::int64_t scribbleMode, std::int64_t docMode);
    void newHandleAuthorizeMessageWithUser(const QVTUser& user, bool authorize);
    bool showToolBar() const { return showToolBar_; }

    // Class start ("start") and end ("end") as the class-state message tells them.
    void handleClassState(const std::string& cmdType, double time);

    // The award totals of one user (or "all") from the business service.
    void fetchAwardInfoWithUid(const std::optional<std::string>& uid);

    // Only after a failed reconnection: asks the room to reconnect its control channel.
    bool reconnect();

    void didLoadClassCloudInfo(const std::optional<boost::json::object>& info);
    void didLoadUserCloudInfo(const std::optional<boost::json::object>& info);
    void didLoadTeacherConfigInfo(const std::optional<boost::json::object>& info);

    // Roll call: opened by a show message (its key kept), closed by a hide message or a successful answer.
    const std::optional<std::string>& rollCallIndex() const { return rollCallIndex_; }
    void handleRollCallShow(const std::optional<std::string>& index, std::uint64_t duration);
    void handleRollCallHide();
    // Answers the open roll call, one retry allowed; nothing when no roll call is open.
    void respondRollCall();

private:
    QVTRoomVM() = default;
    void respondRollCall(bool retryAllowed);

    std::optional<std::string> rollCallIndex_;
    bool showToolBar_ = false;
    std::uint64_t liveStreamStatus_ = 0;
    std::uint64_t status_ = 0;
    std::uint64_t classStatus_ = 0;
    std::weak_ptr<QVTLiveRoom> liveRoom_;
    std::shared_ptr<QVTFeatureConfig> featureConfig_;
    std::uint64_t roomType_ = 0;
    std::weak_ptr<QVTRoomVMDelegate> delegate_;
};

}  // namespace qvt
