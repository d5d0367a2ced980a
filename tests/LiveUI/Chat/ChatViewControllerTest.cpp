// The chat pane on a joined room: history, unread marks, bans and mutes, sending texts and pictures, layouts.

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveUI/support/ChatFakes.h"
#include "LiveUI/Chat/Layout/QVTChatLayouts.h"
#include "LiveUI/Chat/QVTChatViewController.h"
#include "LiveUI/support/ScreenTest.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UIAlertController.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::ScriptedChatChannel;

// Records what the pane reports to its delegate, so a test can check the reports apart from the
// rows on screen. The fixture hands one instance to the pane in openPane and reads the totals
// afterwards.
struct PaneEvents final : QVTChatViewControllerDelegate {
    // A running sum of the counts reported, not the number of calls: eleven reports of 1 and one
    // report of 11 both end at 11.
    std::uint64_t newMessages = 0;
    // One entry for each history report, holding the message count of that page. A page with two
    // messages adds a 2; its time row and the entered tip are not part of the count.
    std::vector<std::uint64_t> histories;
    int closes = 0;
    void chatViewControllerReceiveNewMessagesCount(QVTChatViewController&, std::uint64_t n) override { newMessages += n; }
    void chatViewControllerReceiveHistoryMessage(QVTChatViewController&, std::uint64_t n) override { histories.push_back(n); }
    void chatViewControllercloseButtonClicked(QVTChatViewController&) override { ++closes; }
};

// Runs a real room and a real pane against a scripted chat channel and canned HTTP answers.
// joinedRoom makes the room, openPane puts a pane on it, and the test then plays the server
// through `channel` with answerHistory, deliver or the listener's events. Rows, bars and delegate
// reports are read back from the pane.
class ChatPaneTest : public testing::ScreenTest {
protected:
    // The device facts go to ScreenTest at construction, before any view exists. Tests run on a
    // pad unless a subclass passes other facts, as ChatPhonePaneTest does.
    explicit ChatPaneTest(DeviceFacts facts = testing::padDevice()) : ScreenTest(facts) {
        auto& http = *roomServices.http;
        // The canned answers are registered here so that they are in place before a test body
        // creates its first room.
        http.onJSON("/service/ini/user", R"({"status":1,"data":{"businessServerUrl":"http://fake.test","reportServerUrl":"http://fake.test/report"}})");
        http.onJSON("/service/ini/class", R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240","encodedResolution":"640*480"}})");
        http.onJSON("/service/chat", R"({"status":1,"data":"http://127.0.0.1:9"})");
        // Each room gets a new scripted channel made for its own user. The same object is handed
        // to the room and kept in chatChannels, so what a test plays on it is what the room's chat
        // receives. The lambda holds `this`, so it must not be called after the fixture is gone.
        context->services.core.chatChannelFactory = [this](const std::string&, const QVTRoomInfo&, const QVTUser& user) {
            auto c = std::make_shared<ScriptedChatChannel>(user);
            chatChannels.push_back(c);
            return std::shared_ptr<QVTChatChannel>(c);
        };
        events = std::make_shared<PaneEvents>();
        endAfterTest(rooms);
        // The keyboard is the app's: none is up from an earlier test.
        UIApplication::sharedApplication().hideKeyboard(0);
    }

    // Creates a room and joins it, waiting for both steps. A null result means that creation, the
    // join call or the arrival of the channel failed, so callers check it before use. Each call
    // makes a new room and a new channel, which is how a test plays a rejoin.
    std::shared_ptr<QVTLiveRoom> joinedRoom() {
        auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2),
                                                QVTCoreRoomTypeSmallClass, QVTClassStatusInClass, 2);
        // The slot lives on the heap and the callback shares it. If the wait below gives up and
        // this function returns, a late callback still writes into memory that exists.
        auto made = std::make_shared<std::shared_ptr<QVTLiveRoom>>();
        QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1), context->services.core,
                                        [made](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { *made = r; });
        if (!runUntil([&] { return static_cast<bool>(*made); })) return nullptr;
        auto room = *made;
        room->setConfig(std::make_shared<QVTFeatureConfig>());
        // Taken before the join because an earlier room in the same test may have left channels in
        // the list. Waiting for more than `before` proves that this join made its own; a test for
        // a non-empty list would pass at once on a second call.
        const auto before = chatChannels.size();
        if (!room->join() || !runUntil([&] { return chatChannels.size() > before && room->defaultChatChannel(); }))
            return nullptr;
        // The fixture keeps a reference of its own, so the room stays alive even when the caller
        // drops the returned pointer.
        rooms.push_back(room);
        return room;
    }
    // A pane (the layout `make` builds, or a plain one) joined to a room; its channel joined and
    // the history request pending.
    template <class Pane = QVTChatViewController>
    bool openPane(CGRect frame = {{0, 0}, {320, 500}}) {
        // The order below matters. The delegate is attached before the room, so that no report is
        // missed, and the view has its frame and window before messages arrive. When the room
        // can't be made, `pane` and `channel` keep their earlier values and false comes back,
        // which is why tests wrap the call in ASSERT_TRUE.
        auto room = joinedRoom();
        if (!room) return false;
        pane = std::make_shared<Pane>(context);
        pane->setDelegate(events);
        pane->view()->setFrame(frame);
        present(pane, window);
        pane->setLiveRoom(room);
        pane->roomDidJoin(std::nullopt);
        // joinedRoom has just added this room's channel, so the last one belongs to it.
        channel = chatChannels.back();
        // Plays the server's confirmation of the join. After it the first history request waits at
        // position 0, ready for answerHistory(0, ...).
        channel->joined();
        pump();
        return true;
    }
    // The row kinds from top to bottom, the shortest way to check order and extra rows together.
    // Of the numbers used here, 1 is another person's text, 2 an own text, 7 a tip, 8 a time row
    // and 9 the new-message row; ChatCells below ties each number to its cell class.
    std::vector<std::uint64_t> kinds() const {
        std::vector<std::uint64_t> out;
        for (const auto& r : pane->chatTableViewTool()->chatMessages()) out.push_back(r->modeltype);
        return out;
    }
    // Searches from the end, so message and time rows added after the tip don't matter. The result
    // is empty when the list holds no tip.
    std::string lastTip() const {
        for (auto it = pane->chatTableViewTool()->chatMessages().rbegin(); it != pane->chatTableViewTool()->chatMessages().rend(); ++it)
            if ((*it)->modeltype == QVTChatCellTypeTip) return (*it)->chatMessage->message;
        return {};
    }
    // Joins the toast's two labels, so a test need not know which one carries the words. An empty
    // string means that no toast is up, or that it has no text.
    std::string toastText() const {
        auto hud = context->services.util->currentToast();
        return hud ? hud->label()->text().value_or("") + hud->detailsLabel()->text().value_or("") : std::string();
    }

    // Oldest first. A test that rejoins finds the new room's channel at the back while `channel`
    // still points to the first.
    std::vector<std::shared_ptr<ScriptedChatChannel>> chatChannels;
    // Owning references to the rooms made so far. Clearing the list lets go of the fixture's hold
    // on them, which the rejoin test does before it detaches the pane.
    std::vector<std::shared_ptr<QVTLiveRoom>> rooms;
    std::shared_ptr<QVTChatViewController> pane;
    // The channel openPane set up. A later joinedRoom call does not change it.
    std::shared_ptr<ScriptedChatChannel> channel;
    std::shared_ptr<PaneEvents> events;
};

