/*
 * Runs the document view model over a live message center and a fake control channel, and checks
 * the JSON that goes out, the permission flag and the whiteboard pages tied to documents. Input
 * reaches the view model either as direct calls, as a courseware page would make them, or as
 * messages pushed on the center's subjects. Outgoing messages collect in the channel in send
 * order, so comparing the whole list also catches one that should not have gone out. The tests on
 * the view model call make() first, since it creates and connects the parts; the last test needs
 * only the whiteboard's view model.
 */
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Stream/FakeMessageCenter.h"

#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;
using testing::expectSent;
using testing::FakeControlChannel;

struct Page final : QVTDocumentCourseWare {
    explicit Page(std::string id, bool web = true) : id(std::move(id)), web(web) {}
    std::string documentId() const override { return id; }
    bool isWebCourseWare() const override { return web; }
    // Keeps each value in call order, so both the number of calls and their arguments can be
    // checked.
    void execJSForVantor(bool show) override { shown.push_back(show); }
    std::string id;
    bool web;
    std::vector<bool> shown;
};

// Without a teacher the optional stays empty, which is how the tests reach the case where a
// message for the teacher has no addressee.
QVTRoomInfo classInfo(bool withTeacher = true) {
    std::optional<QVTUser> teacher;
    if (withTeacher) teacher = QVTUser::initWithUIDToken("T1", "", "Teacher", "", 2);
    return QVTRoomInfo::initWithRoomID("R1", "A1", "Class", teacher, 2, 2, 15);
}

// The id, name and picture here come back in the expected messages as "S1", "Lin" and the picture
// address.
QVTUser student() { return QVTUser::initWithUIDToken("S1", "tok", "Lin", "http://a/s1.png", 1); }

// The document view model over the live message center and a channel that keeps what it is given.
class DocumentVMTest : public testing::ClockTest {
protected:
    // The center needs the channel and the proxy, so those are made first. The view model is
    // connected last, and from then on it follows the center's subjects.
    void make(bool withTeacher = true) {
        auto info = classInfo(withTeacher);
        vm_ = QVTDocumentVM::initWithRoomInfo(info, student());
        channel_ = std::make_shared<FakeControlChannel>();
        // Makes the channel answer a completion during the call, so the tests can read the answers
        // without waiting.
        channel_->callbacks = FakeControlChannel::Callbacks::now;
        proxy_ = std::make_shared<QVTMessageChannelDelegateProxy>();
        center_ = QVTLiveMessageCenter::initWithMessageChannel(channel_, proxy_, info, student(), false);
        vm_->setUpMessageCenter(center_, 2);
    }
    // Publishes the teacher's list straight on the center's subject, so granting permission adds
    // nothing to the sent messages.
    void grant(const std::vector<std::string>& students) {
        QVTCourseWareAuthorizeMessage m;
        m.api = "authorizeCoursware";
        m.command = QVTCourseWareAuthorizeCommand{"", false, students};
        center_->courseWareAuthorizeSubject().sendNext(m);
    }

    std::shared_ptr<QVTDocumentVM> vm_;
    std::shared_ptr<FakeControlChannel> channel_;
    std::shared_ptr<QVTMessageChannelDelegateProxy> proxy_;
    std::shared_ptr<QVTLiveMessageCenter> center_;
    // Its id is the docID in the expected messages of the tests that pass this page.
    Page page_{"D1"};
};

