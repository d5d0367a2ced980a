// The grouped class's panels: members and awards, settings, previews, the leaderboard, the lecturer stream.

#include "Base/Core/QVTError.h"
#include "Base/Core/QVTUser.h"
#include "LiveUI/Grouped/QVTGCGroupMembers.h"
#include "LiveUI/Grouped/QVTGCSettings.h"
#include "LiveUI/Grouped/QVTGCTeacherPreviewView.h"
#include "LiveUI/Grouped/QVTLRStreamPresenter.h"
#include "LiveUI/Shell/Video/QVTVideoViewController.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/WebKit/WKWebView.h"

#include <boost/url/parse.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// ---------------------------------------------------------------------------------------------------
// Group members and awards

QVTAwardModel awardFor(const std::string& uid, std::int64_t count, std::int64_t total) {
    // Both counts are set so that a case can give them different values, as 2 and 5 for U2, and a
    // mix-up of the two would show in the comparison.
    QVTAwardModel a;
    a.user = QVTUser::initWithUID(uid, 1);
    a.awardCount = count;
    a.totalCount = total;
    return a;
}

// The ids go through as given, empty and repeated ones included, so dropping them is left to
// setGroup. The name is made from the id ("U1" gives "nU1"), and the group id is fixed at R1_7,
// the value a joiner has to carry.
QVTGroupInfo groupOf(std::vector<std::string> ids) {
    QVTGroupInfo g;
    g.groupId = "R1_7";
    g.groupName = "Lions";
    for (auto& id : ids) g.groupUsers.push_back({id, "n" + id});
    return g;
}

// Four ids go in and two come out: the empty one and the second U1 are dropped, and the order of
// first appearance stays.
TEST(GroupMembers, OnlyTheReplysUsersAndJoinersMarkedWithTheGroupCount) {
    QVTGCGroupMembers members;
    members.setGroup(groupOf({"U1", "", "U2", "U1"}));
    EXPECT_EQ(members.ids(), (std::vector<std::string>{"U1", "U2"}));
    // Someone from another group, or unmarked, joins the room: not a member.
    EXPECT_FALSE(members.addJoiner(QVTUser::initWithUID("U9", 1)));
    // R1_3 shares its part before the underscore with R1_7, so a match on that part alone would
    // wrongly let U8 in.
    auto other = QVTUser::initWithUID("U8", 1);
    other.setGroupId("R1_3");
    EXPECT_FALSE(members.addJoiner(other));
    // U3 is not in the reply; the matching group id is enough, and he is added behind the members
    // already there.
    auto mate = QVTUser::initWithUID("U3", 1);
    mate.setGroupId("R1_7");
    EXPECT_TRUE(members.addJoiner(mate));
    EXPECT_EQ(members.ids(), (std::vector<std::string>{"U1", "U2", "U3"}));
}

// The result follows the member list and not the award list: U9, U2, U1 come in and U1, U2 come
// out. When a member has two awards the earlier entry stays, so U1 with counts 1 and 4 keeps 1,
// neither the sum nor the latest.
TEST(GroupMembers, AwardsKeepEachMembersFirstInMemberOrder) {
    struct Case {
        const char* name;
        std::vector<QVTAwardModel> awards;
        std::vector<std::string> uids;
        std::vector<std::int64_t> counts;
    };
    const std::vector<std::string> members{"U1", "U2"};
    for (const auto& c : std::vector<Case>{
             {"outsider dropped", {awardFor("U9", 1, 1), awardFor("U2", 2, 5), awardFor("U1", 1, 3)}, {"U1", "U2"}, {1, 2}},
             {"first of two kept", {awardFor("U1", 1, 3), awardFor("U1", 4, 7)}, {"U1"}, {1}},
             {"no member", {awardFor("U9", 1, 1)}, {}, {}},
         }) {
        SCOPED_TRACE(c.name);
        const auto out = QVTGCGroupMembers::filterAwards(members, c.awards);
        std::vector<std::string> uids;
        std::vector<std::int64_t> counts;
        // Both lists grow in the same step, so uids[i] and counts[i] belong to one award.
        for (const auto& a : out) uids.push_back(a.user->uid()), counts.push_back(a.awardCount);
        EXPECT_EQ(uids, c.uids);
        EXPECT_EQ(counts, c.counts);
    }
    // filterAwards is static and takes the ids as an argument; totalAwards needs an object, since
    // it goes through the group set on it.
    QVTGCGroupMembers group;
    group.setGroup(groupOf({"U1", "U2"}));
    // The teacher's and other groups' seats are not in the group's total.
    const auto total = group.totalAwards([](const std::string& uid) -> std::optional<std::int64_t> {
        // A uid outside the group answers 100, so a single stray lookup would push the total far
        // past 3 + 4 = 7.
        if (uid == "U1") return 3;
        if (uid == "U2") return 4;
        return 100;
    });
    EXPECT_EQ(total, 7);
}