// Builds one text message as the JSON string a channel delivers. `ms` is Unix time in
// milliseconds, and the uid doubles as the user name. An empty `index` leaves the key out
// altogether instead of sending an empty value, so a message without an index can be told from one
// that has it.
std::string textPayload(const std::string& uid, const std::string& text, double ms = 1700000000000.0, int role = 2,
                        const std::string& index = "") {
    boost::json::object o{{"mtype", "message"}, {"message", text}, {"userid", uid}, {"username", uid}, {"role", role},
                          {"unixtime", ms}};
    if (!index.empty()) o["index"] = index;
    return boost::json::serialize(o);
}

// Follows the paging cursor through two pages. Whether the header offers more depends on the flag
// in the answer: a page of two messages with the flag set shows it, and the next answer with the
// flag off takes it away.
TEST_F(ChatPaneTest, TheFirstHistoryPageComesWithTheEnteredTipAndTheHeaderFollowsHasMore) {
    ASSERT_TRUE(openPane());
    EXPECT_EQ(channel->joins, 1);
    ASSERT_EQ(channel->history.size(), 1u);
    // The arguments are the position of the waiting request, whether older messages remain, the
    // page as a JSON array, and the id from which the next page starts.
    channel->answerHistory(0, true,
                           "[" + textPayload("T1", "welcome", 1700000000000.0) + "," + textPayload("S2", "hi", 1700000001000.0) + "]",
                           "5");
    pump();
    // time, two messages, then the tip
    EXPECT_EQ(kinds(), (std::vector<std::uint64_t>{8, 1, 1, 7}));
    EXPECT_EQ(lastTip(), "您已进入教室");
    // A short page with more behind it still shows the header: it follows the server's flag.
    EXPECT_TRUE(pane->chatTableView()->tableHeaderView());
    EXPECT_EQ(events->histories, (std::vector<std::uint64_t>{2}));
    ASSERT_TRUE(tap(viewWithText("查看更多消息")));
    // The first request carries an empty id. The "5" that came with the first page is sent back to
    // fetch the one before it.
    ASSERT_EQ(channel->historyIds, (std::vector<std::string>{"", "5"}));
    channel->answerHistory(0, false, "[" + textPayload("T1", "older", 1699990000000.0) + "]", std::string());
    pump();
    EXPECT_FALSE(pane->chatTableView()->tableHeaderView());
    EXPECT_EQ(kinds().front(), 8u);
}

TEST_F(ChatPaneTest, OthersMessagesWhileHiddenMarkWhereUnreadBeginsAndCountFromTheEleventh) {
    ASSERT_TRUE(openPane());
    channel->answerHistory(0, false, "[]", std::string());
    pane->view()->setHidden(true);
    // The messages are one millisecond apart, so no further time rows come between them. The top
    // bar is still hidden after the tenth and must be up after the eleventh.
    for (int i = 1; i <= 11; ++i) {
        channel->deliver(textPayload("S2", "m" + std::to_string(i), 1700000000000.0 + i));
        if (i == 10) {
            EXPECT_TRUE(pane->topUnReadView()->isHidden());
        }
    }
    EXPECT_EQ(pane->hiddenUnReadMessageCount(), 11u);
    EXPECT_FALSE(pane->topUnReadView()->isHidden());
    EXPECT_EQ(pane->topUnReadView()->textLabel()->text(), "11条新消息");
    EXPECT_EQ(events->newMessages, 11u);
    const auto k = kinds();
    const auto marker = std::find(k.begin(), k.end(), 9u);
    ASSERT_NE(marker, k.end());
    // However many messages arrive while the pane is hidden, the list holds a single new-message
    // row, placed where the unread ones begin.
    EXPECT_EQ(std::count(k.begin(), k.end(), 9u), 1);
    // Showing the pane again, then hiding it, clears the marker and the counts.
    pane->view()->setHidden(false);
    // The second hide does the clearing. Showing the pane alone leaves the top bar up with its
    // count, which the test of the bar's tap relies on.
    pane->view()->setHidden(true);
    const auto after = kinds();
    EXPECT_EQ(std::count(after.begin(), after.end(), 9u), 0);
    EXPECT_EQ(pane->hiddenUnReadMessageCount(), 0u);
    EXPECT_TRUE(pane->topUnReadView()->isHidden());
}

// Which side a text stands on depends on how it came, not just on its uid. A history message from
// U1 and a text sent from this input bar become kind 2, while a message delivered live under U1
// becomes kind 1, as any classmate's would.
TEST_F(ChatPaneTest, OnlyTheStudentsOwnEchoStandsAsOwnNotALiveMessageNamingTheirUid) {
    ASSERT_TRUE(openPane());
    channel->answerHistory(0, false, "[" + textPayload("U1", "mine from before", 1700000000000.0, 2) + "]", std::string());
    pump();
    pane->chatInputView()->textView()->setText("hello");
    pane->chatInputView()->sendButtonTap();
    // A payload from another socket that claims to be the student.
    channel->deliver(textPayload("U1", "forged", 1700000000100.0, 2));
    std::vector<std::pair<std::string, std::uint64_t>> rows;
    // Time rows and tips are left out, so the comparison covers the two text kinds in list order.
    for (const auto& r : pane->chatTableViewTool()->chatMessages())
        if (r->modeltype == 1 || r->modeltype == 2) rows.emplace_back(r->chatMessage->message, r->modeltype);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::uint64_t>>{{"mine from before", 2}, {"hello", 2}, {"forged", 1}}));
    // Only the delivered message counts as new. Neither the history page nor the student's own
    // send adds to the total.
    EXPECT_EQ(events->newMessages, 1u);
}

// Two sources can close the input bar: the teacher's ban on this student, and the mute-all that
// starts when the online count passes the limit. The bar is open only while neither holds, and
// each change adds its own tip even when the bar's state stays the same.
TEST_F(ChatPaneTest, TheTeachersBanAndTheAutomaticMuteAllAreKeptApart) {
    ASSERT_TRUE(openPane());
    auto listener = channel->listener();
    auto input = pane->chatInputView();
    // With a limit of 10, a count of 11 starts the mute and a count of 10 ends it, so the limit
    // itself is still allowed.
    pane->setLimitBannedOnlineCount(10);
    struct Step {
        const char* what;
        bool teacher, count;  // which event
        // For a count event, true becomes 11 people online and false becomes 10, one on each side
        // of the limit.
        bool value;           // ban flag, or count above the limit
        bool inputBanned;
        const char* tip;
    };
    // Each step starts from the state the one before it left, so the rows can't be reordered or
    // run alone. In the third step the teacher's release leaves the bar closed because the mute
    // still holds; in the last the crowd shrinks and the bar stays closed because of the teacher's
    // second ban.
    const Step steps[] = {
        {"teacher bans", true, false, true, true, "您已被禁言"},
        {"crowd grows", false, true, true, true, "全体禁言已自动开启"},
        {"teacher releases during mute-all", true, false, false, true, "您已被取消禁言"},
        {"crowd shrinks", false, true, false, false, "已取消全体禁言"},
        {"teacher bans again", true, false, true, true, "您已被禁言"},
        {"crowd grows again", false, true, true, true, "全体禁言已自动开启"},
        {"crowd shrinks, the teacher's ban holds", false, true, false, true, "已取消全体禁言"},
    };
    for (const auto& s : steps) {
        if (s.teacher) listener->chatChannelCurrentUserBeUnspeakedBanEveryone(*channel, s.value, false);
        else pane->onLineCountChange(s.value ? 11 : 10);
        EXPECT_EQ(input->isBanned(), s.inputBanned) << s.what;
        EXPECT_EQ(lastTip(), s.tip) << s.what;
    }
    // A send while banned says so (toasts show once the class has been entered a while).
    context->services.roomManager->setIsInClass(true);
    // Moves the clock just past the quiet period, during which the toast checked below would not
    // appear.
    passTime(QVTLiveUIUtil::kQuietPeriod + 0.1);
    input->setIsBanned(false);  // the bar lets it through; the view model refuses
    input->textView()->setText("x");
    input->sendButtonTap();
    EXPECT_EQ(toastText(), context->services.roomManager->getLanguageForKey("liveui_chat_dialog_textview_25"));
}

