/*
 * Checks the chat channel's requests, rate limit, ban status, history paging and reports of server
 * events against a scripted test server. Helper functions build requests as values, so that tables
 * can hold them; each callback writes its result as text into an Outcome that the test compares. A
 * test usually scripts the server with chat(), makes and joins a channel, starts a request or
 * pushes an event, and then runs until the outcome or the recorder shows the result. Time moves
 * through advance(), so timeouts and gaps between sends are stepped rather than waited for.
 */
#include "ChatTestSupport.h"

#include <functional>

namespace qvt {
namespace {

namespace json = boost::json;
using testing::ChatTest;
using testing::student;

// One request's outcome: its code and what it brought.
struct Outcome {
    // Stays empty until a callback runs, so a request that never ended cannot pass for code 0.
    std::optional<std::uint64_t> code;
    int calls = 0;
    // Different result types are all turned into text here, which lets one table compare every
    // kind of request.
    std::string detail;
};

// Starts one kind of request; the callback fills `out`.
using Request = std::function<void(QVTChatChannel&, Outcome& out)>;

// An absent notice becomes "(none)", which keeps it apart from a notice that is present but empty.
// The callback holds `out` by reference, here and in the helpers below, so the Outcome must
// outlive the request.
Request noticeRequest() {
    return [](QVTChatChannel& c, Outcome& out) {
        c.requestNoticeWithCallback([&out](std::uint64_t code, const std::optional<std::string>& notice) {
            out.code = code;
            ++out.calls;
            out.detail = notice ? *notice : "(none)";
        });
    };
}
// The callback brings a plain bool, so a failed request also reads "free"; only the code tells
// failure from a user who is not banned.
Request banStatusRequest() {
    return [](QVTChatChannel& c, Outcome& out) {
        c.requestCurrentUserUnSpeakStatusWithCallback([&out](std::uint64_t code, bool banned) {
            out.code = code;
            ++out.calls;
            out.detail = banned ? "banned" : "free";
        });
    };
}
// Asks with an empty message id, which gives the newest page, as the paging test below shows.
Request historyRequest() {
    return [](QVTChatChannel& c, Outcome& out) {
        c.requestHistoryMessageWithMessageId("", [&out](std::uint64_t code, bool more, const auto& list, const auto& last) {
            out.code = code;
            ++out.calls;
            // Three parts joined by spaces: whether more pages remain, the list, and the last id.
            // An empty last id leaves a trailing space, as in "last [] ", while an absent one
            // reads "(none)".
            out.detail = std::string(more ? "more" : "last") + " " + (list ? json::serialize(*list) : "(none)") + " " +
                         (last ? *last : "(none)");
        });
    };
}
Request sendRequest() {
    return [](QVTChatChannel& c, Outcome& out) {
        // MessageGoesOutAsGivenWithTraceIdsOnRequests compares the sent item with these same five
        // fields, so change both together.
        c.sendMessageWithInfo({{"index", 1}, {"mtype", "message"}, {"message", "hi"}, {"save", "1"}, {"targetid", ""}},
                              [&out](std::uint64_t code, const std::optional<json::array>& items) {
                                  out.code = code;
                                  ++out.calls;
                                  // Without an acknowledgement the items are not absent: the
                                  // callback gets the one-element array ["NO ACK"].
                                  out.detail = items ? json::serialize(*items) : "(none)";
                              });
    };
}
// Sends a ban for another user, u2; the bool only says whether the command succeeded.
Request banCommandRequest() {
    return [](QVTChatChannel& c, Outcome& out) {
        c.sendUnSpeakMessageWithInfo({{"targetid", "u2"}, {"message", "enable"}}, [&out](std::uint64_t code, bool ok) {
            out.code = code;
            ++out.calls;
            out.detail = ok ? "ok" : "failed";
        });
    };
}

// ---- result codes ----

struct CodeCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only characters
    // that GoogleTest allows there.
    const char* name;
    // The event name on the wire, used both to script the server's rule and to wait until the
    // request has arrived.
    const char* event;
    Request request;
    const char* rule;  // how the server answers
    // In this table 0 is success, 1 is no acknowledgement in time, and 3 is a refused or unusable
    // answer. Code 2, a send refused by the rate limit, has its own test below.
    std::uint64_t code;
    const char* detail;
};

class ChatRequestCodes : public ChatTest, public ::testing::WithParamInterface<CodeCase> {};

// Each case sets one server rule, starts one request and checks that its callback runs exactly
// once with the expected code and detail. The rule "answer" matches no branch, so the server keeps
// its normal behaviour.
TEST_P(ChatRequestCodes, CodeForEachAnswer) {
    const auto& c = GetParam();
    startServer();
    // NoticeAnswered expects this text back; the other cases replace or withhold the answer.
    chat({{"cmd", "chatNotice"}, {"text", "Quiz at 10"}});
    makeChannel();
    joinAndWait();
    // A std::string makes the == checks below compare the text; two const char pointers would
    // compare addresses.
    const std::string rule = c.rule;
    if (rule == "refuse") {
        chat({{"cmd", "chatRule"}, {"event", c.event}, {"mode", "code"}, {"code", "1"}});
    } else if (rule == "no items") {
        chat({{"cmd", "chatRule"}, {"event", c.event}, {"mode", "items"}, {"items", json::array{}}});
    } else if (rule == "not an object") {
        // The item is a plain string, so there is no object from which a code or data could be
        // read.
        chat({{"cmd", "chatRule"}, {"event", c.event}, {"mode", "items"}, {"items", json::array{"ok"}}});
    } else if (rule == "no code") {
        // The item has data but no code, which must count as success. The message is still
        // percent-decoded, so "x%20y" is expected as "x y".
        chat({{"cmd", "chatRule"}, {"event", c.event}, {"mode", "items"},
              {"items", json::array{json::object{{"data", json::object{{"message", "x%20y"}}}}}}});
    } else if (rule == "withhold") {
        chat({{"cmd", "chatRule"}, {"event", c.event}, {"mode", "withhold"}});
    }
    Outcome out;
    c.request(*channel_, out);
    // The request must have reached the server before the clock moves, so that the withheld case
    // times out a request that was really sent.
    ASSERT_TRUE(waitSeen(c.event));
    if (rule == "withhold") {
        // The wait for an acknowledgement lasts 60 seconds: at 59.9 nothing may have been called,
        // and the further 0.1 reaches the limit exactly.
        advance(59.9);
        MainQueue::shared()->poll();
        EXPECT_EQ(out.calls, 0);
        advance(0.1);
    } else {
        ASSERT_TRUE(runUntil([&] { return out.calls > 0; }));
    }
    // One more round of the main queue gives a wrongly repeated callback the chance to run before
    // the count is checked.
    MainQueue::shared()->poll();
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.detail, c.detail);
}