// ---------------------------------------------------------------------------------------------------
// Settings

class GroupSettingsTest : public testing::ScreenTest {
protected:
    // The capture device is reset through a static call, as its state is not tied to one test;
    // doing it here gives each test the same start.
    GroupSettingsTest() { AVCaptureDevice::reset(); }

    // All three are null until open() fills them; a test may use them only after that.
    std::shared_ptr<QVTGCSettingsPresenter> presenter;
    std::shared_ptr<QVTGCSettingsView> panel;
    std::shared_ptr<UIView> root;

    // Builds the presenter first, because the panel is made from the presenter's settingsInfo and
    // then reports back to it as its delegate. The permission hooks are replaced before the panel
    // exists, so a question asked during the build already gets the stub's answer. cameraAllowed
    // is captured by value because the hook is called after open() has returned.
    void open(bool cameraAllowed = true) {
        presenter = std::make_shared<QVTGCSettingsPresenter>(context);
        presenter->cameraAuthorized = [cameraAllowed] { return cameraAllowed; };
        presenter->microphoneAuthorized = [] { return true; };
        panel = QVTGCSettingsView::initWithSettingsInfo(presenter->settingsInfo(), context);
        panel->delegate = presenter;
        root = std::make_shared<UIView>(window->bounds());
        root->addSubview(panel);
        // The panel covers the whole window, so a tap beside its column still lands on the panel,
        // which can then close itself.
        panel->setFrame(root->bounds());
        showView(root);
        pump();
    }
};

// The tap inside the column has to come first, since the one outside takes the panel off its
// superview. The column is on the right and reaches down to the corner: 20 points in from the
// right and bottom edges is still inside it, (100, 100) is not.
TEST_F(GroupSettingsTest, ATapBesideTheColumnClosesItAndOneInsideDoesNot) {
    open();
    tapAt(CGPointMake(window->bounds().width() - 20, window->bounds().height() - 20));
    pump();
    EXPECT_EQ(panel->superview(), root);
    tapAt(CGPointMake(100, 100));
    pump();
    EXPECT_FALSE(panel->superview());
}

TEST_F(GroupSettingsTest, HelpMovesUpWithoutTheCameraRowAndHidesInTheTwoTeacherClass) {
    open();
    // Measured before the row is hidden, as the comparison below needs the old position.
    const CGFloat withCamera = panel->helpButton()->frame().minY();
    panel->setCameraCellHidden(true);
    pump();
    EXPECT_LT(panel->helpButton()->frame().minY(), withCamera);
    EXPECT_TRUE(panel->cameraSwitch()->isHidden());
    // The help button hangs 30 points under the last visible switch row, so its place follows from
    // that row and not from a fixed offset.
    EXPECT_DOUBLE_EQ(panel->helpButton()->frame().minY(), panel->hearClassmateVoiceSwitch()->frame().maxY() + 30);

    // The room type is changed before a second panel is built. The check follows with no layout
    // pass, so the button's hiding has to be settled while the panel is initialised; the panel
    // must also cope with null settings.
    context->classInfo->roomType = QVTHostRoomTypeTwoTeacher;
    auto twoTeacher = QVTGCSettingsView::initWithSettingsInfo(nullptr, context);
    EXPECT_TRUE(twoTeacher->helpButton()->isHidden());
}

