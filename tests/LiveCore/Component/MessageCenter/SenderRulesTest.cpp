// Who may send what: the envelope's sender against what a message claims.

#include "MessageCenterTestSupport.h"
#include "support/LiveCoreSupport.h"

namespace qvt::centertest {
namespace {

// The teacher's orders that a student forges to everyone.
const char* const kTeacherOrders[] = {
    R"({"api":"muteAudio","actorId":"S1","muted":true})",
    R"({"api":"muteVideo","actorId":"S1","muted":true})",
    R"({"api":"muteAudioForUser","actorId":"S1","muted":true})",
    R"({"api":"changeStream","streamUrl":"s_S1_1","playMode":3})",
    R"({"api":"streamctrl","command":{"userid":"S1"}})",
    R"({"api":"onlineDoc","command":{"cmd":"openDoc","docID":"d1"}})",
    R"({"api":"onlineDoc","command":{"cmd":"changePreviewToFloat","actor":"S1"}})",
    R"({"api":"onlineDoc","command":{"cmd":"docChangePageAuthorize","userId":"S1"}})",
    R"({"api":"docstream","command":{"cmd":"start"}})",
    R"({"api":"floatstream","command":{"cmd":"floatPreviewList","seats":"S2"}})",
    R"({"api":"bdcommand","command":{"cmd":"bdpause"}})",
    R"({"api":"userState","actorId":"S1","states":{"cmd":"authorize","result":1,"needAck":1}})",
    R"({"api":"userState","actorId":"S2","states":{"cmd":"sync","starNum":99}})",
    R"({"api":"alluserstates","command":{"cmd":"sync","states":[{"id":"S2","sn":99}]}})",
    R"({"api":"signIn","command":{"cmd":"start"}})",
    R"({"api":"signOut"})",
    R"({"api":"onlineTest","command":{"cmd":"start"}})",
    R"({"api":"redEnvelope","command":{"cmd":"start"}})",
    R"({"api":"redPacket","command":{"cmd":"start"}})",
    R"({"api":"exercises","command":{"cmd":"start"}})",
    R"({"api":"gatherMode","command":{"cmd":"start"}})",
    R"({"api":"teacherconfig","command":{"on":1}})",
    R"({"api":"subcamera","command":{"cmd":"open"}})",
    R"({"api":"authorizeCoursware","command":{"studentidlist":["S2"]}})",
};

struct Sender {
    const char* name;
    // No value and an empty string are different cases: without a value there is no sender to
    // check, while "" is a sender that names nobody.
    std::optional<std::string> sender;
    // Whether an order from this sender must lead to a publication.
    bool obeyed;
};

// T1 counts through the room information, A1 only through the role noted for it in the test. A2
// shows that being announced is not enough, since its announced role is student. S1 shows that the
// own user gets no exception either.
const Sender kSenders[] = {
    {"the class's teacher", "T1", true},         {"an assistant the server announced", "A1", true},
    {"a recorded class", std::nullopt, true},    {"a student", "S2", false},
    {"a student announced as such", "A2", false}, {"the own user", "S1", false},
    {"nobody", "", false},
};

// Sends each of the 24 orders from each of the 7 senders through one center. The first three
// senders must be obeyed for every order and the other four for none.
TEST_F(CenterTest, TeacherOrdersCountOnlyFromTheTeachersSide) {
    QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
    // The roles have to be noted before the first order, because A1 is otherwise unknown and would
    // be refused like a student.
    center.senderRules().noteAnnouncedRole("A1", QVTUserRoleAssistant);
    center.senderRules().noteAnnouncedRole("A2", QVTUserRoleStudent);
    Recorder recorder(center);
    for (const auto& sender : kSenders) {
        SCOPED_TRACE(sender.name);
        for (const char* order : kTeacherOrders) {
            // Without this, a publication from an earlier order would count as the answer to the
            // next one.
            recorder.events.clear();
            center.handleStreamTypeMessage(std::string_view(order), sender.sender);
            // Only asks whether something was published. The recorder also watches
            // unhandledMessageSubject, so a refused order must not slip out there as an unknown
            // message either.
            EXPECT_EQ(recorder.events.empty(), !sender.obeyed) << order;
        }
    }
}

// The counterpart of the test above: tightening the sender rules must not block these messages. S2
// is never announced and is not the teacher, yet all six messages have to come out.
TEST_F(CenterTest, StudentsStillSendWhatStudentsSend) {
    QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
    Recorder recorder(center);
    const std::optional<std::string> s2 = "S2";
    center.handleStreamTypeMessage(std::string_view(R"({"api":"onlineDoc","command":{"cmd":"gotoDocPage"}})"), s2);
    center.handleStreamTypeMessage(std::string_view(R"({"api":"onlineDoc","command":{"cmd":"docSendMessage"}})"), s2);
    center.handleStreamTypeMessage(std::string_view(R"({"api":"onlineDoc","command":{"cmd":"mouseEvent"}})"), s2);
    center.handleStreamTypeMessage(std::string_view(R"({"api":"jspenetrate","command":{"jscmd":"x"}})"), s2);
    // An api without a subject of its own is handed on through unhandledMessageSubject, also when
    // a student sends it.
    center.handleStreamTypeMessage(std::string_view(R"({"api":"myapp.vote"})"), s2);
    // Passes because actorId equals the sender. The table below has the same command sent by S2
    // for S3, which is refused.
    center.handleStreamTypeMessage(
        std::string_view(R"({"api":"userState","actorId":"S2","states":{"cmd":"handup","result":1}})"), s2);
    // The exact count and order are checked, so a message that published twice would fail here
    // too.
    expectEvents(recorder.events, {{"goToDocPageSubject"},
                                   {"docSendMessageSubject"},
                                   {"mouseEventSubject"},
                                   {"jsPenetrateSubject"},
                                   {"unhandledMessageSubject"},
                                   {"handupStateSubject", R"({"userId":"S2"})"}});
}

// Announcements speak only for their sender.
struct Announcement {
    const char* name;
    const char* message;
    // The sender given by the envelope, which the actorId inside the message is measured against.
    const char* sender;
    // True stands for exactly one publication, false for none.
    bool published;
};

// The rows vary two claims: whose id a message carries and which role it gives. A student fails on
// either one, and the role counts whether written as "teacher" or as the number 2. The teacher may
// lower the hand of S3, although the ids differ. In the last row both ids are empty and thus
// equal, which must still not pass as a match.
const Announcement kAnnouncements[] = {
    {"own join", R"({"api":"join","actorId":"S2","actorType":"student"})", "S2", true},
    {"join for someone else", R"({"api":"join","actorId":"S3","actorType":"student"})", "S2", false},
    {"join claiming the teacher's role", R"({"api":"join","actorId":"S2","actorType":"teacher"})", "S2", false},
    {"the teacher's own join", R"({"api":"join","actorId":"T1","actorType":"teacher"})", "T1", true},
    {"the teacher's join sent by a student", R"({"api":"join","actorId":"T1","actorType":"teacher"})", "S2", false},
    {"acknowledgement for someone else", R"({"api":"joinAck","actorId":"S3","actorType":"student"})", "S2", false},
    {"leave for someone else", R"({"api":"leave","actorId":"S3","actorType":"student"})", "S2", false},
    {"leave for the teacher, as a number", R"({"api":"leave","actorId":"S2","actorType":2})", "S2", false},
    {"own stream", R"({"api":"addStream","actorId":"S2","actorType":"student"})", "S2", true},
    {"someone else's stream", R"({"api":"group_addStream","actorId":"S3","actorType":"student"})", "S2", false},
    {"a teacher's stream from a student", R"({"api":"addStream","actorId":"S2","actorType":"teacher"})", "S2", false},
    {"someone else's device", R"({"api":"updateStreamDeviceStatus","actorId":"S3","status":2})", "S2", false},
    {"a hand for someone else", R"({"api":"userState","actorId":"S3","states":{"cmd":"handup","result":1}})", "S2",
     false},
    {"the teacher lowers a student's hand", R"({"api":"userState","actorId":"S3","states":{"cmd":"handup"}})", "T1",
     true},
    {"a permission answer for someone else",
     R"({"api":"userState","actorId":"S3","states":{"cmd":"authorizeAck","result":1}})", "S2", false},
    {"an announcement from nobody", R"({"api":"join","actorId":"","actorType":"student"})", "", false},
};
TEST_F(CenterTest, AnnouncementsSpeakOnlyForTheirSender) {
    for (const auto& a : kAnnouncements) {
        SCOPED_TRACE(a.name);
        // A new center for each row, so a join or role accepted in one row can't influence the
        // next.
        QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
        Recorder recorder(center);
        center.handleStreamTypeMessage(std::string_view(a.message), std::string(a.sender));
        // Compares the count and not just emptiness, so an accepted announcement may not be
        // published twice.
        EXPECT_EQ(recorder.events.size(), a.published ? 1u : 0u);
    }
}

// A teacher's join resets the filter's sequences, so a student who could fake it could have old
// messages accepted again. The test sends index 5, two forgeries, index 3, then the real join and
// index 3 once more.
TEST_F(CenterTest, ForgedTeacherJoinDoesNotClearTheFilter) {
    QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
    int passed = 0;
    // Counts only messages that reach unhandledMessageSubject, so the join and leave messages
    // don't change the number.
    center.unhandledMessageSubject().subscribeNext([&](const boost::json::object&) { ++passed; });
    // Both messages share sender, group and receiver but differ in msg_uuid, so index 3 is held
    // back for its number and not as a repeat of the same message.
    const std::string index5 =
        R"({"api":"myapp","msg_sender":"S2","msg_group_key":"g","msg_receiver":"S1","msg_uuid":"u","msg_index":5})";
    const std::string index3 =
        R"({"api":"myapp","msg_sender":"S2","msg_group_key":"g","msg_receiver":"S1","msg_uuid":"v","msg_index":3})";
    const std::optional<std::string> teacher = "T1", s2 = "S2", s3 = "S3";
    center.handleStreamTypeMessage(std::string_view(index5), s2);
    EXPECT_EQ(passed, 1);
    // S3 pretends the teacher joins, then that it is a teacher itself.
    center.handleStreamTypeMessage(std::string_view(R"({"api":"join","actorId":"T1","actorType":"teacher"})"), s3);
    // Here S3 uses its own id, so only the claimed teacher role can give the forgery away.
    center.handleStreamTypeMessage(std::string_view(R"({"api":"leave","actorId":"S3","actorType":"teacher"})"), s3);
    // Still dropped, since 3 lies below the 5 already noted for S2 in group g. Had either forgery
    // cleared the table, passed would now be 2.
    center.handleStreamTypeMessage(std::string_view(index3), s2);
    EXPECT_EQ(passed, 1);
    // The teacher's real join starts the sequences over.
    center.handleStreamTypeMessage(std::string_view(R"({"api":"join","actorId":"T1","actorType":"teacher"})"), teacher);
    // The very same text passes this time, because the real join removed the noted 5.
    center.handleStreamTypeMessage(std::string_view(index3), s2);
    EXPECT_EQ(passed, 2);
}

// The filter must note an index under the envelope's sender and not under msg_sender. Otherwise
// the huge index would be noted for T1, and the teacher's next message with index 1 would look old
// and be dropped.
TEST_F(CenterTest, HighIndexUnderTheTeachersNameDoesNotSilenceTheTeacher) {
    QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
    int passed = 0;
    center.rollCallHideSubject().subscribeNext([&](const Unit&) { ++passed; });
    center.muteAudioSubject().subscribeNext([&](const QVTLRMuteAudioMessage&) { ++passed; });
    // S2's message claims to be the teacher's, with a huge index.
    center.handleStreamTypeMessage(
        std::string_view(
            R"({"api":"myapp","msg_sender":"T1","msg_group_key":"g","msg_receiver":"S1","msg_uuid":"x","msg_index":4000000000})"),
        std::string("S2"));
    center.handleStreamTypeMessage(
        std::string_view(
            R"({"api":"muteAudio","muted":true,"msg_sender":"T1","msg_group_key":"g","msg_receiver":"S1","msg_uuid":"y","msg_index":1})"),
        std::string("T1"));
    // The one hit is the teacher's muteAudio. The message from S2 goes to unhandledMessageSubject,
    // which isn't counted here.
    EXPECT_EQ(passed, 1);
    // The table is keyed by sender and then by group key. at() throws for a missing key, so an
    // entry filed under the wrong sender also fails the test.
    const auto& table = QVTFilterMsgModel::shareInstance()->receiverMessageDict();
    // The value exceeds the range of a signed 32-bit integer, so it also shows that the index
    // isn't stored in one.
    EXPECT_EQ(table.at("S2").at("g"), 4000000000u);
    EXPECT_EQ(table.at("T1").at("g"), 1u);
}

// A student may send this message, but the actorId it claims is replaced: T1 in the text comes out
// as S2.
TEST_F(CenterTest, ZegoAnnouncementNamesItsRealSender) {
    QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
    Recorder recorder(center);
    center.handleStreamTypeMessage(
        std::string_view(R"({"api":"zego_publishStream","streamId":"audio_1","actorId":"T1","actorType":2})"),
        std::string("S2"));
    // Sent without a sender, so there is no id to put in.
    center.handleStreamTypeMessage(std::string_view(R"({"api":"zego_publishStream","streamId":"audio_2"})"));
    expectEvents(recorder.events, {{"zegoPublishStreamMessageSubject", R"({"actorId":"S2"})"},
                                   {"zegoPublishStreamMessageSubject", R"({"streamId":"audio_2"})"}});
    // Checked separately because containsFields() can show that a member is present but never that
    // it is absent.
    EXPECT_FALSE(recorder.events[1].value.as_object().contains("actorId"));
}

// A host that named no teacher, in a class the teacher entered first: the student never sees the
// teacher's join notice, so only the service's answers can name the teacher.
struct LearnedTeacher {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*learn)(QVTMessageSenderRules&);
    const char* teacherId;  // what the rules then name as the class's teacher
};

// Each row teaches the rules the same two people, T1 and A1, by a different answer. Only class
// information fills teacherId(); the join acknowledgement puts T1 on the teacher's side but leaves
// that id empty.
const LearnedTeacher kLearnedTeachers[] = {
    {"class information answer",
     [](QVTMessageSenderRules& r) {
         // The 7 in the list isn't a text and must not keep A1 beside it from being learned.
         r.noteClassInformation(json(R"({"teacher_id":"T1","teacher_assist_id":["A1",7],"studentMicAllow":1})"));
     },
     "T1"},
    {"class information answer, master id and one assistant",
     [](QVTMessageSenderRules& r) { r.noteClassInformation(json(R"({"teacher_master_id":"T1","teacher_assist_id":"A1"})")); },
     "T1"},
    {"join acknowledgement",
     [](QVTMessageSenderRules& r) {
         // Roles come as text or number. Here 1 and 3 belong to the teacher's side and 2 does not,
         // unlike actorType, where 2 claims the teacher. The entries with an empty or missing
         // userid, the bare "T9" and role 9 must not disturb the valid ones.
         r.noteJoinAcknowledgement(json(R"({"onlinecounts":4,"users":[{"userid":"T1","role":"1"},{"userid":"A1","role":3},
             {"userid":"S2","role":2},{"userid":"","role":1},{"role":1},"T9",{"userid":"X","role":9}]})"));
     },
     ""},
};

