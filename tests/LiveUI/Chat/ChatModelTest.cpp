// The chat's models, cells and tool: messages from payloads, rows, history pages, bans and uploads.

#include "Base/Logging/QVTBaseLog.h"
#include "Base/Logging/QVTLogger.h"
#include "LiveUI/Chat/Model/QVTChatMessage.h"
#include "LiveUI/Chat/QVTChatTextMessage.h"
#include "LiveUI/Chat/View/QVTChatCells.h"
#include "LiveUI/Chat/View/QVTChatTableViewCellModel.h"
#include "LiveUI/Chat/ViewModel/QVTChatMessageTool.h"
#include "LiveUI/Chat/ViewModel/QVTChatViewModel.h"
#include "LiveUI/support/ChatFakes.h"
#include "LiveUI/support/ScreenTest.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace qvt {
namespace {

using testing::ScriptedChatChannel;

// ---- Messages ----

TEST(ChatMessageModel, PayloadsConvertAsTheServerSendsThem) {
    struct Case {
        const char* payload;
        bool converts;
        std::uint64_t mtype, role;
        const char* message;
        std::int64_t code = 0;  // the error's code when it does not convert
    };
    const Case cases[] = {
        {R"({"mtype":"message","message":"hi","role":"1","userid":"T1"})", true, 1, 2, "hi"},
        {R"({"mtype":"message","message":"x","role":2})", true, 1, 1, "x"},
        {R"({"mtype":"message","message":"x","role":3})", true, 1, 4, "x"},
        {R"({"mtype":"message","message":"x","role":4})", true, 1, 0, "x"},
        {R"({"mtype":"message","message":"x","role":7})", true, 1, 7, "x"},
        {R"({"mtype":"message","message":"x","role":[1]})", true, 1, 0, "x"},
        // Other case is not a text: a tip row.
        {R"({"mtype":"Message","message":"tip"})", true, 0, 0, "tip"},
        // Entities are decoded once, "&amp;" last.
        {R"({"mtype":"message","message":"a &amp;lt; b &lt;i&gt;"})", true, 1, 0, "a &lt; b <i>"},
        {R"({"mtype":"message","message":5})", true, 1, 0, ""},
        {R"({"mtype":"picture","message":"not json"})", false, 0, 0, "", QVTChatMessageErrorPictureNotJSON},
        {R"({"mtype":"picture","message":"[1]"})", false, 0, 0, "", QVTChatMessageErrorPictureNotAnObject},
        {R"({"mtype":"picture","message":7})", false, 0, 0, "", QVTChatMessageErrorNoPictureText},
        {R"({"mtype":"picture"})", false, 0, 0, "", QVTChatMessageErrorNoPictureText},
        {R"(["mtype"])", false, 0, 0, "", QVTChatMessageErrorNotAnObject},
        {R"("message")", false, 0, 0, "", QVTChatMessageErrorNotAnObject},
    };
    for (const auto& c : cases) {
        auto m = QVTChatMessage::fromPayload(boost::json::parse(c.payload));
        ASSERT_EQ(static_cast<bool>(m), c.converts) << c.payload;
        if (!m) {
            EXPECT_EQ(m.error()->domain(), kQVTChatMessageErrorDomain) << c.payload;
            EXPECT_EQ(m.error()->code(), c.code) << c.payload;
            EXPECT_FALSE(m.error()->localizedDescription().empty()) << c.payload;
            continue;
        }
        ASSERT_TRUE(*m) << c.payload;
        EXPECT_EQ((*m)->mtype, c.mtype) << c.payload;
        EXPECT_EQ((*m)->role, c.role) << c.payload;
        EXPECT_EQ((*m)->message, c.message) << c.payload;
    }
}

TEST(ChatMessageModel, APictureDescriptionPastTheCapIsRefused) {
    std::string description = R"({"url":"http://h/p.jpg","name":")" + std::string(QVTChatMessage::kMaxTextBytes, 'a') + R"("})";
    auto m = QVTChatMessage::fromPayload(boost::json::object{{"mtype", "picture"}, {"message", description}});
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error()->domain(), kQVTChatMessageErrorDomain);
    EXPECT_EQ(m.error()->code(), QVTChatMessageErrorPictureTooLong);
}