// Zero and negative limits switch the automatic mute off. Without that rule the plain comparison
// 1000 > 0 would mute the class as soon as anyone was online.
TEST_F(ChatPaneTest, ALimitOfZeroOrBelowMeansNoAutomaticMute) {
    ASSERT_TRUE(openPane());
    for (std::int64_t limit : {0, -5}) {
        pane->setLimitBannedOnlineCount(limit);
        pane->onLineCountChange(1000);
        EXPECT_FALSE(pane->isOpenAllBanned()) << limit;
        EXPECT_FALSE(pane->chatInputView()->isBanned()) << limit;
    }
}

// A room that hides its chat button during the automatic mute-all watches the flag: the current value
// first, then each change once.
TEST_F(ChatPaneTest, TheAutomaticMuteAllIsObservedWithItsCurrentValueFirst) {
    ASSERT_TRUE(openPane());
    pane->setLimitBannedOnlineCount(10);
    std::vector<bool> seen;
    auto watch = pane->isOpenAllBannedValues().subscribeNext([&](const bool& on) { seen.push_back(on); });
    // With a limit of 10, 11 turns the mute on, 12 changes nothing, 5 turns it off, 4 changes
    // nothing and 20 turns it on again. With the starting value that makes false, true, false,
    // true: repeated values are not passed on.
    for (std::uint64_t count : {11u, 12u, 5u, 4u, 20u}) pane->onLineCountChange(count);
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
    seen.clear();
    auto late = pane->isOpenAllBannedValues().subscribeNext([&](const bool& on) { seen.push_back(on); });
    EXPECT_EQ(seen, std::vector<bool>{true}) << "a late watcher hears the value now";
    // Both callbacks write to `seen` by reference, so the subscriptions end before that local goes
    // out of scope.
    watch.dispose();
    late.dispose();
}

TEST_F(ChatPaneTest, AnEndedClassLeavesTheOnlineCountAndTheMuteAsTheyAre) {
    ASSERT_TRUE(openPane());
    // Turns on the online number, so that the label has a text to compare before and after the
    // class ends.
    pane->setDisplayOnlineCount(1);
    pane->setLimitBannedOnlineCount(10);
    pane->onLineCountChange(5);
    const std::string shown = pane->onlineNumLabel()->attributedText()->string();
    // The pane reads the class status from the shared context, so changing it here is enough to
    // end the class. The count of 50 that follows is well above the limit of 10 and would start
    // the mute in a running class.
    context->classInfo->classStatus = 3;
    const auto rows = pane->chatTableViewTool()->chatMessages().size();
    pane->onLineCountChange(50);
    EXPECT_EQ(pane->onlineNumLabel()->attributedText()->string(), shown);
    EXPECT_FALSE(pane->isOpenAllBanned());
    EXPECT_FALSE(pane->chatInputView()->isBanned());
    EXPECT_EQ(pane->chatTableViewTool()->chatMessages().size(), rows) << "no mute-all tip";
}

// A live message gets a time row when it comes 300000 ms, five minutes, or more after the one
// before it. Here b is 299000 ms after a and gets none, while c is exactly 300000 ms after b and
// gets one.
TEST_F(ChatPaneTest, TimeRowsCompareLiveMessagesWithTheLastRowAndAPageWithItsNeighbours) {
    ASSERT_TRUE(openPane());
    const double t0 = 1700000000000.0;
    // An empty page still brings the entered tip, which is the 7 at the head of the list below.
    channel->answerHistory(0, true, "[]", "1");
    channel->deliver(textPayload("S2", "a", t0));
    channel->deliver(textPayload("S2", "b", t0 + 299000));
    channel->deliver(textPayload("S2", "c", t0 + 299000 + 300000));
    EXPECT_EQ(kinds(), (std::vector<std::uint64_t>{7, 8, 1, 1, 8, 1}));
    // An older page goes on top with its own time rows; the next live message still compares with
    // the last live one.
    pane->chatViewModel()->requestHistoryMessage();
    // The two older messages are 100000 ms apart, so they share one time row.
    channel->answerHistory(0, false, "[" + textPayload("T1", "old1", t0 - 7200000) + "," + textPayload("T1", "old2", t0 - 7100000) + "]",
                           std::string());
    // d is 1000 ms after c and gets no time row. Compared with old2, the message loaded last, the
    // gap would be over two hours and a row would appear.
    channel->deliver(textPayload("S2", "d", t0 + 599000 + 1000));
    EXPECT_EQ(kinds(), (std::vector<std::uint64_t>{8, 1, 1, 7, 8, 1, 1, 8, 1, 1}));
}

// The loaded rows, the paging position and the knowledge of what was already shown belong to the
// pane and outlive any one channel. The first half shows that a live message matching one from the
// history, with the same index and time, adds no row.
TEST_F(ChatPaneTest, ARejoinNeitherRefetchesTheHistoryNorShowsAMessageTwice) {
    ASSERT_TRUE(openPane());
    channel->answerHistory(0, true, "[" + textPayload("S2", "once", 1700000000000.0, 2, "7") + "]", "3");
    channel->deliver(textPayload("S2", "once", 1700000000000.0, 2, "7"));
    const auto rowsBefore = kinds();
    EXPECT_EQ(std::count(rowsBefore.begin(), rowsBefore.end(), 1u), 1);
    // The room joins again with a new channel.
    rooms.clear();
    // Detaching the old room and attaching the next plays a rejoin on the same pane. The old
    // channel must be left exactly once by the end of it.
    pane->setLiveRoom(nullptr);
    auto second = joinedRoom();
    ASSERT_TRUE(second);
    pane->setLiveRoom(second);
    pane->roomDidJoin(std::nullopt);
    auto fresh = chatChannels.back();
    EXPECT_EQ(channel->leaves, 1);
    fresh->joined();
    // The new channel's join asks for the notice again but not for the first history page, since
    // that page is already in the list.
    EXPECT_TRUE(fresh->history.empty());
    EXPECT_EQ(fresh->notices.size(), 1u);
    // Paging carries on from where it was.
    pane->chatViewModel()->requestHistoryMessage();
    // The "3" came with a page answered on the old channel. It is sent on the new one, so paging
    // neither starts over nor skips a page.
    EXPECT_EQ(fresh->historyIds, (std::vector<std::string>{"3"}));
}

TEST_F(ChatPaneTest, AFailedTranslationShowsForTwoSecondsThenTheOriginalAgain) {
    ASSERT_TRUE(openPane());
    // Gives the API a fixed host, so the translation request has an address under which the fake
    // HTTP service can fail it.
    context->services.core.endpoints.host = [](const QVTSettingTable&, std::uint64_t) { return std::string("https://api.test"); };
    channel->answerHistory(0, false, "[]", std::string());
    channel->deliver(textPayload("S2", "bonjour"));
    auto row = pane->chatTableViewTool()->chatMessages().back();
    pane->chatTableViewToolTranslateWithCellModel(*pane->chatTableViewTool(), row);
    EXPECT_EQ(row->chatMessage->translateState, QVTChatTranslateStateTranslating);
    // The error is the URL loading system's timeout, code -1001. Failing the request by hand keeps
    // the row in its translating state until this point.
    roomServices.http->fail("/tool/chat/translation", QVTError("NSURLErrorDomain", -1001));
    EXPECT_EQ(row->chatMessage->translateState, QVTChatTranslateStateFailed);
    // The two checks stand on either side of the two seconds: at 1.9 s the failure still shows,
    // and at 2.1 s the row is back to its untranslated state.
    passTime(1.9);
    EXPECT_EQ(row->chatMessage->translateState, QVTChatTranslateStateFailed);
    passTime(0.2);
    EXPECT_EQ(row->chatMessage->translateState, QVTChatTranslateStateNone);
}

