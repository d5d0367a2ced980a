// What the pane reads from the network and the pages, and what it writes back: the click and
// page-turn messages, the note-board commands, the exercise bridge's messages and scripts, and which
// frames and pages the bridge trusts.

#include "LiveUI/Courseware/Exercise/QVTExerciseBridge.h"
#include "LiveUI/Courseware/NoteBoard/QVTNoteBoardCommand.h"
#include "LiveUI/Courseware/QVTSCMessageModel.h"
#include "Platform/WebKit/WKTypes.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace qvt {
namespace {

// Checks the plain functions that turn messages into typed values or values into text, with no web
// view, room or network running. Each test walks a table of inputs, good rows beside bad ones, and
// SCOPED_TRACE names the row that failed. The builders' output goes back through this parser, so
// fields are compared by meaning and not by order or spacing. parse throws on bad JSON and
// as_object throws on anything but an object, so an unexpected empty message ends the test as
// failed.
boost::json::object parsedObject(const std::string& text) {
    auto value = boost::json::parse(text);
    return value.as_object();
}

TEST(CoursewareMessageBuilders, ClickAndPageTurnCarryTheirFieldsOrNothingWithoutIds) {
    const auto click = parsedObject(
        QVTSCMessageModel::getMouseClickCoursWareMessageWithActorId("U1", "Ann", "D1", {12.5, 40}, {640, 360}));
    EXPECT_EQ(click.at("cmd").as_string(), "mouseEvent");
    EXPECT_EQ(click.at("uid").as_string(), "U1");
    EXPECT_EQ(click.at("name").as_string(), "Ann");
    EXPECT_EQ(click.at("type").to_number<int>(), 1);
    EXPECT_EQ(click.at("needAck").to_number<int>(), 0);
    EXPECT_EQ(click.at("requestID").as_string(), "");
    EXPECT_DOUBLE_EQ(click.at("x").to_number<double>(), 12.5);
    EXPECT_DOUBLE_EQ(click.at("h").to_number<double>(), 360);
    EXPECT_FALSE(click.contains("docID")) << "the document id is not part of the click";
    EXPECT_EQ(QVTSCMessageModel::getMouseClickCoursWareMessageWithActorId("  ", "Ann", "D1", {1, 1}, {1, 1}), "");

    struct Case {
        const char* actor;
        const char* doc;
        std::int64_t page;
        std::int64_t written;  // -1: no message
    };
    // Pages below zero are raised to 0, so -3 is written as 0 and -1 stays free to mark the rows
    // without a message. The last two rows have a good page but a blank id, which alone stops the
    // message.
    const Case cases[] = {{"U1", "D1", 4, 4}, {"U1", "D1", -3, 0}, {"U1", "D1", 0, 0}, {"", "D1", 2, -1}, {"U1", " ", 2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + c.actor + c.doc);
        const std::string text = QVTSCMessageModel::getAuthorizeCoursWareMessageWithActorId(c.actor, c.doc, c.page);
        if (c.written < 0) {
            EXPECT_EQ(text, "");
            continue;
        }
        const auto turn = parsedObject(text);
        EXPECT_EQ(turn.at("pageIndex").to_number<std::int64_t>(), c.written);
        EXPECT_EQ(turn.at("command").as_string(), "gotoPage");
        EXPECT_EQ(turn.at("roles").as_string(), "student");
        EXPECT_EQ(turn.at("docID").as_string(), c.doc);
    }
}

TEST(NoteBoardCommands, SizesMustBeFiniteAndAboveZeroInWhateverFormTheyCome) {
    struct Case {
        const char* name;
        const char* json;
        bool usable;
        std::int64_t code = 0;  // the error's code when not usable
    };
    // A bad p_w or p_h gives the pane error, a bad pcw or pch the content error. 1e300 is finite
    // as a double but above the float maximum of about 3.4e38, so it is refused like an infinite
    // size.
    const Case cases[] = {
        {"numbers", R"({"docID":"N1","mode":"2","p_w":1600,"p_h":600,"pcw":500,"pch":900})", true},
        {"numeric text", R"({"docID":"N1","mode":2,"p_w":"1600","p_h":"600.5","pcw":"500","pch":"900"})", true},
        {"zero height", R"({"mode":"2","p_w":1600,"p_h":0,"pcw":500,"pch":900})", false, QVTNoteBoardErrorPaneSize},
        {"negative content", R"({"mode":"2","p_w":1600,"p_h":600,"pcw":-5,"pch":900})", false, QVTNoteBoardErrorContentSize},
        {"not a number", R"({"mode":"2","p_w":"nan","p_h":600,"pcw":5,"pch":900})", false, QVTNoteBoardErrorPaneSize},
        {"infinite text", R"({"mode":"2","p_w":"inf","p_h":600,"pcw":5,"pch":900})", false, QVTNoteBoardErrorPaneSize},
        {"beyond float", R"({"mode":"2","p_w":1e300,"p_h":600,"pcw":5,"pch":900})", false, QVTNoteBoardErrorPaneSize},
        {"text that is no number", R"({"mode":"2","p_w":"wide","p_h":600,"pcw":5,"pch":900})", false, QVTNoteBoardErrorPaneSize},
        {"missing content", R"({"mode":"2","p_w":1600,"p_h":600})", false, QVTNoteBoardErrorContentSize},
        {"object", R"({"mode":"2","p_w":{},"p_h":600,"pcw":5,"pch":900})", false, QVTNoteBoardErrorPaneSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto command = QVTNoteBoardModeCommand::decode(parsedObject(c.json));
        ASSERT_EQ(static_cast<bool>(command), c.usable);
        if (!command) {
            EXPECT_EQ(command.error()->domain(), kQVTNoteBoardErrorDomain);
            EXPECT_EQ(command.error()->code(), c.code);
            continue;
        }
        // These expectations serve each usable row, so a new one has to carry the same docID,
        // mode, p_w and pch.
        EXPECT_EQ(command->docID, "N1");
        EXPECT_EQ(command->mode, "2");
        EXPECT_FLOAT_EQ(command->paneWidth, 1600);
        EXPECT_FLOAT_EQ(command->contentHeight, 900);
    }

    // Offsets are treated less strictly than sizes: the text "nan" scrolls by 0 and the command
    // stands, while a pane width of -800 refuses the whole command.
    const auto pos = QVTNoteBoardPosCommand::decode(
        parsedObject(R"({"p_w":800,"p_h":"450","scroll_x_offset":"12","scroll_y_offset":"nan"})"));
    ASSERT_TRUE(pos);
    EXPECT_FLOAT_EQ(pos->scrollX, 12);
    EXPECT_FLOAT_EQ(pos->scrollY, 0) << "an offset that is not a number scrolls nowhere";
    const auto badPos = QVTNoteBoardPosCommand::decode(parsedObject(R"({"p_w":-800,"p_h":450})"));
    ASSERT_FALSE(badPos);
    EXPECT_EQ(badPos.error()->domain(), kQVTNoteBoardErrorDomain);
    EXPECT_EQ(badPos.error()->code(), QVTNoteBoardErrorPaneSize);

    // A state may also come as text. 1e300 fits no integer state and becomes -1, which keeps an
    // unusable value apart from a missing one.
    EXPECT_EQ(QVTNoteBoardStateCommand::decode(parsedObject(R"({"notestate":1})")).noteState, 1);
    EXPECT_EQ(QVTNoteBoardStateCommand::decode(parsedObject(R"({"notestate":"2"})")).noteState, 2);
    EXPECT_EQ(QVTNoteBoardStateCommand::decode(parsedObject(R"({"notestate":1e300})")).noteState, -1);
    EXPECT_FALSE(QVTNoteBoardStateCommand::decode(parsedObject("{}")).noteState);
}

// Input that cannot be used gives Call::None and no exception: text that does not parse, text that
// parses to an array, a message that is a number, and a name that is not among the calls.
TEST(ExerciseBridgeMessages, DecodesEachCallFromAnObjectOrJsonText) {
    using Call = QVTExerciseBridgeCall;
    using Body = QVTExerciseBridgeMessage::Body;
    struct Case {
        const char* name;
        boost::json::value posted;
        Call call;
    };
    // Rows 0, 1 and 6 are picked by position after the loop, so new rows belong at the end.
    const Case cases[] = {
        {"setup as text", boost::json::string(R"({"message":"setup","body":{},"callback":"window.app.ready"})"), Call::Setup},
        {"photo", boost::json::parse(R"({"message":"photoLoad","body":{"body":{"exerciseId":77}}})"), Call::PhotoLoad},
        {"big picture", boost::json::parse(R"({"message":"showBigImg","body":{"url":"https://x/a.png"}})"), Call::ShowBigImg},
        {"close", boost::json::parse(R"({"message":"CloseWindow"})"), Call::CloseWindow},
        {"time", boost::json::parse(R"({"message":"notifyRemainTime","body":{"t":3}})"), Call::NotifyRemainTime},
        {"result", boost::json::parse(R"({"message":"showResult"})"), Call::ShowResult},
        {"toast", boost::json::parse(R"({"message":"showToast","body":{"text":"hi"}})"), Call::ShowToast},
        {"unknown", boost::json::parse(R"({"message":"rm -rf"})"), Call::None},
        {"not an object", boost::json::string("[1,2]"), Call::None},
        {"bad json", boost::json::string("{\"message\":"), Call::None},
        {"message not text", boost::json::parse(R"({"message":5})"), Call::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVTExerciseBridgeMessage::decode(c.posted).call, c.call);
    }

    const auto setup = QVTExerciseBridgeMessage::decode(cases[0].posted);
    EXPECT_EQ(setup.setupBody, Body::Present);
    EXPECT_EQ(setup.callback, "window.app.ready");
    const auto nullBody = QVTExerciseBridgeMessage::decode(boost::json::parse(R"({"message":"setup","body":null,"callback":"f"})"));
    EXPECT_EQ(nullBody.setupBody, Body::Null);
    // The id sits two levels down, at body.body.exerciseId, and the number 77 comes out as text.
    // When the inner body is a string there is no level left to look into, so the id stays empty.
    EXPECT_EQ(QVTExerciseBridgeMessage::decode(cases[1].posted).exerciseId, "77");
    EXPECT_FALSE(QVTExerciseBridgeMessage::decode(boost::json::parse(R"({"message":"photoLoad","body":{"body":"x"}})")).exerciseId);
    EXPECT_EQ(QVTExerciseBridgeMessage::decode(cases[6].posted).text, "hi");
}

// The callback name is placed in the script as code, so it has to match a strict pattern, while
// values go in as JSON literals.
TEST(ExerciseBridgeScripts, OnlyDottedIdentifiersAreCalledAndEveryValueIsJsonEncoded) {
    struct Case {
        const char* name;
        bool accepted;
    };
    // Each dot must stand between two identifiers, and an identifier does not start with a digit:
    // "a.b$.c_" passes while "a..b", "a." and "1a" fail.
    const Case names[] = {
        {"ready", true}, {"window.app.ready", true}, {"$cb_1", true}, {"a.b$.c_", true},
        {"", false}, {"1a", false}, {"a..b", false}, {"a.", false}, {".a", false},
        {"alert(1)", false}, {"a;b", false}, {"a b", false}, {"a['x']", false}, {"a\u2028b", false},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exercisejs::isCallbackName(c.name), c.accepted);
        EXPECT_EQ(exercisejs::identityReplyScript(c.name, {}).has_value(), c.accepted);
    }
    // Made of valid characters, so it is the length alone that refuses it.
    EXPECT_FALSE(exercisejs::isCallbackName(std::string(300, 'a')));

    // A value cannot end the script element, a string or a line of script.
    const std::string hostile = "</script><script>x()</script>'\"\u2028\u2029\\";
    const std::string script = exercisejs::photoUploadErrorScript(hostile, std::string("E'1"));
    // HTML ends a script element at "</script" even inside a JavaScript string, so no "</" may
    // come through.
    EXPECT_EQ(script.find("</"), std::string::npos);
    // U+2028 and U+2029 count as line ends in JavaScript. The escaped form of the first is looked
    // for as well, which shows that it was encoded and not dropped.
    EXPECT_EQ(script.find("\u2028"), std::string::npos);
    EXPECT_EQ(script.find("\u2029"), std::string::npos);
    EXPECT_NE(script.find("\\u2028"), std::string::npos);
    EXPECT_EQ(script.find("'E'"), std::string::npos) << "the id is a JSON string, not a quoted insertion";
    EXPECT_EQ(exercisejs::jsString(hostile).front(), '"');
    EXPECT_NE(exercisejs::photoUploadCallbackScript("https://s/a.jpg", std::nullopt).find(", null);"), std::string::npos)
        << "an id never received is null, not the text \"(null)\"";

    const auto reply = exercisejs::identityReplyScript("cb", boost::json::object{{"student_id", "</script>"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->rfind("try{cb(", 0), 0u);
    EXPECT_EQ(reply->find("</"), std::string::npos);
    // A plain conversion would write "inf", which is no JavaScript number, so an infinite time is
    // sent as zero.
    EXPECT_EQ(exercisejs::addExtraTimeScript(std::numeric_limits<double>::infinity()),
              "window.webAdapter.addExerciseTime(0.000000);");
}

// A frame must be the main frame, and then have either the page's own scheme, host and port or
// https and a listed host. The list is in lower case, and the row with capitals shows that case is
// ignored.
TEST(ExerciseBridgeTrust, MainFrameOfThePagesOwnOrAnAllowedHttpsOrigin) {
    const std::string page = "http://127.0.0.1:8080/pages/exercise/index.html?x=1";
    const std::vector<std::string> allowed{"exercise.qvtlive.example"};
    struct Case {
        const char* name;
        WKFrameInfo frame;
        bool trusted;
    };
    // Port 0 is what WebKit reports for a scheme's default port.
    const Case cases[] = {
        {"the page itself", {true, {"http", "127.0.0.1", 8080}}, true},
        {"a sub-frame of the page", {false, {"http", "127.0.0.1", 8080}}, false},
        {"same host, other port", {true, {"http", "127.0.0.1", 8081}}, false},
        {"allowed https host", {true, {"https", "Exercise.QVTLive.example", 0}}, true},
        {"allowed host over http", {true, {"http", "exercise.qvtlive.example", 0}}, false},
        {"another host", {true, {"https", "evil.example", 0}}, false},
        {"a file page", {true, {"file", "", 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exercisejs::isTrustedFrame(c.frame, page, allowed), c.trusted);
    }

    struct Load {
        const char* url;
        bool allowed;
    };
    // Only the origin counts for the page's own address, so another path on it passes. A user name
    // before the host is refused even when the host is listed.
    const Load loads[] = {
        {"http://127.0.0.1:8080/pages/exercise/result.html", true},
        {"https://exercise.qvtlive.example/a", true},
        {"https://evil.example/a", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://user@exercise.qvtlive.example/a", false},
    };
    for (const Load& l : loads) {
        SCOPED_TRACE(l.url);
        EXPECT_EQ(exercisejs::isAllowedMainFrameURL(l.url, page, allowed), l.allowed);
    }
}

TEST(ExerciseBridgeTrust, QueryIsAddedBeforeAnyFragmentWithTheRightSeparator) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"https://h/p", "https://h/p?lang=en"},
        {"https://h/p?a=1", "https://h/p?a=1&lang=en"},
        {"https://h/p#/step?x", "https://h/p?lang=en#/step?x"},
        {"https://h/p?a=1#frag", "https://h/p?a=1&lang=en#frag"},
        {"https://h/p?", "https://h/p?lang=en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(exercisejs::appendQuery(c.url, "lang=en"), c.expected);
    }
    EXPECT_FALSE(exercisejs::appendQuery("not a url", "lang=en"));
}

}  // namespace
}  // namespace qvt