TEST(ChatTextMessage, OnlyTextMessagesBecomeListLines) {
    struct Case {
        const char* payload;
        std::int64_t code;  // 0: a line
        const char* line;
    };
    const Case cases[] = {
        {R"({"mtype":"message","message":"hi &lt;b&gt;","username":"Ann","userid":"U1"})", 0, "Ann: hi <b>"},
        {R"({"mtype":"message","message":"alone","userid":7})", 0, "alone"},
        {R"({"mtype":"picture","message":"{}"})", QVTChatTextErrorNotText, ""},
        {R"({"mtype":"Message","message":"tip"})", QVTChatTextErrorNotText, ""},
        {R"({"message":"no type"})", QVTChatTextErrorNotText, ""},
        {R"({"mtype":"message","message":5})", QVTChatTextErrorNoText, ""},
        {R"({"mtype":"message"})", QVTChatTextErrorNoText, ""},
        {R"([{"mtype":"message","message":"x"}])", QVTChatTextErrorNotAnObject, ""},
        {R"(null)", QVTChatTextErrorNotAnObject, ""},
    };
    for (const auto& c : cases) {
        auto m = QVTChatTextMessage::fromPayload(boost::json::parse(c.payload));
        if (c.code == 0) {
            ASSERT_TRUE(m) << c.payload;
            EXPECT_EQ(m->displayText(), c.line) << c.payload;
            continue;
        }
        ASSERT_FALSE(m) << c.payload;
        EXPECT_EQ(m.error()->domain(), kQVTChatTextErrorDomain) << c.payload;
        EXPECT_EQ(m.error()->code(), c.code) << c.payload;
    }
}

