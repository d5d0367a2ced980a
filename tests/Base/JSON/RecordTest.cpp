#include "TestRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt::testrecords {
namespace {

// A realistic signalling message: an envelope with a nested command, users, quality figures.
struct QVTTestQuality {
    std::int64_t upDelay = -1;
    double lostRate = 0;
    bool operator==(const QVTTestQuality&) const = default;
};
QVT_RECORD(QVTTestQuality, QVT_FIELD(upDelay), field(&Self::lostRate, "up.lost_rate"))

struct QVTTestUser {
    std::string userId;
    std::optional<std::string> avatar;
    unsigned role = 0;
    bool operator==(const QVTTestUser&) const = default;
};
QVT_RECORD(QVTTestUser, field(&Self::userId, "user_id"), QVT_FIELD(avatar), QVT_FIELD(role))

struct QVTTestDocMessage {
    std::string api = "onlineDoc";
    std::string version = "1.0";
    std::string actorId;
    std::string cmd;
    std::string docId;
    std::uint32_t page = 0;
    std::uint32_t step = 0;
    bool needAck = false;
    std::optional<std::string> requestId;
    boost::json::object args;
    std::vector<QVTTestUser> users;
    std::optional<QVTTestQuality> qos;
    std::map<std::string, std::vector<std::int64_t>> groups;
    bool operator==(const QVTTestDocMessage&) const = default;
};
QVT_RECORD(QVTTestDocMessage, QVT_FIELD(api), QVT_FIELD(version), QVT_FIELD(actorId),
           field(&Self::cmd, "command.cmd"), field(&Self::docId, "command.docId"),
           field(&Self::page, "command.page"), field(&Self::step, "command.step"),
           field(&Self::needAck, "command.needAck"), field(&Self::requestId, "command.requestID"),
           field(&Self::args, "command.args"), QVT_FIELD(users), QVT_FIELD(qos), QVT_FIELD(groups))

TEST(RecordRoundTrip, NestedMessageSurvivesWriteThenRead) {
    QVTTestDocMessage m;
    m.actorId = "10086";
    m.cmd = "gotoDocPage";
    m.docId = "doc_1";
    m.page = 12;
    m.step = 3;
    m.needAck = true;
    m.requestId = "";
    m.args["scroll"] = 0.5;
    m.args["names"] = boost::json::array{"a", "b"};
    m.users = {{"u1", std::nullopt, 1}, {"u2", "https://x/a.png", 2}};
    m.qos = QVTTestQuality{42, 0.25};
    m.groups = {{"g1", {1, 2}}, {"g2", {}}};

    auto text = writeRecordText(m);
    ASSERT_TRUE(text) << text.error();
    auto back = readRecordText<QVTTestDocMessage>(*text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, m) << *text;
}

TEST(RecordRoundTrip, ReadsTheWireFormOfAnotherSender) {
    auto m = readRecordText<QVTTestDocMessage>(R"({
        "api": "onlineDoc", "version": 1.0, "actorId": 10086, "msg_index": 5,
        "command": {"cmd": "gotoDocPage", "docId": "doc_1", "page": "12", "step": "3", "needAck": "yes",
                    "args": {"k": 1}},
        "users": [{"user_id": "u1", "role": "2"}, "garbage", {"user_id": 7, "avatar": null}],
        "qos": {"upDelay": "30", "up": {"lost_rate": "0.5"}},
        "groups": {"g": [1, "2", null]}})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "1");
    EXPECT_EQ(m->actorId, "10086");
    EXPECT_EQ(m->page, 12u);
    EXPECT_EQ(m->step, 3u);
    EXPECT_TRUE(m->needAck);
    EXPECT_FALSE(m->requestId.has_value());
    EXPECT_EQ(m->users, (std::vector<QVTTestUser>{{"u1", std::nullopt, 2}, {"7", std::nullopt, 0}}));
    EXPECT_EQ(m->qos, (QVTTestQuality{30, 0.5}));
    EXPECT_EQ(m->groups, (std::map<std::string, std::vector<std::int64_t>>{{"g", {1, 2}}}));
}

// Bad input gives an error or a record, never a crash.
TEST(RecordBadInput, NonObjectTopLevelIsAnError) {
    for (const char* text : {"[]", "\"text\"", "null", "12", "true"}) {
        auto r = readRecordText<QVTTestDocMessage>(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().rfind("QVTTestDocMessage: not a JSON object (", 0), 0u) << r.error();
    }
    auto r = readRecordText<QVTTestDocMessage>("{\"api\": ");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("QVTTestDocMessage: not JSON text (", 0), 0u) << r.error();
}

