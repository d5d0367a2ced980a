// The small-class seat model and the strip's layout model: lists by identity, the derived right list
// and the stage table for 1 to 16 videos.

#include "LiveUI/Shell/Seat/QVTSCPlayerStatusModel.h"
#include "LiveUI/Shell/Seat/QVTSCVideoViewLayoutModel.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "Platform/Reactive/DisposeBag.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Exercises the seat model and the layout model as plain objects, with no view attached. The
// helper makes a new user object at each call and the user lists match by pointer, so a case has
// to keep the pointer it added to find that user again. The derived right list and the stage table
// are read by reference, and their addresses are compared to see that the model hands out the same
// storage each time.
std::shared_ptr<QVTUserInfo> seatUser(const std::string& uid) {
    auto info = std::make_shared<QVTUserInfo>();
    info->uid = uid;
    return info;
}

class SeatLayoutModelTest : public testing::ClockTest {};

TEST_F(SeatLayoutModelTest, ANewSeatStartsClearAndOnlyPointsAtItsStream) {
    QVTSCPlayerStatusModel seat;
    EXPECT_FALSE(seat.isAnswered.get());
    EXPECT_FALSE(seat.isHandup.get());
    EXPECT_FALSE(seat.isOnPlatform.get());
    EXPECT_FALSE(seat.existFullScreen.get());
    EXPECT_EQ(seat.gourpIndex.get(), 0u);
    EXPECT_EQ(seat.roomType.get(), 0u);
    EXPECT_FALSE(seat.streamUser());
    EXPECT_EQ(seat.audioStatus.get(), 1u);  // the base's start values stay

    auto stream = QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("S2", 1));
    // The seat does not own the stream: once the reset below drops the last strong reference, the
    // getter comes back empty. Another shared pointer kept in this case would hold the stream
    // alive.
    seat.setStreamUser(stream);
    EXPECT_EQ(seat.streamUser(), stream);
    stream.reset();  // the playing view model let it go
    EXPECT_FALSE(seat.streamUser());

    std::vector<bool> seen;
    // Declared after the vector, so it is destroyed first and the subscription ends while the
    // vector still exists.
    DisposeBag bag;
    seat.isHandup.values().subscribeNext([&](const bool& v) { seen.push_back(v); }).disposedBy(bag);
    seat.isHandup = true;
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(SeatLayoutModelTest, ListsMatchByIdentityAndTheRightListLeavesOutAvatars) {
    QVTSCVideoViewLayoutModel model;
    auto teacher = seatUser("T1"), me = seatUser("U1"), a = seatUser("A"), b = seatUser("B"), c = seatUser("C");
    for (const auto& u : {teacher, me}) {
        model.addAvatarUserWithUserInfo(u);
        model.addLeftVideoUserWithUserInfo(u);
    }
    for (const auto& u : {a, b, c}) model.addOtherUserWithUserInfo(u);
    model.addOtherUserWithUserInfo(a);        // already listed
    model.addOtherUserWithUserInfo(nullptr);  // nothing
    // B is now in both lists. The right list is the others without the avatars, so {A, B, C}
    // becomes {A, C}.
    model.addAvatarUserWithUserInfo(b);
    EXPECT_EQ(model.otherUserList().size(), 3u);

    const auto& right = model.rightVideoUserList();
    EXPECT_EQ(right, (QVTSCVideoViewLayoutModel::UserList{a, c}));
    // One array, rebuilt at every read.
    model.removeAvatarUserWithUserInfo(b);
    // This read also refreshes the array behind the reference, so it has to come before the
    // content check.
    EXPECT_EQ(&model.rightVideoUserList(), &right);
    EXPECT_EQ(right, (QVTSCVideoViewLayoutModel::UserList{a, b, c}));

    // Another object with the same uid is another user; the avatar lookup goes by uid.
    EXPECT_EQ(model.getOtherUserIndexWithUserInfo(seatUser("B")), -1);
    EXPECT_EQ(model.getOtherUserIndexWithUserInfo(b), 1);
    // C is at 2 because B is back in front of it; while B was an avatar it stood at 1.
    EXPECT_EQ(model.getRightUserIndexWithUserInfo(c), 2);
    EXPECT_EQ(model.getAvatarUserIndexWithUserId("U1"), 1);
    EXPECT_EQ(model.getAvatarUserIndexWithUserId("nobody"), -1);
    model.removeOtherUserWithUserInfo(seatUser("A"));  // not listed: nothing
    EXPECT_EQ(model.otherUserList().size(), 3u);
    model.removeOtherUserWithUserInfo(a);
    EXPECT_EQ(model.getOtherUserIndexWithUserInfo(b), 0);

    // The seat map is shared with whoever set it.
    auto seats = std::make_shared<QVTSCStatusModelMap>();
    (*seats)["T1"] = std::make_shared<QVTSCPlayerStatusModel>();
    model.setUidToStatusModelDict(seats);
    EXPECT_EQ(model.uidToStatusModelDict(), seats);
    EXPECT_EQ(model.statusModelForUid("T1"), (*seats)["T1"]);
    EXPECT_FALSE(model.statusModelForUid("U1"));
}