// Sends one message down each road and compares everything that left, in order.
TEST_F(DocumentVMTest, CourseWareMessagesTakeTheirFourRoads) {
    make();
    std::vector<std::uint64_t> answers;
    auto completion = [&](std::uint64_t result, const json::array&) { answers.push_back(result); };
    // Holds only "a"; the "from":"S1" in the expected bodies is added by the view model.
    const json::object body{{"a", 1}};

    // 1. With a completion: the fast api, to the teacher when the flag is set, else to the target.
    vm_->webCourseWare(page_, "ask", body, std::string("S9"), true, completion);
    // Same call with the flag off, so it goes to S9. With the flag on, the call before it went to
    // T1 although S9 was named.
    vm_->webCourseWare(page_, "ask", body, std::string("S9"), false, completion);
    // 2. The page's status, only while the student may operate the courseware.
    const json::object status{{"data", "next()"}, {"slideIndex", 3}, {"currentSlideStep", "1"}};
    // Permission has not been granted yet, so this call must leave no trace: the expected list
    // holds one jspenetrate message for the two status calls.
    vm_->webCourseWare(page_, "notifyJsStatusCmd", status, std::nullopt, false, nullptr);
    grant({"S1"});
    // Now it goes out: slideIndex 3 becomes ipageid 3, and the text "1" in currentSlideStep
    // becomes the number 1 in istepid.
    vm_->webCourseWare(page_, "notifyJsStatusCmd", status, std::nullopt, false, nullptr);
    // 3. A click.
    vm_->webCourseWare(page_, "sendMessage", json::object{{"x", 10.5}, {"y", 20}}, std::nullopt, false, nullptr);
    // 4. Anything else: "onlineDoc" to the target, or to the room.
    vm_->webCourseWare(page_, "custom", body, std::string("S9"), false, nullptr);
    // A target of blanks counts as no target, so this goes to the whole room.
    vm_->webCourseWare(page_, "custom", body, std::string(" "), false, nullptr);

    const char* fastApi =
        R"j({"api":"onlineDocFastAPI","command":{"cmd":"docSendMessage","docID":"D1","needAck":false,)j"
        R"j("content":{"msg":"ask","body":{"a":1,"from":"S1"}}},"version":"1.0"})j";
    const char* custom =
        R"j({"api":"onlineDoc","command":{"cmd":"docSendMessage","docID":"D1","needAck":false,)j"
        R"j("content":{"msg":"custom","body":{"a":1,"from":"S1"}}},"version":"1.0","nosevercache":0})j";
    // Each entry is the route, the addressee and the payload. In the click, the integer 20 goes
    // out as 20.0 and the absent w and h as 0.0. The raw strings need the j delimiter because
    // "next()" followed by a quote would otherwise end them.
    expectSent(sentMessages(channel_->sent),
               {{"send 4", "T1", fastApi},
                {"send 4", "S9", fastApi},
                {"broadcast 1", std::nullopt,
                 R"j({"actorId":"S1","api":"jspenetrate","version":"1.0","command":{"cmd":"jspenetratecmd",)j"
                 R"j("jscmd":"next()","strdocid":"D1","ipageid":3,"istepid":1,"needAck":0,"roles":"student"}})j"},
                {"broadcast 1", std::nullopt,
                 R"j({"api":"onlineDoc","command":{"needAck":false,"requestID":0,"type":1,"x":10.5,"y":20.0,)j"
                 R"j("w":0.0,"h":0.0,"name":"Lin","uid":"S1","cmd":"mouseEvent"},"version":"1.0","nosevercache":1})j"},
                {"send 1", "S9", custom},
                {"broadcast 1", std::nullopt, custom}});
    // Only the two fast calls carried a completion, and each is answered once with 0.
    EXPECT_EQ(answers, (std::vector<std::uint64_t>{0, 0}));
}

// When the class has no teacher, a message meant for the teacher must be dropped. Falling back to
// the room would show it to every student.
TEST_F(DocumentVMTest, TeacherMessagesWithoutATeacherAreNotSentToTheRoom) {
    make(false);
    std::vector<std::uint64_t> answers;
    vm_->webCourseWare(page_, "ask", {}, std::nullopt, true,
                       [&](std::uint64_t result, const json::array&) { answers.push_back(result); });
    vm_->webCourseWare(page_, "custom", {}, std::nullopt, true, nullptr);
    // The sync request is also addressed to the teacher, so it is dropped the same way.
    vm_->sendDocumentSyncMessageWithDocumentId("D1");
    EXPECT_TRUE(channel_->sent.empty());
    // The completion is still called, once and with the "not emitted" result, so the page is not
    // left waiting for an answer.
    EXPECT_EQ(answers, std::vector<std::uint64_t>{QVTMessageChannelSendNotEmitted});
}

