#pragma once

#include "LiveCore/QVTLiveServices.h"
#include "Base/Core/QVTUser.h"
#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveCore/ViewModel/QVTRoomSources.h"
#include "MessageChannelSDK/QVTMessageChannelRecords.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Reactive/Signal.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTMessageCenter;

// One participant of the list.
struct QVTOnlineUserModel {
    QVTUser user;
    std::uint64_t status = QVTOnlineUserStatusOnline;
};

class QVTOnlineUserVMDelegate {
public:
    virtual ~QVTOnlineUserVMDelegate() = default;
    virtual void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) { (void)user, (void)isACK; }
    virtual void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) { (void)user; }
    virtual void onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t statusChanged) {
        (void)user, (void)statusChanged;
    }
    virtual void onlineCountChanged(std::int64_t count) { (void)count; }
    virtual void onGroupCreated(const std::vector<QVTSmallClassGroupInfo>& groups) { (void)groups; }
    virtual void onGroupUpdated(const std::vector<QVTSmallClassGroupInfo>& groups) { (void)groups; }
};

// The participants that signalling has named, online or offline, and the server's head count.
// The message center's presence subjects feed the handle... operations. In a small class the
// groups are fetched each time the room is entered.
class QVTOnlineUsersVM : public QVTOnlineUsersSink, public std::enable_shared_from_this<QVTOnlineUsersVM> {
public:
    // Another logger than the one made with.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

    // Logs through the logger of `services`.
    static std::shared_ptr<QVTOnlineUsersVM> initWithLiveRoom(const std::shared_ptr<QVTRoomInformationSource>& room,
                                                              const QVTLiveServices& services);
    ~QVTOnlineUsersVM() override;

    // By user id.
    const std::map<std::string, std::shared_ptr<QVTOnlineUserModel>>& userDic() const { return userDic_; }
    // What other view models read and add (the room view model's offline and stream-learned users).
    std::optional<QVTUser> onlineUserWithId(const std::string& uid) const override;
    void putOnlineUser(const QVTUser& user, std::uint64_t status) override;
    std::vector<QVTUser> onlineUserList() const override;
    std::vector<std::shared_ptr<QVTOnlineUserModel>> onlineUsers() const;
    // The most participants kept: messages can name any number of users. At the cap an offline entry
    // makes way for a newcomer; when every entry is online the newcomer is not kept.
    static constexpr std::size_t kDefaultMaxUsers = 5000;
    std::size_t maxUsers() const { return maxUsers_; }
    void setMaxUsers(std::size_t count) { maxUsers_ = count > 0 ? count : 1; }
    std::int64_t onlineCount() const { return onlineCount_; }
    void setOnlineCount(std::int64_t count) { onlineCount_ = count; }
    std::weak_ptr<QVTOnlineUserVMDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTOnlineUserVMDelegate> delegate) { delegate_ = std::move(delegate); }
    std::weak_ptr<QVTRoomInformationSource> liveRoom() const { return liveRoom_; }
    void setLiveRoom(std::weak_ptr<QVTRoomInformationSource> room) { liveRoom_ = std::move(room); }
    std::weak_ptr<QVTMessageCenter> messageCenter() const { return messageCenter_; }
    // Stores the center weakly and subscribes to its presence, count and group subjects. Every call
    // subscribes again; the subscriptions end with this view model.
    void setMessageCenter(const std::shared_ptr<QVTMessageCenter>& center);
    // Whether the class's own teacher is present, as joins and leaves tell it (also handed to the
    // room's recording view model).
    bool teacherIsInRoom() const { return teacherIsInRoom_; }

    // The control channel's presence events.
    void handleJoinRoom(const QVTUser& user);
    void handleLeaveRoom(const QVTUser& user);
    void handleOffline(const QVTUser& user);
    // The signalling join, its acknowledgement and leave.
    void handleJoin(const QVTLRJoinMessage& message);
    void handleJoinACK(const QVTLRJoinACKMessage& message);
    void handleLeave(const QVTLRLeaveMessage& message);
    void handleOnlineCount(std::int64_t count);
    // Fills each group's users from its ids (the list's entry, else a student with that id; the list
    // is not changed), then tells the delegate the groups were formed (first) or changed.
    void handleGroup(const QVTLRGroupMessage& message);

private:
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    friend struct QVTOnlineUsersVMTestPeer;
    QVTOnlineUsersVM() = default;
    // Each true value asks the service for the small-class groups and publishes a non-empty answer
    // on the message center's group subject.
    void observeInRoom(const Signal<bool>& inRoom);
    void fetchSmallClassGroups();
    // Enters `user` under `id`: a new entry is announced as joined; a known one takes the new user and,
    // when it was offline, is announced as back (or, with `announceAgain`, as joined once more).
    void arrive(const std::string& id, const QVTUser& user, bool isACK, bool announceAgain);
    void remove(const std::string& uid);
    void teacherCheck(const QVTUser& user, bool joined);
    std::shared_ptr<QVTOnlineUserVMDelegate> lockDelegate() const { return delegate_.lock(); }

    std::weak_ptr<QVTOnlineUserVMDelegate> delegate_;
    std::int64_t onlineCount_ = 0;
    std::map<std::string, std::shared_ptr<QVTOnlineUserModel>> userDic_;
    std::size_t maxUsers_ = kDefaultMaxUsers;
    bool capLogged_ = false;
    // Whether one more entry may be added (an offline one may be let go for it).
    bool makeRoomForOneMore();
    std::weak_ptr<QVTRoomInformationSource> liveRoom_;
    std::weak_ptr<QVTMessageCenter> messageCenter_;
    bool teacherIsInRoom_ = false;
    // Last: the subscriptions end first, while the rest is still whole.
    DisposeBag bag_;
};

}  // namespace qvt
