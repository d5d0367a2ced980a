/*
 * Checks the signature that QVTParametersWithSign adds to a JSON parameter object. One
 * parameterised test compares signs with fixed digests from a table, which pins down key order,
 * escaping, null values and an existing sign. Two further tests cover a key added after signing
 * and the secret used when the caller passes none. The last of them changes the shared Settings
 * store and has to restore it.
 */
#include "LiveCore/Component/Room/QVTParametersWithSign.h"

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/Settings.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

// Expected signs were worked out apart from the code: md5(md5(query) + secret), with the query
// written out by hand.
struct SignCase {
    const char* name;
    const char* parameters;  // JSON object
    const char* query;       // the query the sign must cover (for the reader)
    const char* sign;
};

// Keys sort by byte value, so "Zeta" (Z is 0x5A) comes before "alpha" (a is 0x61), although the
// JSON lists alpha first.
const SignCase kSignCases[] = {
    {"room_request", R"({"user_type":"student","client_type":"ipad","app_id":"A1","lang":"ch","room_type":2,"user_id":"u 1"})",
     "app_id=A1&client_type=ipad&lang=ch&room_type=2&user_id=u%201&user_type=student", "c586ea4dda2693b01178eb9fd809df95"},
    {"upper_case_keys_first", R"({"alpha":2,"Zeta":1})", "Zeta=1&alpha=2", "2eebb24122382fb2253e4de65fb55059"},
    {"null_value_is_bare_key", R"({"b":"x","a":null})", "a&b=x", "0922b9e6f9cc0731090e6012f82228c2"},
    {"slash_and_question_kept_colon_encoded", R"({"k":"http://h/p?q:1"})", "k=http%3A//h/p?q%3A1",
     "b7f9cc041ddf5f920b92671344880fa7"},
    {"old_sign_is_covered_then_replaced", R"({"x":1,"sign":"old"})", "sign=old&x=1", "7ec4b94fc3799bf98151c6a26f3ae475"},
    {"utf8_bytes_encoded", R"({"n":"中"})", "n=%E4%B8%AD", "0e670d01c4bc66666cd8a995b6014943"},
};

class QVTParametersWithSignTable : public ::testing::TestWithParam<SignCase> {};

TEST_P(QVTParametersWithSignTable, SignsTheSortedEncodedQuery) {
    const SignCase& c = GetParam();
    const boost::json::object in = boost::json::parse(c.parameters).as_object();
    // The secret is passed explicitly, so the fixed digests do not depend on the APISecretKey
    // setting.
    const boost::json::object out = QVTParametersWithSign(in, "QVTLocalDevSigningSecret00000000");
    ASSERT_TRUE(out.contains("sign")) << c.query;
    EXPECT_EQ(std::string(out.at("sign").as_string()), c.sign) << c.query;
    // Every other parameter goes out unchanged.
    for (const auto& kv : in) {
        if (kv.key() == "sign") continue;
        EXPECT_EQ(out.at(kv.key()), kv.value()) << kv.key();
    }
    // With each input key matched above, the size rules out stray extra keys: {"b":"x","a":null}
    // grows from 2 to 3, while {"x":1,"sign":"old"} stays at 2 because its sign is overwritten.
    EXPECT_EQ(out.size(), in.size() + (in.contains("sign") ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, QVTParametersWithSignTable, ::testing::ValuesIn(kSignCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QVTParametersWithSign, ParametersAddedAfterSigningAreNotCovered) {
    boost::json::object p{{"user_id", "u1"}};
    boost::json::object signedP = QVTParametersWithSign(p, "S");
    // A copy, not a reference, because the entry is erased below.
    const auto sign = signedP.at("sign");
    signedP["agora_upgrade"] = "1";
    // Re-signing what was sent (without its sign) gives a different value: the late key was never covered.
    signedP.erase("sign");
    EXPECT_NE(QVTParametersWithSign(signedP, "S").at("sign"), sign);
    EXPECT_EQ(QVTParametersWithSign(p, "S").at("sign"), sign);
}

TEST(QVTParametersWithSign, UsesTheSecretSetting) {
    const boost::json::object p{{"a", "1"}};
    const auto withDefault = QVTParametersWithSign(p).at("sign");
    EXPECT_EQ(withDefault, QVTParametersWithSign(p, kQVTAPISecretKey.value()).at("sign"));
    Settings::set("APISecretKey", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    // Differs from withDefault only if the setting is looked up during the call, not cached from
    // the earlier one.
    const auto withOther = QVTParametersWithSign(p).at("sign");
    // Reset before the checks, so the override does not reach later tests in this process.
    Settings::reset("APISecretKey");
    EXPECT_NE(withDefault, withOther);
    EXPECT_EQ(withOther, QVTParametersWithSign(p, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345").at("sign"));
}

}  // namespace
}  // namespace qvt