// Every field given every kind of JSON value still builds a record.
TEST(RecordBadInput, EveryFieldTakesEveryKindWithoutFailing) {
    const boost::json::value kinds[] = {
        nullptr, true, -1, std::uint64_t(-1), 1e308, "", "x.y", "99999999999999999999",
        boost::json::object{{"a", boost::json::object{{"b", nullptr}}}},
        boost::json::array{nullptr, boost::json::array{}, boost::json::object{}},
    };
    const char* keys[] = {"text", "maybe_text", "flag", "i8", "u8", "i16", "u16", "i32", "u32", "i64", "u64", "f",
                          "d", "maybeNumber", "mode", "args", "list", "raw", "items", "strictItems", "names",
                          "ids", "byName", "item", "maybeItem", "strict", "command", "a"};
    for (const char* key : keys) {
        for (const auto& kind : kinds) {
            boost::json::object source{{key, kind}};
            auto r = readRecord<QVTTestAll>(source);
            ASSERT_TRUE(r) << key << " = " << boost::json::serialize(kind) << ": " << r.error();
            // and what was read writes again
            ASSERT_TRUE(writeRecord(*r)) << key;
        }
    }
}

// A record that holds its own kind follows the input only so deep.
struct QVTTestNode {
    std::string name;
    std::vector<QVTTestNode> children;
};
QVT_RECORD(QVTTestNode, QVT_FIELD(name), QVT_FIELD(children))

boost::json::value nestedNodes(int depth) {
    boost::json::value v = boost::json::object{{"name", "leaf"}};
    for (int i = 1; i < depth; ++i) v = boost::json::object{{"children", boost::json::array{std::move(v)}}};
    return v;
}

TEST(RecordBadInput, DeepNestingIsAnErrorNotAStackOverflow) {
    auto ok = readRecord<QVTTestNode>(nestedNodes(records::ReadContext::kMaxDepth));
    ASSERT_TRUE(ok) << ok.error();
    const QVTTestNode* n = &*ok;
    int levels = 1;
    for (; !n->children.empty(); n = &n->children[0]) ++levels;
    EXPECT_EQ(levels, records::ReadContext::kMaxDepth);
    EXPECT_EQ(n->name, "leaf");

    auto deep = readRecord<QVTTestNode>(nestedNodes(500));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "QVTTestNode: records nested more than 64 deep");
}

// A malformed key in a declaration shows at first use, not as silently missing data.
struct QVTTestBadKey {
    std::string a;
};
QVT_RECORD(QVTTestBadKey, field(&Self::a, "command..cmd"))

TEST(RecordDeclaration, MalformedDottedKeyThrows) {
    EXPECT_THROW(readRecordText<QVTTestBadKey>("{}"), std::logic_error);
}

// The map may live in a source file; fields may come from a base struct.
struct QVTTestBase {
    std::string id;
};
struct QVTTestDerived : QVTTestBase {
    int n = 0;
};
QVT_RECORD_DECLARE(QVTTestDerived)

TEST(RecordDeclaration, SplitDeclarationAndBaseFields) {
    auto r = readRecordText<QVTTestDerived>(R"({"id": "x", "n": "4"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->id, "x");
    EXPECT_EQ(r->n, 4);
    EXPECT_EQ(writeRecordText(*r).value(), R"({"id":"x","n":4})");
    EXPECT_EQ(records::recordMapOf<QVTTestDerived>().fieldCount(), 2u);
}

QVT_RECORD_DEFINE(QVTTestDerived, field(&QVTTestBase::id, "id"), QVT_FIELD(n))

// Keys that several fields share, and fields that several keys fill: the declaration's order
// decides, never the order of the object's members, whether the object is small or large.
struct QVTTestSharedKeys {
    std::int64_t count = 0;
    std::string a;
    std::string b;
    std::string c;
};
QVT_RECORD(QVTTestSharedKeys, field(&Self::count, "count"), field(&Self::count, "total"), field(&Self::a, "name"),
           QVT_FIELD(c), field(&Self::b, "name"), field(&Self::c, "inner.c"))

TEST(RecordDeclaration, SharedKeysAndFieldsReadInDeclarationOrder) {
    struct Case {
        const char* members;
        QVTTestSharedKeys expected;
    };
    const Case cases[] = {
        {R"("count": 1, "total": 2)", {2, "", "", ""}},
        {R"("total": 2, "count": 1)", {2, "", "", ""}},
        {R"("count": 1)", {1, "", "", ""}},
        {R"("name": "x")", {0, "x", "x", ""}},
        {R"("inner": {"c": "deep"}, "c": "top")", {0, "", "", "deep"}},
        {R"("c": "top", "inner": {"c": "deep"})", {0, "", "", "deep"}},
        {R"("c": "top", "inner": {})", {0, "", "", "top"}},
    };
    // The same members alone, and among many others the record does not map.
    std::string padding;
    for (int i = 0; i < 40; ++i) padding += R"(, "other)" + std::to_string(i) + R"(": )" + std::to_string(i);
    for (const auto& c : cases) {
        const std::string plain = "{" + std::string(c.members) + "}";
        const std::string padded = "{" + std::string(c.members) + padding + "}";
        for (const std::string& text : {plain, padded}) {
            SCOPED_TRACE(text);
            auto r = readRecordText<QVTTestSharedKeys>(text);
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->count, c.expected.count);
            EXPECT_EQ(r->a, c.expected.a);
            EXPECT_EQ(r->b, c.expected.b);
            EXPECT_EQ(r->c, c.expected.c);
        }
    }
}

