/*
 * Checks reporting in three stages: the JSON an event turns into, the HTTP requests that carry
 * events and records to a test server, and the zip bundles made from log files. The sending tests
 * build a view model from one fixed room and student, start reports, and then run the loop until
 * the server's request list or a callback shows the outcome. The bundle tests work on state shared
 * by the whole process, namely the uploader hook and the bundle folder. Their fixture therefore
 * empties the folder before a test and drops the hook after it.
 */
#include "LiveCore/Component/Report/QVTDataReportBaseInfo.h"
#include "LiveCore/Component/Report/QVTDataReportEvents.h"
#include "LiveCore/Component/Report/QVTDataReportFileVM.h"
#include "Base/HTTP/QVTNetService.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/Component/Room/RoomTestServer.h"

#include "Base/Logging/Log.h"
#include "Platform/Foundation/AppFolders.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <fstream>

namespace qvt {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// ---- The events' fields ----

struct EventCase {
    const char* name;
    // Held by value as the common event type, so an event has to keep its name and fields once it
    // is converted to this type.
    QVTDataReportKeyEvent event;
    const char* expected;  // the event's JSON without "ts"
};

TEST(DataReportEventsTest, EachEventCarriesItsNameAndFields) {
    const std::vector<EventCase> cases = {
        {"join", QVTDataReportJoinRoomKeyEvent::initWithClassStatus(2), R"({"opt":"join","code":0,"classStatus":2})"},
        {"join_ret", QVTDataReportJoinRoomRetKeyEvent::initWithStatus(1001),
         R"({"opt":"join_ret","code":0,"status":1001})"},
        {"leave", QVTDataReportLeaveRoomKeyEvent::initWithClassStatus(3), R"({"opt":"leave","code":0,"classStatus":3})"},
        {"yunkong_init", QVTDataReportLoadInfoKeyEvent::initWithMode(1), R"({"opt":"yunkong_init","code":0,"mode":1})"},
        {"yunkong_init_ret", QVTDataReportLoadInfoRetKeyEvent::initWithMode(1, 3),
         R"({"opt":"yunkong_init_ret","code":0,"mode":1,"status":3})"},
        {"channel_join", QVTDataReportChannelJoinKeyEvent::initWithMode(1), R"({"opt":"channel_join","code":0,"mode":1})"},
        {"channel_join_ret", QVTDataReportChannelJoinRetKeyEvent::initWithMode(2, 0),
         R"({"opt":"channel_join_ret","code":0,"mode":2,"status":0})"},
        {"channel_leave", QVTDataReportChannelLeaveKeyEvent{}, R"({"opt":"channel_leave","code":0})"},
        {"channel_disconnect", QVTDataReportChannelDisconnectKeyEvent{}, R"({"opt":"channel_disconnect","code":0})"},
        {"tuya_join", QVTDataReportDoodleJoinKeyEvent::initWithMode(1), R"({"opt":"tuya_join","code":0,"mode":1})"},
        {"app_background", QVTDataReportAppBackground::initWithClassStatus(2),
         R"({"opt":"app_background","code":0,"classStatus":2})"},
        {"handup", QVTDataReportHandUp{}, R"({"opt":"useropt","subopt":"handup","module":"common","code":7})"},
        {"cancel", QVTDataReportCancelHandUp{},
         R"({"opt":"useropt","subopt":"cancel_hand_up","module":"common","code":63})"},
        {"award", QVTDataReportAward::initWithDiamonds(5),
         R"({"opt":"useropt","subopt":"award","module":"channel","code":3001,"diamonds":5})"},
        {"onstage", QVTDataReportOnStage::initWithUserId("u1", "t1"),
         R"({"opt":"onstage","code":0,"userId":"u1","teacherId":"t1"})"},
        {"offstage", QVTDataReportOffStage::initWithUserId("u1", "t1"),
         R"({"opt":"offstage","code":0,"userId":"u1","teacherId":"t1"})"},
        {"startclass", QVTDataReportStartClassKeyEvent{}, R"({"opt":"msg_recv","subopt":"startclass","code":0})"},
        {"endclass", QVTDataReportEndClassKeyEvent{}, R"({"opt":"msg_recv","subopt":"endclass","code":0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = c.event.toJSON();
        // A fatal check, because the lines below dereference the result.
        ASSERT_TRUE(written);
        ASSERT_TRUE(written->contains("ts"));
        // The time differs from run to run, so it is only checked to be present and positive. It
        // is then erased, which lets the rest be compared exactly.
        EXPECT_GT(written->at("ts").to_number<std::int64_t>(), 0);
        written->erase("ts");
        // The whole objects are compared, so an extra field fails as surely as a missing one.
        // Member order does not matter to Boost.JSON equality, and neither does whether an integer
        // is held as signed or unsigned.
        EXPECT_EQ(json::value(*written), json::parse(c.expected)) << json::serialize(*written);
    }
}

// ---- Sending ----

QVTRoomInfo roomInfo() {
    // The teacher's token is here to be looked for: the credential test searches each sent value
    // for it.
    auto teacher = QVTUser::initWithUIDToken("t1", "teacher-token", "Teacher", "", 2);
    auto info = QVTRoomInfo::initWithRoomID("r1", "app1", "Maths", teacher, 2, 2, 15);
    // Differs from the "app1" given above, so a test can tell the "instid" parameter from "appid".
    info.setInnerInstId("inst9");
    return info;
}

// The token is a distinctive text, so that finding it in a request can only mean that the
// credential was sent.
QVTUser student() { return QVTUser::initWithUIDToken("u1", "tok-SECRET", "Lin", "http://a/1.png", 1); }

class ReportInfoVMTest : public testing::ClockTest {
protected:
    // `base` may be empty, which leaves the view model without an address until setBaseReportUrl
    // is called. The config is a local, so the pointer to it is valid only until this function
    // returns.
    std::shared_ptr<QVTDataReportInfoVM> makeVM(const std::string& base) {
        QVTFeatureConfig config;
        config.associateStreamID = "assoc-1";
        auto baseInfo = QVTDataReportBaseInfo::initWithRoomInfo(roomInfo(), student(), &config);
        return QVTDataReportInfoVM::initWith(baseInfo, base, QVTNetService::sharedInstance());
    }
    // Waits until the server has seen `n` requests in all, and a moment more for stray ones.
    std::vector<testing::RoomTestRequest> seen(std::size_t n) {
        // The wait's result is dropped here. On a timeout the list is simply shorter than `n`, and
        // the callers' check of the exact size reports it. The same check catches a surplus, since
        // the wait accepts more than `n`.
        runUntil([&] { return server_.requests().size() >= n; }, 10);
        return server_.requests();
    }

    void SetUp() override {
        // Requests succeed unless a test registers another answer for their path, as the failure
        // test does for "/critical.gif".
        server_.otherwise([](const testing::RoomTestRequest&) { return testing::RoomTestAnswer{200, "{}"}; });
    }
    std::string url(const std::string& path = "") const { return server_.base() + path; }

    testing::RoomTestServer server_;
};

TEST_F(ReportInfoVMTest, KeyEventGoesToCriticalWithTheBaseInformationAndNoCredential) {
    auto vm = makeVM(url("/report"));
    int successes = 0;
    // True means only that the report was accepted for sending. Its outcome comes later, through
    // one of the two blocks.
    EXPECT_TRUE(vm->reportKeyEvent(QVTDataReportHandUp{}, [&](const json::value&) { ++successes; }, nullptr));
    auto requests = seen(1);
    // The server records a request before the client has handled the answer, so the success block
    // needs a wait of its own.
    runUntil([&] { return successes == 1; });
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/report/critical.gif");
    EXPECT_EQ(r.params.at("opt"), "useropt");
    EXPECT_EQ(r.params.at("subopt"), "handup");
    EXPECT_EQ(r.params.at("module"), "common");
    // The values travel as query parameters, so the number 7 of the event's JSON arrives as the
    // text "7".
    EXPECT_EQ(r.params.at("code"), "7");
    EXPECT_EQ(r.params.at("appid"), "app1");
    EXPECT_EQ(r.params.at("instid"), "inst9");
    EXPECT_EQ(r.params.at("roomid"), "r1");
    EXPECT_EQ(r.params.at("uid"), "u1");
    EXPECT_EQ(r.params.at("associatestreamid"), "assoc-1");
    // Goes through the values under whatever key they were sent, and looks for the token anywhere
    // inside them. A credential embedded in a longer value is found too, and the key is printed.
    for (const auto& [key, value] : r.params) {
        EXPECT_EQ(value.find("tok-SECRET"), std::string::npos) << key;
        EXPECT_EQ(value.find("teacher-token"), std::string::npos) << key;
    }
    EXPECT_EQ(successes, 1);
}

TEST_F(ReportInfoVMTest, ReceivedMessageEventsAndAbsentEventsAreNotSent) {
    auto vm = makeVM(url());
    // The two class messages have the opt "msg_recv" and are turned away before any request is
    // made. The false result is how the caller learns of it.
    EXPECT_FALSE(vm->reportKeyEvent(QVTDataReportStartClassKeyEvent{}));
    EXPECT_FALSE(vm->reportKeyEvent(QVTDataReportEndClassKeyEvent{}));
    EXPECT_FALSE(vm->reportKeyEvent(std::nullopt));
    // A marker request shows that nothing else went before it.
    EXPECT_TRUE(vm->reportKeyEvent(QVTDataReportChannelLeaveKeyEvent{}));
    auto requests = seen(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].params.at("opt"), "channel_leave");
}

TEST_F(ReportInfoVMTest, EachRecordGoesToItsEndpointAndTheBaseAddressCanChange) {
    auto vm = makeVM("");
    EXPECT_FALSE(vm->reportKeyEvent(QVTDataReportHandUp{}));  // no address yet: nothing sent, and said so
    // This base ends in a slash and the "/report" base of the first sending test does not. Both
    // must be joined with exactly one slash: "/a/" gives "/a/device.gif" and "/report" gives
    // "/report/critical.gif".
    vm->setBaseReportUrl(url("/a/"));

    QVTDataReportMediaInfo media;
    media.deviceType = 3;
    media.netStatus = 3;
    media.sdkType = 2;
    media.netDesc = "WiFi";
    EXPECT_TRUE(vm->reportDeviceInfo(QVTDataReportDeviceInfo{"WiFi"}));
    EXPECT_TRUE(vm->reportMediaInfo(media));
    EXPECT_TRUE(vm->reportNetDelay(QVTDataReportNetDelay::initWithChannelDelayAvg(12.5f, 40, 33.0, 512, 3)));

    auto requests = seen(3);
    ASSERT_EQ(requests.size(), 3u);
    // The three requests may arrive in any order, so they are looked up by path. With exactly
    // three requests and three different paths found, each path was requested once.
    std::map<std::string, std::map<std::string, std::string>> byPath;
    for (const auto& r : requests) byPath[r.path] = r.params;
    ASSERT_TRUE(byPath.count("/a/device.gif"));
    ASSERT_TRUE(byPath.count("/a/mediaDevice.gif"));
    ASSERT_TRUE(byPath.count("/a/netQuality.gif"));
    EXPECT_EQ(byPath["/a/device.gif"].at("netDesc"), "WiFi");
    EXPECT_EQ(byPath["/a/mediaDevice.gif"].at("sdkType"), "2");
    EXPECT_EQ(byPath["/a/netQuality.gif"].at("opt"), "netDelay");
    // 12.5 has an exact binary form, so the float is written without stray digits. The whole
    // number 40 is written without a fraction.
    EXPECT_EQ(byPath["/a/netQuality.gif"].at("channelDelayAvg"), "12.5");
    EXPECT_EQ(byPath["/a/netQuality.gif"].at("channelDelayMax"), "40");
}

TEST_F(ReportInfoVMTest, AFailedReportReachesTheFailureBlockOnly) {
    // The base address has no path in this test, so the endpoint sits directly under the root.
    server_.on("/critical.gif", [](const testing::RoomTestRequest&) { return testing::RoomTestAnswer{500, "{}"}; });
    auto vm = makeVM(url());
    int successes = 0;
    std::optional<QVTError> error;
    EXPECT_TRUE(vm->reportKeyEvent(
        QVTDataReportJoinRoomRetKeyEvent::initWithStatus(1001), [&](const json::value&) { ++successes; },
        [&](const QVTError& e) { error = e; }));
    // Waiting for the failure first gives the zero below its meaning: by then the only request has
    // been answered.
    ASSERT_TRUE(runUntil([&] { return error.has_value(); }));
    EXPECT_EQ(successes, 0);
    // The HTTP status is not passed on as the code. An answer of 500 is reported as -1011.
    EXPECT_EQ(error->code(), -1011);
}

// ---- Log bundles ----

std::map<std::string, std::string> unzipAll(const fs::path& zip) {
    // Maps each entry's name to its unpacked bytes. An archive that cannot be opened gives an
    // empty map, just like one without entries, so callers must check the size or the contents.
    std::map<std::string, std::string> out;
    unzFile f = unzOpen64(zip.c_str());
    if (!f) return out;
    // Ends at the first result other than UNZ_OK, which covers both the end of the list and an
    // error.
    for (int r = unzGoToFirstFile(f); r == UNZ_OK; r = unzGoToNextFile(f)) {
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(f, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        unzOpenCurrentFile(f);
        // Sized from the entry's header, so that a single read can take the whole entry.
        std::string data(info.uncompressed_size, '\0');
        unzReadCurrentFile(f, data.data(), static_cast<unsigned>(data.size()));
        unzCloseCurrentFile(f);
        out[name] = data;
    }
    unzClose(f);
    return out;
}

void write(const fs::path& p, const std::string& data) {
    // An output stream creates its file but not the folders above it.
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the data is in the file when
    // the function returns.
    std::ofstream(p, std::ios::binary) << data;
}

TEST(DataReportFileVMTest, ZipHoldsEachReadableFileUnderItsFolderName) {
    testing::TempDir dir;
    write(dir.path() / "CoreLogs" / "a.log", "first");
    // Has the same file name as the one above. The two can only coexist in the zip because the
    // entry name keeps the parent folder. The length makes a copy that was cut short show up in
    // the comparison below.
    write(dir.path() / "UILogs" / "a.log", std::string(200000, 'x'));
    // The "out" folder does not exist yet, so making the zip includes making its folder.
    const fs::path zip = dir.path() / "out" / "bundle.zip";

    // The missing file stands between two good ones: it must be skipped without failing the call
    // or ending it early.
    ASSERT_TRUE(QVTDataReportFileVM::zipFiles({(dir.path() / "CoreLogs" / "a.log").string(),
                                               (dir.path() / "missing.log").string(),
                                               (dir.path() / "UILogs" / "a.log").string()},
                                              zip));
    auto entries = unzipAll(zip);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries["CoreLogs/a.log"], "first");
    EXPECT_EQ(entries["UILogs/a.log"], std::string(200000, 'x'));

    // Nothing readable: no bundle at all.
    EXPECT_FALSE(QVTDataReportFileVM::zipFiles({(dir.path() / "missing.log").string()}, dir.path() / "none.zip"));
    EXPECT_FALSE(fs::exists(dir.path() / "none.zip"));
}

class DataReportUploadTest : public testing::ClockTest {
protected:
    void SetUp() override {
        std::error_code ec;
        // Starts the bundle count at zero. The error code overload does not throw, whatever state
        // the folder is in.
        fs::remove_all(QVTDataReportFileVM::bundleFolder(), ec);
        // A line in the room UI's own (plain) log, so there is always something to bundle.
        XOLLogs::shared().logText(kLogFlagInfo, __FILE__, __func__, __LINE__, "bundle marker line", false);
    }
    // The hook is static and a test's uploader captures that test's locals by reference, so it
    // must not stay set for the next test.
    void TearDown() override { QVTDataReportFileVM::setUploader(nullptr); }

