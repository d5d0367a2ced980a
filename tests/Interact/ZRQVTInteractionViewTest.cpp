/*
 * Drives the interaction views from creation to close, with a recording delegate in the place of
 * the classroom. Views come from one factory that picks the class by type; page tests load them
 * from a local service, and a script run in the page plays the student. Calls into the page are
 * checked through its window.events log, calls out of it through the delegate's list, and uploads
 * through the service's events. Because pages and delegate calls answer later, tests wait for a
 * named event before checking what follows from it. Geometry, class choice and text escaping are
 * tested without loading a page.
 */
#include "Interact/ClassInRedPacked/ZRQVTClassInInteractionView.h"
#include "Interact/InteractBase/ZRQVTInteractionView.h"
#include "Interact/NormalRedPacked/ZRQVTNormalRedPackedView.h"

#include "CourseWareSDK/WebPageTestSupport.h"
#include "LiveCore/Component/Room/ClassroomService.h"

#include <boost/json/parse.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace qvt {
namespace {

namespace json = boost::json;

QVTRoomInfo room() {
    QVTRoomInfo info;
    info.setTeacher(QVTUser::initWithUID("t-9001", 1));
    return info;
}

// The avatar can be replaced because an empty one changes the uploaded record: its "userImg" key
// is then left out.
QVTUser student(std::string avatar = "http://127.0.0.1/a.png") {
    return QVTUser::initWithUIDToken("1001", "local-student-token", "Student Wang", avatar, 2);
}

// Writes every delegate call as a short text such as "close 4" or "rollCallEnd rc-'7", in order of
// arrival. The calling view is kept in a parallel list, so a test can also check who called, and
// the click models are kept whole for their fields.
struct Recorder : ZRQVTInteractionViewDelegate {
    std::vector<std::string> calls;
    std::vector<ZRQVTInteractionView*> callers;
    std::vector<ZRQVTCommandModel> clicks;
    // Holds a token on purpose: the view has to remove it before the information reaches the page.
    json::object info{{"lessonId", "20001"}, {"studentName", "Student Wang"}, {"token", "local-student-token"}};
    void note(ZRQVTInteractionView& view, std::string call) {
        callers.push_back(&view);
        calls.push_back(std::move(call));
    }
    void interactionLoadingSuccess(ZRQVTInteractionView& v) override { note(v, "loaded"); }
    void interactionLoading(ZRQVTInteractionView& v, const QVTError& e) override {
        note(v, "failed " + e.domain() + " " + std::to_string(e.code()));
    }
    void interactionEnd(ZRQVTInteractionView& v, const std::optional<QVTError>&) override { note(v, "end"); }
    void redPacketStartClick(ZRQVTInteractionView& v, const std::optional<std::string>& name,
                             const ZRQVTCommandModel& model) override {
        note(v, "click " + name.value_or("-"));
        clicks.push_back(model);
    }
    std::optional<json::object> sendInteractionInfoWithParam(ZRQVTInteractionView& v, const json::object&) override {
        note(v, "info");
        return info;
    }
    void interactionCloseWithType(ZRQVTInteractionView& v, std::uint64_t type, bool teacher) override {
        note(v, "close " + std::to_string(type) + (teacher ? " teacher" : ""));
    }
    void sendRandomRollCallStudentEndWithStuId(ZRQVTInteractionView& v, const std::string& id) override {
        note(v, "rollCallEnd " + id);
    }
    void requestLargeClassScore(ZRQVTInteractionView& v) override { note(v, "score"); }
    bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

ZRQVTInteractSettings settingsFor(const std::string& base, std::shared_ptr<WKProcessPool> pool = nullptr) {
    ZRQVTInteractSettings s;
    s.redPackedInteractH5Host.fill(base + "/pages/interaction/normal-redpacket.html");
    s.classInRedPackedInteractHost.fill(base + "/pages/interaction/classin.html?interactionName=redPacket");
    ZRQVTHostTable records;
    records.fill(base);
    s.uploadManager = std::make_shared<ZRQVTInteractUploadManager>(records);
    // The in-class page is told this as its language, and its "loaded" event shows "ch".
    s.isChineseEnv = [] { return true; };
    s.processPool = std::move(pool);
    return s;
}

class InteractionViewTest : public testing::ClockTest {};

// All the views share one uploader through the settings, and creating a view sets its environment.
// Each turn uses type % 4, so type 5 must leave the uploader at 1 and type 6 at 2.
TEST_F(InteractionViewTest, TypesMakeTheirPageClassesAndTheLastViewSetsTheUploaderEnvironment) {
    auto settings = settingsFor("http://127.0.0.1:1");
    struct Case {
        std::uint64_t type;
        std::string cls;
    } cases[] = {{0, "base"}, {1, "base"}, {2, "battle"}, {3, "normal"}, {4, "classin"}, {5, "classin"}, {6, "base"}};
    for (const auto& c : cases) {
        auto view = ZRQVTInteractionView::initWithFrame(CGRectZero, room(), student(), c.type % 4, c.type, settings);
        // A view that matches none of the three subclasses counts as "base", which is what types
        // 0, 1 and 6 must give.
        std::string cls = dynamic_cast<ZRQVTClassInInteractionView*>(view.get())  ? "classin"
                          : dynamic_cast<ZRQVTNormalRedPackedView*>(view.get()) ? "normal"
                          : dynamic_cast<ZRQVTGroupBattleView*>(view.get())     ? "battle"
                                                                                 : "base";
        EXPECT_EQ(cls, c.cls) << c.type;
        EXPECT_EQ(view->type(), c.type);
        EXPECT_EQ(view->studentId(), "1001");
        EXPECT_EQ(view->teacherId(), "t-9001");
        ASSERT_TRUE(view->interactionWebView());
        EXPECT_EQ(settings.uploadManager->env(), c.type % 4);
    }
    // Only 1, 2 and 3 keep their value; 0 and anything from 4 up fall back to 0, which keeps the
    // result inside the four environments.
    for (std::uint64_t env : {0u, 4u, 99u}) EXPECT_EQ(convertLiveCoreEnvToInteractionViewEnv(env), 0u);
    for (std::uint64_t env : {1u, 2u, 3u}) EXPECT_EQ(convertLiveCoreEnvToInteractionViewEnv(env), env);
}

class InteractionGeometryTest : public testing::ClockTest {};

TEST_F(InteractionGeometryTest, TouchFilterAndDraggingStayInTheirAreas) {
    auto web = std::make_shared<ZRQVTWebView>(CGRectMake(0, 0, 200, 100));
    struct Case {
        CGPoint point;
        bool reachesPage;
    } cases[] = {{{190, 10}, true}, {{150, 10}, false}, {{190, 50}, false}, {{10, 90}, false}};
    // While the view can be moved, the page gets touches only near the top right corner, and the
    // rest is left for dragging. In this 200 by 100 view (190, 10) reaches the page, but (150, 10)
    // is too far left and (190, 50) too far down.
    web->setCanMoved(true);
    for (const auto& c : cases) EXPECT_EQ(web->hitTest(c.point, nullptr) != nullptr, c.reachesPage) << c.point.x << "," << c.point.y;
    // With moving switched off the whole page takes touches again, including (10, 90), which was
    // held back above.
    web->setCanMoved(false);
    EXPECT_TRUE(web->hitTest({10, 90}, nullptr));

    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 400, 300));
    auto view = ZRQVTInteractionView::initWithFrame(CGRectMake(100, 100, 100, 50), room(), student(), 0, 5,
                                                    settingsFor("http://127.0.0.1:1"));
    // The cast is not checked at run time; it holds because type 5 creates the in-class view.
    auto rollCall = std::static_pointer_cast<ZRQVTClassInInteractionView>(view);
    // The view needs its superview before the drag, since those bounds are the limit until a
    // moving range is set.
    parent->addSubview(rollCall);
    rollCall->dragBy(1000, -1000);  // the superview's bounds hold it
    // The drag asks for x = 1100 and y = -900. The 100 wide view is stopped at x = 300, so its
    // right edge is 400, and at y = 0.
    EXPECT_EQ(rollCall->frame().maxX(), 400);
    EXPECT_EQ(rollCall->frame().minY(), 0);
    // From here the range replaces the superview's bounds as the limit. It spans 50 to 250 both
    // ways, so the drag back ends at x = 50 and, with a height of 50, at y = 200.
    rollCall->setMovingRange(CGRectMake(50, 50, 200, 200));
    rollCall->dragBy(-1000, 1000);
    EXPECT_EQ(rollCall->frame().minX(), 50);
    EXPECT_EQ(rollCall->frame().maxY(), 250);
}

