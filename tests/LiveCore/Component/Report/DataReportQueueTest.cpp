// The report queue and the report view model on the manual clock, over the recording HTTP fake.

#include "Base/Core/DateUtils.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/Component/Report/QVTRoomDataReporter.h"

#include "Base/HTTP/QueryString.h"
#include "Platform/Foundation/Device.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Runtime/MainQueue.h"
#include "LiveCore/QVTLiveServices.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace qvt {
namespace {

namespace json = boost::json;
using testing::FakeHTTPService;

// Code -1009 in NSURLErrorDomain is the "not connected to the internet" error. Whether the
// reporter parks or ends a report failing with it depends on the reachability at that moment, so
// the tests below pair this same error with both states.
QVTError offline() { return QVTError("NSURLErrorDomain", -1009); }

// The reporter runs on the fixture's manual clock, so its ticks happen only inside advance(). Each
// test starts with nothing waiting and the network up.
class ReportQueueTest : public testing::ClockTest {
protected:
    void SetUp() override {
        // Reachability 0 stands for no network in these tests; 1 and 2 both count as up.
        http_->setReachability(2);
        reporter_ = QVTRoomDataReporter::make(http_, QVTLiveServices::defaultLogger(), clock_, MainQueue::shared());
    }
    // Lists every recorded request in sending order, so a report sent again after parking appears
    // twice. Requests without an "n" parameter are listed by path.
    std::vector<std::string> sentNames() const {
        std::vector<std::string> out;
        for (const auto& r : http_->requests()) out.push_back(r.params.count("n") ? r.params.at("n") : r.path);
        return out;
    }
    // Queues a report whose name is both its "n" parameter and its path, so a test can answer or
    // fail it by name. Each callback adds one line to outcomes, such as "a ok" or "a failed 2
    // NSURLErrorDomain -1009". The vector is captured by pointer and must outlive any callback
    // that can still run.
    bool queue(const std::string& name, bool rightNow, std::vector<std::string>* outcomes = nullptr) {
        json::object p;
        p["n"] = name;
        return reporter_->reportWithDictionary(
            p, FakeHTTPService::base() + "/" + name + ".gif", 2, rightNow,
            [outcomes, name] {
                if (outcomes) outcomes->push_back(name + " ok");
            },
            [outcomes, name](std::uint64_t retry, const QVTError& e) {
                if (outcomes) outcomes->push_back(name + " failed " + std::to_string(retry) + " " + e.domain() + " " +
                                                  std::to_string(e.code()));
            });
    }

    std::shared_ptr<FakeHTTPService> http_ = std::make_shared<FakeHTTPService>();
    std::shared_ptr<QVTRoomDataReporter> reporter_;
};

TEST_F(ReportQueueTest, OneWaitingReportLeavesPerTickOldestFirst) {
    // A blank URL is refused at once with false and takes no place in the queue.
    EXPECT_FALSE(reporter_->reportWithDictionary({}, " ", 2, false, nullptr, nullptr));
    for (const char* n : {"a", "b", "c"}) {
        // The answers are registered beforehand, so no report stays in flight and the tick alone
        // decides when the next one leaves.
        http_->onJSON("/" + std::string(n) + ".gif", "{}");
        ASSERT_TRUE(queue(n, false));
    }
    // The tick is 10 seconds: nothing has left at 9.9, and the next 0.1 releases exactly one
    // report.
    advance(9.9);
    EXPECT_TRUE(http_->requests().empty());
    advance(0.1);
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(http_->requests()[0].method, "GET");
    advance(10);
    advance(10);
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"a", "b", "c"}));
    // Three further ticks on an empty queue send nothing, so an answered report is not sent again.
    advance(30);
    EXPECT_EQ(http_->requests().size(), 3u);
}