// The seat's cameraStatus is the source: the presenter's cameraOn follows it, and the panel's
// switch follows cameraOn. Permission is asked only on the way to "on", so a camera refused by the
// hook still reads as on while the seat says so.
TEST_F(GroupSettingsTest, CameraFollowsTheSeatAndTurningItOnNeedsPermission) {
    open(false);
    auto seat = std::make_shared<QVTPlayerStatusModel>();
    // The base pane answers no seats; the presenter asks through the hook.
    struct Seats final : QVTVideoViewController {
        using QVTVideoViewController::QVTVideoViewController;
        // One seat is answered for whatever uid is asked, so the test rests on how the presenter
        // follows the seat and not on the uid it looks up.
        std::shared_ptr<QVTPlayerStatusModel> seat;
        std::shared_ptr<QVTPlayerStatusModel> getPlayerStatusModelWithUid(const std::string&) override { return seat; }
    };
    auto pane = std::make_shared<Seats>(context);
    pane->seat = seat;
    // From here on the presenter observes the seat: the status set below reaches settingsInfo and
    // the switch without another call to the presenter.
    presenter->setCurrentUserInfo(context->currentUserInfo, pane);
    EXPECT_TRUE(presenter->settingsInfo()->cameraOn.get());
    seat->cameraStatus.set(QVTPlayerStatusModel::DeviceOff);
    EXPECT_FALSE(presenter->settingsInfo()->cameraOn.get());
    EXPECT_FALSE(panel->cameraSwitch()->isOn());

    // Without permission the wish to turn it on changes nothing.
    presenter->settingsViewDidChangeCamera(*panel, true);
    EXPECT_FALSE(presenter->settingsInfo()->cameraOn.get());
    // The hook is swapped on the same presenter, so the permission has to be asked anew at each
    // attempt; an answer remembered from the refusal would keep the camera off.
    presenter->cameraAuthorized = [] { return true; };
    presenter->settingsViewDidChangeCamera(*panel, true);
    EXPECT_TRUE(presenter->settingsInfo()->cameraOn.get());
    EXPECT_TRUE(panel->cameraSwitch()->isOn());
}

// open() grants the microphone permission, which leaves the teacher's lock as the one reason for
// the refusal.
TEST_F(GroupSettingsTest, TheTeachersMicrophoneLockKeepsTheMicrophoneOff) {
    open();
    presenter->teacherUpdateAudioSwitch(false);
    presenter->settingsViewDidChangeMicrophone(*panel, true);
    EXPECT_FALSE(presenter->settingsInfo()->microphoneOn.get());
    presenter->teacherUpdateAudioSwitch(true);
    // The wish is sent a second time after the lock is lifted, and it is this second wish that has
    // to go through.
    presenter->settingsViewDidChangeMicrophone(*panel, true);
    EXPECT_TRUE(presenter->settingsInfo()->microphoneOn.get());
}

// ---------------------------------------------------------------------------------------------------
// Teacher preview and leaderboard

TEST(GroupTeacherPreview, NamesOverTenCharactersAreCut) {
    // The input is optional because a missing name and an empty one must both end in the same
    // fallback text.
    struct Case {
        std::optional<std::string> in;
        std::string out;
    };
    // The limit counts characters, not bytes: ten Chinese characters take 30 bytes in UTF-8 and
    // still stay whole, while the twelve-character name is cut to ten plus three dots. A space
    // counts too: "Alexandra" has nine letters, so the cut falls after the space and gives
    // "Alexandra ...".
    for (const auto& c : std::vector<Case>{{std::nullopt, "老师"},
                                           {std::string(), "老师"},
                                           {std::string("王老师"), "王老师"},
                                           {std::string("一二三四五六七八九十"), "一二三四五六七八九十"},
                                           {std::string("一二三四五六七八九十甲乙"), "一二三四五六七八九十..."},
                                           {std::string("Alexandra Smith"), "Alexandra ..."}})
        EXPECT_EQ(QVTGCTeacherPreviewView::displayName(c.in), c.out) << c.in.value_or("<none>");
}

class GroupPreviewTest : public testing::ScreenTest {};