// One classroom service runs for the whole suite, started before the first test and deleted after
// the last. The process pool and the recorder are made anew for each test, so delegate calls do
// not carry over from one test to the next.
class InteractionPageTest : public testing::WebPageTest {
protected:
    static void SetUpTestSuite() { service = new testing::ClassroomService(); }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }
    template <class T>
    std::shared_ptr<T> make(std::uint64_t type, QVTUser user = student()) {
        // Environment 2 is as good as any other here, because settingsFor fills all of them with
        // the service's address.
        auto view = ZRQVTInteractionView::initWithFrame(CGRectMake(0, 0, 400, 300), room(), std::move(user), 2, type,
                                                        settingsFor(service->url(), pool));
        view->setDelegate(recorder);
        // T has to fit the type number (4 and 5 for the in-class view, 3 for the normal one), as
        // this cast does not check it.
        return std::static_pointer_cast<T>(view);
    }
    json::array pageEvents(ZRQVTInteractionView& view) {
        auto outcome = evaluate(*view.interactionWebView(), "window.events");
        // A script that fails, or a page that has not set up its log yet, counts as no events, so
        // callers can poll from the moment the view exists.
        return outcome.result && outcome.result->is_array() ? outcome.result->as_array() : json::array{};
    }
    std::optional<json::value> pageEvent(ZRQVTInteractionView& view, const std::string& kind) {
        // Gives the first event of the kind. Later ones of the same kind are not seen, so a test
        // that counts events has to read the whole list.
        for (const auto& e : pageEvents(view))
            if (e.at("kind") == json::value(kind)) return e;
        return std::nullopt;
    }
    bool waitForPageEvent(ZRQVTInteractionView& view, const std::string& kind) {
        // Each turn of the wait runs the script again, because the page's log is only known by
        // asking for it.
        return runUntil([&] { return pageEvent(view, kind).has_value(); });
    }
    std::vector<json::object> records() {
        std::vector<json::object> out;
        for (const auto& e : service->events())
            if (e.at("type") == "interactionRecord") out.push_back(e.at("record").as_object());
        return out;
    }

    static testing::ClassroomService* service;
    std::shared_ptr<WKProcessPool> pool = std::make_shared<WKProcessPool>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};