    std::optional<fs::path> upload() {
        // Two levels: the outer optional says whether the callback came, the inner one whether
        // there was a bundle. Both "no callback" and "no bundle" end up as nullopt for the caller,
        // but the first also fails the check below.
        std::optional<std::optional<fs::path>> result;
        // Nothing here keeps the view model after this statement, so the upload has to finish
        // without the caller's help.
        QVTDataReportFileVM::dataReportFileVMWithRoomInfo(roomInfo(), student(), 0)
            ->reportAllLogsToOss([&](const std::optional<fs::path>& bundle) { result = bundle; });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result ? *result : std::nullopt;
    }
    static std::size_t bundleCount() {
        std::error_code ec;
        std::size_t n = 0;
        // A folder that does not exist gives an empty iteration through the error code, and so a
        // count of 0.
        for (const auto& e : fs::directory_iterator(QVTDataReportFileVM::bundleFolder(), ec)) n += e.is_regular_file();
        return n;
    }
};

TEST_F(DataReportUploadTest, TheUploaderGetsTheBundleAndAnUploadedBundleIsRemoved) {
    std::optional<fs::path> handed;
    std::map<std::string, std::string> contents;
    QVTDataReportFileVM::setUploader([&](const fs::path& bundle, const QVTRoomInfo& info, const QVTUser& user,
                                         std::uint64_t env, std::function<void(bool)> done) {
        EXPECT_TRUE(isMainThread());
        EXPECT_EQ(info.roomID(), "r1");
        EXPECT_EQ(user.uid(), "u1");
        EXPECT_EQ(env, 0u);
        handed = bundle;
        // The contents must be read before done(true), because a bundle reported as uploaded is
        // deleted.
        contents = unzipAll(bundle);
        done(true);
    });
    auto bundle = upload();
    // Both are dereferenced next. `handed` is set only if the uploader really ran.
    ASSERT_TRUE(bundle && handed);
    EXPECT_EQ(*bundle, *handed);
    bool marked = false;
    for (const auto& [name, data] : contents)
        marked = marked || (name.starts_with("QVTLiveUILogs/") && data.find("bundle marker line") != std::string::npos);
    EXPECT_TRUE(marked);
    EXPECT_FALSE(fs::exists(*bundle));
}

TEST_F(DataReportUploadTest, WithoutAnUploaderOnlyTheNewestBundlesStay) {
    // Goes two past the limit, so removal has to happen more than once. No uploader is set, so no
    // bundle is removed for having been uploaded.
    for (std::size_t i = 0; i < QVTDataReportFileVM::kMaxKeptBundles + 2; ++i) {
        ASSERT_TRUE(upload());
        // Moves the clock between uploads, so that each bundle has a time of its own.
        advance(1);
    }
    EXPECT_EQ(bundleCount(), QVTDataReportFileVM::kMaxKeptBundles);
}

TEST_F(DataReportUploadTest, BundleNamesStayInsideTheUploadFolder) {
    // Two ways out of a folder are tried. "../" climbs upwards, and an absolute path such as
    // "/etc/x" would replace the folder entirely when joined to it with the path operator.
    auto info = QVTRoomInfo::initWithRoomID("../../escape", "A1", "Class", std::nullopt, 2, 2, 15);
    auto user = QVTUser::initWithUIDToken("/etc/x", "tok", "Lin", "", 1);
    std::optional<std::optional<fs::path>> result;
    QVTDataReportFileVM::dataReportFileVMWithRoomInfo(info, user, 0)
        ->reportAllLogsToOss([&](const std::optional<fs::path>& bundle) { result = bundle; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    // The comparison is on the path as written. A name that still held "../" or a folder part
    // would give a longer parent and fail, even if it led back to the same place.
    EXPECT_EQ((*result)->parent_path(), QVTDataReportFileVM::bundleFolder());
    EXPECT_TRUE(fs::exists(**result));
}

}  // namespace
}  // namespace qvt