TEST_F(ChatPaneTest, PicturesAndAvatarsLoadOnlyOverHttp) {
    std::vector<std::string> fetched;
    // The fetcher notes each URL it is asked for and answers with no data at once, so the test
    // sees which addresses reach the loading step without needing any picture.
    auto loader = std::make_shared<QVTChatImageLoader>(
        [&](const std::string& url, std::size_t, std::function<void(std::optional<std::string>)> done) {
            fetched.push_back(url);
            done(std::nullopt);
        });
    ASSERT_TRUE(openPane());
    pane->setImageLoader(loader);
    channel->answerHistory(0, false, "[]", std::string());
    // Of the three addresses just the https one may reach the fetcher. The pane must drop the file
    // and data addresses before that, for the picture and the avatar alike.
    for (const char* url : {"file:///etc/passwd", "data:image/png;base64,AAAA", "https://cdn.test/p.jpg"}) {
        // The picture's description is JSON carried as a string inside the message's JSON, so it
        // is serialized twice. Its height travels under the key `heigh`.
        boost::json::object description{{"url", url}, {"width", 100}, {"heigh", 100}};
        boost::json::object payload{{"mtype", "picture"}, {"message", boost::json::serialize(description)}, {"userid", "S2"},
                                    {"avatar", std::string(url) + "#a"}, {"unixtime", 1700000000000.0}};
        channel->deliver(boost::json::serialize(payload));
    }
    pump();
    // rfind with a start of 0 looks at the beginning of the string alone, so this is a prefix
    // test.
    for (const auto& u : fetched) EXPECT_EQ(u.rfind("https://", 0), 0u) << u;
    // Without this the loop above would also pass if nothing had been fetched.
    EXPECT_FALSE(fetched.empty());
}

// A refused camera must lead to an alert rather than a camera screen. The alert is looked up in
// the shared alert queue once a second has passed.
TEST_F(ChatPaneTest, TheCameraRefusedAlertNamesTheCamera) {
    ASSERT_TRUE(openPane());
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Denied);
    pane->openCamera();
    passTime(1);
    auto alert = context->services.alertQueue->currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().value_or("").find("相机"), std::string::npos);
    // The status is set through a static function, not on the fixture, so it is put back for the
    // tests that follow.
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
}

TEST_F(ChatPaneTest, PictureNamesAreUnique) {
    ASSERT_TRUE(openPane());
    // A set drops duplicates, so five names in it mean five different names.
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) names.insert(pane->nextPictureName());
    EXPECT_EQ(names.size(), 5u);
}

TEST_F(ChatPaneTest, APickedPictureIsScaledToItsLongestSideAndUploadedAsJPEG) {
    ASSERT_TRUE(openPane());
    context->services.core.endpoints.host = [](const QVTSettingTable&, std::uint64_t) { return std::string("https://api.test"); };
    channel->answerHistory(0, false, "[]", std::string());
    struct Case {
        CGSize picked, sent;
    };
    // The longest side is limited to 1366. The first picture is halved, 2732 to 1366 and 2048 to
    // 1024; the second is exactly at the limit and keeps its size.
    for (const auto& c : {Case{{2732, 2048}, {1366, 1024}}, Case{{1366, 1000}, {1366, 1000}}}) {
        // A scale of 1 makes one point one pixel, so the sizes in the table are the picture's
        // pixel sizes on any screen.
        UIGraphicsImageRenderer renderer(c.picked, {.scale = 1});
        pane->sendPickedImage(renderer.imageWithActions([](UIGraphicsImageRendererContext&) {}));
        const auto& row = pane->chatTableViewTool()->chatMessages().back();
        ASSERT_TRUE(row->chatMessage->pictureMessage);
        EXPECT_EQ(row->chatMessage->pictureMessage->width, c.sent.width);
        EXPECT_EQ(row->chatMessage->pictureMessage->height, c.sent.height);
        const auto upload = roomServices.http->requests("/file/upload").back();
        // The blank line ends the part's headers, and FF D8 FF are the bytes a JPEG begins with.
        // Finding them together shows that the data itself is JPEG, not just its label.
        EXPECT_NE(upload.body.find("Content-Type: image/jpeg\r\n\r\n\xFF\xD8\xFF"), std::string::npos);
    }
}

// An index alone does not identify a message, because a classmate's numbering starts again after a
// refresh. The time is compared as well: index 1 at t0 and index 1 a minute later are two
// messages, while the same index, time and text once more is a repeat.
TEST_F(ChatPaneTest, AClassmateWhoRefreshedAndRepeatsAMessageIsShownAgain) {
    ASSERT_TRUE(openPane());
    channel->answerHistory(0, false, "[]", std::string());
    const double t0 = 1700000000000.0;
    // Before and after the classmate's refresh: the index starts again at 1, the server's time moves on.
    channel->deliver(textPayload("S2", "1", t0, 1, "1"));
    channel->deliver(textPayload("S2", "1", t0 + 60000, 1, "1"));
    // The same message again (a re-join's history) is still shown once.
    channel->deliver(textPayload("S2", "1", t0 + 60000, 1, "1"));
    std::size_t shown = 0;
    for (const auto& r : pane->chatTableViewTool()->chatMessages())
        if (r->modeltype == 1 && r->chatMessage->message == "1") ++shown;
    EXPECT_EQ(shown, 2u);
    // The delegate's total rises with each of the three deliveries, including the repeat that adds
    // no row.
    EXPECT_EQ(events->newMessages, 3u);
}

TEST_F(ChatPaneTest, TeacherPresenceTipsFollowTheTeachersJoinOfflineAndLeave) {
    ASSERT_TRUE(openPane());
    channel->answerHistory(0, false, "[]", std::string());
    auto listener = channel->listener();
    // The last argument is the role: 2 marks the teacher and 1 a student. Tips and the presence
    // flag follow the teacher alone.
    const auto teacher = QVTUser::initWithUIDToken("T1", "", "Ms Li", "", 2);
    const auto student = QVTUser::initWithUIDToken("S2", "", "Bo", "", 1);
    struct Step {
        const char* what;
        int event;  // 0 join, 1 offline, 2 leave
        bool isTeacher;
        bool inRoom;  // the teacher-presence flag afterwards
        bool addsTip;
        const char* tip;  // the last tip afterwards
    };
    // The steps share one state and must run in this order. Going offline adds a tip but leaves
    // the teacher counted as in the room; leaving clears the flag. That is why an offline event
    // adds a tip after the join but nothing before it or after the leave.
    const Step steps[] = {
        {"teacher offline before joining", 1, true, false, false, "您已进入教室"},
        {"student joins", 0, false, false, false, "您已进入教室"},
        {"teacher joins", 0, true, true, true, "老师已进入教室"},
        {"student goes offline", 1, false, true, false, "老师已进入教室"},
        {"student leaves", 2, false, true, false, "老师已进入教室"},
        {"teacher goes offline", 1, true, true, true, "老师已离线"},
        {"teacher leaves", 2, true, false, true, "老师已离开教室"},
        {"teacher offline after leaving", 1, true, false, false, "老师已离开教室"},
    };
    for (const auto& s : steps) {
        // Counted before the event, so that the check below sees just the rows this step added.
        const auto rows = pane->chatTableViewTool()->chatMessages().size();
        const auto& who = s.isTeacher ? teacher : student;
        if (s.event == 0) listener->chatChannelUserJoinRoom(*channel, who);
        else if (s.event == 1) listener->chatChannelUserOffline(*channel, who);
        else listener->chatChannelUserLeaveRoom(*channel, who);
        EXPECT_EQ(pane->isTeacherInRoom(), s.inRoom) << s.what;
        // The table's text goes through the language lookup, as the pane's own tips do, so the two
        // sides are compared in the same language.
        EXPECT_EQ(lastTip(), context->services.roomManager->getLanguageForKey(s.tip)) << s.what;
        EXPECT_EQ(pane->chatTableViewTool()->chatMessages().size(), rows + (s.addsTip ? 1 : 0)) << s.what;
    }
}

