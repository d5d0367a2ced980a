// The screens' reporter: its events as sent, its identity block, the time stamped per report and the
// reports dropped before the report host is known.

#include "LiveCore/Component/Report/QVTDataReporter.h"

#include "Platform/Foundation/Device.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"
#include "Platform/Foundation/UserDefaults.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;
using testing::FakeHTTPService;

// The fake HTTP service answers in-process and records each request, so a test can read what a
// report carried straight after the call. SetUp fills in the identity block but sets no report
// host, so each test starts in the state where reports are dropped.
class UIReporterTest : public testing::ClockTest {
protected:
    void SetUp() override {
        // The answer is registered under the full path: the "/r" part of the host the tests set,
        // joined to the reporter's own "critical.gif".
        http_->onJSON("/r/critical.gif", "{}");
        reporter_ = std::make_shared<QVTDataReporter>(
            http_, [this](const std::string& l) { lines_.push_back(l); }, UserDefaults::suite(UserDefaults::kStandardSuite),
            QVTLiveDevice::fromProcess(), currentClock());
        // Several values reappear translated in the sent parameters: roomId "room7" becomes lid,
        // hostRoomType 2 becomes category "7" and role 5 becomes utype "powerassistant". The name
        // and phone are filled in so that the test can prove they are not sent as uname and
        // uphone.
        QVTDataReportBase::Source source;
        source.appId = "0";
        source.roomId = "room7";
        source.hostRoomType = 2;
        source.uid = "u1";
        source.name = "林";
        source.phone = "13800000000";
        source.role = 5;
        reporter_->createBaseInfoWithContext(source);
    }
    std::shared_ptr<FakeHTTPService> http_ = std::make_shared<FakeHTTPService>();
    std::shared_ptr<QVTDataReporter> reporter_;
    std::vector<std::string> lines_;
};

// The first report comes before a host is set: it leaves one log line and no request. It is not
// held back for later either, since exactly two requests are counted after two more reports.
TEST_F(UIReporterTest, EventsGoWithTheBlockAndTheirOwnTime) {
    reporter_->reportKeyEvent(QVTDataReportAwardAnimation());
    EXPECT_TRUE(http_->requests().empty());
    EXPECT_EQ(lines_, (std::vector<std::string>{"report with nil baseUrl : path:critical.gif"}));

    reporter_->setReportBaseUrl(FakeHTTPService::base() + "/r/");
    reporter_->setReportBaseUrl("  ");  // a blank host leaves the one there was
    int ok = 0;
    reporter_->reportKeyEvent(QVTDataReportLianMaiStuAnswerRefuse::initWithDuration(4000), [&] { ++ok; });
    // A step of 1.5 seconds changes the stamp even if it is cut to whole seconds, so equal times
    // would mean the stamp was not taken afresh for each report.
    clock_->setWallTime(clock_->wallNow() + 1.5);
    reporter_->reportKeyEvent(QVTDataReportResponseder::initWithCourseId("c9", 2), [&] { ++ok; });
    ASSERT_EQ(http_->requests().size(), 2u);
    EXPECT_EQ(ok, 2);
    const auto& refuse = http_->requests()[0];
    EXPECT_EQ(refuse.url.substr(0, refuse.url.find('?')), FakeHTTPService::base() + "/r/critical.gif");
    const std::map<std::string, std::string> expected = {
        {"opt", "useropt"}, {"subopt", "stu_answer"}, {"module", "media"},  {"btn_name", "refuse"},
        {"code", "1013"},   {"duration", "4000"},     {"utype", "powerassistant"}, {"category", "7"},
        {"instidType", "0"}, {"lid", "room7"},        {"os", "iOS"}};
    // Only the listed keys are compared; further parameters in the request do not fail the test.
    for (const auto& [key, value] : expected) EXPECT_EQ(refuse.params.at(key), value) << key;
    EXPECT_FALSE(refuse.params.count("uname"));
    EXPECT_FALSE(refuse.params.count("uphone"));

    const auto& win = http_->requests()[1];
    EXPECT_EQ(win.params.at("subopt"), "quick_answer");
    EXPECT_EQ(win.params.at("course_id"), "c9");
    EXPECT_EQ(win.params.at("class_type"), "2");
    // The second event has neither of these keys, which shows that nothing of the refuse event
    // stays in the shared block.
    EXPECT_FALSE(win.params.count("module"));
    EXPECT_FALSE(win.params.count("code"));
    EXPECT_NE(win.params.at("time"), refuse.params.at("time"));
}

TEST_F(UIReporterTest, PlaybackEventsAndTheirAddressesWithoutQueries) {
    reporter_->setReportBaseUrl(FakeHTTPService::base() + "/r");
    reporter_->reportKeyEvent(QVTDataReportPlayBackChangeLine::initWithFromLine(
        1, 2, "https://cdn.example/a.m3u8?auth_key=SECRET", "https://cdn2.example/a.m3u8", 3));
    reporter_->reportKeyEvent(QVTDataReportPlayBackPause::initWithPlayerType(3));
    reporter_->reportKeyEvent(QVTDataReportEndLianMai::initWithSpeakTime(95));
    ASSERT_EQ(http_->requests().size(), 3u);
    const auto& change = http_->requests()[0].params;
    EXPECT_EQ(change.at("fromurl"), "https://cdn.example/a.m3u8");
    EXPECT_EQ(change.at("code"), "2007");
    EXPECT_EQ(change.at("player_type"), "3");
    EXPECT_EQ(http_->requests()[1].params.at("action"), "pause");
    EXPECT_EQ(http_->requests()[2].params.at("sktime"), "95");
    EXPECT_EQ(http_->requests()[2].params.at("subopt"), "end_lianmaiStu");
}

// Types 1 to 6 have a category, with 5 and 6 sharing "9"; 0 and 7 lie just outside that range and
// give an empty string, as role 6 does.
TEST(UIReportBaseTest, LookupTables) {
    const std::pair<std::int64_t, const char*> categories[] = {{1, "0"}, {2, "7"}, {3, "2"}, {4, "1"},
                                                               {5, "9"}, {6, "9"}, {0, ""},  {7, ""}};
    for (auto [type, text] : categories) EXPECT_EQ(QVTDataReportBase::categoryFromRoomType(type), text) << type;
    EXPECT_EQ(QVTDataReportBase::stringUserFromUserRole(5), "powerassistant");
    EXPECT_EQ(QVTDataReportBase::stringUserFromUserRole(6), "");
}

}  // namespace
}  // namespace qvt
