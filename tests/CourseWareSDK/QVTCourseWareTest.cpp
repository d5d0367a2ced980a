/*
 * Pins down what the coursewares share: the order in which main, offline and backup addresses are
 * handed out, how retry delays grow, which addresses count as usable and which texts the error
 * tables give. The rotation tests step one object through repeated calls, since each pick depends
 * on where the previous one left the flags and the backup index. The last part creates a view
 * courseware and checks its load reports, its size reports and the removal of its view. There one
 * recorder takes both delegate roles, and layout is forced by hand so that each size report is
 * there as soon as the call returns.
 */
#include "CourseWareSDK/QVTCourseWare.h"
#include "CourseWareSDK/ViewCourseWare/QVTViewCourseWare.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

using testing::ClockTest;

// Adds nothing, so the tests see the base class's own rotation and delay rules without any loading
// on top.
class BaseCourseWare : public QVTCourseWare {};

// Records the flags the rotation leaves, as "main", "offline" or "backup<k>".
std::string state(const QVTCourseWare& cw) {
    // The main flag is tested first and "backup" is what remains when both flags are off, so the
    // result names a backup even if no backup was ever picked.
    if (cw.isUsingMainUrl()) return "main";
    if (cw.isUsingOfflineUrl()) return "offline";
    return "backup" + std::to_string(cw.backUpIndex());
}

struct RotationCase {
    const char* name;
    std::optional<std::string> main;
    std::vector<std::string> backups;
    bool startOffline;
    // The length also sets how many times the test asks, so a longer list checks further rounds of
    // the rotation.
    std::vector<std::string> picks;  // address returned, "-" for none
};

class CourseWareRotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(CourseWareRotationTest, PicksAddressesInOrder) {
    const auto& c = GetParam();
    BaseCourseWare cw;
    cw.setUrl(c.main);
    cw.setBackUpUrls(c.backups);
    // Set only after the addresses, so that the rotation begins outside the ring of main and
    // backups.
    if (c.startOffline) cw.setUsingOfflineUrl(true);
    std::vector<std::string> picks;
    // An empty pick is kept as "-" instead of being skipped, because a turn that yields nothing
    // still moves the rotation on.
    for (std::size_t i = 0; i < c.picks.size(); ++i) picks.push_back(cw.getBackUpUrl().value_or("-"));
    EXPECT_EQ(picks, c.picks);
}