// With a width of 200 the button measures 200 / 5 = 40. It keeps 6 points from the top and the
// right edge, so its right side is at 200 - 6 = 194.
TEST_F(GroupPreviewTest, CloseButtonIsAFifthOfTheWidthAndReportsTheTap) {
    struct Log final : QVTGCTeacherPreviewViewDelegate {
        int closes = 0;
        void teacherPreviewViewDidTapClose() override { ++closes; }
    };
    auto target = std::make_shared<UIView>();
    // The target has no superview yet; the preview takes it in as its own subview, which is
    // checked below.
    auto preview = QVTGCTeacherPreviewView::initWithPreviewView(target, context->services);
    auto log = std::make_shared<Log>();
    preview->delegate = log;
    preview->setFrame(CGRectMake(500, 100, 200, 112.5));
    auto root = std::make_shared<UIView>(window->bounds());
    root->addSubview(preview);
    showView(root);
    pump();
    EXPECT_EQ(target->superview(), preview);
    EXPECT_DOUBLE_EQ(preview->closeButton()->frame().width(), 40);
    EXPECT_DOUBLE_EQ(preview->closeButton()->frame().maxX(), 194);
    EXPECT_DOUBLE_EQ(preview->closeButton()->frame().minY(), 6);
    // Both states are switched on together, so the labels must be able to show at the same time,
    // and the tap further down must reach the button with both of them up.
    preview->showScreenSharing(true);
    preview->showPlaceHolderImgState(true);
    EXPECT_TRUE(isVisible(*preview->screenSharingLabel()));
    EXPECT_TRUE(isVisible(*preview->teacherNameLabel()));
    ASSERT_TRUE(tap(preview->closeButton()));
    EXPECT_EQ(log->closes, 1);
}

TEST(GroupLeaderboard, TheTokenTravelsInTheHeaderAndValuesAreEncoded) {
    // The lesson id holds a space, an ampersand and an equals sign on purpose: pasted in
    // unencoded, "&x=2" would turn into a parameter of its own and lessonId would end at "R 1".
    const auto request = QVTGCLeaderboardView::leaderboardRequest("https://pages.test/embedded/grouprank", "R 1&x=2",
                                                                  "secret-token", "zh-Hans");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->URL.find("secret-token"), std::string::npos);
    EXPECT_EQ(request->allHTTPHeaderFields.at("Authorization"), "Bearer secret-token");
    // parse_uri gives a view into request->URL, so request has to outlive both url and params.
    auto url = boost::urls::parse_uri(request->URL);
    ASSERT_TRUE(url);
    auto params = url->params();
    // Asserted and not just expected, because the next line dereferences the iterator, which is
    // not allowed at end().
    ASSERT_NE(params.find("lessonId"), params.end());
    // params() decodes while reading, so the value is compared with the plain text that went in.
    EXPECT_EQ((*params.find("lessonId")).value, "R 1&x=2");
    EXPECT_EQ((*params.find("lang")).value, "zh-Hans");
    EXPECT_EQ(params.find("x"), params.end());
    EXPECT_EQ(params.find("token"), params.end());
    // A base address that does not parse gives no request at all, so callers have to check the
    // result.
    EXPECT_FALSE(QVTGCLeaderboardView::leaderboardRequest("not a url", "R1", "t", "en"));
}

class GroupLeaderboardPanel : public testing::ScreenTest {};

// The column is 600 wide, flush with the right edge, and 22 points taller than the window. The tap
// at (100, 100) falls on the free part to its left.
TEST_F(GroupLeaderboardPanel, PageColumnOnTheRightAndATapCloses) {
    auto board = QVTGCLeaderboardView::make(context->services);
    auto root = std::make_shared<UIView>(window->bounds());
    root->addSubview(board);
    board->setFrame(root->bounds());
    showView(root);
    pump();
    const CGRect page = board->leaderboardView()->frame();
    EXPECT_DOUBLE_EQ(page.width(), 600);
    EXPECT_DOUBLE_EQ(page.maxX(), window->bounds().width());
    EXPECT_DOUBLE_EQ(page.height(), window->bounds().height() + 22);
    tapAt(CGPointMake(100, 100));
    pump();
    EXPECT_FALSE(board->superview());
}