TEST_F(DocumentVMTest, PageTurnsSyncRequestsAndQuizAnswers) {
    make();
    QVTLRGotoPageMessage current;
    current.docID = "D1";
    current.pageIndex = 0;
    // Page 0 leads to a broadcast of page 1. The message passed in keeps its page, which is why
    // the next call starts from 0 again.
    vm_->gotoNextPageWithMsg(current);
    vm_->gotoPrePageWithMsg(current);  // no page -1
    vm_->setDocumentPageWithDocumentId("D2", 7);
    vm_->sendDocumentSyncMessageWithDocumentId("D1");

    vm_->questionBank(nullptr, json::object{{"option", "B"}});  // no quiz open: nothing
    QVTLROnlineTestMessage quiz;
    // The command is optional and must exist before its index and mode are set.
    quiz.command = QVTLROnlineTestCommand{};
    quiz.command->index = 42;
    quiz.command->mode = 1;
    // The view model remembers this quiz, and the answer below takes its id 42 and mode 1 from it.
    center_->onlineTestSubject().sendNext(quiz);
    // The same call that did nothing before now reports to the teacher, with option "B" as qoption
    // and 42 as both id and qid.
    vm_->questionBank(nullptr, json::object{{"option", "B"}});

    expectSent(sentMessages(channel_->sent),
               {{"broadcast 1", std::nullopt,
                 R"j({"api":"onlineDoc","command":{"docID":"D1","needAck":false,"requestID":0,"pageIndex":1,)j"
                 R"j("cmd":"gotoDocPage","stepIndex":0},"version":"1.0"})j"},
                {"broadcast 1", std::nullopt,
                 R"j({"api":"onlineDoc","command":{"docID":"D2","needAck":false,"requestID":0,"pageIndex":7,)j"
                 R"j("cmd":"gotoDocPage","stepIndex":0},"version":"1.0"})j"},
                {"send 1", "T1",
                 R"j({"api":"onlineDoc","command":{"needAck":false,"cmd":"requestDocSync","docID":"D1","from":"S1"},)j"
                 R"j("version":"1.0","nosevercache":0})j"},
                {"send 1", "T1",
                 R"j({"api":"onlineTest","version":1,"command":{"cmd":"report","id":42,"mode":1,)j"
                 R"j("args":{"qid":42,"qoption":"B"}}})j"}});
}

