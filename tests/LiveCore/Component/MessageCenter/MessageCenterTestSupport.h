/*
 * Feeds message center tests with a fixed class and turns what the center publishes into JSON that
 * can be compared. Recorder subscribes to the center's subjects through watch(), and each value
 * passes through summary() into an Event appended to events in order of publication.
 * expectEvents() walks that list beside a list of Expect, while containsFields() decides whether a
 * value carries the wanted fields. CenterTest empties the shared filter table around each test,
 * because sequence numbers noted there would otherwise outlive the center that noted them.
 */
#pragma once

// The class every test uses, and a recorder that listens to every
// subject of a message center and keeps each publication as (subject, JSON summary).

#include "Base/JSON/Record.h"
#include "Base/Logging/LogText.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTLogLineCipher.h"
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "support/FakeControlChannel.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qvt::centertest {

using qvt::testing::ChannelSend;
using qvt::testing::coreLogText;
using qvt::testing::FakeControlChannel;

// Malformed text makes boost::json::parse throw, so a slip in a test's literal fails that test
// instead of yielding an empty value.
inline boost::json::value json(const char* text) { return boost::json::parse(text); }

// The class of every test: teacher "T1", the own user "S1", a small class.
inline QVTRoomInfo roomInfo(std::uint64_t roomType = QVTCoreRoomTypeSmallClass) {
    auto info = QVTRoomInfo::initWithRoomID(std::string("R1"), std::string("app1"), std::string("Class"),
                                            QVTUser::initWithUIDToken(std::string("T1"), std::string("teacher-token"),
                                                                      std::string("Teacher"), std::string(),
                                                                      QVTUserRoleTeacher),
                                            roomType, QVTClassStatusInClass, 15);
    info.setRoomUUID("R1-uuid");
    return info;
}

// Messages address this user by putting S1 in actorId or msg_receiver. The id must stay different
// from the teacher's T1, or the checks on who sent a message would prove nothing.
inline QVTUser ownUser() {
    return QVTUser::initWithUIDToken(std::string("S1"), std::string("tok-SECRET-own"), std::string("Student One"),
                                     std::string(), QVTUserRoleStudent);
}

// One publication: the subject's name and the value as JSON (a record as its written object).
struct Event {
    std::string subject;
    boost::json::value value;
};

// Picks the JSON form at compile time. The branches must be if constexpr, since calls such as
// v.uid() don't compile for the other types.
template <class T>
boost::json::value summary(const T& v) {
    if constexpr (records::Record<T>) {
        auto written = writeRecord(v);
        // A record that can't be written becomes a string. containsFields() wants an object even
        // for the default "{}", so such a publication fails every expectation written as an
        // object.
        return written ? boost::json::value(*written) : boost::json::value("unwritable");
    } else if constexpr (std::is_same_v<T, boost::json::object>) {
        return v;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return boost::json::value(v);
    } else if constexpr (std::is_same_v<T, QVTMessageUser>) {
        return boost::json::object{{"uid", v.uid()}, {"name", v.name()}, {"role", v.role()}};
    } else {
        // Types without a form of their own give an empty object, which matches the default fields
        // "{}" but no expectation that names a member.
        return boost::json::object{};  // Unit, the reconnection marker, the audio listener
    }
}

class Recorder {
public:
    explicit Recorder(QVTMessageCenter& c) {
// The macro turns the accessor's name into the recorded text, so an Expect must spell its subject
// exactly like the accessor, for example "joinSubject". A subject missing from this list would
// publish without being noticed.
#define QVT_WATCH(name) watch(#name, c.name())
        QVT_WATCH(joinSubject); QVT_WATCH(joinACKSubject); QVT_WATCH(leaveSubject); QVT_WATCH(addStreamSubject);
        QVT_WATCH(removeStreamSubject); QVT_WATCH(changeStreamSubject); QVT_WATCH(updateStreamStatusSubject);
        QVT_WATCH(forceExitSubject); QVT_WATCH(streamServiceTypeSubject); QVT_WATCH(joinRoomSubject);
        QVT_WATCH(leaveRoomSubject); QVT_WATCH(offlineSubject); QVT_WATCH(smartBlackBoardPauseSubject);
        QVT_WATCH(smartBlackBoardCloseSubject); QVT_WATCH(smartBlackBoardGotoPageSubject);
        QVT_WATCH(smartBlackBoardInfoDistributeSubject); QVT_WATCH(smartBlackBoardInfoRedistributeSubject);
        QVT_WATCH(smartBlackBoardInfoJoinsyncSubject); QVT_WATCH(workingspaceSubject); QVT_WATCH(openDocSubject);
        QVT_WATCH(removeDocSubject); QVT_WATCH(minDocSubject); QVT_WATCH(activateDocSubject);
        QVT_WATCH(goToDocPageSubject); QVT_WATCH(scrollPageSubject); QVT_WATCH(updateDocGeometrySubject);
        QVT_WATCH(updateAvDocControlSubject); QVT_WATCH(requestAvDocProgressSubject); QVT_WATCH(docSendMessageSubject);
        QVT_WATCH(docStreamSubject); QVT_WATCH(docStreamChangeModeSubject); QVT_WATCH(awardSubject);
        QVT_WATCH(syncStarNumberSubject); QVT_WATCH(syncAuthorizeSubject); QVT_WATCH(syncAnswerStateSubject);
        QVT_WATCH(syncHandupStateSubject); QVT_WATCH(authorizeSubject); QVT_WATCH(answerStateSubject);
        QVT_WATCH(handupStateSubject); QVT_WATCH(subAuthorizeSubject); QVT_WATCH(changePreviewToFloatSubject);
        QVT_WATCH(floatPreviewGeometryChangedSubject); QVT_WATCH(changeFloatToPreviewSubject);
        QVT_WATCH(floatPreviewLayoutModeSubject); QVT_WATCH(floatStreamListSubject); QVT_WATCH(mouseEventSubject);
        QVT_WATCH(classStateSubject); QVT_WATCH(reconnectedSubject); QVT_WATCH(muteVideoSubject);
        QVT_WATCH(muteAudioSubject); QVT_WATCH(muteAudioForUserSubject); QVT_WATCH(unhandledMessageSubject);
        QVT_WATCH(onlineTestSubject); QVT_WATCH(answerSubject); QVT_WATCH(updateNetQualitySubject);
        QVT_WATCH(rollCallShowSubject); QVT_WATCH(rollCallHideSubject); QVT_WATCH(onlineReadSubject);
        QVT_WATCH(groupSubject); QVT_WATCH(gatherSubject); QVT_WATCH(bMirrorSubject); QVT_WATCH(screenShareSubject);
        QVT_WATCH(streamCtrlSubject); QVT_WATCH(streamSyncSubject); QVT_WATCH(commonRedEnvelopeSubject);
        QVT_WATCH(classInRedPacketSubject); QVT_WATCH(randomRollCallSubject); QVT_WATCH(exercisesSubject);
        QVT_WATCH(avDocControlSubject); QVT_WATCH(onlineCountSubject); QVT_WATCH(syncDocAuthorizeSubject);
        QVT_WATCH(kphanimationSubject); QVT_WATCH(courseWareAuthorizeSubject); QVT_WATCH(jsPenetrateSubject);
        QVT_WATCH(teacherConfigSubject); QVT_WATCH(zegoPublishStreamMessageSubject);
        QVT_WATCH(liveStreamAudioDataDelegateSubject); QVT_WATCH(subCameraOpenSubject);
        QVT_WATCH(subCameraCloseSubject); QVT_WATCH(subCameraChangeModeSubject); QVT_WATCH(subCameraGeometrySubject);
#undef QVT_WATCH
    }