TEST(ChatMessageModel, PictureSizesAreFinitePositiveAndClamped) {
    struct Case {
        const char* description;
        double width, height;
    };
    const Case cases[] = {
        {R"({"url":"http://h/p.jpg","width":"1366.000000","heigh":"768.000000"})", 1366, 768},
        {R"({"width":2732,"heigh":2048})", 1366, 1024},
        {R"({"width":100,"height":50})", 100, 0},  // "height" is not the key
        {R"({"width":-5,"heigh":"1e400"})", 0, 0},
        {R"({"width":"nan","heigh":1e308})", 0, 1366},
        {R"({"width":"abc","heigh":true})", 0, 0},
    };
    for (const auto& c : cases) {
        // The description arrives HTML-escaped, as the server stores it.
        std::string escaped;
        for (char ch : std::string(c.description)) escaped += ch == '"' ? std::string("&quot;") : std::string(1, ch);
        boost::json::object payload{{"mtype", "picture"}, {"message", escaped}, {"userid", "S2"}};
        auto m = QVTChatMessage::fromPayload(payload);
        ASSERT_TRUE(m && *m && (*m)->pictureMessage) << c.description;
        EXPECT_DOUBLE_EQ((*m)->pictureMessage->width, c.width) << c.description;
        EXPECT_DOUBLE_EQ((*m)->pictureMessage->height, c.height) << c.description;
    }
}

TEST(ChatMessageModel, LongTextsAreCutOnACharacter) {
    std::string text;
    while (text.size() < QVTChatMessage::kMaxTextBytes + 10) text += "\xE4\xBD\xA0";
    auto read = QVTChatMessage::fromPayload(boost::json::object{{"mtype", "message"}, {"message", text}, {"username", text}});
    ASSERT_TRUE(read);
    const auto& m = *read;
    EXPECT_LE(m->message.size(), QVTChatMessage::kMaxTextBytes);
    EXPECT_EQ(m->message.size() % 3, 0u);
    EXPECT_LE(m->username.size(), QVTChatMessage::kMaxFieldBytes);
    EXPECT_EQ(m->username.size() % 3, 0u);
}

TEST(ChatRowModel, KindsFollowTheMessageAndTheListsMode) {
    auto text = std::make_shared<QVTChatMessage>();
    text->mtype = QVTChatMessageTypeText;
    auto picture = std::make_shared<QVTChatMessage>();
    picture->mtype = QVTChatMessageTypePicture;
    auto tip = std::make_shared<QVTChatMessage>();
    struct Case {
        QVTChatMessagePtr message;
        bool right, simple;
        std::uint64_t kind;
    };
    const Case cases[] = {
        {text, false, false, 1}, {text, true, false, 2}, {picture, false, false, 3}, {picture, true, false, 4},
        {text, true, true, 5},   {text, false, true, 5}, {picture, true, true, 6},   {tip, true, false, 0},
    };
    for (const auto& c : cases) {
        auto row = c.right ? QVTChatTableViewCellModel::rightModelWithUser({}, c.message, c.simple)
                           : QVTChatTableViewCellModel::leftModelWithUser({}, c.message, c.simple);
        EXPECT_EQ(row->modeltype, c.kind);
    }
    EXPECT_EQ(QVTChatTableViewCellModel::tipMessageModel("t")->modeltype, 7u);
    EXPECT_EQ(QVTChatTableViewCellModel::timeMessageModel("12:00")->modeltype, 8u);
    EXPECT_EQ(QVTChatTableViewCellModel::newMessageCellModel()->modeltype, 9u);
}

// ---- Cells ----

TEST(ChatCells, TheLineRowNamesTheSenderInTheRoleColourAndTheTextInWhite) {
    const auto line = QVTChatTextCell::lineText("Li", "G1", "hello", 5, false);
    EXPECT_EQ(line.string(), "Li-G1（助教）：hello");
    const std::size_t head = NSAttributedString("Li-G1（助教）：").length();
    const CGColor name = *line.attributesAtIndex(head - 1).foregroundColor;
    const CGColor text = *line.attributesAtIndex(head).foregroundColor;
    EXPECT_NEAR(name.r, 0x52 / 255.0, 1e-3);
    EXPECT_NEAR(name.b, 0xFB / 255.0, 1e-3);
    EXPECT_NEAR(text.r, 1.0, 1e-3);
    EXPECT_NEAR(text.g, 1.0, 1e-3);
    struct Case {
        std::uint64_t role;
        std::string picture;
    };
    for (const auto& c : {Case{2, "老师："}, Case{5, "Li（助教）："}, Case{1, "Li："}, Case{4, "Li："}})
        EXPECT_EQ(QVTChatImageCell::lineTitle("Li", "", c.role).string(), c.picture) << c.role;
    EXPECT_EQ(QVTChatTableViewTipCell::titleLabelWithUserName("09:30", " ", false).string(), "09:30  ");
}

TEST(ChatCells, PlaceholdersTakeThePicturesClaimedSizeWithFiftyForAMissingSide) {
    struct Case {
        double w, h;
        CGSize size;
    };
    for (const auto& c : {Case{0, 0, {50, 50}}, Case{300, 0, {300, 50}}, Case{2732, 2048, {1366, 1024}}}) {
        QVTChatPictureMessage p;
        p.width = c.w;
        p.height = c.h;
        EXPECT_EQ(QVTChatImageCell::placeholderSize(p), c.size) << c.w << "x" << c.h;
    }
}

TEST(ChatCells, TheMessageLabelsMenuOffersWhatItsStateAllows) {
    QVTChatLabel label;
    std::vector<std::string> copied;
    label.copyText = [&](const std::string& t) { copied.push_back(t); };
    label.message = "raw message";
    EXPECT_EQ(label.menuActions(), (std::vector<std::string>{"copy", "translate"}));
    label.translateState = QVTChatTranslateStateTranslating;
    EXPECT_EQ(label.menuActions(), (std::vector<std::string>{"copy"}));
    label.perform("copy");  // copying is off until enabled
    EXPECT_TRUE(copied.empty());
    auto owned = std::make_shared<QVTChatLabel>();
    owned->copyText = label.copyText;
    owned->setQvt_copyingEnabled(true);
    owned->message = "raw message";
    owned->setText(std::string("Li：raw message"));
    owned->perform("copy");
    owned->message = " \t";
    owned->perform("copy");
    EXPECT_EQ(copied, (std::vector<std::string>{"raw message"}));
    QVTChatTranslateLabel translated;
    EXPECT_EQ(translated.menuActions(), (std::vector<std::string>{"copy", "restore"}));
}

// ---- Tool and view model over a scripted channel ----

class ChatToolTest : public testing::ScreenTest {
protected:
    ChatToolTest() {
        context->services.core.endpoints.host = [](const QVTSettingTable&, std::uint64_t) { return std::string("https://api.test"); };
        QVTRoomInfo room = QVTRoomInfo::initWithRoomID("R1", "123", "Maths", QVTUser::initWithUID("T1", 2), 2, 2, 2);
        channel = std::make_shared<ScriptedChatChannel>(QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1), room);
    }
    std::shared_ptr<ScriptedChatChannel> channel;
};

