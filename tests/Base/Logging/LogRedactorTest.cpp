/*
 * Checks which parts of a log line are replaced by *** and which must stay as they are. redact is
 * given only the line and goes by the key or URL form around a value, maskSecretValue is told the
 * value and searches for it, and mayContainCredential just answers whether a credential word
 * occurs. The first two edit the string in place and report whether they changed it, so both
 * tables check the text and the answer together.
 */
#include "Base/Logging/LogRedactor.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Equal input and expected mean the line must be left alone, and the test then also demands false
// from redact.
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

// Where a value ends depends on its form: a quoted one at its closing quote or, lacking that, at
// the end of the line, a query value at &, a dump value at ;, and an Authorization header only at
// the line break, so "Bearer" and what follows go together. Keys such as tokenExpire and errcode
// do not match, and code is masked as the string "A1B2C3" but kept as the number 0 or 3. In a URL
// only the part between :// and an @ before the first slash is masked, so /p@x stays.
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
        RedactCase{"Several", "token=a1 userSig=b2 pwd=c3", "token=*** userSig=*** pwd=***"},
        RedactCase{"UrlUserInfo", "POST http://alice:pw@host:8080/a?x=1 failed",
                   "POST http://***@host:8080/a?x=1 failed"},
        RedactCase{"UrlUserOnlyAndTwoUrls", R"({"u":"wss://bob@h/socket","v":"https://c:d@e"})",
                   R"({"u":"wss://***@h/socket","v":"https://***@e"})"},
        RedactCase{"AtInPathOrQueryKept", "GET https://h/p@x?m=a@b.c", "GET https://h/p@x?m=a@b.c"}),
    [](const ::testing::TestParamInfo<RedactCase>& info) { return info.param.name; });

struct SecretCase {
    const char* name;
    std::string secret;
    std::string input;
    std::string expected;
};

class KnownSecretTable : public ::testing::TestWithParam<SecretCase> {};

TEST_P(KnownSecretTable, ShortValuesOnlyWhereTheyStandAsValues) {
    std::string text = GetParam().input;
    EXPECT_EQ(LogRedactor::maskSecretValue(text, GetParam().secret), GetParam().input != GetParam().expected);
    EXPECT_EQ(text, GetParam().expected);
}

// A short secret is replaced only where it is a whole value: with "ab", u=ab is masked but v=abc
// is not, and with "42", id = 142 stays. The 12-character one goes wherever it occurs, even inside
// a longer word, leaving "x***". The cases do not fix the length at which the rule changes. An
// empty secret must change nothing, though an empty search text would match at every position.
INSTANTIATE_TEST_SUITE_P(
    Forms, KnownSecretTable,
    ::testing::Values(
        SecretCase{"ShortInWordsKept", "t", "the certificate is trusted", "the certificate is trusted"},
        SecretCase{"ShortJsonField", "t", R"({"tok":"t","text":"t t"})", R"({"tok":"***","text":"t t"})"},
        SecretCase{"ShortEscapedJson", "ab", R"(s="{\"k\":\"ab\"}")", R"(s="{\"k\":\"***\"}")"},
        SecretCase{"ShortQueryAndHeader", "ab", "GET /x?u=ab&v=abc\r\nX-Auth: ab\r\n",
                   "GET /x?u=***&v=abc\r\nX-Auth: ***\r\n"},
        SecretCase{"ShortDictionaryDump", "42", "{ code = 42; id = 142; }", "{ code = ***; id = 142; }"},
        SecretCase{"LongEverywhere", "s3cr3t-t0ken", "join s3cr3t-t0ken as {\"s\":\"xs3cr3t-t0ken\"}",
                   "join *** as {\"s\":\"x***\"}"},
        SecretCase{"EmptySecretNothing", "", "a=b", "a=b"}),
    [](const ::testing::TestParamInfo<SecretCase>& info) { return info.param.name; });

TEST(LogRedactor, PreCheckSkipsLinesWithoutCredentialWords) {
    EXPECT_FALSE(LogRedactor::mayContainCredential("QVTLiveCore <Room.cpp : 1> join room=5 status=2"));
    // The words are found whatever their case: TOKEN in capitals here, authorization in small
    // letters below.
    EXPECT_TRUE(LogRedactor::mayContainCredential("x TOKEN=1"));
    EXPECT_TRUE(LogRedactor::mayContainCredential("authorization: y"));
}

}  // namespace
}  // namespace qvt
