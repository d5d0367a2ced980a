#include "Base/Logging/LogRedactor.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

struct RedactCase {
    const char* name;
    std::string input;
    std::string expected;
};

class LogRedactorTable : public ::testing::TestWithParam<RedactCase> {};

TEST_P(LogRedactorTable, MasksCredentialValuesOnly) {
    std::string line = GetParam().input;
    const bool changed = LogRedactor::redact(line);
    EXPECT_EQ(line, GetParam().expected);
    EXPECT_EQ(changed, GetParam().input != GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LogRedactorTable,
    ::testing::Values(
        RedactCase{"JsonToken", R"(authenticate {"room":"r1","token":"abc.def-123","instid":"9"})",
                   R"(authenticate {"room":"r1","token":"***","instid":"9"})"},
        RedactCase{"JsonSpaces", R"({"third_token" : "T0K", "user_id" : "42"})",
                   R"({"third_token" : "***", "user_id" : "42"})"},
        RedactCase{"EscapedJsonInsideString", R"(body="{\"userSig\":\"eJw1zF\",\"sdkAppId\":1400}")",
                   R"(body="{\"userSig\":\"***\",\"sdkAppId\":1400}")"},
        RedactCase{"SigAndSignKeys", R"({"trtcUserSig":"s1","trtcUserSubSig":"s2","streamSdkSignKey":"k3"})",
                   R"({"trtcUserSig":"***","trtcUserSubSig":"***","streamSdkSignKey":"***"})"},
        RedactCase{"PrivateMapKeyAndSecret", R"({"privateMapKey":"pm","AccessKeySecret":"sec","SecurityToken":"st"})",
                   R"({"privateMapKey":"***","AccessKeySecret":"***","SecurityToken":"***"})"},
        RedactCase{"QueryString", "GET /api?user_id=7&third_token=qwerty&lesson_id=5",
                   "GET /api?user_id=7&third_token=***&lesson_id=5"},
        RedactCase{"DictionaryDump", "params = { token = zz9; name = Tom; }", "params = { token = ***; name = Tom; }"},
        RedactCase{"AuthorizationHeader", "headers Authorization: Bearer eyJhbGci.x.y\r\nHost: a",
                   "headers Authorization: ***\r\nHost: a"},
        RedactCase{"AuthorizationJson", R"({"Authorization":"Basic dXNlcjpw"})", R"({"Authorization":"***"})"},
        RedactCase{"Password", "login password=hunter2 ok", "login password=*** ok"},
        RedactCase{"UserCodeQuoted", R"({"room":"r","code":"A1B2C3"})", R"({"room":"r","code":"***"})"},
        RedactCase{"AnswerCodeNumberKept", R"(answer {"code":0,"msg":"ok"} code=3)",
                   R"(answer {"code":0,"msg":"ok"} code=3)"},
        RedactCase{"UnterminatedQuoteMasksToEnd", R"({"token":"abc)", R"({"token":"***)"},
        RedactCase{"EmptyValueKept", R"({"token":""})", R"({"token":""})"},
        RedactCase{"ObjectValueKept", R"({"token":{"a":1}})", R"({"token":{"a":1}})"},
        RedactCase{"NearMissKeysKept", R"({"tokenExpire":5,"errcode":"E1","msg_group_key":"g","codes":"x"})",
                   R"({"tokenExpire":5,"errcode":"E1","msg_group_key":"g","codes":"x"})"},
        RedactCase{"LinePrefixKept", "QVTLiveCore <QVTLiveRoom.cpp : 42> join joined",
                   "QVTLiveCore <QVTLiveRoom.cpp : 42> join joined"},
        RedactCase{"Several", "token=a1 userSig=b2 pwd=c3", "token=*** userSig=*** pwd=***"}),
    [](const ::testing::TestParamInfo<RedactCase>& info) { return info.param.name; });

TEST(LogRedactor, PreCheckSkipsLinesWithoutCredentialWords) {
    EXPECT_FALSE(LogRedactor::mayContainCredential("QVTLiveCore <Room.cpp : 1> join room=5 status=2"));
    EXPECT_TRUE(LogRedactor::mayContainCredential("x TOKEN=1"));
    EXPECT_TRUE(LogRedactor::mayContainCredential("authorization: y"));
}

}  // namespace
}  // namespace qvt