struct ToolEvents final : QVTChatMessageToolDelegate {
    std::vector<std::size_t> pages;
    std::vector<std::int64_t> pageErrors;
    int noMore = 0;
    std::vector<std::optional<std::string>> notices;
    std::vector<std::pair<bool, bool>> bans;  // flag, had error
    void chatMessageToolReceivedHistoryMessage(QVTChatMessageTool&, const std::vector<QVTChatMessagePtr>& m,
                                               const std::optional<QVTError>& e) override {
        if (e) pageErrors.push_back(e->code());
        else pages.push_back(m.size());
    }
    void chatMessageToolNoMoreHistoryMessage(QVTChatMessageTool&) override { ++noMore; }
    void chatMessageToolReceiveNotice(QVTChatMessageTool&, const std::optional<std::string>& n, const std::optional<QVTError>&) override {
        notices.push_back(n);
    }
    void chatMessageToolUserBanned(QVTChatMessageTool&, bool b, const std::optional<QVTError>& e) override {
        bans.emplace_back(b, static_cast<bool>(e));
    }
};

TEST_F(ChatToolTest, HistoryPagesFollowTheLastIdAndEndWhenThereIsNoWayOn) {
    auto tool = QVTChatMessageTool::initWithChatChannel(channel, context);
    auto events = std::make_shared<ToolEvents>();
    tool->setDelegate(events);
    tool->requestHistoryMessage();
    ASSERT_EQ(channel->historyIds, (std::vector<std::string>{""}));
    // A failure keeps the place: the same page is asked again.
    channel->answerHistory(1, false, "", std::nullopt);
    EXPECT_EQ(events->pageErrors, (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(tool->haveMore());
    tool->requestHistoryMessage();
    channel->answerHistory(0, true, R"([{"mtype":"message","message":"a","msgid":"9"},{"mtype":"picture","message":"x"}])", "9");
    EXPECT_EQ(events->pages, (std::vector<std::size_t>{1}));  // the broken picture is left out
    tool->requestHistoryMessage();
    // More pages claimed, but no id to ask them by: paging ends instead of asking the newest page again.
    channel->answerHistory(0, true, R"([{"mtype":"message","message":"b"}])", std::string());
    EXPECT_FALSE(tool->haveMore());
    tool->requestHistoryMessage();
    EXPECT_EQ(channel->historyIds, (std::vector<std::string>{"", "", "9"}));
    EXPECT_EQ(events->noMore, 1);
}

TEST_F(ChatToolTest, AFailedBanStatusLeavesTheBanAsItWas) {
    auto tool = QVTChatMessageTool::initWithChatChannel(channel, context);
    auto events = std::make_shared<ToolEvents>();
    tool->setDelegate(events);
    tool->requestCurrentUserUnSpeakStatus();
    channel->answerBan(0, true);
    tool->requestCurrentUserUnSpeakStatus();
    channel->answerBan(1, false);
    EXPECT_TRUE(tool->banMe());
    EXPECT_EQ(events->bans, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}}));
}

