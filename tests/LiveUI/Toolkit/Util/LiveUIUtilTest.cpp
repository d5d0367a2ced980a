// The UI toolbox: toasts and their quiet time, the mask, sounds, device facts and static helpers.

#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <fstream>
#include <limits>
#include <thread>

namespace qvt {
namespace {

class UIUtilTest : public testing::ClockTest {
protected:
    // Builds a resource folder with one sound in "sounds" and one in a nested bundle, then fills
    // in the services. The toolbox is created last because it receives the services in its
    // constructor, and all its time, main-queue work and versions come from them.
    UIUtilTest() {
        std::filesystem::create_directories(dir_.path() / "sounds");
        writeTone(dir_.path() / "sounds" / "Sound_reward.wav");
        std::filesystem::create_directories(dir_.path() / "Extra.bundle");
        writeTone(dir_.path() / "Extra.bundle" / "ding.wav");
        services_.clock = clock_;
        services_.mainExecutor = MainQueue::shared();
        services_.roomManager = manager_;
        services_.audioPlayer = QVTAudioPlayerManager::create();
        services_.resources = ResourceBundle(dir_.path());
        services_.frameworkBundle.shortVersion = "2.3.0";
        services_.mainBundle.shortVersion = "9.9";
        services_.device.modelIdentifier = "iPad8,1";
        services_.device.systemVersion = "13.7";
        util_ = std::make_unique<QVTLiveUIUtil>(services_);
    }
    // Writes one second of silence: 8000 samples (0x1F40) at 8000 a second. The byte strings are
    // given explicit lengths, 20 and 4, because they contain zero bytes at which a plain literal
    // would be cut off.
    static void writeTone(const std::filesystem::path& path) {
        std::string body = std::string("WAVEfmt ") + std::string("\x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0", 20) +
                           "data" + std::string("\x40\x1f\0\0", 4) + std::string(8000, '\x80');
        // The size field counts what follows it, here 8 + 20 + 4 + 4 + 8000 = 8036 bytes, and goes
        // out lowest byte first.
        const auto n = static_cast<std::uint32_t>(body.size());
        std::ofstream(path, std::ios::binary) << "RIFF" << static_cast<char>(n & 0xFF) << static_cast<char>((n >> 8) & 0xFF)
                                              << static_cast<char>((n >> 16) & 0xFF) << static_cast<char>(n >> 24) << body;
    }
    // Counts only toasts that are direct children of the view, so a removed toast disappears from
    // the result even if something still holds it.
    std::vector<std::shared_ptr<MBProgressHUD>> toastsOn(const UIView& view) const {
        std::vector<std::shared_ptr<MBProgressHUD>> out;
        for (const auto& v : view.subviews())
            if (auto hud = std::dynamic_pointer_cast<MBProgressHUD>(v)) out.push_back(hud);
        return out;
    }