TEST_F(CenterTest, TeacherTheHostLeftOutIsLearnedFromTheServicesAnswers) {
    auto info = roomInfo();
    // Without this the room information would already name T1, and nothing would be left to learn.
    info.setTeacher(std::nullopt);
    const std::optional<std::string> t1 = "T1", a1 = "A1", s2 = "S2";
    const auto order = std::string_view(R"({"api":"onlineDoc","command":{"cmd":"openDoc","docID":"d1"}})");
    const auto teacherJoin = std::string_view(R"({"api":"join","actorId":"T1","actorType":"teacher","actorName":"T"})");
    for (const auto& learned : kLearnedTeachers) {
        SCOPED_TRACE(learned.name);
        QVTMessageCenter center(info, ownUser(), testing::processServices());
        Recorder recorder(center);
        center.handleStreamTypeMessage(order, t1);
        center.handleStreamTypeMessage(teacherJoin, t1);
        // Before the answer arrives T1 is a sender like any other, so both its order and its
        // teacher join are refused.
        EXPECT_TRUE(recorder.events.empty());

        learned.learn(center.senderRules());
        EXPECT_EQ(center.senderRules().teacherId(), learned.teacherId);
        center.handleStreamTypeMessage(order, t1);
        center.handleStreamTypeMessage(order, a1);
        center.handleStreamTypeMessage(order, s2);
        center.handleStreamTypeMessage(teacherJoin, t1);
        // Four messages, three publications: the order from S2 is still refused. It is an ASSERT
        // because the lines below index the list.
        ASSERT_EQ(recorder.events.size(), 3u);
        EXPECT_EQ(recorder.events[0].subject, "openDocSubject");
        EXPECT_EQ(recorder.events[1].subject, "openDocSubject");
        EXPECT_EQ(recorder.events[2].subject, "joinSubject");
    }
}