TEST_F(ReportQueueTest, ParkedReportsReturnInOrderAheadOfWaitingOnesWithOneOutcomeEach) {
    std::vector<std::string> outcomes;
    http_->setReachability(0);
    for (const char* n : {"a", "b", "c"}) {
        ASSERT_TRUE(queue(n, true, &outcomes));
        // The failure arrives while reachability is 0, which parks the report and holds back its
        // callback. Failing each one before queueing the next also frees the single sending slot.
        ASSERT_TRUE(http_->fail("/" + std::string(n) + ".gif", offline()));
    }
    // Not sent right away, so "x" is still waiting when the parked reports come back and shows
    // which group goes first.
    ASSERT_TRUE(queue("x", false, &outcomes));
    EXPECT_TRUE(outcomes.empty()) << "a parked report has no outcome yet";
    EXPECT_EQ(reporter_->parkedCount(), 3u);

    // The change of reachability itself empties the parking place, with no tick needed: three
    // parked reports join the one waiting, which makes four.
    http_->setReachability(1);  // cellular comes back
    EXPECT_EQ(reporter_->parkedCount(), 0u);
    EXPECT_EQ(reporter_->waitingCount(), 4u);
    // Four ticks are enough to release all four reports, but no answer is registered, so they
    // leave only as the loop below answers them.
    for (int i = 0; i < 4; ++i) advance(10);
    // One beacon in flight at a time: each answer lets the next one go.
    for (const char* n : {"a", "b", "c", "x"}) ASSERT_TRUE(http_->answerJSON("/" + std::string(n) + ".gif", "{}"));
    // The first three names are the failed first attempts, the last four the sends after the
    // network returned: 3 + 4 = 7 requests, but only four outcomes.
    const std::vector<std::string> expected{"a", "b", "c", "a", "b", "c", "x"};
    EXPECT_EQ(sentNames(), expected);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"a ok", "b ok", "c ok", "x ok"}));
}

// Reachability is still 2 here, so the report ends with its failure although the error says
// offline. The state of the network decides, not the error code.
TEST_F(ReportQueueTest, AFailureWithTheNetworkUpIsFinalAndNotRetried) {
    std::vector<std::string> outcomes;
    ASSERT_TRUE(queue("a", true, &outcomes));
    ASSERT_TRUE(http_->fail("/a.gif", offline()));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"a failed 2 NSURLErrorDomain -1009"}));
    // Setting reachability again would bring back a parked report; six ticks then pass without a
    // second request.
    http_->setReachability(2);
    advance(60);
    EXPECT_EQ(http_->requests().size(), 1u);
    EXPECT_EQ(reporter_->parkedCount(), 0u);
}

TEST_F(ReportQueueTest, FileReportsWaitAndAreParkedOnlyUpToTheCap) {
    testing::TempDir dir;
    const auto file = (dir.path() / "log.zip").string();
    { std::ofstream(file) << "zip"; }
    std::vector<std::string> sent, failed;
    // Stands in for the upload: it records the file name and fails before returning, so each
    // report is settled within its own tick.
    reporter_->setFileSender([&](const QVTDataReportModel& m, std::function<void()>,
                                 std::function<void(const QVTError&)> failure) {
        sent.push_back(m.fileName);
        failure(offline());
    });
    http_->setReachability(0);
    // An empty file path is refused at once, so it never reaches the sender.
    EXPECT_FALSE(reporter_->reportWithFile("", "f", {}, FakeHTTPService::base() + "/up", 2, nullptr, nullptr));
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "f" + std::to_string(i);
        ASSERT_TRUE(reporter_->reportWithFile(file, name, {}, FakeHTTPService::base() + "/up", 2, nullptr,
                                              [&failed, name](std::uint64_t, const QVTError&) { failed.push_back(name); }));
    }
    // One file report leaves per tick and each fails offline. f1 to f5 fill the five parking
    // places; f6 finds none free, so its failure is reported straight away.
    for (int i = 0; i < 6; ++i) advance(10);
    EXPECT_EQ(sent.size(), 6u);
    EXPECT_EQ(reporter_->parkedCount(), 5u);
    EXPECT_EQ(failed, (std::vector<std::string>{"f6"}));

    // A file removed before its turn goes without a request, yet still ends: its failure, once,
    // in the order the reports were parked.
    std::filesystem::remove(file);
    http_->setReachability(2);
    // Five ticks would do for the five returned reports; the extra three show that none of them
    // ends twice. The sender's count stays at 6 because a missing file is noticed before the
    // sender is called.
    for (int i = 0; i < 8; ++i) advance(10);
    EXPECT_EQ(sent.size(), 6u);
    EXPECT_EQ(failed, (std::vector<std::string>{"f6", "f1", "f2", "f3", "f4", "f5"}));
}