TEST_F(DocumentVMTest, RedPacketReportGoesToTheTeacherForItsOwnKindOnly) {
    make();
    QVTCommonRedEnvelopeStartMessage start;
    start.api = "redPacket";
    start.version = "2";
    start.args = json::object{{"interactionId", 88}, {"type", 1}, {"score", 5}};
    // The kind does not match the red packet, so nothing may be sent for it. The count of one
    // below proves that.
    vm_->redPacketStartClick("lottery", start);
    vm_->redPacketStartClick("redPacket", start);
    // Must stop the test on a mismatch, because the first message is read by index afterwards.
    ASSERT_EQ(channel_->sent.size(), 1u);
    auto sent = channel_->sent[0].object();
    EXPECT_EQ(channel_->sent[0].to, "T1");
    // Refers into the local copy of the message, so erasing a key here changes what is compared
    // below.
    auto& args = sent["command"].as_object()["args"].as_object();
    // The time differs on each run, so it is only checked to be positive and then removed before
    // the exact comparison.
    EXPECT_GT(args["userTime"].to_number<std::int64_t>(), 0);
    args.erase("userTime");
    EXPECT_EQ(json::value(sent), json::parse(R"j({"api":"redPacket","version":"2","command":{"cmd":"reportRP",)j"
                                             R"j("targetid":"T1","args":{"interactionId":88,"type":1,"studentId":"S1",)j"
                                             R"j("userName":"Lin","userImg":"http://a/s1.png","score":5}}})j"));
}

TEST_F(DocumentVMTest, PermissionFollowsTheTeachersChoiceOfStudent) {
    make();
    struct Step {
        std::vector<std::string> list;
        bool authorized;
    };
    const std::vector<Step> steps = {{{"S1"}, true}, {{"S2", "S1"}, false}, {{"S1", "S2"}, true}, {{}, false}};
    for (const auto& s : steps) {
        // The flag keeps its value between steps, so each result depends on the lists sent before
        // it.
        grant(s.list);
        EXPECT_EQ(vm_->isDocumentAuthorized(), s.authorized);
    }
    QVTSubAuthorizeMessage sub;
    sub.userId = "S1";
    sub.docMode = 1;
    // Naming this student with docMode 1 grants the permission that the empty list had just
    // withdrawn.
    center_->subAuthorizeSubject().sendNext(sub);
    EXPECT_TRUE(vm_->isDocumentAuthorized());
    sub.userId = "S2";
    sub.docMode = 0;
    // This withdrawal names S2, so S1 must keep the permission.
    center_->subAuthorizeSubject().sendNext(sub);
    EXPECT_TRUE(vm_->isDocumentAuthorized());
    vm_->resetVM();
    EXPECT_FALSE(vm_->isDocumentAuthorized());
}

TEST_F(DocumentVMTest, PageScriptsReachOnlyTheCurrentWebDocument) {
    make();
    vm_->sendMessageExecJSForVantor(false);  // no document: nothing
    auto picture = std::make_shared<Page>("P1", false);
    auto web = std::make_shared<Page>("W1", true);
    vm_->addDocument(picture);
    vm_->addDocument(web);
    // Adding documents does not make one current, so this call must reach neither page.
    vm_->sendMessageExecJSForVantor(false);
    vm_->setCurrentDocument("W1");
    vm_->sendMessageExecJSForVantor(false);
    vm_->sendMessageExecJSForVantor(true);
    EXPECT_TRUE(picture->shown.empty());
    // Of the four calls, just the two made after W1 became current arrive. The picture gets none.
    EXPECT_EQ(web->shown, (std::vector<bool>{false, true}));
}

TEST_F(DocumentVMTest, RemovingDocumentsTakesTheirWhiteboardPages) {
    make();
    auto doodle = QVTDoodleVM::initWithRoomInfo(classInfo(), student());
    auto sync = QVTDoodleSyncManager::initWithDoodleVM(doodle, vm_);
    // The view model needs the manager before documents are removed, as it is through the manager
    // that their pages go too.
    vm_->setDoodleSyncManager(sync);
    vm_->addDocument(std::make_shared<Page>("D1"));
    vm_->addDocument(std::make_shared<Page>("D2"));
    sync->documentDidChangePage("D1", 0);
    // D2 turns its page last, so it holds the current page when it is removed.
    sync->documentDidChangePage("D2", 3);
    vm_->removeDocument("D2");
    // Removing D2 drops its key and leaves D1's, which is built from the document id and the page
    // number.
    EXPECT_EQ(sync->pageKeys(), std::set<std::string>{"document:D1_page:0"});
    // The current page belonged to D2, so no page is current now; D1's page does not take its
    // place.
    EXPECT_FALSE(sync->currentPageKey());
    vm_->removeAllDocument();
    EXPECT_TRUE(vm_->documents().empty());
    EXPECT_TRUE(sync->pageKeys().empty());
    // Emptying the documents must not detach the manager from its two view models.
    EXPECT_EQ(sync->documentVM(), vm_);
    EXPECT_EQ(sync->doodleVM(), doodle);
}

TEST(DoodleVMTest, WhiteboardServerAndDrawingSwitches) {
    auto doodle = QVTDoodleVM::initWithRoomInfo(classInfo(), student());
    // The blank address must not stop the whiteboard from being created, and the port is kept
    // beside it.
    doodle->createDoodleWithServerUrl(std::string(" "), "8080");
    EXPECT_TRUE(doodle->doodleCreated());
    EXPECT_FALSE(doodle->serverUrl());  // a blank address is no address
    EXPECT_EQ(doodle->port(), "8080");
    const std::string area = doodle->documentDoodleAreaId();
    // Drawing starts switched off, so the change after the next call is due to that call.
    EXPECT_FALSE(doodle->isUserEnabledOnArea(area));
    doodle->setDoodleArea(area, true);
    EXPECT_TRUE(doodle->isUserEnabledOnArea(area));
    doodle->setDoodleArea(area, false);
    EXPECT_FALSE(doodle->isUserEnabledOnArea(area));
}

}  // namespace
}  // namespace qvt
