/*
 * Checks how cloud configuration data becomes typed settings for a class, for a user and for the
 * feature switches. Most class tests paste the members under test into a small valid object, read
 * it as a record and check fields or getters; the others read a complete JSON text. Besides plain
 * key mapping they pin derived results: even capture sizes, the choice of sign key, split host
 * lists, the extended exercise address and the dictionary of exposed values. The last test copies
 * class configurations into one QVTFeatureConfig twice, to show that a copy replaces earlier
 * values.
 */
#include "LiveCore/Model/ClassCloudConfig.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "LiveCore/Model/UserCloudConfig.h"

#include "ModelTestSupport.h"

namespace qvt {
namespace {

using namespace modeltest;

// A class-information "data" object, with `extra` members appended (each starting with ",").
boost::json::object classData(const std::string& extra = "") {
    // The object is closed after `extra`, which is why each added member brings its own leading
    // comma and why an empty `extra` still gives valid JSON.
    return obj((R"({"streamService":"zego","previewResolution":"320*240","encodedResolution":"640*480")" + extra + "}")
                   .c_str());
}

// The three texts a class configuration cannot do without come from classData, so a test names
// just the keys it is about.
RecordResult<QVTClassCloudConfig> readClass(const std::string& extra) {
    return readRecord<QVTClassCloudConfig>(classData(extra));
}

TEST(ClassCloudConfig, ReadsMappedKeys) {
    // Many keys differ from their fields: captureBitrate fills highQualityCaptureBitrate,
    // scribbleport fills doodleServerPort and recordurl fills rtmpRecordUrl. A key no field knows,
    // such as unknownKey, must not make the read fail.
    auto c = readClass(R"(,"streamSdkAppId":"123","streamSdkSignKey":"key","streamSdkBusinessType":"2",
        "studentMicAllow":1,"mirroring_status":"1","seatResolution":"161*119","seatCaptureBitrate":300000,
        "seatFps":"15","previewCaptureBitrate":200000,"previewCaptureFps":10,"captureBitrate":800000,"captureFps":20,
        "gatherCaptureBitrate":500000,"gatherCaptureFps":12,"gatherEncodedResolution":"480*360","lightLevel":"true",
        "recordurl":"rtmp://rec.example/x","scribbleServerUrl":"wb.example","newScribbleServerUrl":"wb2.example",
        "scribbleport":9000,"replayServerUrl":"https://replay.example","innerInstId":"77",
        "onlinetestUrl":"https://q.example","newOnlinetestAnswerUrl":"https://qa.example","lianMaiStreamServiceNew":"trtc",
        "lianMaiStreamSdkAppId":"1400","lianMaiStreamSdkSignKey":"lk","trtcAppId":"ta","trtcBizId":"tb",
        "trtcSdkAppId":"1401","trtcUserId":"tu","trtcUserSig":"ts","trtcUserSubId":"tsu","trtcUserSubSig":"tss",
        "whiteboardBackground":"#FFFFFF","large_online_nums":"5000","musicmode":true,"isCamera":1,"ipad_layout":1,
        "displayOnlineCount":"1","randomRollCall":"https://rr.example","watermark_status":1,"watermark_type":2,
        "watermark_text":"QVT","watermark_time":30,"app_background_url":"https://bg.example/1.png","isEvaluate":1,
        "unknownKey":"ignored")");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->streamSdkSignKey, "key");
    EXPECT_EQ(c->streamSdkBusinessType, 2u);
    EXPECT_TRUE(c->isStudentMicAllow());
    EXPECT_EQ(c->mirroringStatus, 1);
    EXPECT_EQ(c->seatFps, 15u);
    // Comes from encodedResolution, which classData supplies rather than the text above.
    EXPECT_EQ(c->highQualityResolution, "640*480");
    EXPECT_EQ(c->highQualityCaptureBitrate, 800000u);
    EXPECT_EQ(c->highQualityCaptureFps, 20u);
    EXPECT_TRUE(c->isLightLevel());
    EXPECT_EQ(c->rtmpRecordUrl, "rtmp://rec.example/x");
    EXPECT_EQ(c->doodleNewServerUrl, "wb2.example");
    // The port is sent as the number 9000 but kept as text.
    EXPECT_EQ(c->doodleServerPort, "9000");
    EXPECT_EQ(c->latestNewOnlinetestAnswerUrl, "https://qa.example");
    EXPECT_EQ(c->largeClassroomOnlineNums, 5000u);
    EXPECT_TRUE(c->ipadLayout);
    EXPECT_TRUE(c->displayOnlineCount);
    EXPECT_EQ(c->watermarkStatus, 1u);
    EXPECT_EQ(c->watermarkType, 2u);
    EXPECT_EQ(c->watermarkText, "QVT");
    EXPECT_EQ(c->watermarkTime, 30u);
    EXPECT_EQ(c->appBackgroundUrl, "https://bg.example/1.png");
    EXPECT_TRUE(c->isEvaluate);
    EXPECT_EQ(c->seatResolutionSize(), (CGSize{162, 120}));  // odd sides go up to even
    EXPECT_EQ(c->previewResolutionSize(), (CGSize{320, 240}));
    EXPECT_EQ(c->highQualityResolutionSize(), (CGSize{640, 480}));
    EXPECT_EQ(c->gatherEncodedResolutionSize(), (CGSize{480, 360}));
}

TEST(ClassCloudConfig, ResolutionTextsGiveEvenCaptureSizes) {
    struct Case {
        const char* seat;
        CGSize size;
    };
    // A size needs exactly two numbers around one "*", and spaces about them are ignored. An odd
    // side is raised by one, so 641*479 gives 642 by 480 and 1*1 gives 2 by 2. An "x" as
    // separator, a third part or letters give 0 by 0. The doubled backslash puts a JSON tab escape
    // into the text.
    const std::vector<Case> cases = {
        {"640*480", {640, 480}}, {"641*479", {642, 480}}, {"1*1", {2, 2}},     {" 320 * 240 ", {320, 240}},
        {"640x480", {0, 0}},     {"640*480*2", {0, 0}},   {"*", {0, 0}},       {"abc*def", {0, 0}},
        {"", {0, 0}},            {" \\t", {0, 0}},        {"0*0", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seat);
        auto config = readClass(std::string(R"(,"seatResolution":")") + c.seat + "\"");
        // An unusable resolution does not fail the read; it shows up later as a zero size, which
        // users of the getter have to expect.
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(config->seatResolutionSize(), c.size);
    }
}

TEST(ClassCloudConfig, BlankRequiredTextsGiveNoConfiguration) {
    // A required text counts as blank when its key is absent, when it is null, and when it is
    // empty or just white space. Each row spoils one of the three and leaves the other two good,
    // so any one of them is enough to refuse the data.
    const std::vector<const char*> cases = {
        R"({"previewResolution":"320*240","encodedResolution":"640*480"})",
        R"({"streamService":" \t","previewResolution":"320*240","encodedResolution":"640*480"})",
        R"({"streamService":"zego","previewResolution":"","encodedResolution":"640*480"})",
        R"({"streamService":"zego","previewResolution":"320*240","encodedResolution":"  "})",
        R"({"streamService":"zego","previewResolution":"320*240","encodedResolution":null,"captureFps":15})",
    };
    for (const char* data : cases) {
        SCOPED_TRACE(data);
        auto c = readRecordText<QVTClassCloudConfig>(data);
        ASSERT_FALSE(c);
        // The error text is the same for the three fields, so it does not tell which one was
        // blank.
        EXPECT_EQ(c.error(), "QVTClassCloudConfig: streamService, previewResolution or encodedResolution is blank");
    }
    // A service word without a back-end is still a configuration.
    EXPECT_TRUE(readRecordText<QVTClassCloudConfig>(
        R"({"streamService":"agora","previewResolution":"320*240","encodedResolution":"640*480"})"));
}

TEST(ClassCloudConfig, SignKeyOfATrtcClassIsTheUserSignature) {
    struct Case {
        const char* service;
        const char* extra;
        const char* key;
    };
    // The service word is compared with its case: "trtc" takes trtcUserSig, while "TRTC" keeps
    // streamSdkSignKey like any other service. In the last row the signature is absent and the key
    // ends up empty; it does not fall back to "a".
    const std::vector<Case> cases = {
        {"trtc", R"(,"streamSdkSignKey":"a","trtcUserSig":"b")", "b"},
        {"zego", R"(,"streamSdkSignKey":"a","trtcUserSig":"b")", "a"},
        {"TRTC", R"(,"streamSdkSignKey":"a","trtcUserSig":"b")", "a"},
        {"trtc", R"(,"streamSdkSignKey":"a")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.service) + c.extra);
        // Built by hand because classData fixes streamService to "zego".
        auto config = readRecordText<QVTClassCloudConfig>(std::string(R"({"previewResolution":"320*240",
            "encodedResolution":"640*480","streamService":")") + c.service + "\"" + c.extra + "}");
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(config->streamSdkSignKey, c.key);
    }
}

TEST(ClassCloudConfig, NewScribbleOnlyFromTheTextTrue) {
    struct Case {
        const char* value;
        bool on;
    };
    // The values are JSON source, so the inner quotes matter: the text "true" turns the flag on,
    // while the boolean true and the number 1 do not.
    const std::vector<Case> cases = {{R"("true")", true}, {R"("TRUE")", false}, {R"("1")", false},
                                     {"1", false},        {"true", false},      {R"("yes")", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(readClass(std::string(R"(,"newScribble":)") + c.value)->isNewScribble(), c.on);
    }
    EXPECT_FALSE(readClass("")->isNewScribble());
}

TEST(ClassCloudConfig, MirrorModeFromItsLowerCaseKeyOnly) {
    struct Case {
        const char* extra;
        bool mirror;
    };
    // The key with capitals is ignored even when it holds 1. Text is judged by its content: "yes"
    // and "1" are on, "0" is off, and " +01" is on because the space, the sign and the zero before
    // the 1 are passed over.
    const std::vector<Case> cases = {
        {R"(,"videoMirrorMode":1)", false}, {R"(,"videomirrormode":1)", true},  {R"(,"videomirrormode":"1")", true},
        {R"(,"videomirrormode":"yes")", true}, {R"(,"videomirrormode":"0")", false}, {R"(,"videomirrormode":" +01")", true},
        {R"(,"videomirrormode":0)", false}, {R"(,"videomirrormode":null)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        EXPECT_EQ(readClass(c.extra)->isVideoMirrorMode(), c.mirror);
    }
}

TEST(ClassCloudConfig, BackupHostsSplitAtSemicolons) {
    struct Case {
        const char* extra;
        // The optional keeps "no list sent" apart from a list whose one entry is empty.
        std::optional<std::vector<std::string>> urls;
    };
    // Splitting keeps empty parts: a closing semicolon adds an empty last host, and an empty text
    // gives one empty host. An array or a boolean is not split and leaves the list unset, the same
    // as an absent key.
    const std::vector<Case> cases = {
        {R"(,"vodUrls":"https://a.example;https://b.example;")",
         std::vector<std::string>{"https://a.example", "https://b.example", ""}},
        {R"(,"vodUrls":"https://a.example")", std::vector<std::string>{"https://a.example"}},
        {R"(,"vodUrls":"")", std::vector<std::string>{""}},
        {"", std::nullopt},
        {R"(,"vodUrls":["https://a.example"])", std::nullopt},
        {R"(,"vodUrls":true)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        auto config = readClass(c.extra);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->replayBackUpUrls, c.urls);
    }
}

TEST(ClassCloudConfig, ExerciseAddressGetsTheUploadFlag) {
    struct Case {
        const char* extra;
        std::optional<std::string> url;
    };
    // The flag is joined with "&" when the address already has a query and with "?" when it has
    // none. An empty address stays empty and an absent one stays unset, so neither turns into a
    // bare query.
    const std::vector<Case> cases = {
        {R"(,"studentExercisesUrl":"https://e.example/p?a=1")", "https://e.example/p?a=1&uploadLoading=1"},
        {R"(,"studentExercisesUrl":"https://e.example/p")", "https://e.example/p?uploadLoading=1"},
        {R"(,"studentExercisesUrl":"")", ""},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        auto config = readClass(c.extra);
        EXPECT_EQ(config->studentExercisesUrl(), c.url);
    }
    auto config = readClass(R"(,"studentExercisesUrl":"https://e.example/p")");
    // The exposed dictionary keeps the address as it was sent; the flag appears just in what the
    // getter returns.
    EXPECT_EQ(config->exposedDataDict.at("studentExercisesUrl"), "https://e.example/p");
    EXPECT_EQ(config->studentExercisesUrl(), config->studentExercisesUrl());  // the flag is not added twice
}

TEST(ClassCloudConfig, ExposedValuesPassUnchanged) {
    auto config = readClass(R"(,"speedtest":{"urls":["a","b"],"n":2},"large_online_nums":"5000","isEvaluate":true,
        "trtcUserSig":"sig","streamSdkSignKey":"secret","smallClassMode":null," ":1,"lianMaiPromptTime":3)");
    ASSERT_TRUE(config);
    // Values keep their JSON kind here: large_online_nums stays the text "5000" although its field
    // is a number, and a null member stays present as null. The sign key, the blank key and the
    // three members from classData are left out.
    EXPECT_EQ(config->exposedDataDict, obj(R"({"speedtest":{"urls":["a","b"],"n":2},"large_online_nums":"5000",
        "isEvaluate":true,"trtcUserSig":"sig","smallClassMode":null,"lianMaiPromptTime":3})"));
    // Adding or removing an exposed key means changing this count as well.
    EXPECT_EQ(QVTClassCloudConfig::exposedKeySet().size(), 25u);
}

TEST(UserCloudConfig, ReadsAndExposesOnlyTheReportAddress) {
    auto c = readRecordText<QVTUserCloudConfig>(
        R"({"businessServerUrl":"https://biz.example","reportServerUrl":"https://report.example",
            "uploadVideoServerUrl":"https://up.example","isOpenHttpDns":"1","isSpuerClass":0,"other":1})");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->businessServerUrl, "https://biz.example");
    EXPECT_TRUE(c->isOpenHttpDns);
    // Six members are sent and one is passed on, so businessServerUrl can be read as a field but
    // is not exposed.
    EXPECT_EQ(c->exposedDataDict, obj(R"({"reportServerUrl":"https://report.example"})"));
}

TEST(UserCloudConfig, BlankAddressGivesNoConfiguration) {
    // Each row leaves one of the two addresses good, which shows that both are needed. White
    // space, an absent key and an empty text count as blank alike.
    for (const char* data : {R"({"businessServerUrl":" \t ","reportServerUrl":"https://report.example"})",
                             R"({"businessServerUrl":"https://biz.example"})",
                             R"({"businessServerUrl":"https://biz.example","reportServerUrl":""})"}) {
        SCOPED_TRACE(data);
        auto c = readRecordText<QVTUserCloudConfig>(data);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error(), "QVTUserCloudConfig: businessServerUrl or reportServerUrl is blank");
    }
}

TEST(FeatureConfig, StartsOffAndTakesTheEightClassFields) {
    QVTFeatureConfig f;
    // Joined with "||" so that a single switch starting on is enough to fail the check.
    EXPECT_FALSE(f.isDeri51() || f.isDisableBroadcast() || f.isUseDocMode() || f.isCodeClass());
    EXPECT_FALSE(f.mapAppID);
    // Set by hand before the copy, as a mark that copyFromClassConfig must leave alone.
    f.codeClass = true;

    auto c = readClass(R"(,"isCamera":0,"ipad_layout":true,"displayOnlineCount":1,"watermark_status":1,
        "watermark_type":2,"watermark_text":"QVT","watermark_time":45,"app_background_url":"https://bg.example")");
    f.copyFromClassConfig(*c);
    EXPECT_EQ(f.isCamera, 0u);
    // The boolean true in the JSON arrives here as the number 1.
    EXPECT_EQ(f.ipadLayout, 1u);
    EXPECT_TRUE(f.displayOnlineCount);
    EXPECT_EQ(f.watermarkStatus, 1u);
    EXPECT_EQ(f.watermarkType, 2u);
    EXPECT_EQ(f.watermarkText, "QVT");
    EXPECT_EQ(f.watermarkTime, 45u);
    EXPECT_EQ(f.appBackgroundUrl, "https://bg.example");
    EXPECT_TRUE(f.isCodeClass());  // not one of the copied fields

    // A later load without watermark text clears the earlier one.
    f.copyFromClassConfig(*readClass(""));
    EXPECT_FALSE(f.watermarkText);
    // Was 1 after the first copy. A copy therefore resets what the new class data leaves out
    // instead of merging the two.
    EXPECT_EQ(f.ipadLayout, 0u);
}

}  // namespace
}  // namespace qvt