testing::ClassroomService* InteractionPageTest::service = nullptr;

TEST_F(InteractionPageTest, InClassRedPacketGetsItsInfoWithoutTokensAndStops) {
    auto view = make<ZRQVTClassInInteractionView>(4);
    view->startNewInteraction();
    // Given straight after the start, without waiting for "loaded"; the view must still bring the
    // information to the page.
    view->startNormalRedPacketWithInteractionParameters({{"type", 1}, {"cover", 0}, {"point", 5}, {"interactionId", 17}});
    ASSERT_TRUE(waitForPageEvent(*view, "initInfo"));
    EXPECT_EQ(pageEvent(*view, "loaded")->at("lang"), "ch");
    // The delegate's information had three keys; the token is gone and the other two are
    // unchanged.
    EXPECT_EQ(pageEvent(*view, "initInfo")->at("info"), (json::object{{"lessonId", "20001"}, {"studentName", "Student Wang"}}));
    EXPECT_EQ(view->callBackJsString(), "Page.onMessage");

    // The closing 0 makes the script's value a plain number, whatever the page's functions return.
    evaluate(*view->interactionWebView(), "Page.grab(); Page.close(); 0");
    ASSERT_TRUE(runUntil([&] { return recorder->has("close 4"); }));
    // Needs no wait of its own: the page grabs before it closes, so once the close has arrived the
    // score request must have too.
    EXPECT_TRUE(recorder->has("score"));
    for (auto* caller : recorder->callers) EXPECT_EQ(caller, view.get());

    // The id would end a quoted script argument and start a call of its own if it were pasted in
    // as it is. It has to come back from the page as the same text under "uuid".
    view->playbackEndInteraction("1');alert(1);('");
    ASSERT_TRUE(waitForPageEvent(*view, "stop"));
    EXPECT_EQ(pageEvent(*view, "stop")->at("arg"), (json::object{{"uuid", "1');alert(1);('"}}));
}