    testing::TempDir dir_;
    // Relies on dir_ being declared above it, since the defaults file lies in that directory.
    std::shared_ptr<QVTLiveRoomManager> manager_ =
        std::make_shared<QVTLiveRoomManager>(clock_, std::make_shared<UserDefaults>(dir_.path() / "d.json"));
    QVTLiveUIUtilServices services_;
    std::unique_ptr<QVTLiveUIUtil> util_;
    std::shared_ptr<UIView> view_ = std::make_shared<UIView>(CGRectMake(0, 0, 400, 300));
};

// The plain form compares the time since the in-class flag was last written with 5 seconds: 4 is
// too early, 4 + 2 = 6 is enough. With no write at all there is no join date, and the toast is
// dropped, not postponed.
TEST_F(UIUtilTest, ToastsStayQuietUntilFiveSecondsAfterTheInClassFlag) {
    util_->showToastWithText("before any class", view_);
    EXPECT_TRUE(toastsOn(*view_).empty());
    manager_->setIsInClass(true);
    advance(4);
    util_->showToastWithText("too early", view_);
    EXPECT_TRUE(toastsOn(*view_).empty());
    advance(2);
    util_->showToastWithText("shown", view_);
    ASSERT_EQ(toastsOn(*view_).size(), 1u);
    auto toast = util_->currentToast();
    EXPECT_EQ(toast->label()->text(), "shown");
    // Touches have to pass through the toast to the classroom underneath.
    EXPECT_FALSE(toast->isUserInteractionEnabled());
    EXPECT_NEAR(toast->alpha(), 0.8, 1e-9);
    // At 2.9 seconds the toast is still there and at 3.4 it is gone, so its showing time ends
    // between the two. The stored current toast must be released along with the view.
    advance(2.9);
    EXPECT_EQ(toastsOn(*view_).size(), 1u);
    advance(0.5);
    EXPECT_TRUE(toastsOn(*view_).empty());
    EXPECT_FALSE(util_->currentToast());

    // Leaving the class writes the flag again: quiet once more.
    manager_->setIsInClass(false);
    // The quiet time depends on the write and not on the value, so setting the flag to false
    // starts it as well.
    util_->showToastWithText("while leaving", view_);
    EXPECT_TRUE(toastsOn(*view_).empty());
    // The form with its own duration has no quiet period.
    util_->showToastWithText("network", view_, 2);
    ASSERT_EQ(toastsOn(*view_).size(), 1u);
    // 2.5 seconds is past the requested duration of 2.
    advance(2.5);
    EXPECT_TRUE(toastsOn(*view_).empty());
}

// Each toast has its own delayed clean-up, and a replaced toast's clean-up still comes due. It may
// clear the current toast only if that is still its own.
TEST_F(UIUtilTest, ANewerToastReplacesTheShownOneAndOutlivesItsCleanUp) {
    manager_->setIsInClass(true);
    // Well past the 5 quiet seconds, so both toasts are accepted.
    advance(10);
    util_->showToastWithText("first", view_);
    auto first = util_->currentToast();
    advance(1);
    util_->showToastWithText("second", view_);
    auto second = util_->currentToast();
    ASSERT_NE(first, second);
    EXPECT_FALSE(first->superview());  // hidden at once, without animation
    // Now 3.1 seconds have passed since the first toast but only 2.1 since the second. A clean-up
    // that cleared whatever is current would remove the second one too early.
    advance(2.1);                      // the first toast's clean-up time has passed
    EXPECT_EQ(util_->currentToast(), second);
    EXPECT_EQ(toastsOn(*view_), (std::vector<std::shared_ptr<MBProgressHUD>>{second}));
    // 3.6 seconds after the second toast its own clean-up has run.
    advance(1.5);
    EXPECT_FALSE(util_->currentToast());
    EXPECT_TRUE(toastsOn(*view_).empty());
}

TEST_F(UIUtilTest, LongTextsGoToTheDetailLabel) {
    struct Case {
        std::string text;
        bool inTitle;
    };
    // Up to 32 characters go in the title, and 33 or more in the detail label. Characters are
    // counted, not bytes: 32 Chinese ones take 96 bytes in UTF-8 and still fit the title.
    const Case cases[] = {{std::string(32, 'a'), true},
                          {std::string(33, 'a'), false},
                          {"网络连接不稳定请检查网络设置后重新进入教室网络连接不稳定请检查网", true},  // 32 characters
                          {"网络连接不稳定请检查网络设置后重新进入教室网络连接不稳定请检查网络", false}};
    for (const Case& c : cases) {
        // The form with a duration is used because no class was joined, and the plain form would
        // show nothing.
        util_->showToastWithText(c.text, view_, 3);
        auto toast = util_->currentToast();
        ASSERT_TRUE(toast);
        EXPECT_EQ(toast->label()->text(), c.inTitle ? c.text : std::string()) << c.text;
        // The label that is not used must be empty, so the text never appears twice. The detail
        // text may also be absent, which counts as empty here.
        EXPECT_EQ(toast->detailsLabel()->text().value_or(""), c.inTitle ? std::string() : c.text) << c.text;
    }
}

TEST_F(UIUtilTest, ToastsAskedForOffTheMainThreadShowOnIt) {
    manager_->setIsInClass(true);
    advance(6);
    // After the join the call has returned, but nothing is on the view yet: the worker only queued
    // the toast, since views may be changed on the main thread alone.
    std::thread([&] { util_->showToastWithText("from a worker", view_); }).join();
    EXPECT_TRUE(toastsOn(*view_).empty());
    MainQueue::shared()->poll();
    ASSERT_TRUE(util_->currentToast());
    EXPECT_EQ(util_->currentToast()->label()->text(), "from a worker");
}

TEST_F(UIUtilTest, OneMaskAtATime) {
    util_->showMaskViewWithText("restarting", view_);
    auto first = util_->currentMask();
    ASSERT_TRUE(first);
    // The mask takes the view's bounds, not its frame, because it is placed in the view's own
    // coordinates.
    EXPECT_EQ(first->frame(), view_->bounds());
    EXPECT_NEAR(first->alpha(), 0.5, 1e-9);
    auto label = std::dynamic_pointer_cast<UILabel>(first->subviews().at(0));
    ASSERT_TRUE(label);
    // The label spans the full width and is 40 high, centred vertically: (300 - 40) / 2 = 130.
    EXPECT_EQ(label->frame(), CGRectMake(0, 130, 400, 40));
    EXPECT_EQ(label->text(), "restarting");
    // A second mask removes the first, so the dimming does not add up and one hide call is enough.
    util_->showMaskViewWithText("again", view_);
    EXPECT_FALSE(first->superview());
    // The last subview is drawn on top, so the mask covers everything already in the view.
    EXPECT_EQ(view_->subviews().back(), util_->currentMask());
    util_->hideMaskView();
    EXPECT_TRUE(view_->subviews().empty());
    // Hiding with no mask shown must simply do nothing.
    util_->hideMaskView();
}

TEST_F(UIUtilTest, SoundsPlayFromTheResourcesAndStopNewestFirst) {
    // Without a bundle name the sound is looked up in the "sounds" folder; the next call reads
    // from Extra.bundle, named without its extension. A file that is not there gives false and
    // leaves no player behind.
    EXPECT_TRUE(util_->playSound("Sound_reward", "wav"));
    EXPECT_TRUE(util_->playSound("ding", "wav", "Extra"));
    EXPECT_FALSE(util_->playSound("Sound_Countdown", "mp3"));
    EXPECT_FALSE(util_->playSound("ding", "wav", "../Extra"));
    ASSERT_EQ(services_.audioPlayer->players().size(), 2u);
    // Stopping ends the sound that started last whatever name is passed, so one of the two
    // remains.
    util_->stopSound("Sound_reward", "wav");
    ASSERT_EQ(services_.audioPlayer->players().size(), 1u);
    // The tones last one second, so the remaining one ends by itself.
    advance(1.1);
    EXPECT_TRUE(services_.audioPlayer->players().empty());
}

TEST_F(UIUtilTest, IdentityAndDeviceFacts) {
    EXPECT_EQ(util_->getSDKVersion(), "2.3.0");
    EXPECT_EQ(util_->getAppVersion(), "9.9");
    EXPECT_EQ(util_->getCurrentDevicePlatform(), "iPadPro113");
    // Nothing was stored in the defaults, so the room manager's fallback language comes through.
    EXPECT_EQ(util_->getPreferredLanguage(), "zh-Hans");
    const auto trace = util_->traceId();
    // An assertion, because the lines below skip the prefix: "iOS_2.3.0_" is 10 characters long,
    // and at most 10 more may follow, starting with a digit.
    ASSERT_TRUE(trace.starts_with("iOS_2.3.0_")) << trace;
    EXPECT_LE(trace.size() - 10, 10u);
    EXPECT_NE(trace.substr(10).find_first_not_of("0123456789"), 0u);

    struct Name {
        std::string_view machine, name;
    };
    // A model the table does not know comes back unchanged ("iPad7,4"), so new devices can still
    // be told apart. The simulator is recognised by its processor name, and blank input gives an
    // empty name.
    for (const Name& n : {Name{"iPad6,11", "iPadPro97"}, Name{"iPhone10,6", "iPhoneX"}, Name{"iPad7,4", "iPad7,4"},
                          Name{"x86_64", "iPhoneSimulator"}, Name{" ", ""}, Name{"", ""}})
        EXPECT_EQ(QVTLiveUIUtil::devicePlatformName(n.machine), n.name) << n.machine;

    struct Agent {
        std::string_view version, os;
    };
    // The system part takes the first two numbers joined by an underscore: "12.4.1" becomes 12_4
    // and "14" gets a zero as its second number. "15.10" must keep both digits of the ten. The
    // Version part carries the full text as given.
    for (const Agent& a : {Agent{"12.4.1", "CPU OS 12_4 like"}, Agent{"13.7", "CPU OS 13_7 like"},
                           Agent{"14", "CPU OS 14_0 like"}, Agent{"15.10", "CPU OS 15_10 like"}}) {
        const auto ua = QVTLiveUIUtil::iPadUserAgentForSystemVersion(a.version);
        EXPECT_NE(ua.find(a.os), std::string::npos) << ua;
        EXPECT_NE(ua.find("Version/" + std::string(a.version) + " Mobile/15A5341f Safari/604.1"), std::string::npos);
    }
    EXPECT_TRUE(util_->get_iPadUserAgent().starts_with("Mozilla/5.0 (iPad; CPU OS 13_7 like Mac OS X)"));
}

TEST(QVTLiveUIUtilStaticTest, RandomRangesNeverOverflow) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin64 = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
    struct Range {
        std::int64_t from, to;
    };
    // Both ends belong to the range. The widest one holds 2 to the power of 64 values, so neither
    // the signed difference nor an unsigned count of values fits in 64 bits. The last range
    // crosses the end of 32 bits, where a narrower type would cut the result.
    for (const Range& r : {Range{1, 5}, Range{7, 7}, Range{kMin, kMax}, Range{-3, 2}, Range{kMax - 1, kMax},
                           Range{kMin, kMin + 1}, Range{kMin64, kMax64}, Range{kMax64 - 1, kMax64},
                           Range{kMax, kMax + 10}}) {
        for (int i = 0; i < 200; ++i) {
            const auto n = QVTLiveUIUtil::getRandomNumber(r.from, r.to);
            ASSERT_GE(n, r.from);
            ASSERT_LE(n, r.to);
        }
    }
    std::set<std::int64_t> seen;
    // With five equally likely values, the chance that 500 draws leave one out is far too small to
    // matter. Seeing both 1 and 5 shows that neither end is cut off.
    for (int i = 0; i < 500; ++i) seen.insert(QVTLiveUIUtil::getRandomNumber(1, 5));
    EXPECT_EQ(seen, (std::set<std::int64_t>{1, 2, 3, 4, 5}));
}

TEST(QVTLiveUIUtilStaticTest, DatesUseTheCalendarYearAndShiftOnce) {
    // 2024-12-30 12:00 UTC lies in week-year 2025; every zone within 11 hours still calls it Dec 30.
    const TimeInterval moment = 1735560000;
    const auto text = QVTLiveUIUtil::dateToString(moment);
    EXPECT_TRUE(text.starts_with("2024-12-30 ")) << text;
    // Writing and reading use the same time zone, so the text leads back to the same moment. It
    // holds whole seconds only, which is why the next check loses its 0.75.
    EXPECT_EQ(QVTLiveUIUtil::stringToDate(text), moment);
    EXPECT_EQ(QVTLiveUIUtil::stringToDate(QVTLiveUIUtil::dateToString(moment + 0.75)), moment);
    // Month 13 and day 40 are rejected and not carried over into the next year.
    EXPECT_FALSE(QVTLiveUIUtil::stringToDate("2024-13-40"));
    EXPECT_EQ(QVTLiveUIUtil::stringDate(moment, "yyyy"), "2024");

    const auto t = static_cast<std::time_t>(moment);
    std::tm local{};
    localtime_r(&t, &local);
    // The expected shift is the zone's offset at that very moment, summer time included, added
    // once: at eight hours east of UTC it is 28800 seconds.
    EXPECT_EQ(QVTLiveUIUtil::dateToLocalDate(moment), moment + static_cast<double>(local.tm_gmtoff));
    EXPECT_FALSE(QVTLiveUIUtil::dateToLocalDate(std::nullopt));
    // Zero stands for "no time" here, not for the start of 1970, and gives no date.
    EXPECT_FALSE(QVTLiveUIUtil::timeIntervalToLocalDate(0));
    EXPECT_EQ(QVTLiveUIUtil::timeIntervalToLocalDate(moment), QVTLiveUIUtil::dateToLocalDate(moment));
}

TEST(QVTLiveUIUtilStaticTest, JsonTablesAndDigests) {
    // Only objects and lists can be written; a bare text or number gives no value.
    EXPECT_FALSE(QVTLiveUIUtil::jsonWithData(boost::json::value("text")));
    EXPECT_FALSE(QVTLiveUIUtil::jsonNoInvalidWithData(boost::json::value(5)));
    // The line breaks of the indented output are taken out but the indentation stays, which
    // explains the runs of spaces in the expected text.
    EXPECT_EQ(QVTLiveUIUtil::jsonWithData(boost::json::parse(R"({"a":[1,2]})")), R"({  "a" : [    1,    2  ]})");
    // A list at the top level is accepted as well as an object, so callers have to check the kind
    // before using the result.
    const auto list = QVTLiveUIUtil::dictionaryWithJson(R"([1, {"b": 2}])");
    ASSERT_TRUE(list && list->is_array());
    EXPECT_EQ(list->as_array().size(), 2u);
    EXPECT_TRUE(QVTLiveUIUtil::dictionaryWithJson(R"({"b": 2})")->is_object());
    EXPECT_FALSE(QVTLiveUIUtil::dictionaryWithJson(R"({"b": )"));
    // This is valid JSON but a single number, and it is refused just like the truncated text
    // above.
    EXPECT_FALSE(QVTLiveUIUtil::dictionaryWithJson("42"));
    EXPECT_FALSE(QVTLiveUIUtil::dictionaryWithJson(std::nullopt));

    EXPECT_TRUE(QVTLiveUIUtil::isBlankString(" \t"));
    // Only spaces and tabs count as blank, so a line break is content.
    EXPECT_FALSE(QVTLiveUIUtil::isBlankString("\n"));
    // A file that cannot be read gives no digest, which differs from the digest of an empty file.
    EXPECT_FALSE(QVTLiveUIUtil::getFileMD5WithPath("/nonexistent/file"));

    struct Quality {
        unsigned index;
        std::string_view name;
    };
    // The names do not run in order of quality: 6 gives 无, and 7 gives 良.
    for (const Quality& q : {Quality{0, "未知"}, Quality{1, "优"}, Quality{5, "很差"}, Quality{6, "无"}, Quality{7, "良"}})
        EXPECT_EQ(QVTLiveUIUtil::netStatusFormQuality(q.index), q.name) << q.index;
    struct Mode {
        long lesson;
        int mode;
    };
    // Types 3 and 4 share mode 2, and type 2 becomes 7. Type 1 has mode 0, and so do 0 and 5, so
    // the result alone cannot tell a known type from an unknown one.
    for (const Mode& m : {Mode{1, 0}, Mode{2, 7}, Mode{3, 2}, Mode{4, 2}, Mode{5, 0}, Mode{0, 0}})
        EXPECT_EQ(QVTLiveUIUtil::classModeTransfromLessonType(m.lesson), m.mode) << m.lesson;
}

TEST(QVTLiveUIUtilStaticTest, ShadowBulgesOutsideTheTarget) {
    auto target = std::make_shared<UIView>(CGRectMake(10, 10, 100, 50));
    // The shadow takes its radius from the target's corners, so this has to be set before the
    // call.
    target->layer()->setCornerRadius(6);
    auto shadow = std::make_shared<UIView>(CGRectMake(10, 10, 100, 50));
    QVTLiveUIUtil::addShadowView(shadow, target);
    EXPECT_FALSE(shadow->isHidden());
    EXPECT_EQ(shadow->layer()->shadowRadius(), 6);
    EXPECT_EQ(shadow->layer()->shadowOffset(), (CGSize{2, 3}));
    ASSERT_TRUE(shadow->layer()->shadowPath());
    // A target without width has no outline to follow. The same shadow view is reused because it
    // is visible by now, so the check shows that the call hides it.
    auto empty = std::make_shared<UIView>(CGRectMake(0, 0, 0, 50));
    QVTLiveUIUtil::addShadowView(shadow, empty);
    EXPECT_TRUE(shadow->isHidden());
}

}  // namespace
}  // namespace qvt