// Starting on main, the first pick is already b1, and main returns after the last backup. Starting
// offline, main comes first. Without a main address its turn stays in the ring, so one backup
// gives b1, none, b1, none.
INSTANTIATE_TEST_SUITE_P(
    Table, CourseWareRotationTest,
    ::testing::Values(
        RotationCase{"NoBackups", "http://m/", {}, false, {"http://m/", "http://m/", "http://m/"}},
        RotationCase{"FromMain", "http://m/", {"http://b1/", "http://b2/"}, false,
                     {"http://b1/", "http://b2/", "http://m/", "http://b1/", "http://b2/", "http://m/"}},
        RotationCase{"FromOffline", "http://m/", {"http://b1/", "http://b2/"}, true,
                     {"http://m/", "http://b1/", "http://b2/", "http://m/", "http://b1/"}},
        RotationCase{"NoMain", std::nullopt, {"http://b1/"}, false, {"http://b1/", "-", "http://b1/", "-"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Walks offline, main, backup1, backup2 and checks the flags after each step; the picked addresses
// themselves are ignored.
TEST(CourseWareBaseTest, FlagsAndStatesFollowTheRotation) {
    BaseCourseWare cw;
    EXPECT_EQ(state(cw), "main");
    cw.setUrl("http://m/");
    cw.setBackUpUrls({"http://b1/", "http://b2/"});
    cw.setUsingOfflineUrl(true);
    EXPECT_EQ(state(cw), "offline");
    cw.getBackUpUrl();
    EXPECT_EQ(state(cw), "main");
    cw.getBackUpUrl();
    EXPECT_EQ(state(cw), "backup1");
    cw.getBackUpUrl();
    EXPECT_EQ(state(cw), "backup2");
    // Clearing the offline flag leaves the main flag as it was: both may be off.
    cw.setUsingOfflineUrl(false);
    EXPECT_FALSE(cw.isUsingMainUrl());
    EXPECT_FALSE(cw.isUsingOfflineUrl());
}

// Asking for the interval also advances it, so nine calls read the whole series: the first retry
// is immediate and from the sixth call on the delay stays at 8.
TEST(CourseWareBaseTest, RetryDelaysGrowToEightSeconds) {
    BaseCourseWare cw;
    std::vector<unsigned> delays;
    for (int i = 0; i < 9; ++i) delays.push_back(cw.retryInterval());
    EXPECT_EQ(delays, (std::vector<unsigned>{0, 1, 2, 4, 6, 8, 8, 8, 8}));
}

// From main, the javascript address is passed over and b2 is returned. The next call starts at b2,
// passes over main and the javascript address, and arrives at b2 again.
TEST(CourseWareBaseTest, UsableRotationSkipsBadAddressesAndEndsWhenNoneIsLeft) {
    BaseCourseWare cw;
    cw.setUrl("no scheme at all");
    cw.setBackUpUrls({"javascript:alert(1)", "https://b2/x", "file:///etc/passwd"});
    EXPECT_EQ(cw.nextUsableBackUpUrl(), "https://b2/x");
    EXPECT_EQ(cw.nextUsableBackUpUrl(), "https://b2/x");  // a full round later

    // With no main address and two unusable backups, the search has to stop after its round and
    // return nothing instead of circling.
    BaseCourseWare none;
    none.setBackUpUrls({"", "ftp://x/"});
    EXPECT_EQ(none.nextUsableBackUpUrl(), std::nullopt);
}

// The allowFile argument only opens the file scheme: javascript and data stay refused with it. The
// scheme is matched without regard to case, and an http address needs a host.
TEST(CourseWareBaseTest, UsableURLs) {
    struct Case {
        const char* url;
        bool allowFile;
        bool usable;
    } cases[] = {
        {"http://127.0.0.1:80/a?b#c", false, true}, {"HTTPS://host/", false, true},   {"file:///tmp/a.html", false, false},
        {"file:///tmp/a.html", true, true},         {"javascript:x", true, false},    {"  ", false, false},
        {"/relative/path", false, false},           {"http:///nohost", false, false}, {"data:text/html,x", true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(QVTCourseWareIsUsableURL(c.url, c.allowFile), c.usable) << c.url;
}

TEST(CourseWareBaseTest, ErrorTables) {
    EXPECT_EQ(QVTCourseWareErrors::webCourseWareErrorDescriptionWithCode(2), "webViewWebContentProcessDidTerminate");
    EXPECT_EQ(QVTCourseWareErrors::webCourseWareErrorDescriptionWithCode(4), "地址scheme为空");
    EXPECT_EQ(QVTCourseWareErrors::avCourseWareErrorDescriptionWithCode(1), "空音视频地址");
    EXPECT_EQ(QVTCourseWareErrors::imageCourseWareErrorDescriptionWithCode(2), "未知错误");
    // Codes on either side of the web table give an empty text.
    for (std::uint64_t code : {0u, 6u}) EXPECT_EQ(QVTCourseWareErrors::webCourseWareErrorDescriptionWithCode(code), "");
    EXPECT_EQ(QVTCourseWareErrors::avCourseWareErrorDescriptionWithCode(3), "");
    EXPECT_EQ(QVTCourseWareErrors::imageCourseWareErrorDescriptionWithCode(0), "");

    const QVTError beyond = QVTCourseWareErrors::imageCourseWareErrorWithErrorCode(3);
    EXPECT_EQ(beyond.domain(), "QVTImageCourseWareErrorDomain");
    EXPECT_EQ(beyond.code(), 3);
    // A foreign code and its user info are kept as they are; only the domain becomes the
    // courseware's own.
    const QVTError wrapped = QVTCourseWareErrors::webCourseWareErrorWithNSError(-1004, {{"k", "v"}});
    EXPECT_EQ(wrapped.domain(), "QVTWebCourseWareErrorDomain");
    EXPECT_EQ(wrapped.code(), -1004);
    EXPECT_EQ(wrapped.userInfo().at("k"), "v");
}

class SizeRecorder : public QVTViewCourseWareDelegate, public QVTCourseWareDelegate {
public:
    void courseWareViewSizeDidChange(QVTViewCourseWare&, CGSize size) override { sizes.push_back(size); }
    void courseWareWillLoad(QVTCourseWare&) override { events.push_back("will"); }
    void courseWareDidLoad(QVTCourseWare&, const std::optional<QVTError>& error) override {
        events.push_back(error ? "failed" : "did");
    }
    std::vector<CGSize> sizes;
    std::vector<std::string> events;
};

class ViewCourseWareTest : public ClockTest {};

TEST_F(ViewCourseWareTest, BlankPageLoadsOnceAndReportsEachNewSize) {
    auto recorder = std::make_shared<SizeRecorder>();
    auto cw = QVTViewCourseWare::make();
    cw->setDelegate(recorder);
    cw->setViewCourseWareDelegate(recorder);
    cw->createView(UIColor::whiteColor());
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"will", "did"}));

    // A layout at zero size must not be reported, or the list would hold two sizes below.
    cw->view()->setFrame({{0, 0}, {0, 0}});
    cw->view()->layoutIfNeeded();
    cw->view()->setFrame({{0, 0}, {640, 360}});
    cw->view()->layoutIfNeeded();
    // Forces another layout pass at the unchanged 640 by 360, which must not add a second report.
    cw->view()->setNeedsLayout();
    cw->view()->layoutIfNeeded();
    ASSERT_EQ(recorder->sizes.size(), 1u);
    EXPECT_EQ(recorder->sizes[0].width, 640);
    EXPECT_EQ(recorder->sizes[0].height, 360);

    // Changing the colour is not a load, so the events stay at "will" and "did".
    cw->setColor(UIColor::clearColor());
    EXPECT_EQ(recorder->events.size(), 2u);
}

// The parent still lists the view when the test drops its courseware, so the courseware has to
// detach the view as it goes.
TEST_F(ViewCourseWareTest, DestroyingTheCourseWareTakesItsViewOutOfTheTree) {
    auto parent = std::make_shared<UIView>();
    auto cw = QVTViewCourseWare::make();
    parent->addSubview(cw->view());
    ASSERT_EQ(parent->subviews().size(), 1u);
    cw.reset();
    EXPECT_TRUE(parent->subviews().empty());
}

}  // namespace
}  // namespace qvt