TEST_F(ChatToolTest, MessagesAreNumberedAndARetryKeepsItsIndex) {
    auto tool = QVTChatMessageTool::initWithChatChannel(channel, context);
    std::uint64_t used = 0;
    tool->sendMessage("one", nullptr, 0, &used);
    EXPECT_EQ(used, 1u);
    QVTChatPictureMessage picture;
    picture.width = 1366;
    picture.height = 768;
    tool->sendImageMesage(picture, "p.jpg", "https://cdn.test/p.jpg", nullptr);
    tool->sendMessage("three", nullptr, 1);
    ASSERT_EQ(channel->sent.size(), 3u);
    EXPECT_EQ(channel->sent[0].at("index").as_uint64(), 1u);
    EXPECT_EQ(channel->sent[0].at("mtype").as_string(), "message");
    EXPECT_EQ(channel->sent[0].at("save").as_string(), "1");
    EXPECT_EQ(channel->sent[1].at("index").as_uint64(), 2u);
    EXPECT_EQ(channel->sent[1].at("mtype").as_string(), "picture");
    auto description = boost::json::parse(channel->sent[1].at("message").as_string());
    EXPECT_EQ(description.at("width").as_string(), "1366.000000");
    EXPECT_EQ(description.at("heigh").as_string(), "768.000000");
    EXPECT_EQ(channel->sent[2].at("index").as_uint64(), 1u);
    EXPECT_EQ(tool->msgIndex(), 2u);
}

TEST_F(ChatToolTest, TheUploadCarriesTheTokenInTheHeaderAndTheCheckedFields) {
    auto tool = QVTChatMessageTool::initWithChatChannel(channel, context);
    std::optional<std::string> url;
    std::optional<QVTError> error;
    tool->upLoadImage("a.jpg", tool->fileUploadAddress() + "?trace_id=t1", "JPEGDATA", nullptr,
                      [&](const std::optional<std::string>& u, const std::optional<QVTError>& e) { url = u, error = e; });
    auto& http = *roomServices.http;
    ASSERT_EQ(http.pendingCount("/file/upload"), 1u);
    const auto request = http.requests("/file/upload").front();
    EXPECT_EQ(request.url, "https://api.test/file/upload?trace_id=t1");
    EXPECT_EQ(request.headers.at("authorization"), "Bearer tok");
    EXPECT_EQ(request.url.find("tok"), std::string::npos);
    for (const char* part : {"name=\"institution_id\"\r\n\r\n123\r\n", "name=\"lesson_id\"\r\n\r\nR1_123\r\n",
                             "name=\"user_id\"\r\n\r\nU1\r\n", "name=\"provider\"\r\n\r\nim\r\n",
                             "name=\"image\"; filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\nJPEGDATA\r\n"})
        EXPECT_NE(request.body.find(part), std::string::npos) << part;
    // An answer without a text address is a failure.
    http.answerJSON("/file/upload", R"({"data":{"oss":5}})");
    EXPECT_FALSE(url);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 500);
}

TEST_F(ChatToolTest, TokensAndTextsGoOnlyToHttpsOrThisMachine) {
    struct Case {
        const char* url;
        bool trusted;
    };
    const Case cases[] = {{"https://api.test/x", true}, {"HTTPS://api.test", true}, {"http://127.0.0.1:8080/x", true},
                          {"http://localhost/x", true},  {"http://[::1]:9/x", true}, {"http://api.test/x", false},
                          {"http://127.0.0.1.evil.test/x", false}, {"file:///etc/passwd", false}, {"https:///x", false},
                          // A user-info part names another host.
                          {"http://localhost:80@evil.test/x", false}, {"http://127.0.0.1@evil.test", false},
                          {"http://localhost/x@y", true}};
    for (const auto& c : cases) EXPECT_EQ(QVTChatMessageTool::isTrustedServiceURL(c.url), c.trusted) << c.url;
    auto tool = QVTChatMessageTool::initWithChatChannel(channel, context);
    std::optional<QVTError> error;
    tool->upLoadImage("a.jpg", "http://api.test/file/upload", "JPEG", nullptr,
                      [&](const std::optional<std::string>&, const std::optional<QVTError>& e) { error = e; });
    EXPECT_TRUE(error);
    EXPECT_EQ(roomServices.http->requests().size(), 0u);
}

