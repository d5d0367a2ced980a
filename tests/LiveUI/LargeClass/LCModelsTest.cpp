// The large class's texts to the teacher and its line list: what goes out and which URLs are built.

#include "LiveUI/LargeClass/Model/QVTLCMessageModel.h"
#include "LiveUI/LargeClass/Model/QVTLCStreamLines.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

// Builds message texts from a room context and compares them as parsed JSON, then turns one shared
// pull list into stream lines, route names and a selected route. The list mixes complete, partial
// and malformed entries, so the same data shows that lines drop an entry without a URL while route
// names keep a place for it. The stream id decides both which URL template is used and whether
// there is a result at all.
TEST(LCMessageModel, EachTextIsOneLineOfJsonWithNumbersWhereTheTeacherReadsNumbers) {
    QVTClassRoomContext context;
    context.currentUserInfo = std::make_shared<QVTUserInfo>();
    context.currentUserInfo->uid = "U1";
    // The quotes in the name show that it is escaped on its way into the JSON.
    context.currentUserInfo->name = "Lin \"Q\"";
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {QVTLCMessageModel::getStartHandUpMessageWithClassRoomInfo(context),
         R"({"api":"userState","actorId":"U1","states":{"cmd":"handup","result":1,"needAck":0}})"},
        {QVTLCMessageModel::getEndHandUpMessageWithClassRoomInfo(context),
         R"({"api":"userState","actorId":"U1","states":{"cmd":"handup","result":0,"needAck":0}})"},
        {QVTLCMessageModel::getRejectTalkMessageWithClassRoomInfo(context),
         R"({"api":"rejectTalk","actorId":"U1","actorName":"Lin \"Q\"","reason":"manual","version":"1.0"})"},
        {QVTLCMessageModel::getStreamTalkerAckMessageWithClassRoomInfo(context, true),
         R"({"api":"streamTalkerAck","actorId":"U1","talking":1,"version":"1.0"})"},
        {QVTLCMessageModel::getStreamTalkerAckMessageWithClassRoomInfo(context, false),
         R"({"api":"streamTalkerAck","actorId":"U1","talking":0,"version":"1.0"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text.find_first_of("\r\n"), std::string::npos) << c.text;
        // Comparing parsed values ignores the order of members but still tells the number 1 from
        // the string "1" or true.
        EXPECT_EQ(boost::json::parse(c.text), boost::json::parse(c.expected)) << c.text;
    }
    // Without a current user the actor is the empty string, never a missing field.
    QVTClassRoomContext nobody;
    EXPECT_EQ(boost::json::parse(QVTLCMessageModel::getRejectTalkMessageWithClassRoomInfo(nobody)).at("actorId"), "");
}

// Entry 0 has an empty name, entry 2 is not an object and entry 3 has no URL; ids and suppliers
// come both as numbers and as strings.
boost::json::value pullList() {
    return boost::json::parse(R"([
        {"name": "", "lineid": 7, "url": "rtmp://a.test/live/{sid}", "url_one": "rtmp://a.test/one/{sid}?s={sid}", "supplier": 2},
        {"name": "B", "lineid": "8", "url": "http://b.test/{sid}.flv", "url_four": "http://b.test/four/{sid}.flv", "supplier": "3"},
        "not a line",
        {"name": "C", "lineid": 9}
    ])");
}

// An id ending in _1 takes url_one and one ending in _4 takes url_four, if the entry has it;
// otherwise url is used. So T1_1 gets B's plain url, and T1_2 gets url from both entries.
TEST(LCStreamLines, TheStreamIdPicksTheTemplateAndFillsEverySid) {
    const struct {
        std::string sid;
        std::vector<std::string> urls;
    } cases[] = {
        {"T1_1", {"rtmp://a.test/one/T1_1?s=T1_1", "http://b.test/T1_1.flv"}},
        {"T1_4", {"rtmp://a.test/live/T1_4", "http://b.test/four/T1_4.flv"}},
        {"T1_2", {"rtmp://a.test/live/T1_2", "http://b.test/T1_2.flv"}},
    };
    for (const auto& c : cases) {
        auto lines = QVTLCStreamLines::solveStreamLinesWithSuffix(pullList(), c.sid);
        // Must stop the test on a mismatch, since the indexing below relies on two lines.
        ASSERT_EQ(lines.size(), c.urls.size()) << c.sid;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i]->url, c.urls[i]);
            EXPECT_EQ(lines[i]->streamId, c.sid);
        }
        EXPECT_EQ(lines[0]->lineId, "7");  // a number becomes its decimal text
        EXPECT_EQ(lines[1]->lineId, "8");
        EXPECT_EQ(lines[0]->supplier, 2u);
        EXPECT_EQ(lines[1]->supplier, 3u);
    }
}

TEST(LCStreamLines, AStreamIdFromSignallingMustBeSafeBeforeItEntersAUrl) {
    // One refused id empties the whole result, even though the list has usable entries.
    for (const char* sid : {"", "a/b", "x?y=1", "a b", "s@evil.test", "..%2f", "a#b", "{sid}", "line\n2", ".", ".."})
        EXPECT_TRUE(QVTLCStreamLines::solveStreamLinesWithSuffix(pullList(), std::string(sid)).empty()) << sid;
    EXPECT_TRUE(QVTLCStreamLines::solveStreamLinesWithSuffix(pullList(), std::nullopt).empty());
    EXPECT_TRUE(QVTLCStreamLines::solveStreamLinesWithSuffix(boost::json::array(), std::string("T1_1")).empty());
    EXPECT_TRUE(QVTLCStreamLines::solveStreamLinesWithSuffix(boost::json::value("x"), std::string("T1_1")).empty());
    EXPECT_FALSE(QVTLCStreamLines::isSafeStreamId(std::string(129, 'a')));
    EXPECT_TRUE(QVTLCStreamLines::isSafeStreamId("room-12_T1.main_1"));
    EXPECT_FALSE(QVTLCStreamLines::isSafeStreamId("."));
    EXPECT_FALSE(QVTLCStreamLines::isSafeStreamId(".."));
    // Only one or two dots alone have a special meaning as a path segment; three are an ordinary
    // name.
    EXPECT_TRUE(QVTLCStreamLines::isSafeStreamId("..."));
}

TEST(LCStreamLines, RouteNamesAndTheSelectedRoute) {
    const auto list = pullList();
    // An unnamed or malformed entry is named by its position counted from 1, so entry 2 becomes
    // 线路3.
    EXPECT_EQ(QVTLCStreamLines::routeNames(list), (std::vector<std::string>{"线路1", "B", "线路3", "C"}));
    const struct {
        const char* current;
        // The route is an index into the full list, not into the solved lines: "9" gives 3
        // although that entry yields no line. An unknown or empty id gives 0.
        std::size_t route;
    } cases[] = {{"8", 1}, {"7", 0}, {"9", 3}, {"10", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(QVTLCStreamLines::selectedRoute(list, c.current), c.route) << c.current;
}

}  // namespace
}  // namespace qvt