// The page is drawn at 0.9 over a ground of its own: a bright room under the column does not show through.
TEST_F(GroupLeaderboardPanel, NothingOfTheRoomShowsThroughThePageColumn) {
    auto board = QVTGCLeaderboardView::make(context->services);
    auto root = std::make_shared<UIView>(window->bounds());
    // Pure red makes any bleeding measurable: it raises the red channel and leaves green alone.
    root->setBackgroundColor(UIColor::colorWithHex(0xFF0000));
    root->addSubview(board);
    board->setFrame(root->bounds());
    showView(root);
    pump();
    const CGRect page = board->leaderboardView()->frame();
    // A control sample from the middle of the free area. If the red were not drawn at all, the
    // check on the column would pass without proving anything.
    const auto beside = pixelAt(CGPointMake(page.minX() / 2, page.midY()));
    ASSERT_GT(beside.r, 240) << "the room beside the page is red";
    const auto column = pixelAt(CGPointMake(page.midX(), page.midY()));
    // Over a neutral ground red and green stay about equal. A page at 0.9 laid straight on the red
    // would let a tenth through, about 25 of 255 more red than green, well over the limit of 8.
    EXPECT_LT(std::abs(int(column.r) - int(column.g)), 8) << "red shows through the page: " << int(column.r) << ","
                                                          << int(column.g) << "," << int(column.b);
}

// ---------------------------------------------------------------------------------------------------
// Lecturer stream

QVTLivePullStreamInfo lecturer(std::vector<std::string> rtmp, std::string streamId = "S1") {
    // liveId 42 comes back as the uid "42" in the "play" and "stop" lines.
    QVTStreamInfo s;
    s.liveId = 42;
    s.streamId = std::move(streamId);
    // The address goes into the record's second field and the others stay empty. Empty addresses
    // are handed on as they are, so it is the presenter that has to skip them.
    for (auto& u : rtmp) s.liveRecords.push_back(QVTLiveRecordInfo{"", u, "", ""});
    QVTLivePullStreamInfo info;
    info.teacherLive = s;
    return info;
}

class LecturerStreamTest : public testing::ScreenTest {
protected:
    // Completions of requests not yet answered, oldest first. Holding them lets a test decide when
    // the reply arrives, and the size tells how many requests are open.
    std::vector<QVTLRStreamPresenter::InfoCompletion> pending;
    // One text line per backend call, all hooks in one list, so a single comparison checks the
    // order between different hooks as well.
    std::vector<std::string> calls;
    std::shared_ptr<UIView> container = std::make_shared<UIView>(CGRectMake(0, 0, 400, 300));
    std::shared_ptr<UIView> player = std::make_shared<UIView>(CGRectMake(0, 0, 400, 300));
    // Declared after pending and calls and therefore released before them: the backend's closures
    // write to both through this.
    std::shared_ptr<QVTLRStreamPresenter> presenter;

    LecturerStreamTest() {
        container->addSubview(player);
        QVTLRStreamPresenter::Backend b;
        b.requestStreamInfo = [this](const std::string& lesson, QVTLRStreamPresenter::InfoCompletion c) {
            calls.push_back("request " + lesson);
            pending.push_back(std::move(c));
        };
        // A call without info logs a bare "extra", which is how the tests recognise that the lines
        // were cleared. The map is sorted by key, so the text is the same on every run.
        b.setExtraInfo = [this](std::optional<std::map<std::string, std::vector<std::string>>> info) {
            std::string line = "extra";
            if (info)
                for (const auto& [id, urls] : *info) {
                    line += " " + id;
                    for (const auto& u : urls) line += " " + u;
                }
            calls.push_back(line);
        };
        b.addUserAndPlaying = [this](const QVTLRStreamPresenter::User& u, const std::shared_ptr<UIView>&, std::uint64_t mode) {
            calls.push_back("play " + u->user.uid() + " " + u->streamId + " mode " + std::to_string(mode));
        };
        b.removeUserAndStopPlaying = [this](const QVTLRStreamPresenter::User& u) { calls.push_back("stop " + u->user.uid()); };
        presenter = std::make_shared<QVTLRStreamPresenter>(std::move(b), player);
    }
    void answer(std::optional<QVTLivePullStreamInfo> info) {
        ASSERT_FALSE(pending.empty());
        // The completion is moved out and erased before it is called, because it may start another
        // request, which would append to pending in the middle of the call.
        auto c = std::move(pending.front());
        pending.erase(pending.begin());
        if (info)
            c(std::move(*info));
        else
            c(QVTError("QVTLiveRoom", -1, {{"reason", "服务器忙"}}));
    }
};

