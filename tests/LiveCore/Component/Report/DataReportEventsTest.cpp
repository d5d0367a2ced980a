// What each report sends: the key events, the base block and the measurement reports, each as the
// dictionary the service receives.

#include "LiveCore/Component/Report/QVTDataReportBaseInfo.h"
#include "LiveCore/Component/Report/QVTDataReportEvents.h"
#include "LiveCore/Component/Report/QVTDataReportStream.h"

#include "Platform/Foundation/Device.h"
#include "support/TestSupport.h"
#include "Platform/Foundation/UserDefaults.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace qvt {
namespace {

namespace json = boost::json;

struct EventCase {
    const char* name;
    // The results of all factories are stored as this one type, and toDictionary() is called on
    // it, so whatever an event sends must survive that conversion.
    QVTDataReportKeyEvent event;
    // Parsed and compared as a whole, so it must list every key the event sends.
    const char* expected;  // the dictionary; "null" when the event must not convert
};

// Filled through setters, with a different value in each field so that two swapped keys would
// show.
QVTDataReportOpenDocRet openDocRet() {
    QVTDataReportOpenDocRet e;
    e.setDocId("d1");
    e.setDocType(3);
    e.setDocUrl("https://cdn/x.pdf");
    e.setDuration(120);
    e.setStatus(-1);
    return e;
}

// With named false only the module is set, which shows what is sent for an event whose opt was
// never given: "interaction", and no other optional key.
QVTDataReportInteractKeyEvent interaction(bool named) {
    auto e = QVTDataReportInteractKeyEvent::initWithModule("interaction");
    if (!named) return e;
    e.setOpt("vote");
    e.setOptMode(2);
    e.setSubopt("submit");
    e.setSuboptId(77);
    e.setSuboptData("A");
    return e;
}

// Runs every event through toDictionary() and compares the full result, so an added, missing or
// renamed key fails, as does a number sent as text.
TEST(DataReportEventsTest, EachEventSendsItsKeysAndForms) {
    // Media services 1, 2 and 3 are written zego, trtc and zundra, and an unknown 9 becomes an
    // empty text. A class status is text in join and leave, yet "true" or "false" in the app
    // events. A blank required id stops the conversion, while a missing teacher only drops ownerid
    // from offstage but stops the permission events. Keys differ in case between events:
    // start_publish sends streamid, fail_publish streamId. All texts are matched exactly, so keep
    // them letter for letter.
    const std::vector<EventCase> cases = {
        {"join", QVTDataReportJoinRoomKeyEvent::initWithClassStatus(3), R"({"opt":"join","in_classroom":"3"})"},
        {"join unknown status", QVTDataReportJoinRoomKeyEvent::initWithClassStatus(0),
         R"({"opt":"join","in_classroom":""})"},
        {"join_ret", QVTDataReportJoinRoomRetKeyEvent::initWithStatus(1001), R"({"opt":"join_ret","status":1001})"},
        {"leave", QVTDataReportLeaveRoomKeyEvent::initWithClassStatus(2), R"({"opt":"leave","in_classroom":"2"})"},
        {"yunkong_init", QVTDataReportLoadInfoKeyEvent::initWithMode(1), R"({"opt":"yunkong_init","mode":1})"},
        {"yunkong_init_ret", QVTDataReportLoadInfoRetKeyEvent::initWithMode(2, 5),
         R"({"opt":"yunkong_init_ret","mode":2,"status":5})"},
        {"channel_join", QVTDataReportChannelJoinKeyEvent::initWithMode(2), R"({"opt":"channel_join","mode":2})"},
        {"channel_join_ret", QVTDataReportChannelJoinRetKeyEvent::initWithMode(1, 0),
         R"({"opt":"channel_join_ret","mode":1,"status":0})"},
        {"channel_leave", QVTDataReportChannelLeaveKeyEvent(), R"({"opt":"channel_leave"})"},
        {"channel_disconnect", QVTDataReportChannelDisconnectKeyEvent(), R"({"opt":"channel_disconnect"})"},
        {"av_init", QVTDataReportAVInitKeyEvent::initWithSdkType(1), R"({"opt":"av_init","sdk_type":"zego"})"},
        {"av_init_ret", QVTDataReportAVInitRetKeyEvent::initWithStatus(0, 2),
         R"({"opt":"av_init_ret","status":0,"sdk_type":"trtc"})"},
        {"av_join zundra", QVTDataReportAVJoinKeyEvent::initWithMode(1, 3),
         R"({"opt":"av_join","mode":1,"sdk_type":"zundra"})"},
        {"av_join unknown service", QVTDataReportAVJoinKeyEvent::initWithMode(2, 9),
         R"({"opt":"av_join","mode":2,"sdk_type":""})"},
        {"av_join_ret", QVTDataReportAVJoinRetKeyEvent::initWithMode(1, 2),
         R"({"opt":"av_join_ret","mode":1,"sdk_type":"trtc"})"},
        {"av_leave", QVTDataReportAVLeaveKeyEvent::initWithSdkType(2), R"({"opt":"av_leave","sdk_type":"trtc"})"},
        {"av_disconnect", QVTDataReportAVDisconnectKeyEvent::initWithSDKType(1),
         R"({"opt":"av_disconnect","sdk_type":"zego"})"},
        {"tuya_join", QVTDataReportDoodleJoinKeyEvent::initWithMode(1), R"({"opt":"tuya_join","mode":1})"},
        {"tuya_join_ret", QVTDataReportDoodleJoinRetKeyEvent::initWithMode(1, 0),
         R"({"opt":"tuya_join_ret","mode":1,"status":0})"},
        {"tuya_login", QVTDataReportDoodleLogInKeyEvent::initWIthStatus(1), R"({"opt":"tuya_login","status":1})"},
        {"tuya_logout", QVTDataReportDoodleLogOutKeyEvent::initWIthMode(2), R"({"opt":"tuya_logout","mode":2})"},
        {"tuya_leave", QVTDataReportDoodleLeaveKeyEvent(), R"({"opt":"tuya_leave"})"},
        {"tuya_disconnect", QVTDataReportDoodleDisConnectKeyEvent(), R"({"opt":"tuya_disconnect"})"},
        {"start_record", QVTDataReportStartRecordKeyEvent(), R"({"opt":"start_record"})"},
        {"start_record_ret", QVTDataReportStartRecordRetKeyEvent::initWithStatus(4),
         R"({"opt":"start_record_ret","status":4})"},
        {"record_stopped", QVTDataReportRecordStopKeyEvent(), R"({"opt":"record_stopped"})"},
        {"getCacheFile", QVTDataReportVurnClassswareGetCacheFile::initWithStatus(1, "miss"),
         R"({"opt":"vurn_classsware_getCacheFile","status":1,"extra":"miss"})"},
        {"launch_ret", QVTDataReportVurnClassswareLaunch::initWithStatus(-2),
         R"({"opt":"vurn_classsware_launch_ret","status":-2})"},
        {"open_doc_ret", openDocRet(),
         R"({"opt":"open_doc_ret","docid":"d1","doctype":3,"docurl":"https://cdn/x.pdf","duration":120,"status":-1})"},
        {"onstage", QVTDataReportOnStage::initWithUserId("u1", "t1"),
         R"({"opt":"onstage","guestid":"u1","ownerid":"t1"})"},
        {"offstage without teacher", QVTDataReportOffStage::initWithUserId("u1", std::nullopt),
         R"({"opt":"offstage","guestid":"u1"})"},
        {"scribble_authorized", QVTDataReportScribbleAuthorized::initWithTeacherId("t1", "u1", true),
         R"({"opt":"scribble_authorized","teacherId":"t1","userId":"u1","ownerid":"t1","guestid":"u1","status":1})"},
        {"courseware_unauthorized", QVTDataReportCoursewareUnAuthorized::initWithTeacherId("t1", "u1", false),
         R"({"opt":"courseware_unauthorized","teacherId":"t1","userId":"u1","ownerid":"t1","guestid":"u1","status":0})"},
        {"permission, blank user", QVTDataReportScribbleUnauthorized::initWithTeacherId("t1", "  ", true), "null"},
        {"permission, no teacher", QVTDataReportCoursewareAuthorized::initWithTeacherId(std::nullopt, "u1", true),
         "null"},
        {"startclass", QVTDataReportStartClassKeyEvent(), R"({"opt":"msg_recv","subopt":"startclass"})"},
        {"addStream", QVTDataReportAddStreamKeyEvent::initWithStreamId("s1"),
         R"({"opt":"msg_recv","subopt":"addStream","streamId":"s1","extra":"s1","data":"s1"})"},
        {"addStream blank", QVTDataReportAddStreamKeyEvent::initWithStreamId(" \t"), "null"},
        {"group_updateStreamDeviceStatus", QVTDataReportGroupUpdateStreamDeviceStatusKeyEvent::initWithStreamId("s2"),
         R"({"opt":"msg_recv","subopt":"group_updateStreamDeviceStatus","streamId":"s2","extra":"s2","data":"s2"})"},
        {"opendoc", QVTDataReportOpenDocKeyEvent::initWithDocId("d9"),
         R"({"opt":"msg_recv","subopt":"opendoc","docId":"d9","extra":"d9","data":"d9"})"},
        {"handup", QVTDataReportHandUp(), R"({"opt":"useropt","subopt":"handup","module":"common","code":7})"},
        {"cancel_hand_up", QVTDataReportCancelHandUp(),
         R"({"opt":"useropt","subopt":"cancel_hand_up","module":"common","code":63})"},
        {"app_background in class", QVTDataReportAppBackground::initWithClassStatus(2),
         R"({"opt":"useropt","subopt":"app_background","module":"common","code":45,"classStatus":2,"in_classroom":"true"})"},
        {"app_terminate before class", QVTDataReportAppTerminate::initWithClassStatus(1),
         R"({"opt":"useropt","subopt":"app_terminate","module":"common","code":46,"classStatus":1,"in_classroom":"false"})"},
        {"award", QVTDataReportAward::initWithDiamonds(12),
         R"({"opt":"useropt","subopt":"award","module":"channel","code":3001,"diamonds_num":"12"})"},
        {"live_change_line", QVTDataReportChangeLine::initWithFromLine("1", "2"),
         R"({"opt":"useropt","subopt":"live_change_line","module":"media","code":1005,"fromline":"1","toline":"2"})"},
        {"device_test", QVTDataReportDeviceCheck::initWithResult("ok", "camera"),
         R"({"opt":"useropt","subopt":"device_test","module":"media","code":1008,"sdk_result":"ok","device_type":"camera"})"},
        {"drag_tap", QVTDataReportDragTap(), R"({"opt":"useropt","subopt":"drag_tap","module":"scribble","code":4001})"},
        {"width_tap", QVTDataReportWidthTap(),
         R"({"opt":"useropt","subopt":"width_tap","module":"scribble","code":4002})"},
        {"color_tap keeps its space", QVTDataReportColorTap(),
         R"({"opt":"useropt","subopt":"color_tap ","module":"scribble","code":4003})"},
        {"cancel_tap", QVTDataReportCancelTap(),
         R"({"opt":"useropt","subopt":"cancel_tap","module":"scribble","code":4004})"},
        {"uncancel_tap", QVTDataReportUnCancelTap(),
         R"({"opt":"useropt","subopt":"uncancel_tap","module":"scribble","code":4005})"},
        {"toggle_mic_student", QVTDataReportMicStudent::initWithStatus("open", "u7"),
         R"({"opt":"key_tip","subopt":"toggle_mic_student","module":"common","code":4,"btnname":"open","studentid":"u7"})"},
        {"replay fetched", QVTDataReportFetchPlayBackSuccess(), R"({"opt":"key_tip","module":"replay","code":2005})"},
        {"replay failed", QVTDataReportFetchPlayBackFail(), R"({"opt":"key_tip","module":"replay","code":2006})"},
        {"start_pull", QVTDataReportStartPull::initWithStreamId("s1", 2),
         R"({"opt":"av_event","subopt":"start_pull","module":"meida","code":1026,"streamId":"s1","sdk_type":"trtc"})"},
        {"stop_pull", QVTDataReportStopPull::initWithStreamId("s1", 1),
         R"({"opt":"av_event","subopt":"stop_pull","module":"meida","code":1026,"streamId":"s1","sdk_type":"zego"})"},
        {"fail_pull", QVTDataReportFailPull::initWithStreamId("s1", 3),
         R"({"opt":"av_event","subopt":"fail_pull","module":"meida","code":1026,"streamId":"s1","sdk_type":"zundra"})"},
        {"start_publish", QVTDataReportStartPublish::initWithStreamId("p1", 2),
         R"({"opt":"av_event","subopt":"start_publish","module":"meida","code":1018,"streamid":"p1","sdk_type":"trtc"})"},
        {"stop_publish", QVTDataReportStopPublish::initWithStreamId("p1", 2),
         R"({"opt":"av_event","subopt":"stop_publish","module":"meida","code":1020,"streamid":"p1","sdk_type":"trtc"})"},
        {"fail_publish", QVTDataReportFailPublish::initWithStreamId("p1", 2),
         R"({"opt":"av_event","subopt":"fail_publish","module":"meida","code":1026,"streamId":"p1","sdk_type":"trtc"})"},
        {"interaction, opt never set", interaction(false), R"({"opt":"interaction","module":"interaction"})"},
        {"interaction", interaction(true),
         R"({"opt":"vote","module":"interaction","opt_mode":2,"subopt":"submit","subopt_id":77,"subopt_data":"A"})"},
        {"interaction, blank module", QVTDataReportInteractKeyEvent::initWithModule(" "), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dictionary = c.event.toDictionary();
        const json::value expected = json::parse(c.expected);
        // The text "null" marks an event that must refuse to convert, which is different from one
        // that converts to an empty object.
        if (expected.is_null()) {
            // The streamed message is evaluated only when the check fails, and then there is a
            // dictionary to print.
            EXPECT_FALSE(dictionary) << json::serialize(*dictionary);
            continue;
        }
        // Guards the dereference below. A failure ends the whole test, so the cases after it
        // aren't run.
        ASSERT_TRUE(dictionary);
        // Equality of JSON objects ignores the order of members but not their kind: "3" and 3 are
        // different.
        EXPECT_EQ(json::value(*dictionary), expected) << json::serialize(*dictionary);
    }
}

// ---- The base block ----

QVTRoomInfo room(std::uint64_t roomType, const std::string& appId = "app1") {
    // The teacher gets an id other than the user's u1, so the check on uid would notice if the
    // wrong person were reported.
    auto teacher = QVTUser::initWithUIDToken("t1", "teacher-token", "Teacher", "", 2);
    return QVTRoomInfo::initWithRoomID("r1", appId, "Maths", teacher, roomType, 2, 15);
}

// Name, phone and email are filled in on purpose: the test that they don't reach the base block
// would mean nothing for a user without them.
QVTUser user(std::uint64_t role) {
    auto u = QVTUser::initWithUIDToken("u1", "tok-SECRET", "林", "http://a/1.png", role);
    u.setPhone("13800000000");
    u.setEmail("lin@example.com");
    return u;
}

// Starts from the defaults and fixes only what the base block is compared on, so the result
// doesn't depend on the machine running the test.
DeviceFacts deviceWith(DeviceIdiom idiom) {
    auto facts = Device::defaults();
    facts.idiom = idiom;
    facts.screenSize = {375, 812};
    facts.systemVersion = "15.4";
    return facts;
}

struct BaseCase {
    const char* name;
    DeviceIdiom idiom;
    std::uint64_t role;
    // Decides category. The mapping isn't in order: 1 gives 0, 2 gives 7, 3 and 4 give 9, 5 gives
    // 2, 6 gives 1000, and an unknown kind gives 0 like kind 1.
    std::uint64_t roomType;
    // Decides instidType: "0" gives "0", while "app1" and even an empty id give "1".
    const char* appId;
    std::optional<std::string> utype;  // none when the block must not convert
    // Follows the device alone: 4 for a phone and 3 for a tablet.
    std::uint64_t platform;
    std::uint64_t category;
    const char* instidType;
};

TEST(DataReportBaseInfoTest, RolesDevicesAndClassKindsGiveTheirValues) {
    // Roles 5 and 6 convert with an empty utype, whereas 0 and 7 lie outside the range and stop
    // the whole block, as does a device that is neither phone nor tablet. In rows without a utype
    // the columns after it are only fillers and are never compared.
    const std::vector<BaseCase> cases = {
        {"student on a phone, small class", DeviceIdiom::Phone, 1, 2, "app1", "student", 4, 7, "1"},
        {"teacher on a tablet, large class", DeviceIdiom::Pad, 2, 5, "app1", "teacher", 3, 2, "1"},
        {"counselor, one-to-one", DeviceIdiom::Phone, 3, 1, "app1", "counselor", 4, 0, "1"},
        {"assistant, grouped class, app id 0", DeviceIdiom::Phone, 4, 3, "0", "assistant", 4, 9, "0"},
        {"role 5 sends an empty utype", DeviceIdiom::Phone, 5, 4, "", "", 4, 9, "1"},
        {"recorder, class kind 6", DeviceIdiom::Phone, 6, 6, "app1", "", 4, 1000, "1"},
        {"unknown class kind", DeviceIdiom::Phone, 1, 42, "app1", "student", 4, 0, "1"},
        {"role 0", DeviceIdiom::Phone, 0, 2, "app1", std::nullopt, 0, 0, ""},
        {"role 7", DeviceIdiom::Phone, 7, 2, "app1", std::nullopt, 0, 0, ""},
        {"neither phone nor tablet", DeviceIdiom::Other, 1, 2, "app1", std::nullopt, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives until the end of the iteration, so the block is both built and converted with this
        // device in place.
        DeviceScope device(deviceWith(c.idiom));
        // Declared before base and handed over by pointer, so it outlives the object that is given
        // its address.
        QVTFeatureConfig config;
        config.associateStreamID = "assoc-1";
        auto base = QVTDataReportBaseInfo::initWithRoomInfo(room(c.roomType, c.appId), user(c.role), &config,
                                                            UserDefaults::standardUserDefaults(), QVTLiveDevice::fromProcess());
        // instid comes from this setter and not from the app id, which only decides instid_type.
        base.setInstid("inner9");
        const auto d = base.toDictionary(qvt::clock());
        // An absent utype in the table means the conversion gives nothing at all, not a block that
        // lacks the key.
        if (!c.utype) {
            EXPECT_FALSE(d);
            continue;
        }
        ASSERT_TRUE(d);
        EXPECT_EQ(d->at("utype"), json::value(*c.utype));
        EXPECT_EQ(d->at("platform"), json::value(c.platform));
        EXPECT_EQ(d->at("category"), json::value(c.category));
        EXPECT_EQ(d->at("instid_type"), json::value(c.instidType));
        // From here on the values are the same for every row that converts, taken from room(),
        // user(), deviceWith() and the configuration above.
        EXPECT_EQ(d->at("instid"), "inner9");
        EXPECT_EQ(d->at("stream_id"), "assoc-1");
        EXPECT_EQ(d->at("course_id"), "r1");
        EXPECT_EQ(d->at("uid"), "u1");
        EXPECT_EQ(d->at("app"), "ios_client");
        EXPECT_EQ(d->at("os"), "iOS");
        EXPECT_EQ(d->at("osv"), "iOS15.4");
        // Width before height, written without decimals.
        EXPECT_EQ(d->at("res"), "375*812");
        // Only the length is checked, 36 characters as in a UUID with hyphens, since the value
        // itself isn't fixed by the test.
        EXPECT_EQ(d->at("guid").as_string().size(), 36u);
        // Personal data never leaves in a beacon.
        EXPECT_FALSE(d->contains("uname"));
        EXPECT_FALSE(d->contains("uphone"));
        EXPECT_FALSE(d->contains("uemail"));
    }
}

class DataReportBaseTimeTest : public testing::ClockTest {};

// One base block serves many reports, so its time has to be read from the clock at each
// toDictionary() call and not once when the block is built.
TEST_F(DataReportBaseTimeTest, EachConversionStampsTheTimeOfSending) {
    DeviceScope device(deviceWith(DeviceIdiom::Phone));
    auto base = QVTDataReportBaseInfo::initWithRoomInfo(room(2), user(1), nullptr, UserDefaults::standardUserDefaults(), QVTLiveDevice::fromProcess());
    // auto copies the value out, which is needed because the dictionary is a temporary that is
    // gone after this line.
    const auto first = base.toDictionary(qvt::clock())->at("time");
    // A quarter of a second is enough to demand a time finer than whole seconds.
    clock_->setWallTime(clock_->wallNow() + 0.25);
    const auto second = base.toDictionary(qvt::clock())->at("time");
    EXPECT_NE(first, second);
    // The block was built with a null configuration, so there is no stream id and the key is left
    // out instead of being sent empty.
    EXPECT_FALSE(base.toDictionary(qvt::clock())->contains("stream_id"));
}

// These helpers return whether the input is in range and write their result through the second
// argument. A caller must therefore look at the return value, since the argument may still hold
// what it had before.
TEST(DataReportBaseInfoTest, TransformsWriteOnlyInRange) {
    std::string text = "kept";
    // Role 5 is in range but has no text, so the call succeeds without writing. That agrees with
    // the empty utype expected for role 5 above.
    EXPECT_TRUE(QVTTransformUtypeFromUserRole(5, text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(QVTTransformUtypeFromUserRole(0, text));
    // 99 is not a result of any mapping below, so finding it afterwards proves that nothing was
    // written.
    std::uint64_t n = 99;
    // Input and expected output. Only some numbers map to themselves: 3, 4 and 9 do, while 1
    // becomes 2, 2 becomes 5 and 5 becomes 1.
    const std::pair<std::uint64_t, std::uint64_t> deviceTypes[] = {{1, 2}, {2, 5}, {3, 3}, {4, 4}, {5, 1}, {9, 9}};
    for (auto [in, out] : deviceTypes) {
        ASSERT_TRUE(QVTTransformUIntegerDeviceTypeFromDeviceType(in, n));
        EXPECT_EQ(n, out);
    }
    // The loop left the last result, 9, in n, so the marker has to be set again.
    n = 99;
    EXPECT_FALSE(QVTTransformUIntegerDeviceTypeFromDeviceType(10, n));
    // Zero is out of range for the network state, just as 10 is for the device type.
    EXPECT_FALSE(QVTTransformUIntegerNetFromReachabilityStatus(0, n));
    EXPECT_EQ(n, 99u);
    // In range and with a text, so the earlier "kept" is overwritten this time.
    EXPECT_TRUE(QVTTransformNetDescriptionFromReachabilityStatus(4, text));
    EXPECT_EQ(text, "4G");
}

// ---- Measurement reports ----

TEST(DataReportStreamTest, MediaDeviceAndDelayReports) {
    // The device type is sent twice, as devicetype and as type. Service 2 is written trtc, as in
    // the key events.
    QVTDataReportMediaInfo media{4, 3, 2, 3};
    EXPECT_EQ(json::value(*media.toDictionary()),
              json::parse(R"({"devicetype":4,"type":4,"net":3,"sdk_type":"trtc","netdesc":"Wifi"})"));
    // With the remaining values all 1, net is 0 and netdesc is the text "none", so a missing
    // connection is still reported and not left out.
    media = {3, 1, 1, 1};
    EXPECT_EQ(json::value(*media.toDictionary()),
              json::parse(R"({"devicetype":3,"type":3,"net":0,"sdk_type":"zego","netdesc":"none"})"));
    // One value out of range is enough to drop the whole report: first the device type 10, then a
    // 5 in the last place where 3 was accepted.
    EXPECT_FALSE((QVTDataReportMediaInfo{10, 3, 2, 3}.toDictionary()));
    EXPECT_FALSE((QVTDataReportMediaInfo{4, 3, 2, 5}.toDictionary()));
    // 0 is out of range here too and gives no report, while 4 gives the same "4G" as the helper
    // tested above.
    EXPECT_FALSE((QVTDataReportDeviceInfo{0}.toDictionary()));
    EXPECT_EQ((QVTDataReportDeviceInfo{4}.toDictionary()->at("netdesc")), "4G");

    // The third value is not a number, which JSON can't express, so cpu_usage must be left out
    // while the other measurements are still sent.
    auto delay = QVTDataReportNetDelay::initWithChannelDelayAvg(12.5f, 40, std::nanf(""), 512, 3);
    const auto d = *delay.toDictionary();
    EXPECT_EQ(d.at("opt"), "netDelay");
    // 12.5 has an exact binary form, so it survives the step from float to double and can be
    // compared for equality.
    EXPECT_EQ(d.at("channel_delay_avg"), 12.5);
    EXPECT_EQ(d.at("channel_delay_max"), 40);
    EXPECT_FALSE(d.contains("cpu_usage"));
    EXPECT_EQ(d.at("mem_usage"), 512.0);
    EXPECT_EQ(d.at("sdk_type"), "zundra");
}

TEST(DataReportStreamTest, QualityAndStallReports) {
    // Only some fields are set, to show which keys are sent anyway and which depend on a value.
    QVTDataReportStreamQuality q;
    q.type = "mediadownqos";
    q.streamid = "s1";
    q.sdkType = 2;
    q.vfps = "15-14";
    q.lessonState = true;
    const auto qd = *q.toDictionary();
    EXPECT_EQ(qd.at("type"), "mediadownqos");
    // Not set above, so this is the value the report carries by itself.
    EXPECT_EQ(qd.at("catonVersion"), 2);
    // The boolean is sent as text, "1" for true.
    EXPECT_EQ(qd.at("lesson_state"), "1");
    EXPECT_EQ(qd.at("vfps"), "15-14");
    // A measurement that was never set has no key at all, so it can't be mistaken for a measured
    // zero.
    EXPECT_FALSE(qd.contains("akbps"));

    // The fractions .250 and 0.75 are exact in binary, so the duration comes to 750 ms without a
    // rounding error.
    const double start = 1709647200.250;  // a stall of 750 ms
    // The first argument chooses the kind: 0 is written "audio", 1 "video".
    auto audio = QVTDataReportStreamCatonSingle::initWithCatonType(0, 2, "s1", "t1", start, start + 0.75);
    const auto ad = *audio.toDictionary();
    // The duration is text, while the two timestamps are integers in milliseconds.
    EXPECT_EQ(ad.at("caton_time"), "750");
    EXPECT_EQ(ad.at("caton_end_ts").as_int64() - ad.at("caton_start_ts").as_int64(), 750);
    EXPECT_EQ(ad.at("caton_type"), "audio");
    EXPECT_EQ(ad.at("streamupuid"), "t1");
    // An end one second before the start gives a duration of 0. The field is compared as unsigned,
    // where a negative difference would turn into a huge number.
    EXPECT_EQ(QVTDataReportStreamCatonSingle::initWithCatonType(1, 2, "s1", "t1", start, start - 1).catonTime, 0u);
    // Without an end time the stall can't be measured, so there is nothing to send.
    EXPECT_FALSE(
        QVTDataReportStreamCatonSingle::initWithCatonType(1, 2, "s1", "t1", start, std::nullopt).toDictionary());

    auto caton = QVTDataReportStreamCaton::initWithStreamDownUid("u1");
    EXPECT_FALSE(caton.toDictionary());  // no samples
    // The list holds shared pointers, so the sample is copied into an object of its own and audio
    // stays independent of the report.
    caton.catonDatas.push_back(std::make_shared<QVTDataReportStreamCatonSingle>(audio));
    caton.catonDatas.push_back(std::make_shared<QVTDataReportStreamCatonSingle>(
        QVTDataReportStreamCatonSingle::initWithCatonType(1, 1, "s2", "t1", start, start + 2)));
    const auto cd = *caton.toDictionary();
    EXPECT_EQ(cd.at("type"), "Caton");
    EXPECT_EQ(cd.at("streamdownuid"), "u1");
    // catondata is a text that itself contains JSON, not a nested list, so it has to be parsed a
    // second time.
    const auto samples = json::parse(cd.at("catondata").as_string());
    // Must stop the test on failure, because the next line reads the second sample.
    ASSERT_EQ(samples.as_array().size(), 2u);
    // The samples keep the order in which they were added: audio first, then video.
    EXPECT_EQ(samples.as_array()[1].at("caton_type"), "video");

    // Copying a report copies its list, so emptying the copy leaves both samples in the first one.
    auto copy = caton;
    copy.catonDatas.clear();
    EXPECT_EQ(caton.catonDatas.size(), 2u);
    EXPECT_FALSE(QVTDataReportStreamCaton::initWithStreamDownUid(" ").toDictionary());
}

}  // namespace
}  // namespace qvt