TEST_F(ChatToolTest, UploadWithFieldsRefusesBlankFields) {
    auto tool = QVTChatMessageTool::init();
    std::optional<QVTError> error;
    tool->upLoadWithParams(boost::json::object{{"lesson_id", "L"}, {"third_token", " \t"}, {"institution_id", "I"}}, "a.jpg",
                           "https://api.test/file/upload", "JPEG", nullptr,
                           [&](const std::optional<std::string>&, const std::optional<QVTError>& e) { error = e; });
    EXPECT_TRUE(error);
    EXPECT_EQ(roomServices.http->requests().size(), 0u);
}

TEST_F(ChatToolTest, TranslationSendsTheTextInTheBodyOverHttps) {
    auto tool = QVTChatMessageTool::initWithChatChannel(channel, context);
    struct Case {
        const char* reply;
        std::optional<std::string> text;
        std::int64_t code;
    };
    const Case cases[] = {{R"({"data":{"dstContent":"你好"}})", "你好", 0},
                          {R"({"data":{"dstContent":"  "}})", std::nullopt, 1},
                          {R"([1])", std::nullopt, 2}};
    for (const auto& c : cases) {
        std::optional<std::string> got;
        std::optional<QVTError> error;
        tool->fetchTranslateResult("a&b=c 你", [&](const std::optional<std::string>& t, const std::optional<QVTError>& e) {
            got = t, error = e;
        });
        const auto request = roomServices.http->requests().back();
        EXPECT_EQ(request.url, "https://api.test/tool/chat/translation");
        EXPECT_EQ(request.params.at("content"), "a&b=c 你");
        EXPECT_EQ(request.params.at("room_id"), "R1");
        roomServices.http->answerJSON("/tool/chat/translation", c.reply);
        EXPECT_EQ(got, c.text) << c.reply;
        EXPECT_EQ(error ? error->code() : 0, c.code) << c.reply;
    }
}

// ---- View model ----

struct VMEvents final : QVTChatViewModelDelegate {
    std::vector<QVTChatMessagePtr> messages;
    std::vector<std::string> notices;
    std::vector<bool> bans;
    std::vector<QVTChatSendState> states;
    int histories = 0;
    void chatViewModelReceivedHistoryMessage(QVTChatViewModel&, const std::vector<QVTChatMessagePtr>&) override { ++histories; }
    void chatViewModelReceivedMessage(QVTChatViewModel&, const QVTChatMessagePtr& m) override { messages.push_back(m); }
    void chatViewModelReceiveNotice(QVTChatViewModel&, const std::string& n) override { notices.push_back(n); }
    void chatViewModelUserBanned(QVTChatViewModel&, bool b) override { bans.push_back(b); }
    void chatViewModelMessageSendStateChanged(QVTChatViewModel&, const QVTChatMessagePtr& m) override {
        states.push_back(m->sendState);
    }
};

class ChatViewModelTest : public ChatToolTest {
protected:
    ChatViewModelTest() {
        vm = QVTChatViewModel::initWithContext(context, channel);
        events = std::make_shared<VMEvents>();
        vm->setDelegate(events);
    }
    std::shared_ptr<QVTChatViewModel> vm;
    std::shared_ptr<VMEvents> events;
};