TEST_F(SeatLayoutModelTest, StageTableFillsColumnsAndStretchesTheLastVideo) {
    QVTSCVideoViewLayoutModel model;
    const auto& table = model.onPlatformLayoutDict();
    EXPECT_EQ(table.size(), 16u);
    EXPECT_FALSE(table.count(0));
    EXPECT_FALSE(table.count(17));
    const float third = 1.0f / 3, twoThirds = 2.0f / 3;
    struct Case {
        std::size_t n;
        std::size_t index;
        QVTStageRect place;
    };
    // Indexes count from 0, down each column and then to the right. With 9 videos index 5 is
    // column 1, row 2, hence x 1/3 and y 2/3.
    const Case cases[] = {
        {1, 0, {0, 0, 1, 1}},
        {3, 2, {twoThirds, 0, third, 1}},
        {4, 1, {0, 0.5f, 0.5f, 0.5f}},
        {5, 4, {twoThirds, 0, third, 1}},        // a full-height last column
        {7, 6, {0.75f, 0, 0.25f, 1}},
        {9, 5, {third, twoThirds, third, third}},
        {11, 10, {0.75f, third, 0.25f, twoThirds}},
        {13, 9, {0.5f, 0.25f, 0.25f, 0.25f}},
        {13, 12, {0.5f, 0.5f, 0.5f, 0.5f}},      // the lower right quarter
        {14, 13, {0.75f, 0.25f, 0.25f, 0.75f}},  // three quarters high
        {16, 15, {0.75f, 0.75f, 0.25f, 0.25f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // An assert, because the next line indexes the vector without a bounds check.
        ASSERT_EQ(table.at(c.n).size(), c.n);
        EXPECT_EQ(table.at(c.n)[c.index], c.place);
    }
    EXPECT_EQ(third, 0.33333334f);
    // Every layout covers the stage exactly once.
    for (const auto& [n, places] : table) {
        // For 13 videos, twelve tiles of 1/16 and a last one of 1/4 add up to 1.
        double area = 0;
        for (const auto& p : places) area += static_cast<double>(p.wp) * p.hp;
        EXPECT_NEAR(area, 1.0, 1e-6) << n;
    }
    const auto frames = model.stageFrames(2, CGSizeMake(800, 450));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], CGRectMake(400, 0, 400, 450));
    // A count outside the table gives an empty list, not an exception.
    EXPECT_TRUE(model.stageFrames(17, CGSizeMake(800, 450)).empty());
    EXPECT_EQ(&model.onPlatformLayoutDict(), &table);
}

}  // namespace
}  // namespace qvt