// The class information adds T2 without displacing T1, which the host named. Malformed answers add
// nobody: a blank or non-text assistant id, a list in place of the object, and users given as a
// single object.
TEST(QVTMessageSenderRulesTest, ServiceNamedTeacherKeepsTheHostsAndOutlastsNotices) {
    QVTMessageSenderRules rules(roomInfo());
    rules.noteClassInformation(json(R"({"teacher_id":"T2","teacher_assist_id":[" ",{"id":"A9"}]})"));
    rules.noteClassInformation(json(R"([{"teacher_id":"T3"}])"));
    rules.noteJoinAcknowledgement(json(R"({"users":{"userid":"T4","role":1}})"));
    EXPECT_EQ(rules.teacherId(), "T1");
    EXPECT_TRUE(rules.isTeacherSide(std::string_view("T1")));
    EXPECT_TRUE(rules.isTeacherSide(std::string_view("T2")));
    // A later notice can't demote someone the service's class information has named, whereas a
    // role known only from notices can be withdrawn, as the next test shows.
    rules.noteAnnouncedRole("T2", QVTUserRoleStudent);
    EXPECT_TRUE(rules.isTeacherSide(std::string_view("T2")));
    for (const char* nobody : {" ", "A9", "T3", "T4"}) EXPECT_FALSE(rules.isTeacherSide(std::string_view(nobody))) << nobody;
}