TEST_F(ChatViewModelTest, TheHistoryIsAskedOnceTheNoticeAndBanOnEveryJoin) {
    vm->joinChatRoom();
    EXPECT_EQ(channel->joins, 1);
    channel->listener()->chatChannelDidJoinRoom(*channel, QVTError("x", 1));
    EXPECT_TRUE(channel->history.empty());
    channel->joined();
    EXPECT_EQ(channel->history.size(), 1u);
    EXPECT_EQ(channel->notices.size(), 1u);
    EXPECT_EQ(channel->banStatus.size(), 1u);
    channel->listener()->chatChannelReconnected(*channel);
    EXPECT_EQ(channel->history.size(), 1u);
    EXPECT_EQ(channel->notices.size(), 2u);
    // Blank notices, from the request or the event, are not passed on.
    channel->answerNotice(0, " \t");
    channel->listener()->chatChannelReceiveNoticeMessage(*channel, std::string(""));
    channel->answerNotice(0, "Bring a pencil");
    EXPECT_EQ(events->notices, (std::vector<std::string>{"Bring a pencil"}));
    // A failed ban answer keeps the ban the teacher set.
    channel->listener()->chatChannelCurrentUserBeUnspeakedBanEveryone(*channel, true, false);
    channel->answerBan(3, false);
    EXPECT_TRUE(vm->banMe());
}

TEST_F(ChatViewModelTest, AFailedSendIsRetriedWithItsIndexPastTheRateLimitAndCompletesOnce) {
    struct Case {
        std::uint64_t first, retry;
        bool ok;
    };
    for (const auto& c : {Case{0, 0, true}, Case{2, 0, true}, Case{2, 1, false}}) {
        channel->sent.clear();
        events->messages.clear();
        events->states.clear();
        int calls = 0;
        std::optional<QVTError> result;
        vm->sendMessage("hello", [&](const std::optional<QVTError>& e) { ++calls, result = e; });
        // The echo comes first, pending.
        ASSERT_EQ(events->messages.size(), 1u);
        EXPECT_EQ(events->messages[0]->origin, QVTChatMessageOrigin::LocalEcho);
        channel->answerSend(c.first);
        if (c.first != 0) {
            EXPECT_EQ(events->messages[0]->sendState, QVTChatSendState::Pending);
            EXPECT_EQ(channel->sent.size(), 1u);  // the retry waits past the 0.05 s limit
            advance(QVTChatViewModel::kRetryDelay);
            pump();
            ASSERT_EQ(channel->sent.size(), 2u);
            EXPECT_EQ(channel->sent[1].at("index"), channel->sent[0].at("index"));
            channel->answerSend(c.retry);
        }
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(!result, c.ok);
        EXPECT_EQ(events->states, (std::vector<QVTChatSendState>{c.ok ? QVTChatSendState::Sent : QVTChatSendState::Failed}));
    }
}

TEST_F(ChatViewModelTest, RefusedSendsAnswerWithoutSendingOrEchoing) {
    std::vector<std::int64_t> codes;
    auto record = [&](const std::optional<QVTError>& e) { codes.push_back(e ? e->code() : 0); };
    vm->sendMessage(" \t ", record);
    channel->listener()->chatChannelCurrentUserBeUnspeakedBanEveryone(*channel, true, false);
    vm->sendMessage("hi", record);
    vm->sendImageMesageWithImageData("JPEG", "a.jpg",
                                     [&](const std::optional<std::string>&, const std::optional<QVTError>& e) { record(e); });
    EXPECT_EQ(codes, (std::vector<std::int64_t>{QVTChatViewModel::kErrorBlank, QVTChatViewModel::kErrorBanned,
                                                QVTChatViewModel::kErrorBanned}));
    EXPECT_TRUE(channel->sent.empty());
    EXPECT_TRUE(events->messages.empty());
}