// Failed notice and history requests bring absent values, and failed ban status requests bring
// false. Sending a chat message differs: refused or empty answers still give code 0, and the raw
// items are handed on.
INSTANTIATE_TEST_SUITE_P(
    Requests, ChatRequestCodes,
    ::testing::Values(
        CodeCase{"NoticeAnswered", "get_notice", noticeRequest(), "answer", 0, "Quiz at 10"},
        CodeCase{"NoticeNoAck", "get_notice", noticeRequest(), "withhold", 1, "(none)"},
        CodeCase{"NoticeRefused", "get_notice", noticeRequest(), "refuse", 3, "(none)"},
        CodeCase{"NoticeWithoutCodeIsSuccess", "get_notice", noticeRequest(), "no code", 0, "x y"},
        CodeCase{"NoticeNoItems", "get_notice", noticeRequest(), "no items", 3, "(none)"},
        CodeCase{"NoticeNotAnObject", "get_notice", noticeRequest(), "not an object", 3, "(none)"},
        CodeCase{"BanStatusAnswered", "unspeak_list", banStatusRequest(), "answer", 0, "free"},
        CodeCase{"BanStatusNoAck", "unspeak_list", banStatusRequest(), "withhold", 1, "free"},
        CodeCase{"BanStatusRefused", "unspeak_list", banStatusRequest(), "refuse", 3, "free"},
        CodeCase{"BanStatusNoItems", "unspeak_list", banStatusRequest(), "no items", 3, "free"},
        CodeCase{"HistoryAnswered", "history_message", historyRequest(), "answer", 0, "last [] "},
        CodeCase{"HistoryNoAck", "history_message", historyRequest(), "withhold", 1, "last (none) (none)"},
        CodeCase{"HistoryRefused", "history_message", historyRequest(), "refuse", 3, "last (none) (none)"},
        CodeCase{"HistoryNoItems", "history_message", historyRequest(), "no items", 3, "last (none) (none)"},
        CodeCase{"SendAnswered", "message", sendRequest(), "answer", 0, R"([{"code":0,"data":{"msgid":"1"}}])"},
        CodeCase{"SendNoAck", "message", sendRequest(), "withhold", 1, R"(["NO ACK"])"},
        // A chat message reads nothing from its acknowledgement: any answer is an acknowledgement.
        CodeCase{"SendRefusedIsStillAcknowledged", "message", sendRequest(), "refuse", 0,
                 R"([{"code":"1","message":"refused"}])"},
        CodeCase{"SendNoItems", "message", sendRequest(), "no items", 0, "[]"},
        CodeCase{"BanCommandAnswered", "unspeak", banCommandRequest(), "answer", 0, "ok"},
        CodeCase{"BanCommandNoAck", "unspeak", banCommandRequest(), "withhold", 1, "failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the rate limit ----

struct RateCase {
    // The name shown for this sequence of sends.
    const char* name;
    std::vector<double> gaps;  // seconds before each send after the first
    // One code for each send, so one entry more than `gaps`: the first belongs to the send that
    // has no gap before it.
    std::vector<std::uint64_t> codes;
};

class ChatRateLimit : public ChatTest, public ::testing::WithParamInterface<RateCase> {};

// Sends the messages at the given gaps without waiting for answers in between, then compares all
// codes and the number of messages the server saw.
TEST_P(ChatRateLimit, FiftyMillisecondsAfterTheLastAcceptedSend) {
    const auto& c = GetParam();
    makeChannel();
    joinAndWait();
    // Sized once and never grown, because the callbacks keep references to the elements and a
    // reallocation would leave those dangling.
    std::vector<Outcome> outs(c.gaps.size() + 1);
    std::vector<double> gaps = c.gaps;
    // A leading zero lines the lists up, so that gaps[i] is the pause before send i, whose result
    // goes to outs[i].
    gaps.insert(gaps.begin(), 0);
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < outs.size(); ++i) {
        advance(gaps[i]);
        sendRequest()(*channel_, outs[i]);
        // For a refused send the callback has to run before the call returns, so its count is
        // checked here without running any queue.
        if (c.codes[i] == 2) {
            // Refused at once, before anything is sent.
            EXPECT_EQ(outs[i].calls, 1) << "send " << i;
        } else {
            ++accepted;
        }
    }
    // Accepted sends are answered later by the server, so every outcome must be filled before the
    // codes are read.
    ASSERT_TRUE(runUntil([&] {
        for (const auto& o : outs)
            if (o.calls == 0) return false;
        return true;
    }));
    std::vector<std::uint64_t> codes;
    // The dereference relies on the wait above: the callback sets the code before it raises the
    // count.
    for (const auto& o : outs) codes.push_back(*o.code);
    EXPECT_EQ(codes, c.codes);
    // A refused send must not reach the server at all, so only the accepted ones are counted
    // there.
    EXPECT_EQ(seenNow("message"), accepted);
}

// The gap is measured from the last accepted send and must be more than 50 ms. In
// RefusalDoesNotMoveTheMark the sends fall at 0, 30 and 70 ms: the second is refused, and the
// third passes although it comes only 40 ms after the refusal, because it is 70 ms after the
// first. A gap of exactly 50 ms is still refused.
INSTANTIATE_TEST_SUITE_P(Gaps, ChatRateLimit,
                         ::testing::Values(RateCase{"TooSoonThenLater", {0.03, 0.03}, {0, 2, 0}},
                                           RateCase{"RefusalDoesNotMoveTheMark", {0.03, 0.04}, {0, 2, 0}},
                                           RateCase{"AtTheLimitIsTooSoon", {0.05}, {0, 2}},
                                           RateCase{"JustPastTheLimit", {0.06, 0.06}, {0, 0, 0}},
                                           RateCase{"SameInstant", {0, 0}, {0, 2, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what goes out ----

TEST_F(ChatTest, ChatTextNeverBecomesABanCommand) {
    startServer();
    // The user u1 starts out banned, so a "disable" mistaken for a command would show as a missing
    // entry in the server's ban list.
    chat({{"cmd", "chatBan"}, {"targetid", "u1"}, {"message", "enable"}});
    makeChannel();
    joinAndWait();
    // A student typing "disable" (or "enable") sends a chat message, not a ban lift.
    const std::vector<std::string> texts = {"disable", "enable", "please enable sound"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // A full second takes each send well past the 50 ms rate limit; otherwise the later ones
        // could end with code 2.
        advance(1);
        Outcome out;
        channel_->sendMessageWithInfo({{"message", texts[i]}, {"targetid", "u1"}},
                                      [&](std::uint64_t code, const auto&) { out.code = code; ++out.calls; });
        ASSERT_TRUE(runUntil([&] { return out.calls == 1; }));
        EXPECT_EQ(lastItem("message").at("message"), json::string(texts[i]));
    }
    // All three texts must have travelled as "message" events and none as an "unspeak" event.
    EXPECT_EQ(seenNow("message"), texts.size());
    EXPECT_EQ(seenNow("unspeak"), 0u);
    // The server's own list is the final proof that no text lifted the ban.
    const auto state = chat({{"cmd", "chatState"}});
    EXPECT_EQ(state.at("chat").at("bans"), json::array{"u1"});

    // The ban command has its own road, without a rate limit.
    Outcome lift;
    // No advance() comes before this command, so a limit shared with the chat messages could
    // refuse it.
    channel_->sendUnSpeakMessageWithInfo({{"targetid", "u1"}, {"message", "disable"}},
                                         [&](std::uint64_t code, bool) { lift.code = code; ++lift.calls; });
    ASSERT_TRUE(runUntil([&] { return lift.calls == 1; }));
    EXPECT_EQ(lastItem("unspeak"), (json::object{{"targetid", "u1"}, {"message", "disable"}}));
    // The same word that was harmless as chat text does empty the ban list when it comes as a
    // command.
    EXPECT_EQ(chat({{"cmd", "chatState"}}).at("chat").at("bans"), json::array{});
}

// Compares the items the server received: a chat message goes out with nothing added, while
// history and notice requests gain a trace_id.
TEST_F(ChatTest, MessageGoesOutAsGivenWithTraceIdsOnRequests) {
    makeChannel();
    joinAndWait();
    Outcome out;
    sendRequest()(*channel_, out);
    // All three requests share one Outcome, so only its call count has a meaning here; code and
    // detail belong to whichever answer came last.
    historyRequest()(*channel_, out);
    noticeRequest()(*channel_, out);
    ASSERT_TRUE(runUntil([&] { return out.calls == 3; }));
    EXPECT_EQ(lastItem("message"),
              (json::object{{"index", 1}, {"mtype", "message"}, {"message", "hi"}, {"save", "1"}, {"targetid", ""}}));
    const auto history = lastItem("history_message");
    EXPECT_EQ(history.at("msgid"), "");
    EXPECT_TRUE(history.at("trace_id").is_string());
    // A size of one together with the next check shows that trace_id is the only field of a notice
    // request.
    EXPECT_EQ(lastItem("get_notice").size(), 1u);
    EXPECT_TRUE(lastItem("get_notice").at("trace_id").is_string());
}

// ---- ban status ----

struct BanListCase {
    // The name shown for this ban list.
    const char* name;
    // Put into the server's answer as data.message, the place where the channel looks for the
    // banned ids.
    json::array banned;
    bool expected;
};

class ChatBanStatus : public ChatTest, public ::testing::WithParamInterface<BanListCase> {};

// Replaces the server's answer with the case's list and checks how the channel reduces it to one
// yes or no for its own user, u1.
TEST_P(ChatBanStatus, EveryoneOrThisUser) {
    const auto& c = GetParam();
    startServer();
    chat({{"cmd", "chatRule"}, {"event", "unspeak_list"}, {"mode", "items"},
          {"items", json::array{json::object{{"code", 0}, {"data", json::object{{"message", c.banned}}}}}}});
    makeChannel();
    joinAndWait();
    Outcome out;
    banStatusRequest()(*channel_, out);
    ASSERT_TRUE(runUntil([&] { return out.calls == 1; }));
    // Every list, even an empty one, is a successful answer; only the detail differs.
    EXPECT_EQ(out.code, 0u);
    EXPECT_EQ(out.detail, c.expected ? "banned" : "free");
}

// The user counts as banned if the list holds the whole id "u1" or the entry 0, as text or number,
// which stands for everyone. Ids are compared in full: "u10" starts with "u1" but does not match.
INSTANTIATE_TEST_SUITE_P(Lists, ChatBanStatus,
                         ::testing::Values(BanListCase{"Empty", {}, false}, BanListCase{"Others", {"u2", "u3"}, false},
                                           BanListCase{"ThisUser", {"u2", "u1"}, true},
                                           BanListCase{"Everyone", {"u2", "0"}, true},
                                           BanListCase{"EveryoneAsNumber", {0}, true},
                                           BanListCase{"PrefixIsNotTheUser", {"u10"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- history paging ----

TEST_F(ChatTest, HistoryPagingFieldsPassThroughUnchanged) {
    startServer();
    json::array messages;
    // The five messages run from m1, the oldest, to m5. With two on a page they come back as m4
    // and m5, then m2 and m3, then m1.
    for (int i = 1; i <= 5; ++i) messages.push_back(json::object{{"message", "m" + std::to_string(i)}, {"userid", "u2"}});
    chat({{"cmd", "chatHistory"}, {"messages", messages}});
    chat({{"cmd", "chatConfig"}, {"pageSize", 2}});
    makeChannel();
    joinAndWait();

    struct Page {
        std::uint64_t code;
        bool more;
        std::vector<std::string> texts;
        std::optional<std::string> lastId;
    };
    // Fetches one page and runs until its callback has filled `got`, so the calls below read as if
    // they were synchronous.
    auto page = [&](const std::string& id) {
        std::optional<Page> got;
        channel_->requestHistoryMessageWithMessageId(id, [&](std::uint64_t code, bool more, const auto& list,
                                                             const auto& last) {
            Page p{code, more, {}, last};
            if (list)
                for (const auto& m : *list) p.texts.push_back(json::value_to<std::string>(m.at("message")));
            // Copies everything out of the callback's arguments, so the page can be used after the
            // callback has ended.
            got = p;
        });
        EXPECT_TRUE(runUntil([&] { return got.has_value(); }));
        // If no answer came, code 99 stands in, which none of the expected results use.
        return got.value_or(Page{99, false, {}, {}});
    };
    // The caller pages with the last id while more pages remain; the channel keeps no paging state.
    auto p1 = page("");
    EXPECT_EQ(p1.code, 0u);
    EXPECT_TRUE(p1.more);
    EXPECT_EQ(p1.texts, (std::vector<std::string>{"m4", "m5"}));
    // The last id is that of the oldest message on the page, here m4; passing it on asks for what
    // came before it.
    EXPECT_EQ(p1.lastId, "4");
    auto p2 = page(*p1.lastId);
    EXPECT_TRUE(p2.more);
    EXPECT_EQ(p2.texts, (std::vector<std::string>{"m2", "m3"}));
    auto p3 = page(*p2.lastId);
    EXPECT_FALSE(p3.more);
    EXPECT_EQ(p3.texts, (std::vector<std::string>{"m1"}));
    EXPECT_EQ(p3.lastId, "1");
    // The third request carried the second page's last id exactly as it was received.
    EXPECT_EQ(lastItem("history_message").at("msgid"), "2");
    // Asking the same page twice gives it twice: no duplicates are removed.
    EXPECT_EQ(page(*p1.lastId).texts, p2.texts);
}

// The answer's fields come in unexpected types: the code as text, next_page as the text "true" and
// last_id as a number. They must still be read as 0, true and "17".
TEST_F(ChatTest, HistoryFieldsReadTolerantly) {
    startServer();
    chat({{"cmd", "chatRule"}, {"event", "history_message"}, {"mode", "items"},
          {"items", json::array{json::object{
                        {"code", "0"},
                        {"data", json::object{{"next_page", "true"}, {"history_list", json::array{}}, {"last_id", 17}}}}}}});
    makeChannel();
    joinAndWait();
    Outcome out;
    historyRequest()(*channel_, out);
    ASSERT_TRUE(runUntil([&] { return out.calls == 1; }));
    EXPECT_EQ(out.code, 0u);
    EXPECT_EQ(out.detail, "more [] 17");
}

// ---- server events ----

struct BanEventCase {
    const char* name;
    // Null here, or in `message`, means that the field is left out of the event.
    json::value targetid;
    json::value message;
    // First whether the user is banned, then whether it concerns everyone; nullopt means that the
    // delegate hears nothing.
    std::optional<std::pair<bool, bool>> report;
};

class ChatUnspeakRouting : public ChatTest, public ::testing::WithParamInterface<BanEventCase> {};

// Pushes one event and checks that it gives exactly one report, or none when the target is missing
// or another user.
TEST_P(ChatUnspeakRouting, ReportsOnlyForThisUserOrEveryone) {
    const auto& c = GetParam();
    makeChannel();
    joinAndWait();
    json::object event;
    if (!c.targetid.is_null()) event["targetid"] = c.targetid;
    if (!c.message.is_null()) event["message"] = c.message;
    push("unspeak", json::array{event});
    // Needed before the checks: an empty list of reports proves something only once the pushed
    // event has been handled.
    sync();
    if (!c.report) {
        EXPECT_TRUE(recorder_->bans.empty());
        return;
    }
    ASSERT_EQ(recorder_->bans.size(), 1u);
    EXPECT_EQ(recorder_->bans[0], *c.report);
}

// Only the exact word "enable" bans. "ENABLE" or a missing word counts as a lift, so the
// comparison depends on case. The target may be 0 as text or number for everyone.
INSTANTIATE_TEST_SUITE_P(
    Events, ChatUnspeakRouting,
    ::testing::Values(BanEventCase{"EveryoneBanned", "0", "enable", std::pair{true, true}},
                      BanEventCase{"EveryoneLifted", "0", "disable", std::pair{false, true}},
                      BanEventCase{"ThisUserBanned", "u1", "enable", std::pair{true, false}},
                      BanEventCase{"ThisUserLifted", "u1", "disable", std::pair{false, false}},
                      BanEventCase{"AnyOtherWordLifts", "u1", "ENABLE", std::pair{false, false}},
                      BanEventCase{"NoWordLifts", "u1", nullptr, std::pair{false, false}},
                      BanEventCase{"NumberZeroIsEveryone", 0, "enable", std::pair{true, true}},
                      BanEventCase{"AnotherUser", "u2", "enable", std::nullopt},
                      BanEventCase{"NoTarget", nullptr, "enable", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither an empty argument list nor a bare "0" may be reported, although "0" as a targetid would
// mean everyone.
TEST_F(ChatTest, UnspeakWithoutItemsReportsNothing) {
    makeChannel();
    joinAndWait();
    push("unspeak", json::array{});
    push("unspeak", json::array{"0"});
    sync();
    EXPECT_TRUE(recorder_->bans.empty());
}

struct NoticeCase {
    const char* name;
    // The complete argument list of the pushed event, so a case can also leave out the item
    // itself.
    json::array args;
    // With nullopt the delegate is still called, but without a text.
    std::optional<std::string> text;
};

class ChatNoticeDecoding : public ChatTest, public ::testing::WithParamInterface<NoticeCase> {};

// Waits for a report in every case, because a notice that cannot be decoded is reported too
// instead of being dropped.
TEST_P(ChatNoticeDecoding, PercentEscapesAsUTF8) {
    const auto& c = GetParam();
    makeChannel();
    joinAndWait();
    push("notice", c.args);
    ASSERT_TRUE(runUntil([&] { return !recorder_->notices.empty(); }));
    EXPECT_EQ(recorder_->notices[0], c.text);
}

// Each Chinese character is three escaped bytes, for example %E4%B8%8A for the first. A plus sign
// is not turned into a space. "100%" ends in an incomplete escape, and FF and FE never occur in
// UTF-8, so both give no text at all rather than a partly decoded one.
INSTANTIATE_TEST_SUITE_P(
    Notices, ChatNoticeDecoding,
    ::testing::Values(
        NoticeCase{"Chinese", {json::object{{"message", "%E4%B8%8A%E8%AF%BE%E5%95%A6"}}}, "上课啦"},
        NoticeCase{"PlusStaysPlus", {json::object{{"message", "a+b%20c%25"}}}, "a+b c%"},
        NoticeCase{"Plain", {json::object{{"message", "hello"}}}, "hello"},
        NoticeCase{"Empty", {json::object{{"message", ""}}}, ""},
        NoticeCase{"BrokenEscape", {json::object{{"message", "100%"}}}, std::nullopt},
        NoticeCase{"NotUTF8", {json::object{{"message", "%FF%FE"}}}, std::nullopt},
        NoticeCase{"NoMessage", {json::object{}}, std::nullopt},
        NoticeCase{"NoItems", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChatTest, NoticeRoundTripsThroughTheServer) {
    startServer();
    makeChannel();
    joinAndWait();
    // The text holds a bare percent sign, an ampersand, spaces and non-ASCII characters, which
    // must survive both the pushed event and the answer to a request.
    chat({{"cmd", "chatNotice"}, {"text", "下课后 100% 交作业 & 复习"}, {"push", true}});
    ASSERT_TRUE(runUntil([&] { return !recorder_->notices.empty(); }));
    EXPECT_EQ(recorder_->notices[0], "下课后 100% 交作业 & 复习");
    Outcome out;
    noticeRequest()(*channel_, out);
    ASSERT_TRUE(runUntil([&] { return out.calls == 1; }));
    EXPECT_EQ(out.detail, "下课后 100% 交作业 & 复习");
}

TEST_F(ChatTest, UsersAndChatMessagesFromTheServer) {
    makeChannel();
    joinAndWait();
    // Roles are accepted as text or as a number. The role "5" further down is unknown and must
    // become QVTUserRoleNone.
    push("join_room", json::array{json::object{{"userid", "t1"}, {"username", "Teacher"}, {"role", "1"}}});
    push("leave_room", json::array{json::object{{"userid", "s2"}, {"username", "Bo"}, {"role", 2}}});
    push("offline", json::array{json::object{{"userid", "a3"}, {"username", "Al"}, {"role", "3"}}});
    push("offline", json::array{json::object{{"userid", "x"}, {"role", "5"}}});
    // An event without items must still be reported, here with an empty user and below with an
    // absent message.
    push("join_room", json::array{});
    const json::object message{{"userid", "t1"}, {"mtype", "message"}, {"message", "hello"}, {"unixtime", 1700000000000}};
    push("message", json::array{message});
    push("message", json::array{});
    sync();
    ASSERT_EQ(recorder_->users.size(), 5u);
    const std::vector<std::tuple<std::string, std::string, std::string, std::uint64_t>> expected = {
        {"join", "t1", "Teacher", QVTUserRoleTeacher},   {"leave", "s2", "Bo", QVTUserRoleStudent},
        {"offline", "a3", "Al", QVTUserRoleAssistant},   {"offline", "x", "", QVTUserRoleNone},
        {"join", "", "", QVTUserRoleNone}};
    // The reports must come in the order of the pushes, which is why they are compared by
    // position.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [kind, uid, name, role] = expected[i];
        EXPECT_EQ(recorder_->users[i].first, kind) << i;
        EXPECT_EQ(recorder_->users[i].second.uid(), uid) << i;
        EXPECT_EQ(recorder_->users[i].second.name(), name) << i;
        EXPECT_EQ(recorder_->users[i].second.role(), role) << i;
        EXPECT_FALSE(recorder_->users[i].second.tokenIfSet()) << i;
    }
    // A user event without items gives a user with nothing set.
    EXPECT_FALSE(recorder_->users[4].second.uidIfSet());
    // The message reaches the delegate as the complete JSON object, including a unixtime too large
    // for 32 bits.
    ASSERT_EQ(recorder_->messages.size(), 2u);
    EXPECT_EQ(recorder_->messages[0], json::value(message));
    EXPECT_EQ(recorder_->messages[1], std::nullopt);
}

TEST_F(ChatTest, ChatMessageOfAnotherStudentArrivesThroughTheRoom) {
    makeChannel();
    joinAndWait();
    // A second client of the same room sends a message.
    auto other = QVTChatChannel::channelWithServer(server_->url(), testing::smallClass(),
                                                   QVTUser::initWithUIDToken("u2", "tok-2", "Bo", "", QVTUserRoleStudent));
    auto otherRecorder = std::make_shared<testing::ChatRecorder>();
    other->setDelegate(otherRecorder);
    other->joinRoom();
    // Both sides are needed: the second client has joined, and the first has been told about it.
    ASSERT_TRUE(runUntil([&] { return !otherRecorder->joins.empty() && !recorder_->users.empty(); }));
    EXPECT_EQ(recorder_->users[0].second.uid(), "u2");
    EXPECT_EQ(recorder_->users[0].second.role(), QVTUserRoleStudent);
    Outcome out;
    other->sendMessageWithInfo({{"mtype", "message"}, {"message", "hi all"}},
                               [&](std::uint64_t code, const auto&) { out.code = code; ++out.calls; });
    ASSERT_TRUE(runUntil([&] { return !recorder_->messages.empty(); }));
    EXPECT_EQ(recorder_->messages[0]->at("message"), "hi all");
    // The sender gave no userid and the channel adds none to messages, so this one was filled in
    // by the server.
    EXPECT_EQ(recorder_->messages[0]->at("userid"), "u2");
    other->leaveRoom();
    ASSERT_TRUE(runUntil([&] { return recorder_->users.size() == 2; }));
    EXPECT_EQ(recorder_->users[1].first, "leave");
    // The answer to the send was not waited for, so its callback may still be due; poll() runs
    // what is queued while `out` still exists.
    other.reset();
    MainQueue::shared()->poll();
}

}  // namespace
}  // namespace qvt