// A1 goes from unknown to assistant to student, and each notice replaces the one before.
TEST(QVTMessageSenderRulesTest, LatestServerNoticeDecides) {
    QVTMessageSenderRules rules(roomInfo());
    EXPECT_TRUE(rules.isTeacherSide(std::string_view("T1")));
    EXPECT_FALSE(rules.isTeacherSide(std::string_view("A1")));
    rules.noteAnnouncedRole("A1", QVTUserRolePowerAssistant);
    EXPECT_TRUE(rules.isTeacherSide(std::string_view("A1")));
    rules.noteAnnouncedRole("A1", QVTUserRoleStudent);
    EXPECT_FALSE(rules.isTeacherSide(std::string_view("A1")));
    // Even a teacher's role noted for an empty id must not make an empty sender count.
    rules.noteAnnouncedRole("", QVTUserRoleTeacher);
    EXPECT_FALSE(rules.isTeacherSide(std::string_view("")));
    // A room without a teacher has nobody on the teacher's side until the server names one.
    QVTMessageSenderRules none(QVTRoomInfo{});
    // A missing teacher must not be compared as an empty id, or the empty sender would match it.
    EXPECT_FALSE(none.isTeacherSide(std::string_view("")));
    // No sender at all is accepted even without a teacher, which is what lets recorded classes
    // play.
    EXPECT_TRUE(none.isTeacherSide(std::optional<std::string>()));
}