// ---- The view model ----

class ReportInfoVMTest : public ReportQueueTest {
protected:
    void SetUp() override {
        // Must run first: the view model below is built on the reporter and the HTTP fake set up
        // there.
        ReportQueueTest::SetUp();
        auto facts = Device::defaults();
        facts.idiom = DeviceIdiom::Phone;
        // The device facts are put in place before the base block is built and held by a member,
        // so they stay in force for the whole test.
        device_ = std::make_unique<DeviceScope>(facts);
        auto teacher = QVTUser::initWithUIDToken("t1", "teacher-token", "Teacher", "", 2);
        auto info = QVTRoomInfo::initWithRoomID("r1", "app1", "Maths", teacher, 2, 2, 15);
        auto user = QVTUser::initWithUIDToken("u1", "tok", "Lin", "", 1);
        // Set so that the tests can show the phone number stays out of the request parameters.
        user.setPhone("13800000000");
        base_ = QVTDataReportBaseInfo::initWithRoomInfo(info, user, nullptr, UserDefaults::standardUserDefaults(), QVTLiveDevice::fromProcess());
        vm_ = QVTDataReportInfoVM::dataReportWith(base_, FakeHTTPService::base() + "/report", reporter_,
                                                  QVTLiveServices::defaultLogger(), clock_, MainQueue::shared());
        // These four paths answer by themselves. "/report/common.gif" is left out on purpose: its
        // requests stay in flight until a test answers or fails them.
        http_->onJSON("/report/critical.gif", "{}");
        http_->onJSON("/report/mediaDevice.gif", "{}");
        http_->onJSON("/report/device.gif", "{}");
        http_->onJSON("/report/netQuality.gif", "{}");
    }
    std::unique_ptr<DeviceScope> device_;
    // Kept so that a test can change a copy and later put the original back.
    QVTDataReportBaseInfo base_;
    std::shared_ptr<QVTDataReportInfoVM> vm_;
};

TEST_F(ReportInfoVMTest, EachOperationGoesToItsPathWithTheBaseBlockWinning) {
    int successes = 0;
    auto ok = [&] { ++successes; };
    EXPECT_TRUE(vm_->reportKeyEvent(QVTDataReportHandUp(), ok));
    EXPECT_TRUE(vm_->reportMediaInfo(QVTDataReportMediaInfo{4, 3, 2, 3}, ok));
    EXPECT_TRUE(vm_->reportDeviceInfo(QVTDataReportDeviceInfo{3}, ok));
    EXPECT_TRUE(vm_->reportNetDelay(QVTDataReportNetDelay::initWithChannelDelayAvg(1, 2, 3, 4, 1), ok));
    QVTDataReportStreamQuality q;
    q.type = "mediaupqos";
    EXPECT_TRUE(vm_->reportStreamQuality(q));
    // Four, not five: the stream quality report was given no callback, and its request has not
    // been answered yet.
    EXPECT_EQ(successes, 4);
    // Frees the single sending slot. Without this answer the next report would wait, and
    // requests().back() further down would still be this one.
    ASSERT_TRUE(http_->answerJSON("/report/common.gif", "{}"));
    std::vector<std::string> paths;
    for (const auto& r : http_->requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/report/critical.gif", "/report/mediaDevice.gif", "/report/device.gif",
                                               "/report/netQuality.gif", "/report/common.gif"}));
    const auto& hand = http_->requests()[0].params;
    EXPECT_EQ(hand.at("subopt"), "handup");
    EXPECT_EQ(hand.at("uid"), "u1");
    EXPECT_EQ(hand.at("utype"), "student");

    json::object own;
    // "time" and "platform" are also keys of the base block, whose values replace the caller's.
    // "docurl" loses everything from the "?" on, signature and fragment included, while "note"
    // arrives unchanged.
    own["time"] = "mine";
    own["platform"] = 99;
    own["uphone"] = "13800000000";
    own["docurl"] = "https://cdn.example/doc.pdf?Signature=abc&Expires=1#p2";
    own["note"] = "a b&c/d";
    ASSERT_TRUE(vm_->reportWithDictionary(own, "critical.gif"));
    const auto& r = http_->requests().back();
    EXPECT_NE(r.params.at("time"), "mine");
    EXPECT_EQ(r.params.at("platform"), "4");
    EXPECT_FALSE(r.params.count("uphone"));
    // The user's name is set in the fixture, yet it is not sent either.
    EXPECT_FALSE(r.params.count("uname"));
    EXPECT_EQ(r.params.at("docurl"), "https://cdn.example/doc.pdf");
    EXPECT_EQ(r.params.at("note"), "a b&c/d");
}