    // The callbacks hold this recorder's address, so they must be cut off before its members go.
    // Tests declare the recorder after the center, which makes this run while the center still
    // exists.
    ~Recorder() {
        for (auto& d : subscriptions_) d.dispose();
    }
    // A copy would leave the callbacks writing to the first object, so copying is ruled out, and
    // with it moving.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // In order of publication across all watched subjects. A test may clear it between messages to
    // see the effect of one message alone.
    std::vector<Event> events;
    std::size_t subjects = 0;
    // Counts completion callbacks; it can be compared with subjects, which counts the
    // subscriptions made.
    std::size_t completed = 0;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.subject);
        return out;
    }

private:
    template <class T>
    void watch(const char* name, Subject<T>& subject) {
        ++subjects;
        // The value is summarized inside the callback, so the event keeps its state at publication
        // and needs no reference to it afterwards.
        subscriptions_.push_back(subject.subscribe({.next = [this, name](const T& v) { events.push_back({name, summary(v)}); },
                           .error = {},
                           .completed = [this] { ++completed; }}));
    }

    std::vector<Disposable> subscriptions_;
};

// Whether every member of `expected` is in `actual` with an equal value (nested objects the same way).
inline bool containsFields(const boost::json::value& actual, const boost::json::value& expected) {
    // Compared as doubles so that the number's kind doesn't matter: an expected 3 matches an
    // actual 3.0, which plain equality of JSON values would refuse.
    if (expected.is_number() && actual.is_number()) return actual.to_number<double>() == expected.to_number<double>();
    if (const auto* list = expected.if_array()) {
        const auto* a = actual.if_array();
        // Lists must agree in length and order; only objects inside them may carry extra members.
        if (!a || a->size() != list->size()) return false;
        for (std::size_t i = 0; i < list->size(); ++i)
            if (!containsFields((*a)[i], (*list)[i])) return false;
        return true;
    }
    // Strings, booleans and null need plain equality, and a number against another kind ends here
    // as unequal.
    if (!expected.is_object()) return actual == expected;
    const auto* a = actual.if_object();
    if (!a) return false;
    // Walks the expected members only, so {"a":1} is contained in {"a":1,"b":2} but not the other
    // way round.
    for (const auto& [key, value] : expected.get_object()) {
        const auto* member = a->if_contains(key);
        if (!member || !containsFields(*member, value)) return false;
    }
    return true;
}

// Expected publications, in order: subject and the fields the value must carry.
struct Expect {
    std::string subject;
    // The default accepts any object, for expectations that care only about which subject
    // published.
    const char* fields = "{}";
};

inline void expectEvents(const std::vector<Event>& actual, const std::vector<Expect>& expected) {
    // A wrong count ends this helper but not the calling test. The lambda that lists all
    // publications runs only when the check fails.
    ASSERT_EQ(actual.size(), expected.size()) << [&] {
        std::string s = "published:";
        for (const auto& e : actual) s += " " + e.subject + boost::json::serialize(e.value);
        return s;
    }();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].subject, expected[i].subject) << "publication " << i;
        EXPECT_TRUE(containsFields(actual[i].value, json(expected[i].fields)))
            << actual[i].subject << ": " << boost::json::serialize(actual[i].value) << " lacks " << expected[i].fields;
    }
}

// Every test starts with an empty filter table, as a new room does.
class CenterTest : public ::testing::Test {
protected:
    // Cleared before as well as after, so a test doesn't depend on what ran earlier in the same
    // process.
    CenterTest() { QVTFilterMsgModel::shareInstance()->clearAll(); }
    ~CenterTest() override { QVTFilterMsgModel::shareInstance()->clearAll(); }
};

}  // namespace qvt::centertest
