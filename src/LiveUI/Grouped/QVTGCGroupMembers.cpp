/*
 * Keeps an ordered list of user ids without empty or repeated entries, next to the id of their
 * group. setGroup and addJoiner both go through add, so the uniqueness rule lives in one place.
 * The list then decides whose awards filterAwards passes and whose counts totalAwards sums.
 */
#include "LiveUI/Grouped/QVTGCGroupMembers.h"

#include "Base/Core/QVTUser.h"

#include <algorithm>

namespace qvt {

bool QVTGCGroupMembers::add(const std::string& uid) {
    if (uid.empty() || contains(uid)) return false;
    ids_.push_back(uid);
    return true;
}

void QVTGCGroupMembers::setGroup(const QVTGroupInfo& group) {
    groupId_ = group.groupId;
    for (const auto& user : group.groupUsers) add(user.userId);
}

bool QVTGCGroupMembers::addJoiner(const QVTUser& user) {
    if (groupId_.empty() || user.groupId() != groupId_) return false;
    return add(user.uid());
}

bool QVTGCGroupMembers::contains(const std::string& uid) const {
    return std::find(ids_.begin(), ids_.end(), uid) != ids_.end();
}

std::vector<QVTAwardModel> QVTGCGroupMembers::filterAwards(const std::vector<std::string>& members,
                                                         const std::vector<QVTAwardModel>& awards) {
    std::vector<QVTAwardModel> out;
    for (const auto& id : members) {
        // The search stops at the first match, so a second award for the same user in one list is
        // left out.
        auto it = std::find_if(awards.begin(), awards.end(),
                               [&](const QVTAwardModel& a) { return a.user && a.user->uid() == id; });
        if (it != awards.end()) out.push_back(*it);
    }
    return out;
}

std::int64_t QVTGCGroupMembers::totalAwards(
    const std::function<std::optional<std::int64_t>(const std::string&)>& countOf) const {
    std::int64_t total = 0;
    // A missing or negative count adds nothing: 3, none, -1 and 2 give 5.
    for (const auto& id : ids_)
        if (auto n = countOf(id); n && *n > 0) total += *n;
    return total;
}

}  // namespace qvt
