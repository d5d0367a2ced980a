/*
 * Keeps the room's ordered user lists and seat map, and turns a video count into frames on the
 * stage. Lists change one user at a time through add and remove, which keep nulls and duplicates
 * out. The right-hand list is derived from other_ and avatar_ on each read, so it follows changes
 * to either. Stage places are built once as fractions, and stageFrames scales them to the size it
 * is given.
 */
#include "LiveUI/Shell/Seat/QVTSCVideoViewLayoutModel.h"

#include <algorithm>
#include <array>

namespace qvt {

namespace {

// Columns times rows must be at least the video count, or gridPlaces would run past the stage's
// right edge.
struct StageGrid {
    int columns, rows;
};

// Columns × rows of the stage for 1 to 16 videos (index n - 1).
constexpr std::array<StageGrid, QVTSCVideoViewLayoutModel::kMaxStageVideos> kStageGrids{{
    {1, 1}, {2, 1}, {3, 1}, {2, 2}, {3, 2}, {3, 2}, {4, 2}, {4, 2},
    {3, 3}, {4, 3}, {4, 3}, {4, 3}, {4, 4}, {4, 4}, {4, 4}, {4, 4},
}};

// n videos fill the grid column by column; the last one reaches down to the stage's bottom.
std::vector<QVTStageRect> gridPlaces(std::size_t n) {
    // Needs n from 1 to 16; zero would wrap the unsigned index and read outside the table.
    const StageGrid g = kStageGrids[n - 1];
    std::vector<QVTStageRect> places;
    for (std::size_t i = 0; i < n; ++i) {
        const int column = static_cast<int>(i) / g.rows;
        const int row = static_cast<int>(i) % g.rows;
        const double y = static_cast<double>(row) / g.rows;
        QVTStageRect r;
        r.xp = static_cast<float>(static_cast<double>(column) / g.columns);
        r.yp = static_cast<float>(y);
        r.wp = static_cast<float>(1.0 / g.columns);
        // For n = 5 the grid is 3 × 2, so i = 4 lands in column 2, row 0 and takes height 1.0
        // instead of 0.5, covering the empty cell below it.
        r.hp = static_cast<float>(i + 1 == n ? 1.0 - y : 1.0 / g.rows);
        places.push_back(r);
    }
    return places;
}

// Thirteen: eight in the two left columns, two atop each right column, the last a quarter of the
// stage at the lower right.
std::vector<QVTStageRect> thirteenPlaces() {
    std::vector<QVTStageRect> places;
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 4; ++row) places.push_back({0.25f * column, 0.25f * row, 0.25f, 0.25f});
    for (int column = 2; column < 4; ++column)
        for (int row = 0; row < 2; ++row) places.push_back({0.25f * column, 0.25f * row, 0.25f, 0.25f});
    places.push_back({0.5f, 0.5f, 0.5f, 0.5f});
    return places;
}

}  // namespace

// A map that was set to null is replaced by a new empty one on the next read, so the result can be
// dereferenced.
const std::shared_ptr<QVTSCStatusModelMap>& QVTSCVideoViewLayoutModel::uidToStatusModelDict() {
    if (!statusModels_) statusModels_ = std::make_shared<QVTSCStatusModelMap>();
    return statusModels_;
}

// Does not create the map; a missing map and an unknown uid both give null.
QVTSCPlayerStatusModelPtr QVTSCVideoViewLayoutModel::statusModelForUid(const std::string& uid) const {
    if (!statusModels_) return nullptr;
    auto it = statusModels_->find(uid);
    return it == statusModels_->end() ? nullptr : it->second;
}

// Returns right_ itself, so the next call, also one through getRightUserIndexWithUserInfo, refills
// it under a caller still iterating.
const QVTSCVideoViewLayoutModel::UserList& QVTSCVideoViewLayoutModel::rightVideoUserList() {
    right_.clear();
    for (const auto& user : other_)
        if (!contains(avatar_, user)) right_.push_back(user);
    return right_;
}

std::int64_t QVTSCVideoViewLayoutModel::getOtherUserIndexWithUserInfo(const UserPtr& user) const {
    auto it = std::find(other_.begin(), other_.end(), user);
    return user && it != other_.end() ? it - other_.begin() : -1;
}

std::int64_t QVTSCVideoViewLayoutModel::getRightUserIndexWithUserInfo(const UserPtr& user) {
    const auto& right = rightVideoUserList();
    auto it = std::find(right.begin(), right.end(), user);
    return user && it != right.end() ? it - right.begin() : -1;
}

// Matches the uid's text, not the object, so another object for the same participant is found too.
std::int64_t QVTSCVideoViewLayoutModel::getAvatarUserIndexWithUserId(const std::string& uid) const {
    for (std::size_t i = 0; i < avatar_.size(); ++i)
        if (avatar_[i] && avatar_[i]->uid == uid) return static_cast<std::int64_t>(i);
    return -1;
}

void QVTSCVideoViewLayoutModel::add(UserList& list, const UserPtr& user) {
    if (user && !contains(list, user)) list.push_back(user);
}

// Users after the erased one move up a place, so positions fetched earlier may no longer hold.
void QVTSCVideoViewLayoutModel::remove(UserList& list, const UserPtr& user) {
    auto it = std::find(list.begin(), list.end(), user);
    if (user && it != list.end()) list.erase(it);
}

bool QVTSCVideoViewLayoutModel::contains(const UserList& list, const UserPtr& user) {
    return std::find(list.begin(), list.end(), user) != list.end();
}

const std::map<std::size_t, std::vector<QVTStageRect>>& QVTSCVideoViewLayoutModel::onPlatformLayoutDict() {
    if (table_.empty()) {
        for (std::size_t n = 1; n <= kMaxStageVideos; ++n) table_[n] = n == 13 ? thirteenPlaces() : gridPlaces(n);
    }
    return table_;
}

std::vector<CGRect> QVTSCVideoViewLayoutModel::stageFrames(std::size_t n, CGSize size) {
    const auto& table = onPlatformLayoutDict();
    auto it = table.find(n);
    if (it == table.end()) return {};
    std::vector<CGRect> frames;
    // On a 1200 × 600 stage the fifth of five videos comes out at about x 800, y 0, 400 wide and
    // 600 high.
    for (const auto& p : it->second)
        frames.push_back(CGRectMake(size.width * p.xp, size.height * p.yp, size.width * p.wp, size.height * p.hp));
    return frames;
}

}  // namespace qvt