// The time is stamped at sending, in the base block's form, also as the clock crosses a second (the
// date and time of day are kept per second).
TEST_F(ReportInfoVMTest, EachReportCarriesTheTimeItWasSent) {
    // The steps add up to offsets of 0, 0.0004, 0.2004, 0.9999, 1.0005, 1.9995, 86402.2495 and
    // 86402.9995 seconds. They cover several reports within one second, small steps over a
    // boundary, and a jump of more than a day that changes the date.
    for (const double step : {0.0, 0.0004, 0.2, 0.7995, 0.0006, 0.999, 86400.25, 0.75}) {
        advance(step);
        const std::string expected = qvt_formatDate(unixTime(), "yyyy-MM-dd HH:mm:ss:SSS");
        ASSERT_TRUE(vm_->reportKeyEvent(QVTDataReportHandUp()));
        EXPECT_EQ(http_->requests().back().params.at("time"), expected) << step;
    }
}

TEST_F(ReportInfoVMTest, RefusalsSendNothing) {
    EXPECT_FALSE(vm_->reportKeyEvent(std::nullopt));
    // Start of class is refused by the ordinary call; the same event goes through
    // reportRightNowKeyEvent at the end of this test.
    EXPECT_FALSE(vm_->reportKeyEvent(QVTDataReportStartClassKeyEvent()));
    // The empty second argument is enough for a refusal.
    EXPECT_FALSE(vm_->reportKeyEvent(QVTDataReportScribbleAuthorized::initWithTeacherId("t1", "", true)));
    EXPECT_FALSE(vm_->reportDeviceInfo(QVTDataReportDeviceInfo{0}));
    EXPECT_FALSE(vm_->reportWithDictionary(json::object{}, " "));
    // The second host's media report has no endpoint: refused, with no callback, even for a report
    // that would convert.
    bool called = false;
    EXPECT_FALSE(vm_->reportXolMedia(QVTDataReportMediaInfo{4, 3, 2, 3}, [&] { called = true; },
                                     [&](std::uint64_t, const QVTError&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(http_->requests().empty());

    // A base block that cannot be written would send reports without identity.
    auto noRole = base_;
    noRole.utype = 0;
    vm_->setBaseInfo(noRole);
    EXPECT_FALSE(vm_->reportKeyEvent(QVTDataReportHandUp()));
    // Restored so that the next refusal can come only from the blank URL.
    vm_->setBaseInfo(base_);

    vm_->setBaseReportUrl("  ");
    EXPECT_FALSE(vm_->reportKeyEvent(QVTDataReportHandUp()));
    EXPECT_TRUE(http_->requests().empty());

    vm_->setBaseReportUrl(FakeHTTPService::base() + "/report");
    // With a usable URL and base block the same view model sends again, so the refusals left no
    // lasting state. The count of one also confirms that none of them was queued for later.
    EXPECT_TRUE(vm_->reportRightNowKeyEvent(QVTDataReportStartClassKeyEvent()));
    ASSERT_EQ(http_->requests().size(), 1u);
    EXPECT_EQ(http_->requests()[0].params.at("subopt"), "startclass");
}

TEST_F(ReportInfoVMTest, TheHostAndPathJoinWithOneSlash) {
    // A slash is added only where the host has none at its end, and a path already in the base URL
    // is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"https://r.example", "https://r.example/critical.gif"},
        {"https://r.example/", "https://r.example/critical.gif"},
        {"https://r.example/base/", "https://r.example/base/critical.gif"},
    };
    for (auto [host, expected] : cases) {
        vm_->setBaseReportUrl(host);
        EXPECT_EQ(vm_->reportUrl("critical.gif"), expected);
    }
}

// ---- Stall collection ----

QVTDataReportStreamCatonSingle sample(const std::string& stream) {
    // Samples differ only in their stream id, which is how the tests tell them apart.
    return QVTDataReportStreamCatonSingle::initWithCatonType(1, 2, stream, "t1", 1709647200.0, 1709647201.5);
}

// The samples travel as JSON text inside the single parameter "catondata". Their ids are returned
// in the order they were sent.
std::vector<std::string> streamsIn(const testing::HTTPTestRequest& r) {
    std::vector<std::string> out;
    const auto samples = json::parse(r.params.at("catondata"));
    for (const auto& s : samples.as_array())
        out.push_back(std::string(s.at("streamid").as_string()));
    return out;
}

TEST_F(ReportInfoVMTest, StallsGoOutEvery30SecondsAndOnlyWhatWasSentIsRemoved) {
    vm_->onCatonWithSingleCaton(sample("early"));  // not collecting: dropped
    vm_->startCatonCollectAndReportWithUid("u1");
    vm_->startCatonCollectAndReportWithUid("other");  // the first collection stays
    vm_->onCatonWithSingleCaton(sample("s1"));
    vm_->onCatonWithSingleCaton(sample("s2"));
    // The 30 seconds count from the start of the collection; the second start above does not
    // restart them.
    advance(29.9);
    EXPECT_EQ(http_->count("/report/common.gif"), 0u);
    advance(0.1);
    ASSERT_EQ(http_->count("/report/common.gif"), 1u);
    auto first = http_->requests("/report/common.gif")[0];
    EXPECT_EQ(first.params.at("streamdownuid"), "u1");
    EXPECT_EQ(streamsIn(first), (std::vector<std::string>{"s1", "s2"}));

    vm_->onCatonWithSingleCaton(sample("s3"));  // arrives while the send is in flight
    // Success removes just s1 and s2, the samples this request carried. Clearing the whole list
    // here would lose s3.
    ASSERT_TRUE(http_->answerJSON("/report/common.gif", "{}"));
    ASSERT_EQ(vm_->catonModel()->catonDatas.size(), 1u);

    advance(30);
    ASSERT_EQ(http_->count("/report/common.gif"), 2u);
    EXPECT_EQ(streamsIn(http_->requests("/report/common.gif")[1]), (std::vector<std::string>{"s3"}));
    // A failed send keeps the samples for the next report.
    ASSERT_TRUE(http_->fail("/report/common.gif", offline()));
    // The failure left s3 in the list, so the third report carries it again.
    advance(30);
    EXPECT_EQ(streamsIn(http_->requests("/report/common.gif")[2]), (std::vector<std::string>{"s3"}));

    // The end sends what is left; its late success changes nothing and no timer runs on.
    vm_->endCatonCollectAndReport();
    // Beacons leave one at a time: the end's report waits for the one in flight.
    EXPECT_EQ(http_->count("/report/common.gif"), 3u);
    // Answers the third report, which lets the end's report out as the fourth; its own answer then
    // arrives after the collection is over.
    ASSERT_TRUE(http_->answerJSON("/report/common.gif", "{}"));
    ASSERT_EQ(http_->count("/report/common.gif"), 4u);
    ASSERT_TRUE(http_->answerJSON("/report/common.gif", "{}"));
    EXPECT_FALSE(vm_->catonModel());
    vm_->onCatonWithSingleCaton(sample("late"));
    // Three full periods: neither the ended collection nor the late sample causes another request.
    advance(90);
    EXPECT_EQ(http_->count("/report/common.gif"), 4u);
    EXPECT_FALSE(vm_->isCollecting());
}

TEST_F(ReportInfoVMTest, AFullStallListIsClearedBeforeTheNextSample) {
    vm_->startCatonCollectAndReportWithUid("u1");
    // Fills the list with s0 to s19, its limit of 20. The next sample empties it first, so s20 is
    // then the only one left.
    for (int i = 0; i < 20; ++i) vm_->onCatonWithSingleCaton(sample("s" + std::to_string(i)));
    EXPECT_EQ(vm_->catonModel()->catonDatas.size(), 20u);
    vm_->onCatonWithSingleCaton(sample("s20"));
    ASSERT_EQ(vm_->catonModel()->catonDatas.size(), 1u);
    EXPECT_EQ(vm_->catonModel()->catonDatas[0]->streamId, "s20");
    // A collection without samples sends nothing.
    vm_->endCatonCollectAndReport();
    vm_->startCatonCollectAndReportWithUid("u1");
    advance(30);
    EXPECT_EQ(http_->count("/report/common.gif"), 1u);  // only the end's report
}

// ---- The query against a percent-encoder written from the rule ----

std::string referenceEncode(const std::string& text) {
    std::string out;
    // The unsigned type matters: a byte such as 0xE6 would be negative as a signed char and print
    // as more than two hex digits.
    for (unsigned char c : text) {
        // Letters, digits and "-._~" stay as they are, and so do "/" and "?". Every other byte is
        // escaped: a space becomes %20, and "林" becomes %E6%9E%97.
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          std::string_view("-._~/?").find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            out += static_cast<char>(c);
        } else {
            // Room for "%", two hex digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

TEST(ReportQueryTest, ValuesAreEncodedByteByByteAndKeysSorted) {
    // A fixed seed gives the same values on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string value;
        // Lengths run from 0 to 23. An empty string must still give "v=", unlike null, which gives
        // the bare key.
        const int size = static_cast<int>(random() % 24);
        // Any byte can occur, including zero and sequences that are not valid UTF-8, so the
        // encoder may not treat the value as characters or stop at a zero.
        for (int i = 0; i < size; ++i) value += static_cast<char>(random() % 256);
        json::object p;
        p["v"] = value;
        EXPECT_EQ(queryStringFromParameters(p), "v=" + referenceEncode(value));
    }
    json::object p;
    // Added before "instid" so that insertion order differs from the sorted order, in which the
    // shorter key comes first.
    p["instid_type"] = "1";
    p["instid"] = "i";
    p["name"] = "林 a&b=c+d:e@f/g?h";
    // Each element of the array repeats the key "list[][k]", with its brackets escaped, and the
    // elements keep their order.
    p["list"] = json::array{json::object{{"k", 1}}, json::object{{"k", 2}}};
    // True is written as 1, and 2.0 below as 2 without a decimal part.
    p["flag"] = true;
    p["half"] = 0.5;
    p["two"] = 2.0;
    p["none"] = nullptr;
    EXPECT_EQ(queryStringFromParameters(p),
              "flag=1&half=0.5&instid=i&instid_type=1&list%5B%5D%5Bk%5D=1&list%5B%5D%5Bk%5D=2&name=" +
                  referenceEncode("林 a&b=c+d:e@f/g?h") + "&none&two=2");
}

}  // namespace
}  // namespace qvt