TEST_F(ChatPaneTest, TheTopUnreadBarsTapClearsTheCountsAndShowsWhereUnreadBegins) {
    // The pane is only 300 high, so twelve messages and the input bar don't fit and the list
    // really has to scroll to bring the marker to the top.
    ASSERT_TRUE(openPane({{0, 0}, {320, 300}}));
    channel->answerHistory(0, false, "[]", std::string());
    pane->view()->setHidden(true);
    for (int i = 1; i <= 12; ++i) channel->deliver(textPayload("S2", "m" + std::to_string(i), 1700000000000.0 + i));
    // Once the pane is visible again the bar still stands with its count; it waits for the
    // student's tap.
    pane->view()->setHidden(false);
    pump();
    ASSERT_FALSE(pane->topUnReadView()->isHidden());
    EXPECT_EQ(pane->topUnReadView()->textLabel()->text(), "12条新消息");
    ASSERT_TRUE(tap(pane->topUnReadView()));
    pump();
    EXPECT_TRUE(pane->topUnReadView()->isHidden());
    EXPECT_TRUE(pane->bottomUnReadView()->isHidden());
    EXPECT_EQ(pane->hiddenUnReadMessageCount(), 0u);
    EXPECT_EQ(pane->showUnReadMessageCount(), 0u);
    // The new-message row stands at the top of the list.
    const auto marker = pane->chatTableViewTool()->unreadIndex();
    ASSERT_GE(marker, 0);
    auto rows = pane->chatTableView()->indexPathsForVisibleRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().row, marker);
}

// While the student reads older rows, classmates' messages land below without moving the list and the
// bottom bar counts them; tapping the bar, or scrolling the new-message row into view, clears it.
enum class UnreadClear { TapTheBar, ScrollDown };

// Joins the pane fixture to a parameter, so both ways of clearing the bar start from the same
// scrolled-up list and end with the same checks.
class ChatBottomBarTest : public ChatPaneTest, public ::testing::WithParamInterface<UnreadClear> {};

TEST_P(ChatBottomBarTest, CountsWhileReadingOlderRowsAndClearsWhenTheyAreSeen) {
    ASSERT_TRUE(openPane({{0, 0}, {320, 300}}));
    channel->answerHistory(0, false, "[]", std::string());
    for (int i = 1; i <= 20; ++i) channel->deliver(textPayload("S2", "old" + std::to_string(i), 1700000000000.0 + i));
    pump();
    auto table = pane->chatTableView();
    // The wheel takes a point in the window, so the list's bounds are converted before its middle
    // is worked out.
    const CGRect list = table->convertRectToView(table->bounds(), nullptr);
    const CGPoint inList = CGPointMake(list.midX(), list.midY());
    ASSERT_FALSE(pane->chatTableViewTool()->isUserReadingMessage());
    // The student scrolls up to older rows with the wheel.
    ASSERT_TRUE(window->scrollWheel(inList, 0, -table->contentOffset().y));
    pump();
    ASSERT_TRUE(pane->chatTableViewTool()->isUserReadingMessage());
    // Kept as the reference: messages arriving below must leave this offset exactly as it is.
    const CGPoint reading = table->contentOffset();

    // These come about 100 seconds after the old ones, below the five minutes that would bring a
    // time row. So the new-message row is followed directly by new1, which the marker + 1 check
    // depends on.
    for (int i = 1; i <= 8; ++i) channel->deliver(textPayload("S3", "new" + std::to_string(i), 1700000100000.0 + i));
    pump();
    EXPECT_EQ(table->contentOffset(), reading) << "the list stays where the student reads";
    ASSERT_TRUE(isVisible(*pane->bottomUnReadView()));
    EXPECT_EQ(pane->bottomUnReadView()->textLabel()->text(), "8条新消息");
    EXPECT_TRUE(pane->topUnReadView()->isHidden());
    EXPECT_EQ(pane->showUnReadMessageCount(), 8u);
    // 20 old and 8 new: messages read as they arrived count for the delegate too, while the bar
    // counts just the 8 that came during reading.
    EXPECT_EQ(events->newMessages, 28u);
    const long marker = pane->chatTableViewTool()->unreadIndex();
    ASSERT_GE(marker, 0);
    EXPECT_EQ(pane->chatTableViewTool()->chatMessages()[static_cast<std::size_t>(marker) + 1]->chatMessage->message, "new1");

    if (GetParam() == UnreadClear::TapTheBar) {
        ASSERT_TRUE(tap(pane->bottomUnReadView()));
        pump();
        auto rows = table->indexPathsForVisibleRows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().row, marker) << "the new-message row stands at the top";
    } else {
        // Scrolls in small steps and stops once the bar is gone. The limit of 100 rounds turns a
        // bar that never clears into a failed check below instead of an endless loop.
        for (int i = 0; i < 100 && !pane->bottomUnReadView()->isHidden(); ++i) {
            ASSERT_TRUE(window->scrollWheel(inList, 0, 20));
            pump();
        }
    }
    EXPECT_TRUE(pane->bottomUnReadView()->isHidden());
    EXPECT_TRUE(pane->topUnReadView()->isHidden());
    EXPECT_EQ(pane->showUnReadMessageCount(), 0u);
    EXPECT_EQ(pane->hiddenUnReadMessageCount(), 0u);
}

// The names appear in the test's title, so a failure tells which way of clearing broke.
INSTANTIATE_TEST_SUITE_P(Ways, ChatBottomBarTest, ::testing::Values(UnreadClear::TapTheBar, UnreadClear::ScrollDown),
                         [](const auto& info) { return info.param == UnreadClear::TapTheBar ? "TapTheBar" : "ScrollDown"; });

// The leave goes through to the channel once, and just when asked for. A pane that never got a
// room must accept the call as well, since a screen can close before its join.
TEST_F(ChatPaneTest, LeavingTheChatRoomAsksTheChannelOnceJoinedAndNothingBefore) {
    auto early = std::make_shared<QVTChatViewController>(context);
    early->leaveChatRoom();  // no join yet: nothing to leave, nothing breaks
    ASSERT_TRUE(openPane());
    EXPECT_EQ(channel->leaves, 0);
    pane->leaveChatRoom();
    EXPECT_EQ(channel->leaves, 1);
}

