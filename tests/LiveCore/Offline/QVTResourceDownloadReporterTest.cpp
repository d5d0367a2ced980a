/*
 * Drives the download reporter with an HTTP service that holds each recorded request until the
 * test answers it. The first reported event makes the reporter ask for the address to report to;
 * events wait for that answer and are then sent one at a time, the next when the one before has
 * succeeded or failed. The tests read the recorded calls by index: 0 is the address request, and
 * the events follow from 1 in the order they were reported.
 */
#include "LiveCore/Offline/QVTResourceDownloadReporter.h"
#include "Platform/Foundation/Device.h"

#include "Base/HTTP/QVTHTTPService.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;

// Keeps every request with its blocks, answered when the test says.
class HeldHTTPService final : public QVTHTTPService {
public:
    // The blocks are kept with the request, so a test can run one later and so play the server's
    // answer.
    struct Call {
        std::string method, url;
        json::value parameters;
        SuccessBlock success;
        FailureBlock failure;
    };
    std::vector<Call> calls;

    URLSessionTaskPtr getWithUrl(const std::string& url, const Parameters& p, const std::optional<HeaderFields>&, ProgressBlock,
                                 SuccessBlock s, FailureBlock f) override {
        calls.push_back({"GET", url, p, std::move(s), std::move(f)});
        // No task is handed back, so the reporter has to work from the blocks alone.
        return nullptr;
    }
    URLSessionTaskPtr postWithUrl(const std::string& url, const Parameters& p, ProgressBlock, SuccessBlock s,
                                  FailureBlock f) override {
        calls.push_back({"POST", url, p, std::move(s), std::move(f)});
        return nullptr;
    }
    URLSessionTaskPtr postWithUrl(const std::string&, const Parameters&, const std::optional<HeaderFields>&, ProgressBlock,
                                  SuccessBlock, FailureBlock) override {
        // This overload records nothing. A request sent through it would show up as a missing
        // entry in `calls`.
        return nullptr;
    }
    URLSessionTaskPtr dataTaskWithRequest(URLRequest, ProgressBlock, ProgressBlock, ResponseSuccessBlock, FailureBlock) override {
        return nullptr;
    }
    const Property<std::int64_t>& reachabilityStatusProperty() const override { return reachability_; }

private:
    Property<std::int64_t> reachability_{2};
};

class DownloadReporterTest : public testing::ClockTest {
protected:
    DownloadReporterTest() {
        QVTLiveEndpoints endpoints;
        // The made-up host spells out the table and the environment it was asked for, so an
        // expected URL such as APIHost#2 checks both at once.
        endpoints.host = [](const QVTSettingTable& table, std::uint64_t env) {
            return std::string(table.name()) + "#" + std::to_string(env);
        };
        // The device as the test states it on the process.
        QVTLiveDevice device;
        device.facts = [] { return Device::current(); };
        reporter_ = std::make_shared<QVTResourceDownloadReporter>(http_, endpoints, "device-1", device, currentClock());
    }
    std::shared_ptr<HeldHTTPService> http_ = std::make_shared<HeldHTTPService>();
    std::shared_ptr<QVTResourceDownloadReporter> reporter_;
};

