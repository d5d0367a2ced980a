#pragma once

// Who belongs to the student's group: the group users of the join reply, and later joiners only when
// the server marks them with this group. The awards the room hears and the group's total count only
// these members. Main thread only.

#include "LiveCore/Model/RoomDataRecords.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTUser;

class QVTGCGroupMembers {
public:
    // Takes the group of the join reply: its non-empty user ids, each once, in order.
    void setGroup(const QVTGroupInfo& group);
    // A participant who joined the room: a member when the server marked him with this group.
    bool addJoiner(const QVTUser& user);
    bool contains(const std::string& uid) const;
    const std::vector<std::string>& ids() const { return ids_; }
    const std::string& groupId() const { return groupId_; }

    // For each member in order, the first award for him; awards for anyone else are dropped.
    static std::vector<QVTAwardModel> filterAwards(const std::vector<std::string>& members,
                                                   const std::vector<QVTAwardModel>& awards);
    // The members' award counts summed (`countOf` answers a member's seat count, none without a seat).
    std::int64_t totalAwards(const std::function<std::optional<std::int64_t>(const std::string&)>& countOf) const;

private:
    bool add(const std::string& uid);

    std::string groupId_;
    std::vector<std::string> ids_;
};

}  // namespace qvt