// Checks the form of a version 4 UUID followed by ".jpg": 36 characters plus 4. The dashes stand
// at 8, 13, 18 and 23, position 14 holds the version digit, and position 19 holds the variant, one
// of 8, 9, a or b in lower case.
TEST_F(ChatPaneTest, PictureNamesAreRandomUUIDs) {
    ASSERT_TRUE(openPane());
    const std::string name = pane->nextPictureName();
    ASSERT_EQ(name.size(), 36u + 4u) << name;
    EXPECT_EQ(name.substr(36), ".jpg");
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(name[i], '-') << name;
    EXPECT_EQ(name[14], '4') << name;
    EXPECT_NE(std::string("89ab").find(name[19]), std::string::npos) << name;
}

// Room types 3 and 4 use the large class's chat server and the others listed use the common one.
// The last check matters because the loops would prove nothing if both addresses were the same.
TEST(ChatConvert, TheChatServerOfARoomType) {
    QVTLiveUIURLConstants urls;
    for (std::uint64_t type : {0u, 1u, 2u, 5u, 6u, 7u})
        EXPECT_EQ(QVTChatConvert::getChatServerUrlWithRoomType(type, urls), urls.kAPIServiceAddressOfChat()) << type;
    for (std::uint64_t type : {3u, 4u})
        EXPECT_EQ(QVTChatConvert::getChatServerUrlWithRoomType(type, urls), urls.kAPIServiceAddressOfLargeClassChat()) << type;
    EXPECT_NE(urls.kAPIServiceAddressOfChat(), urls.kAPIServiceAddressOfLargeClassChat());
}

TEST(ChatCells, EachKindHasItsOwnCellClass) {
    // The null pointer carries no object; it just tells the lambda which class to test for. A cell
    // is made from the kind's identifier, and the cast succeeds for that class and for classes
    // derived from it, which is what the checks on the shared bases use.
    const auto is = [](std::uint64_t kind, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        return std::dynamic_pointer_cast<T>(QVTChatMakeCell(QVTChatCellIdentifierForType(kind))) != nullptr;
    };
    EXPECT_TRUE(is(1, static_cast<QVTChatTableViewLeftCell_iPad*>(nullptr)));
    EXPECT_TRUE(is(2, static_cast<QVTChatTableViewRightCell_iPad*>(nullptr)));
    EXPECT_TRUE(is(3, static_cast<QVTChatTableViewLeftImageCell_iPad*>(nullptr)));
    EXPECT_TRUE(is(4, static_cast<QVTChatTableViewRightImageCell_iPad*>(nullptr)));
    EXPECT_TRUE(is(5, static_cast<QVTChatTableViewLeftCell_iPhone*>(nullptr)));
    EXPECT_TRUE(is(6, static_cast<QVTChatTableViewLeftImageCell_iPhone*>(nullptr)));
    EXPECT_TRUE(is(7, static_cast<QVTChatTableViewTipCell*>(nullptr)));
    EXPECT_TRUE(is(8, static_cast<QVTChatTableViewTimeCell*>(nullptr)));
    EXPECT_TRUE(is(9, static_cast<QVTChatTableViewNewMessageCell*>(nullptr)));
    // What the text and the picture cells share stays in their bases.
    EXPECT_TRUE(is(1, static_cast<QVTChatTextCell*>(nullptr)) && is(5, static_cast<QVTChatTextCell*>(nullptr)));
    EXPECT_TRUE(is(4, static_cast<QVTChatImageCell*>(nullptr)) && is(6, static_cast<QVTChatImageCell*>(nullptr)));
}

TEST_F(ChatPaneTest, TheCursorIsBlueOnlyOnTheBarWithAPictureButton) {
    // Both settings run, so the test fails if the cursor is blue on both bars as well as if it is
    // blue on neither.
    for (bool picture : {true, false}) {
        auto input = std::make_shared<QVTInputView>(context);
        input->setShowPictureButton(picture);
        const UIColor blue = UIColor::colorWithHex(QVTInputView::kPictureBarCursorColor);
        EXPECT_EQ(input->textView()->tintColor() == blue, picture) << picture;
    }
}

TEST_F(ChatPaneTest, ATipKeepsTheTimeItWasMadeWhenTheListIsFilledAgainLater) {
    ASSERT_TRUE(openPane());
    channel->answerHistory(0, false, "[]", std::string());
    pump();
    // A reference to the tool's own list, not a copy, so the row number below is worked out from
    // the list as it stands.
    const auto& rows = pane->chatTableViewTool()->chatMessages();
    ASSERT_FALSE(rows.empty());
    const long row = static_cast<long>(rows.size()) - 1;  // the entered tip
    ASSERT_EQ(rows.back()->modeltype, QVTChatCellTypeTip);
    // Reads the text from the cell on screen, not from the model, because the time becomes visible
    // text when the cell is filled. "none" stands for a missing cell or an empty label, and the
    // assertion below rules it out before the two texts are compared.
    const auto shown = [&] {
        auto cell = std::dynamic_pointer_cast<QVTChatTableViewTipCell>(
            pane->chatTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
        return cell && cell->tipLabel()->attributedText() ? cell->tipLabel()->attributedText()->string() : std::string("none");
    };
    const std::string first = shown();
    ASSERT_NE(first, "none");
    // Ten minutes on, the list fills its rows again: the tip still reads the moment it was made.
    passTime(600, 1);
    pane->chatTableViewTool()->reloadData();
    pump();
    EXPECT_EQ(shown(), first);
}

// ---- Input bar ----

TEST(ChatInputBar, TheLimitCutsOnACharacterNeverInsideASurrogatePair) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    struct Case {
        std::string text;
        std::size_t units;
        std::string expected;
    };
    // The limit counts UTF-16 units, not bytes. 199 letters and the emoji make 201 units; cutting
    // at 200 would split the pair, so the whole emoji goes and 199 remain. With 198 letters the
    // total is exactly 200 and nothing is cut. The last case keeps one character of three bytes,
    // since it is a single unit.
    const Case cases[] = {
        {std::string(199, 'a') + emoji, 200, std::string(199, 'a')},
        {std::string(198, 'a') + emoji, 200, std::string(198, 'a') + emoji},
        {std::string(201, 'a'), 200, std::string(200, 'a')},
        {"\xE4\xBD\xA0\xE5\xA5\xBD", 1, "\xE4\xBD\xA0"},
    };
    for (const auto& c : cases) EXPECT_EQ(QVTInputView::cutToLimit(c.text, c.units), c.expected);
}

TEST_F(ChatPaneTest, TypingPastTwoHundredUnitsIsRefusedWithAToast) {
    ASSERT_TRUE(openPane<QVTSCChatViewController_iPad>());
    auto tv = pane->chatInputView()->textView();
    ASSERT_TRUE(tap(tv));
    ASSERT_TRUE(typeText(std::string(199, 'a')));
    ASSERT_TRUE(typeText("\xF0\x9F\x98\x80"));  // would make 201
    // The emoji needs two units and one is left, so it is refused whole and the text stays as it
    // was. The field remains usable: the single "b" that follows fills the last unit.
    EXPECT_EQ(tv->text(), std::string(199, 'a'));
    ASSERT_TRUE(typeText("b"));
    EXPECT_EQ(tv->text().size(), 200u);
}