// The inline blank check settles most texts by their first byte; every text must get the answer
// of the full check, white space of every kind and texts that only start like it included.
TEST(QVTMessageSenderRulesTest, InlineBlankCheckAnswersAsTheFullOne) {
    // The zero byte needs an explicit length, since a view built from the plain literal would stop
    // before it and repeat the empty text. Some entries differ only in a later byte, so a check
    // that trusts the first byte alone gives itself away.
    const std::string_view texts[] = {
        "", " ", "\t", "\t \t", "\n", "\r", std::string_view("\0", 1), "T1", "{\"api\":1}", " T1", "\tx",
        "\xC2\xA0", "\xC2\xA0x", "\xE3\x80\x80", "\xE2\x80\x8A ", "\xE2\x80\x8B", "\xC3\xA9", "\xFF", "~",
    };
    for (const auto text : texts) {
        // The two checks are compared with each other, not with a fixed answer, so a change made
        // to both alike isn't noticed here. PrintToString keeps unprintable bytes readable in the
        // message.
        EXPECT_EQ(QVTIsBlankText(text), qvt_isBlankString(text)) << ::testing::PrintToString(std::string(text));
        // The same text again as a JSON string, because the pointer overloads take a value that
        // may be of any kind.
        const boost::json::value value(boost::json::string_view(text.data(), text.size()));
        EXPECT_EQ(QVTIsBlankText(&value), qvt_isBlankString(&value)) << ::testing::PrintToString(std::string(text));
    }
    // Values that aren't strings: null, a number and a boolean.
    for (const boost::json::value& other : {boost::json::value(), boost::json::value(0), boost::json::value(false)})
        EXPECT_EQ(QVTIsBlankText(&other), qvt_isBlankString(&other)) << boost::json::serialize(other);
    // A null pointer counts as blank. The cast is needed to select the overload for JSON values.
    EXPECT_TRUE(QVTIsBlankText(static_cast<const boost::json::value*>(nullptr)));
}

}  // namespace
}  // namespace qvt::centertest