TEST_F(ChatViewModelTest, APictureIsUploadedThenSentAndItsEchoShowsThePictureWithoutAnAddress) {
    auto image = UIImage::placeholderNamed("p", {300, 200});
    std::optional<std::string> finalUrl;
    int calls = 0;
    vm->sendImageMesageWithImageData("JPEGBYTES", "1.jpg",
                                     [&](const std::optional<std::string>& u, const std::optional<QVTError>& e) {
                                         ++calls;
                                         if (!e) finalUrl = u;
                                     },
                                     image);
    ASSERT_EQ(events->messages.size(), 1u);
    auto echo = events->messages[0];
    ASSERT_TRUE(echo->pictureMessage);
    EXPECT_EQ(echo->pictureMessage->image, image);
    EXPECT_TRUE(echo->pictureMessage->url.empty());
    auto& http = *roomServices.http;
    // A failed upload is tried once more.
    http.fail("/file/upload", QVTError("NSURLErrorDomain", -1004));
    ASSERT_EQ(http.pendingCount("/file/upload"), 1u);
    http.answerJSON("/file/upload", R"({"data":{"oss":"https://cdn.test/1.jpg"}})");
    ASSERT_EQ(channel->sent.size(), 1u);
    channel->answerSend(0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(finalUrl, "https://cdn.test/1.jpg");
    EXPECT_EQ(echo->sendState, QVTChatSendState::Sent);
}

TEST_F(ChatViewModelTest, TheNetworkComingBackReconnectsOnlyWhileOutOfTheRoom) {
    reportNetwork(0);
    reportNetwork(2);
    pump();
    const int before = channel->reconnects;
    EXPECT_GE(before, 1);
    channel->joined();
    reportNetwork(0);
    reportNetwork(1);
    pump();
    EXPECT_EQ(channel->reconnects, before);
}

TEST_F(ChatViewModelTest, OnlyItsOwnChannelIsHeard) {
    auto other = std::make_shared<ScriptedChatChannel>();
    channel->listener()->chatChannelReceivedChatMessage(*other, boost::json::parse(R"({"mtype":"message","message":"x"})"));
    channel->deliver(R"({"mtype":"message","message":"y"})");
    ASSERT_EQ(events->messages.size(), 1u);
    EXPECT_EQ(events->messages[0]->message, "y");
}

TEST_F(ChatToolTest, ChatLinesNeverCarryTextsAddressesOrTokens) {
    // A logger of the test's own whose console writes into a string.
    testing::TempDir home;
    auto text = std::make_shared<std::ostringstream>();
    QVTLogger::Options options;
    options.home = home.path();
    options.console = std::make_shared<spdlog::sinks::ostream_sink_mt>(*text);
    auto front = std::make_shared<QVTLogger>(options);
    front->openXcodeConsole(true);
    QVTModuleLoggers modules(front);
    context->services.core.logger = modules.liveCore();
    context->services.core.endpoints.host = [](const QVTSettingTable&, std::uint64_t) { return std::string("http://plain.test"); };

    auto vm = QVTChatViewModel::initWithContext(context, channel);
    channel->joined();
    channel->answerNotice(0, "NOTICE-SECRET");
    channel->deliver(R"({"mtype":"picture","message":"{\"url\":\"https://cdn.test/PIC-SECRET.jpg\"}","userid":"S2"})");
    channel->deliver(R"({"mtype":"message","message":"LIVE-SECRET","userid":"S2"})");
    channel->deliver(R"({"mtype":"picture","message":"BROKEN-SECRET","userid":"S2"})");  // dropped
    vm->sendMessage("SENT-SECRET", nullptr);
    channel->answerSend(2);
    advance(QVTChatViewModel::kRetryDelay);
    pump();
    channel->answerSend(0);
    vm->sendImageMesageWithImageData("JPEG", "NAME-SECRET.jpg", nullptr);  // refused: not https
    vm->translateWithMessage("TRANSLATE-SECRET", nullptr);
    front->flush();
    const std::string lines = text->str();
    EXPECT_NE(lines.find("发送消息"), std::string::npos) << "the chat does log";
    EXPECT_NE(lines.find(std::string(kQVTChatMessageErrorDomain) + " " + std::to_string(QVTChatMessageErrorPictureNotJSON)),
              std::string::npos)
        << "a dropped message says why";
    for (const char* secret : {"NOTICE-SECRET", "PIC-SECRET", "LIVE-SECRET", "BROKEN-SECRET", "SENT-SECRET", "TRANSLATE-SECRET",
                               "NAME-SECRET", "Bearer"})
        EXPECT_EQ(lines.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace qvt