// The mask goes up with the request and stays through the start of playback; only the report that
// the stream is open takes it off, and a later report of the opposite puts it back.
TEST_F(LecturerStreamTest, OnPlaysTheRtmpLinesUnderTheMaskUntilThePictureShows) {
    presenter->updatePlayerWithLessionId("R1", true);
    EXPECT_TRUE(presenter->isPlayerContainMaskView());
    answer(lecturer({"rtmp://a", "", "rtmp://b"}));
    // The extra info has to reach the backend before playing starts, since it carries the
    // addresses. The empty address between the two real ones is left out.
    EXPECT_EQ(calls, (std::vector<std::string>{"request R1", "extra S1 rtmp://a rtmp://b", "play 42 S1 mode 1"}));
    EXPECT_TRUE(presenter->status());
    EXPECT_FALSE(player->isHidden());
    presenter->updateStreamWithStatusOpen(true);
    EXPECT_FALSE(presenter->isPlayerContainMaskView());
    presenter->updateStreamWithStatusOpen(false);
    EXPECT_TRUE(presenter->isPlayerContainMaskView());

    calls.clear();
    presenter->updatePlayerWithLessionId("R1", false);
    // Switching off needs no request: the extra info is cleared, the participant stopped, and the
    // mask goes along with the hidden player.
    EXPECT_EQ(calls, (std::vector<std::string>{"extra", "stop 42"}));
    EXPECT_TRUE(player->isHidden());
    EXPECT_FALSE(presenter->isPlayerContainMaskView());
}

TEST_F(LecturerStreamTest, KnownLinesKeepPlayingAndANewLineRestarts) {
    presenter->updatePlayerWithLessionId("R1", true);
    answer(lecturer({"rtmp://a"}));
    calls.clear();
    presenter->updatePlayerWithLessionId("R1", true);
    answer(lecturer({"rtmp://a"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"request R1"}));
    EXPECT_FALSE(presenter->isPlayerContainMaskView());

    calls.clear();
    presenter->updatePlayerWithLessionId("R1", true);
    answer(lecturer({"rtmp://a", "rtmp://c"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"request R1", "extra", "stop 42", "extra S1 rtmp://a rtmp://c",
                                               "play 42 S1 mode 1"}));
}

TEST_F(LecturerStreamTest, OneRequestAtATimeAndAnAnswerAfterOffPlaysNothing) {
    presenter->updatePlayerWithLessionId("R1", true);
    presenter->updatePlayerWithLessionId("R1", true);
    EXPECT_EQ(pending.size(), 1u);
    // Switching off does not withdraw the open request, whose completion is still in pending; the
    // presenter itself has to ignore the late answer.
    presenter->updatePlayerWithLessionId("R1", false);
    calls.clear();
    answer(lecturer({"rtmp://a"}));
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(presenter->status());
    EXPECT_TRUE(player->isHidden());

    // Failures leave the mask up and the next "on" asks again.
    presenter->updatePlayerWithLessionId("R1", true);
    answer(std::nullopt);
    EXPECT_FALSE(presenter->status());
    EXPECT_TRUE(presenter->isPlayerContainMaskView());
    presenter->updatePlayerWithLessionId("R1", true);
    // The failed request was taken out by answer(), so the one counted here is new: a failure must
    // not leave the presenter waiting for ever.
    EXPECT_EQ(pending.size(), 1u);
    presenter->updatePlayerWithLessionId("", true);
    EXPECT_EQ(pending.size(), 1u);
}

// The address is the same both times and only the stream id changes. Comparing addresses alone
// would count this as a known line and keep S1 playing.
TEST_F(LecturerStreamTest, ANewStreamIdGetsItsOwnParticipant) {
    presenter->updatePlayerWithLessionId("R1", true);
    answer(lecturer({"rtmp://a"}, "S1"));
    presenter->updatePlayerWithLessionId("R1", true);
    answer(lecturer({"rtmp://a"}, "S2"));
    ASSERT_TRUE(presenter->user());
    EXPECT_EQ(presenter->user()->streamId, "S2");
    EXPECT_EQ(calls.back(), "play 42 S2 mode 1");
}

}  // namespace
}  // namespace qvt