// The local page, like the service's, asks to be closed once its packet has ended: no ended card stays
// over the courseware until the next red packet comes.
TEST_F(InteractionPageTest, AnEndedInClassRedPacketAsksToBeClosed) {
    auto view = make<ZRQVTClassInInteractionView>(4);
    view->startNewInteraction();
    view->startNormalRedPacketWithInteractionParameters({{"type", 1}, {"cover", 0}, {"point", 5}, {"interactionId", 18}});
    ASSERT_TRUE(waitForPageEvent(*view, "initInfo"));
    // Checked before the end is asked for, so the close seen below can only follow from ending the
    // packet.
    EXPECT_FALSE(recorder->has("close 4"));
    view->endInteraction();
    ASSERT_TRUE(waitForPageEvent(*view, "stop"));
    ASSERT_TRUE(runUntil([&] { return recorder->has("close 4"); }));
}

// A card the student closed himself is not asked to close again when its packet ends.
TEST_F(InteractionPageTest, AClosedInClassRedPacketIsNotClosedAgainAtItsEnd) {
    auto view = make<ZRQVTClassInInteractionView>(4);
    view->startNewInteraction();
    view->startNormalRedPacketWithInteractionParameters({{"type", 1}, {"cover", 0}, {"point", 5}, {"interactionId", 19}});
    ASSERT_TRUE(waitForPageEvent(*view, "initInfo"));
    // The student's own close comes first and is waited for, so the page already knows it is
    // closed when the stop reaches it.
    evaluate(*view->interactionWebView(), "Page.close(); 0");
    ASSERT_TRUE(runUntil([&] { return recorder->has("close 4"); }));
    view->endInteraction();
    ASSERT_TRUE(waitForPageEvent(*view, "stop"));
    // The page's own record, read once the stop ran (in the same turn as any close it asks): one close.
    const auto list = pageEvents(*view);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const json::value& e) { return e.at("kind") == "close"; }), 1);
}

TEST_F(InteractionPageTest, RollCallRunsWithHostileNamesAsDataAndReportsItsEnd) {
    auto view = make<ZRQVTClassInInteractionView>(5);
    // The first name holds a quote, a line separator and a closing script tag, each of which could
    // break text placed in a script. The whole list is compared afterwards, so any change to a
    // name shows.
    const json::array students{{{"studentId", "1001"}, {"name", "Wang'); alert(1); ('\u2028</script>"}},
                               {{"studentId", "1002"}, {"name", "Li"}}};
    view->startNewInteractionWithUrlString(service->url() + "/pages/interaction/classin.html");
    view->startNormalRedPacketWithInteractionParameters(
        {{"rollcallId", "rc-'7"}, {"studentList", students}, {"currentStudentId", "1001"}});
    ASSERT_TRUE(waitForPageEvent(*view, "rollCall"));
    const auto call = *pageEvent(*view, "rollCall");
    EXPECT_EQ(call.at("rollcallId"), "rc-'7");
    EXPECT_EQ(call.at("students"), students);
    EXPECT_EQ(call.at("current"), "1001");

    view->endInteraction();  // a roll call has nothing to stop
    evaluate(*view->interactionWebView(), "Page.endRollCall(); 0");
    ASSERT_TRUE(runUntil([&] { return recorder->has("rollCallEnd rc-'7"); }));
    // Looked at only after the page has reported the roll call's end, so a stop sent by
    // endInteraction would have had its chance to show in the log.
    EXPECT_FALSE(pageEvent(*view, "stop"));
}

