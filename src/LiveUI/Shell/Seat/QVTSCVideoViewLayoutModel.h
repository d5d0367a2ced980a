#pragma once

// Who sits where in the small-class room: the lists the video strip builds its seats from, the
// teacher's adaptive stage, and the table that places 1 to 16 videos on the stage. The video pane
// fills and changes the lists; the strip only reads them. Users are compared by identity: the lists
// hold the very user objects the seat models hold. Main thread only.

#include "LiveUI/Context/QVTUserInfo.h"
#include "LiveUI/Shell/Seat/QVTSCPlayerStatusModel.h"
#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

// One video's place on the stage, as fractions of the stage (single precision, as the table keeps
// them).
struct QVTStageRect {
    float xp = 0, yp = 0, wp = 0, hp = 0;
    friend bool operator==(const QVTStageRect&, const QVTStageRect&) = default;
};

class QVTSCVideoViewLayoutModel {
public:
    using UserPtr = std::shared_ptr<QVTUserInfo>;
    using UserList = std::vector<UserPtr>;
    static constexpr std::size_t kMaxStageVideos = 16;

    QVTSCVideoViewLayoutModel() = default;
    QVTSCVideoViewLayoutModel(const QVTSCVideoViewLayoutModel&) = delete;
    QVTSCVideoViewLayoutModel& operator=(const QVTSCVideoViewLayoutModel&) = delete;

    // The seats by uid; the video pane sets its own map, so both hold one object.
    const std::shared_ptr<QVTSCStatusModelMap>& uidToStatusModelDict();
    void setUidToStatusModelDict(std::shared_ptr<QVTSCStatusModelMap> map) { statusModels_ = std::move(map); }
    // The seat of `uid`, or none.
    QVTSCPlayerStatusModelPtr statusModelForUid(const std::string& uid) const;

    // The teacher (0) and the current user (1).
    const UserList& leftVideoUserList() const { return left_; }
    // Users with an avatar view in the strip: teacher, current user, then others on the stage in the
    // order they went up.
    const UserList& avatarUserList() const { return avatar_; }
    // Other users (neither teacher nor current user) whose video is on the stage.
    const UserList& onPlatformUserList() const { return onPlatform_; }
    // Every user but the teacher whose stream plays, in arrival order; position k is pool tile k.
    const UserList& otherUserList() const { return other_; }
    // The users of otherUserList not in avatarUserList, in order. Rebuilt in place on every read.
    const UserList& rightVideoUserList();

    std::vector<std::string> adaptiveOnPlatformUids;
    bool isAdaptiveMode = false;

    // Position of the first match, or -1.
    std::int64_t getOtherUserIndexWithUserInfo(const UserPtr& user) const;
    std::int64_t getRightUserIndexWithUserInfo(const UserPtr& user);
    std::int64_t getAvatarUserIndexWithUserId(const std::string& uid) const;

    // Adds append a user not yet listed (none changes nothing); removes drop a listed one.
    void addLeftVideoUserWithUserInfo(const UserPtr& user) { add(left_, user); }
    void removeLeftVideoUserWithUserInfo(const UserPtr& user) { remove(left_, user); }
    void addAvatarUserWithUserInfo(const UserPtr& user) { add(avatar_, user); }
    void removeAvatarUserWithUserInfo(const UserPtr& user) { remove(avatar_, user); }
    void addUserToPlatformListWithUserInfo(const UserPtr& user) { add(onPlatform_, user); }
    void removeUserFromPlatformListWithUserInfo(const UserPtr& user) { remove(onPlatform_, user); }
    void addOtherUserWithUserInfo(const UserPtr& user) { add(other_, user); }
    void removeOtherUserWithUserInfo(const UserPtr& user) { remove(other_, user); }

    // The stage table: for n videos (1 to 16) the n places, in order. Built once.
    const std::map<std::size_t, std::vector<QVTStageRect>>& onPlatformLayoutDict();
    // The places of n videos on a stage of `size` (none for n outside 1 to 16).
    std::vector<CGRect> stageFrames(std::size_t n, CGSize size);

private:
    static void add(UserList& list, const UserPtr& user);
    static void remove(UserList& list, const UserPtr& user);
    static bool contains(const UserList& list, const UserPtr& user);

    std::shared_ptr<QVTSCStatusModelMap> statusModels_;
    UserList left_, avatar_, onPlatform_, other_, right_;
    std::map<std::size_t, std::vector<QVTStageRect>> table_;
};

}  // namespace qvt