TEST(ChatInputBar, ALongPlaceholderIsCutToTheLineOnAPhoneOnly) {
    // 2 spaces, 23 letters, 1 space and 14 letters make 40 units.
    const std::string forty = "  " + std::string(23, 'a') + " " + std::string(14, 'b');
    struct Case {
        std::string text;
        bool phone;
        std::string shown;
    };
    // On a phone, 33 units are still shown whole and 34 are cut to the first 25 plus three dots.
    // Spaces are trimmed after the cut: the first 25 units of the long text are 2 spaces and 23
    // letters, so 23 letters and the dots remain. On a pad the text is left alone, spaces
    // included.
    const Case cases[] = {
        {forty, true, std::string(23, 'a') + "..."},  // 25 units, trimmed
        {forty, false, forty},
        {std::string(33, 'c'), true, std::string(33, 'c')},
        {std::string(34, 'c'), true, std::string(25, 'c') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(QVTChatTextView::fittedPlaceholder(c.text, c.phone), c.shown) << c.text << c.phone;
}

TEST_F(ChatPaneTest, TwoTapsOnSendWithinASecondSendOnce) {
    ASSERT_TRUE(openPane<QVTSCChatViewController_iPad>());
    auto input = pane->chatInputView();
    // Types the text again before the second tap because the first send empties the field. The
    // second tap comes half a second after the first and must not send.
    const auto typeAndSendTwice = [&](const std::string& text) {
        ASSERT_TRUE(tap(input->textView()));
        ASSERT_TRUE(typeText(text));
        ASSERT_TRUE(tap(input->sendButton()));
        ASSERT_TRUE(tap(input->textView()));
        ASSERT_TRUE(typeText(text));
        passTime(0.5);
        ASSERT_TRUE(tap(input->sendButton()));
    };
    // A failed ASSERT inside the lambda leaves the lambda alone. This wrapper stops the test there
    // as well.
    ASSERT_NO_FATAL_FAILURE(typeAndSendTwice("one"));
    EXPECT_EQ(channel->sent.size(), 1u);
    passTime(1);
    ASSERT_TRUE(tap(input->sendButton()));
    ASSERT_EQ(channel->sent.size(), 2u) << "a second later the button sends again";
    // The refused tap left its text in the field, so this tap sends "one" without new typing.
    EXPECT_EQ(channel->sent[1].at("message").as_string(), "one");
}

TEST_F(ChatPaneTest, AShortTextSitsInTheMiddleOfTheField) {
    ASSERT_TRUE(openPane<QVTSCChatViewController_iPad>());
    auto tv = pane->chatInputView()->textView();
    ASSERT_TRUE(tap(tv));
    ASSERT_TRUE(typeText("hi"));
    passTime(0.5);
    const CGFloat content = tv->contentSize().height, field = tv->frame().size.height;
    ASSERT_LT(content, field);
    // The offset is negative when the text is lower than the field, which moves the text down.
    // With a content of 20 and a field of 40, for instance, it is -10: ten points above the text
    // and ten below.
    EXPECT_DOUBLE_EQ(tv->contentOffset().y, (content - field) / 2);
}

TEST_F(ChatPaneTest, BlankTextsEmptyTheFieldAndSendNothingByTheViewModelsOwnTest) {
    ASSERT_TRUE(openPane<QVTSCChatViewController_iPad>());
    auto input = pane->chatInputView();
    // A tab counts as blank just as a space does. The field is emptied each time, so the blank
    // text does not stay behind.
    for (const char* blank : {"   ", "\t", " \t "}) {
        input->textView()->setText(blank);
        input->sendButtonTap();
        EXPECT_EQ(input->textView()->text(), "");
    }
    EXPECT_TRUE(channel->sent.empty());
    // Blankness is a test, not a trim: a text with something in it goes out with its outer spaces
    // and its tab unchanged.
    input->textView()->setText(" a\tb ");
    input->sendButtonTap();
    ASSERT_EQ(channel->sent.size(), 1u);
    EXPECT_EQ(channel->sent[0].at("message").as_string(), " a\tb ");
}

TEST_F(ChatPaneTest, ThePictureButtonIsRefusedOnlyOnAnIOSOlderThanNine) {
    struct Case {
        const char* system;
        const char* version;
        bool opens;
    };
    // The version has to be compared as a number, since as text "14.4" would sort before "9". It
    // counts on iOS alone: Linux 6.1.0 is below nine as well, yet the button works there.
    for (const Case c : {Case{"iOS", "8.4", false}, Case{"iOS", "9.0", true}, Case{"iOS", "14.4", true},
                         Case{"Linux", "6.1.0", true}, Case{"Linux", "0", true}}) {
        SCOPED_TRACE(std::string(c.system) + " " + c.version);
        // Set before the input bar is made, so the bar sees these facts from its construction on.
        context->services.device.systemName = c.system;
        context->services.device.systemVersion = c.version;
        auto input = std::make_shared<QVTInputView>(context);
        input->setShowPictureButton(true);
        int opened = 0;
        input->imageSendBlock = [&] { ++opened; };
        input->cameraButtonClicked();
        EXPECT_EQ(opened, c.opens ? 1 : 0);
    }
}

// ---- Layouts ----

TEST_F(ChatPaneTest, PadSmallClassLayoutAndItsSlideThatNeverLeavesThePane) {
    ASSERT_TRUE(openPane<QVTSCChatViewController_iPad>({{700, 100}, {300, 400}}));
    pump();
    EXPECT_EQ(pane->topTitleView()->frame().size.height, 54);
    EXPECT_EQ(pane->chatInputView()->frame().size.height, 53);
    EXPECT_EQ(pane->chatInputView()->frame().maxY(), 400);
    auto layout = std::static_pointer_cast<QVTSCChatViewController_iPad>(pane);
    struct Case {
        CGFloat keyboardTop, slide;
    };
    // Pane bottom at 500 in the window.
    for (const auto& c : {Case{800, 0}, Case{450, 50}, Case{0, 347}}) EXPECT_EQ(layout->slideFor(c.keyboardTop), c.slide);
    ASSERT_TRUE(tap(pane->chatInputView()->textView()));
    pump();
    // The default keyboard (300 high on a 768 screen) tops at 468: the bar moves up by 32.
    EXPECT_EQ(pane->chatInputView()->frame().maxY(), 400 - 32);
    pane->chatInputView()->textView()->resignFirstResponder();
    // Lets the keyboard's animation finish before the bar's resting place is checked.
    passTime(0.5);
    EXPECT_EQ(pane->chatInputView()->frame().maxY(), 400);
}

TEST_F(ChatPaneTest, TheTitleBarsCloseButtonReachesTheRoom) {
    ASSERT_TRUE(openPane<QVTSCChatViewController_iPad>());
    pump();
    ASSERT_TRUE(tap(pane->topTitleView()->closeButton()));
    EXPECT_EQ(events->closes, 1);
}

TEST_F(ChatPaneTest, PadLargeClassLayoutHasItsBandAndNoPictureButton) {
    // Set before openPane, so the pane is built for this room type.
    context->classInfo->roomType = 3;
    ASSERT_TRUE(openPane<QVTLCChatViewController_iPad>({{700, 100}, {300, 500}}));
    pump();
    EXPECT_FALSE(pane->chatInputView()->cameraButton());
    EXPECT_EQ(pane->chatInputView()->frame().size.height, 57);
    EXPECT_EQ(pane->chatInputView()->frame().maxY(), 500);
    EXPECT_EQ(pane->onlineNumLabel()->frame().size.height, 48);
    EXPECT_EQ(pane->chatNoticeView()->frame().size, (CGSize{54, 30}));
    EXPECT_EQ(pane->chatTableView()->frame().minY(), 48);
    // The list fills what lies between the 48-high band at the top and the 57-high input bar, from
    // 48 to 443.
    EXPECT_EQ(pane->chatTableView()->frame().maxY(), 500 - 57);
    pane->setDisplayOnlineCount(1);
    pane->onLineCountChange(42);
    EXPECT_EQ(pane->onlineNumLabel()->attributedText()->string(), pane->stringWithOnlineCount(42).string());
    EXPECT_FALSE(pane->onlineNumLabel()->isHidden());
}

// The same rooms, channels and helpers on a phone. The facts are passed up at construction because
// ScreenTest takes them there.
class ChatPhonePaneTest : public ChatPaneTest {
protected:
    ChatPhonePaneTest() : ChatPaneTest(testing::phoneDevice()) {}
};

TEST_F(ChatPhonePaneTest, TheInputMovesIntoTheFloatingBarWhileTypingAndTheBarLeavesWithThePane) {
    // A keyboard that leaves room for the list on a landscape phone.
    UIKeyboard::setDefaultHeight(150);
    // The keyboard's height is shared by the whole process. A destructor puts it back even when an
    // ASSERT leaves the test early.
    struct Restore {
        ~Restore() { UIKeyboard::setDefaultHeight(300); }
    } restore;
    ASSERT_TRUE(openPane<QVTSCChatViewController_iPhone>({{400, 20}, {300, 340}}));
    pump();
    auto layout = std::static_pointer_cast<QVTSCChatViewController_iPhone>(pane);
    auto container = layout->inputViewContainerView();
    // The floating bar hangs in the window, outside the pane's own view. Removing the pane's view
    // would therefore not take it along, which the end of this test checks.
    ASSERT_EQ(container->superview(), std::static_pointer_cast<UIView>(window));
    EXPECT_TRUE(container->isHidden());
    ASSERT_TRUE(tap(pane->chatInputView()->textView()));
    passTime(0.5);
    EXPECT_EQ(pane->chatInputView()->superview(), container);
    EXPECT_FALSE(container->isHidden());
    const CGRect bar = container->convertRectToView(container->bounds(), nullptr);
    // The bar and the list have different parents, so both are converted to window coordinates
    // before their edges are compared. The list must end exactly where the bar begins.
    const CGRect list = pane->chatTableView()->convertRectToView(pane->chatTableView()->bounds(), nullptr);
    EXPECT_EQ(bar.maxY(), window->bounds().size.height - UIKeyboard::defaultHeight());
    EXPECT_EQ(list.maxY(), bar.minY());
    EXPECT_GT(bar.size.width, 0);
    pane->chatInputView()->textView()->resignFirstResponder();
    passTime(0.5);
    EXPECT_EQ(pane->chatInputView()->superview(), pane->view());
    EXPECT_TRUE(container->isHidden());
    // The test's own pointers to the container and the pane are dropped one by one, since either
    // would keep its object alive. Afterwards the container must be destroyed or at least no
    // longer be in the window.
    std::weak_ptr<UIView> weakContainer = container;
    container.reset();
    layout.reset();
    pane.reset();
    pump();
    EXPECT_TRUE(!weakContainer.lock() || !weakContainer.lock()->superview());
}

TEST_F(ChatPhonePaneTest, EveryRoomGetsItsLayout) {
    struct Case {
        std::uint64_t roomType;
        bool pad;
        const char* name;
    };
    // The same room type can lead to different families by device: type 1 has its own layout on a
    // pad but takes the SC layout on a phone.
    const Case cases[] = {{1, true, "OO_iPad"}, {1, false, "SC_iPhone"}, {2, true, "SC_iPad"}, {2, false, "SC_iPhone"},
                          {3, true, "LC_iPad"}, {4, false, "LC_iPhone"}, {5, true, "SC_iPad"}, {6, false, "SC_iPhone"}};
    for (const auto& c : cases) {
        context->classInfo->roomType = c.roomType;
        // Each case sets the idiom itself, so the fixture's phone does not limit the test to phone
        // layouts.
        context->services.device.idiom = c.pad ? DeviceIdiom::Pad : DeviceIdiom::Phone;
        auto made = QVTChatLayoutForContext(context);
        const std::string n = c.name;
        bool ok = false;
        // A cast to a class also succeeds for classes derived from it. The SC_iPad branch
        // therefore rules out the OO and LC pad layouts too; otherwise either could pass for it.
        if (n == "OO_iPad") ok = std::dynamic_pointer_cast<QVTOOChatViewController_iPad>(made) != nullptr;
        else if (n == "SC_iPad") ok = std::dynamic_pointer_cast<QVTSCChatViewController_iPad>(made) && !std::dynamic_pointer_cast<QVTOOChatViewController_iPad>(made) && !std::dynamic_pointer_cast<QVTLCChatViewController_iPad>(made);
        else if (n == "SC_iPhone") ok = std::dynamic_pointer_cast<QVTSCChatViewController_iPhone>(made) != nullptr;
        else if (n == "LC_iPad") ok = std::dynamic_pointer_cast<QVTLCChatViewController_iPad>(made) != nullptr;
        else if (n == "LC_iPhone") ok = std::dynamic_pointer_cast<QVTLCChatViewController_iPhone>(made) != nullptr;
        EXPECT_TRUE(ok) << c.roomType << " " << c.pad;
    }
}

TEST_F(ChatPhonePaneTest, LargeClassPhoneNoticeUnfoldsAndFolds) {
    context->classInfo->roomType = 3;
    ASSERT_TRUE(openPane<QVTLCChatViewController_iPhone>({{400, 50}, {300, 300}}));
    // Answers the notice request that the join sent. The mark on the notice button shows from then
    // until the notice is unfolded.
    channel->answerNotice(0, "Quiz on Friday");
    pump();
    EXPECT_FALSE(pane->chatNoticeView()->noticeTipView()->isHidden());
    EXPECT_EQ(pane->chatNoticeExpandedView()->frame().size.height, 0);
    ASSERT_TRUE(tap(pane->chatNoticeView()->noticeButton()));
    pump();
    // Folding is done by height: 0 is folded and anything above it is open, so the test does not
    // depend on how tall the text becomes.
    EXPECT_GT(pane->chatNoticeExpandedView()->frame().size.height, 0);
    EXPECT_TRUE(pane->chatNoticeView()->noticeTipView()->isHidden());
    ASSERT_TRUE(tap(pane->chatNoticeExpandedView()->closeButton()));
    pump();
    EXPECT_EQ(pane->chatNoticeExpandedView()->frame().size.height, 0);
}

TEST_F(ChatPhonePaneTest, PhoneOneToOneKeepsItsInputFloatingAndHidesItAtOnce) {
    UIKeyboard::setDefaultHeight(150);
    struct Restore {
        ~Restore() { UIKeyboard::setDefaultHeight(300); }
    } restore;
    ASSERT_TRUE(openPane<QVTOOChatViewController_iPhone>({{400, 20}, {300, 340}}));
    pump();
    auto layout = std::static_pointer_cast<QVTOOChatViewController_iPhone>(pane);
    auto container = layout->inputViewContainerView();
    // Unlike the SC phone layout, the input sits in the floating container from the start and
    // takes no room in the pane, so the list fills the pane's whole bounds.
    EXPECT_EQ(pane->chatInputView()->superview(), container);
    EXPECT_EQ(pane->chatTableView()->frame(), pane->view()->bounds());
    // Opens the keyboard through the pane, since there is no input bar inside the pane to tap.
    pane->becomeFirstResponder(true);
    passTime(0.5);
    EXPECT_FALSE(container->isHidden());
    const CGRect bar = container->convertRectToView(container->bounds(), nullptr);
    EXPECT_EQ(bar.maxY(), window->bounds().size.height - 150);
    // The animation lasts a quarter of a second and no time passes before the checks, so they see
    // the state in the very moment the keyboard starts to leave.
    UIApplication::sharedApplication().hideKeyboard(0.25);
    EXPECT_TRUE(container->isHidden());  // at once, not after the keyboard's animation
    EXPECT_FALSE(pane->chatInputView()->textView()->isFirstResponder());
}

}  // namespace
}  // namespace qvt