TEST_F(InteractionPageTest, NormalRedPacketGrabIsTimedReportedOnceAndRecordedWithTheTokenHeader) {
    auto view = make<ZRQVTNormalRedPackedView>(3, student(""));
    view->startNewInteraction();
    ASSERT_TRUE(runUntil([&] { return recorder->has("loaded"); }));
    // Student 1002 is listed first with 9 diamonds and the local student 1001 second with 5.
    // Taking the first entry would give 9 and taking the command's own score would give 1;
    // matching by id gives 5, the value expected in both the page data and the click.
    const json::object command{{"cmd", "startRP"}, {"mode", 1}, {"targetid", "t-9001"},
                               {"args", {{"interactionId", 17}, {"score", 1}, {"type", "avg"}, {"toast", "Bonus"},
                                         {"studentDiamondList", {{{"studentId", "1002"}, {"diamond", 9}},
                                                                 {{"studentId", "1001"}, {"diamond", 5}}}}}}};
    view->startNormalRedPacketWithInteractionParameters(command);
    view->startNormalRedPacketWithInteractionParameters(command);  // names registered once: no refusal
    ASSERT_TRUE(waitForPageEvent(*view, "startInteraction"));
    EXPECT_EQ(pageEvent(*view, "startInteraction")->at("data"),
              (json::object{{"interactionName", "redPacket"}, {"specialTitle", "Bonus"}, {"studentName", "Student Wang"},
                            {"diamondNum", 5}}));

    // Moves the test clock between the start and the tap, so the reported userTime must be exactly
    // 75.
    advance(75);
    // Three taps in one script arrive with no time between them; just the first may be counted.
    evaluate(*view->interactionWebView(), "Hybird.tap(); Hybird.tap(); Hybird.tap(); 0");
    ASSERT_TRUE(runUntil([&] { return !records().empty(); }));
    EXPECT_EQ(recorder->clicks.size(), 1u);  // one accepted tap per red packet
    EXPECT_EQ(recorder->clicks[0].args->userTime, 75);
    EXPECT_EQ(recorder->clicks[0].args->score, 5);
    const auto record = records()[0];
    EXPECT_EQ(record.at("type"), 5);
    EXPECT_EQ(record.at("interaction_id"), 17);
    // The user's id is the text "1001", but the record has it as a number.
    EXPECT_EQ(record.at("student_id"), 1001);
    EXPECT_FALSE(record.at("answer").at("args").as_object().contains("userImg"));  // no avatar: left out
    EXPECT_EQ(record.at("answer").at("targetid"), "t-9001");

    evaluate(*view->interactionWebView(), "Hybird.close(); 0");
    ASSERT_TRUE(runUntil([&] { return recorder->has("end"); }));
    // Ending the packet after the grab stops the page and must not upload again, so the record
    // count stays at one.
    view->endInteraction();
    ASSERT_TRUE(waitForPageEvent(*view, "stopInteraction"));
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(InteractionPageTest, PageThatFailsToLoadIsReportedOnce) {
    // A port just released: nothing listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind picks a free one. getsockname then writes the chosen port
    // back into this same structure, and it stays known after the socket is closed.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    auto view = make<ZRQVTClassInInteractionView>(5);
    view->startNewInteractionWithUrlString("javascript:alert(1)");  // refused: not a web address
    view->startNewInteractionWithUrlString("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/none.html");
    ASSERT_TRUE(runUntil([&] { return !recorder->calls.empty(); }));
    // One entry for two starts: the refused address makes no delegate call, and the unreachable
    // page is reported a single time.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"failed ZRQVTInteractionErrorDomain 1"}));
}

TEST_F(InteractionViewTest, DispatchedTextIsSafeInASingleQuotedString) {
    auto view = ZRQVTInteractionView::initWithFrame(CGRectZero, room(), student(), 0, 3, settingsFor("http://127.0.0.1:1"));
    // Packs together the characters that would end or break a script string: both quotes, a
    // backslash, line breaks, a form feed, the line separator and a closing tag.
    const json::object message{{"cmd", "x"}, {"data", "a'b\"c\\d\ne\r\f\u2028</script>"}};
    const std::string text = view->dispatchMessage(message);
    // None of these may be left in raw form. "</" is on the list because an HTML parser would take
    // it as the start of a closing tag.
    for (const char* raw : {"\n", "\r", "\f", "\u2028", "</"}) EXPECT_EQ(text.find(raw), std::string::npos) << raw;
    EXPECT_NE(text.find("\\'"), std::string::npos);

    // Pretty and compact forms are the same value.
    const json::value nested = json::parse(R"({"a":[1,{"b":"x,y:{}"},[]],"c":{},"d":"q\"}"})");
    // The nested value has empty containers and strings holding commas, braces and an escaped
    // quote, so a layout step that mistook text for structure would change the parsed result.
    EXPECT_EQ(json::parse(ZRQVTInteractionView::serializeParameters(nested, true)), nested);
    EXPECT_EQ(ZRQVTInteractionView::serializeParameters(nested, false).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace qvt