TEST_F(DownloadReporterTest, EventsWaitForTheAddressAndGoOutOneByOne) {
    reporter_->setUserID("u1", "Ann", "123", "8", 2);
    reporter_->reportKeyEventWithReportInfo({{"opt", "vurn_classsware_download"}, {"id", 5}, {"time", "mine"}});
    reporter_->reportKeyEventWithReportInfo({{"opt", "vurn_classsware_download_ret"}, {"status", 0}});
    // Two events are reported but there is one request, the one for the address: both events wait,
    // and the second does not ask again.
    ASSERT_EQ(http_->calls.size(), 1u);
    EXPECT_EQ(http_->calls[0].method, "POST");
    EXPECT_EQ(http_->calls[0].url, "APIHost#2/service/ini/user");
    EXPECT_EQ(http_->calls[0].parameters.at("user_id"), "u1");
    EXPECT_EQ(http_->calls[0].parameters.at("room_type"), 1);
    // Answering here, inside the test, lets the first waiting event go out before the next line
    // runs.
    http_->calls[0].success(json::object{{"reportServerUrl", "http://127.0.0.1:9/r"}});

    ASSERT_EQ(http_->calls.size(), 2u);
    const auto& first = http_->calls[1];
    EXPECT_EQ(first.url, "http://127.0.0.1:9/r/critical.gif");
    // The caller's id of 5 is replaced, while the time it gave is kept.
    EXPECT_EQ(first.parameters.at("id"), 0);
    EXPECT_EQ(first.parameters.at("time"), "mine");
    // The third and fourth arguments of setUserID are joined by an underscore: 123 and 8 give
    // 123_8, with instid_type 1. A fourth argument of 0 is left out, as the next test shows.
    EXPECT_EQ(first.parameters.at("lid"), "123_8");
    EXPECT_EQ(first.parameters.at("instid_type"), "1");
    EXPECT_EQ(first.parameters.at("guid"), "device-1");
    EXPECT_EQ(first.parameters.at("utype"), "student");
    // The name was passed to setUserID, but it is not sent under this key.
    EXPECT_FALSE(first.parameters.as_object().contains("userName"));
    http_->calls[1].failure(QVTError("x", 1));  // a failed event is dropped, the next goes
    ASSERT_EQ(http_->calls.size(), 3u);
    // The status identifies this as the second event, which shows that the failed one was not sent
    // again.
    EXPECT_EQ(http_->calls[2].parameters.at("status"), 0);
}

TEST_F(DownloadReporterTest, OwnInstitutionAndAnAnswerWithoutAddress) {
    reporter_->setUserID("u1", "Ann", "123", "0", 1);
    reporter_->reportKeyEventWithReportInfo({{"opt", "x"}});
    // The request succeeds but its answer lacks reportServerUrl. The event is still sent, to the
    // host from the endpoint table for environment 1.
    http_->calls[0].success(json::object{{"other", 1}});
    ASSERT_EQ(http_->calls.size(), 2u);
    EXPECT_EQ(http_->calls[1].url, "DataReportServerHost#1/critical.gif");
    EXPECT_EQ(http_->calls[1].parameters.at("lid"), "123");
    EXPECT_EQ(http_->calls[1].parameters.at("instid_type"), "0");
    // The event had no time of its own, so the reporter adds one, as a string.
    EXPECT_TRUE(http_->calls[1].parameters.at("time").is_string());
}

TEST_F(DownloadReporterTest, AddressesGoOutWithoutTheirQueriesAndFragments) {
    // An address ends at a comma, so in the second case #p2 is cut and the text from the comma on
    // is kept, and the second address in the same string is shortened too. A question mark or hash
    // outside an address stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"https://cdn.example/a.zip?Signature=s3cr3t&Expires=9", "https://cdn.example/a.zip"},
        {"classId=7, URLStr=https://cdn.example/c/i.html#p2, remoteURL=https://oss.example/c.zip?security-token=t",
         "classId=7, URLStr=https://cdn.example/c/i.html, remoteURL=https://oss.example/c.zip"},
        {"no address? none # here", "no address? none # here"},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(QVTResourceDownloadReporter::withoutQueries(in), out) << in;

    reporter_->setUserID("u1", "Ann", "123", "8", 2);
    // The same shortening has to happen on the way out: the token in `extra` must not reach the
    // request.
    reporter_->reportKeyEventWithReportInfo(
        {{"opt", "vurn_classsware_download"}, {"extra", "URLStr=https://cdn.example/a.zip?token=t1"}});
    http_->calls[0].success(json::object{{"reportServerUrl", "http://127.0.0.1:9/r"}});
    ASSERT_EQ(http_->calls.size(), 2u);
    EXPECT_EQ(http_->calls[1].parameters.at("extra"), "URLStr=https://cdn.example/a.zip");
}

}  // namespace
}  // namespace qvt