// Writing the same map: a key several fields share holds the last of them that is set, in the place
// the first one written took; a field written under two keys appears under both.
TEST(RecordDeclaration, SharedKeysWriteTheLastFieldSet) {
    struct Case {
        QVTTestSharedKeys record;
        const char* expected;
    };
    const Case cases[] = {
        {{2, "x", "y", "z"}, R"({"count":2,"total":2,"name":"y","c":"z","inner":{"c":"z"}})"},
        {{0, "x", "", ""}, R"({"count":0,"total":0,"name":"x"})"},
        {{0, "", "y", "z"}, R"({"count":0,"total":0,"c":"z","name":"y","inner":{"c":"z"}})"},
    };
    for (const auto& c : cases) {
        auto text = writeRecordText(c.record);
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, c.expected);
        // The first pass over a fresh map and a later one give the same object.
        EXPECT_EQ(writeRecordText(c.record).value(), c.expected);
    }
}

// An optional text and a plain one under one key: an engaged empty text counts as set.
struct QVTTestSharedOptional {
    std::optional<std::string> first;
    std::string second;
};
QVT_RECORD(QVTTestSharedOptional, field(&Self::first, "k"), field(&Self::second, "k"))

TEST(RecordDeclaration, SharedKeyOfOptionalAndPlainText) {
    struct Case {
        std::optional<std::string> first;
        std::string second;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "", "{}"},
        {"", "", R"({"k":""})"},
        {std::nullopt, "b", R"({"k":"b"})"},
        {"a", "b", R"({"k":"b"})"},
        {"a", "", R"({"k":"a"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeRecordText(QVTTestSharedOptional{c.first, c.second}).value(), c.expected);
    }
}

// One key of each length the key tables compare differently (up to 3 bytes, 4 to 7, 8 to 16 and
// longer), for near misses: the same length with one byte changed inside, one byte more or less.
struct QVTTestKeyShapes {
    std::string k1, k3, k5, k8, k12, k20;
};
QVT_RECORD(QVTTestKeyShapes, field(&Self::k1, "a"), field(&Self::k3, "abc"), field(&Self::k5, "abcde"),
           field(&Self::k8, "abcdefgh"), field(&Self::k12, "abcdefghijkl"), field(&Self::k20, "abcdefghijklmnopqrst"))

TEST(RecordKeys, EachKeyMatchesExactlyAndNearMissesDoNot) {
    struct Case {
        const char* members;
        std::vector<std::string> expected;  // k1 … k20
    };
    const Case cases[] = {
        {R"("a":"1","abc":"3","abcde":"5","abcdefgh":"8","abcdefghijkl":"12","abcdefghijklmnopqrst":"20")",
         {"1", "3", "5", "8", "12", "20"}},
        {R"("b":"x","axc":"x","abXde":"x","abcdXfgh":"x","abcdeXghijkl":"x","abcdefghijXlmnopqrst":"x")",
         {"", "", "", "", "", ""}},
        {R"("ab":"x","abcd":"x","abcdef":"x","abcdefghi":"x","abcdefghijk":"x","abcdefghijklmnopqrstu":"x")",
         {"", "", "", "", "", ""}},
        {R"("\u00e9c":"x","abc\u0000":"x","A":"x","abcdefghijklmnopqrsT":"x","Abcdefghijklmnopqrst":"x")",
         {"", "", "", "", "", ""}},
        {R"("abcdefghijXlmnopqrst":"x","abcdefghijklmnopqrst":"20","axc":"x","abc":"3","abcdefgh":"8")",
         {"", "3", "", "8", "", "20"}},
    };
    // Alone and among other members: the record's walk over the object and its lookup per key.
    std::string padding;
    for (int i = 0; i < 40; ++i) padding += R"(, "other)" + std::to_string(i) + R"(": )" + std::to_string(i);
    for (const auto& c : cases) {
        for (const std::string& text : {"{" + std::string(c.members) + "}", "{" + std::string(c.members) + padding + "}"}) {
            SCOPED_TRACE(text);
            auto r = readRecordText<QVTTestKeyShapes>(text);
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ((std::vector<std::string>{r->k1, r->k3, r->k5, r->k8, r->k12, r->k20}), c.expected);
        }
    }
}

}  // namespace
}  // namespace qvt::testrecords
