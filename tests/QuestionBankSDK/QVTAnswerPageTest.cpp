// A quiz "answer" command opens its page through the document view model in the real engine, from the
// local classroom service: in a class under way the class configuration's answer page, started live;
// in an ended class (a replayed action) the replay answer page of the deployment, started with the
// recorded action. No page address carries the user's token.

#include "CourseWareSDK/WebPageTestSupport.h"
#include "LiveCore/Component/Room/ClassroomService.h"
#include "LiveCore/ViewModel/Document/QVTDocumentCourseWareKinds.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/QVTLiveServices.h"

#include <boost/json.hpp>
#include <boost/url.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;

struct QuizWindow : QVTDocumentVMQuestionBankDelegate {
    std::shared_ptr<UIView> view;
    std::vector<bool> starts;
    std::vector<std::optional<QVTError>> loads;
    void questionBankStart(const std::shared_ptr<UIView>& v, bool isNewAnswer) override {
        view = v;
        starts.push_back(isNewAnswer);
        // The page loads once the window lays it out.
        if (v) v->setFrame(CGRectMake(0, 0, 420, 360));
    }
    void questionBankDidLoad(const std::optional<QVTError>& error) override { loads.push_back(error); }
};

std::shared_ptr<WKWebView> webViewIn(const std::shared_ptr<UIView>& view) {
    if (!view) return nullptr;
    if (auto web = std::dynamic_pointer_cast<WKWebView>(view)) return web;
    for (const auto& sub : view->subviews())
        if (auto web = webViewIn(sub)) return web;
    return nullptr;
}

struct AnswerCase {
    const char* name;
    std::uint64_t roomStatus;
    const char* expectedPath;
    const char* startEvent;  // what the page saw of the start
    bool playbackQuery;
};

class AnswerPageTest : public testing::WebPageTest, public ::testing::WithParamInterface<AnswerCase> {
protected:
    testing::ClassroomService service;
};

TEST_P(AnswerPageTest, AnswerStartOpensItsPageWithTheCommandsArgs) {
    const AnswerCase& c = GetParam();
    auto info = QVTRoomInfo::initWithRoomID("20001", "1001", "Sample class", QVTUser::initWithUID("t-9001", 2),
                                            QVTCoreRoomTypeSmallClass, c.roomStatus, QVTRoomModuleDocument);
    auto user = QVTUser::initWithUIDToken("s-1001", "local-student-token", "Student Wang", "", 1);
    auto documents = QVTDocumentVM::initWithRoomInfo(info, user, QVTLiveServices::defaults());

    auto kinds = std::make_shared<QVTDocumentCourseWareKinds>(QVTCourseWareServices{}, std::vector<std::string>{service.url()});
    kinds->questionBankSettings.allowedOrigins = {service.url()};
    QVTDocumentVMServices services;
    services.factory = kinds;
    // The deployment's replay answer page carries its own query.
    services.classInQuestionHost = [this](std::uint64_t) { return service.url() + "/question/answer-new?playback=1"; };
    documents->setServices(services);
    QVTClassCloudConfig config;
    config.latestNewOnlinetestAnswerUrl = service.url() + "/pages/quiz/index.html";
    documents->setUpCloudConfig(config);
    auto window = std::make_shared<QuizWindow>();
    documents->setQuestionBankDelegate(window);

    // The recorded action, hostile text included: it reaches the page as data.
    const json::object action{{"cmd", "start"},
                              {"type", "1"},
                              {"tid", 42},
                              {"title", "</script><script>alert(1)</script>\u2028"},
                              {"options", json::array{"A", "B", "C"}}};
    if (c.roomStatus == QVTClassStatusEnded) {
        documents->playBackAnswerWithMessageDic(action);
    } else {
        QVTLRAnswerMessage message;
        message.api = "answer";
        message.command = QVTLRAnswerCommand{};
        message.command->cmd = "start";
        message.command->args = action;
        documents->handleAnswerMessage(message);
    }
    ASSERT_EQ(window->starts, std::vector<bool>{true});
    auto web = webViewIn(window->view);
    ASSERT_TRUE(web);

    std::optional<json::object> seen;
    ASSERT_TRUE(runUntil([&] {
        auto events = evaluate(*web, "window.events || []").result;
        if (events && events->is_array())
            for (const auto& e : events->as_array())
                if (e.at("kind") == json::value(c.startEvent)) seen = e.at("args").as_object();
        return seen.has_value();
    }, 20));
    EXPECT_EQ(*seen, action);
    ASSERT_EQ(window->loads.size(), 1u);
    EXPECT_FALSE(window->loads[0]);

    // The address: the right page, the class's query items added by URL parsing, no token.
    auto href = evaluate(*web, "location.href").result;
    ASSERT_TRUE(href && href->is_string());
    const std::string address(href->as_string());
    auto url = boost::urls::parse_uri(address);
    ASSERT_TRUE(url) << address;
    EXPECT_EQ(url->path(), c.expectedPath);
    auto params = url->params();
    EXPECT_EQ(params.contains("playback"), c.playbackQuery) << address;
    EXPECT_EQ(params.count("questiontype"), 1u) << address;
    EXPECT_EQ((*params.find("questiontype")).value, "1");
    EXPECT_EQ((*params.find("uid")).value, "s-1001");
    EXPECT_EQ((*params.find("un")).value, "Student Wang");
    EXPECT_EQ((*params.find("userRole")).value, "student");
    EXPECT_EQ(params.contains("lid"), c.roomStatus == QVTClassStatusEnded) << address;
    EXPECT_FALSE(params.contains("kwz_token")) << address;
    EXPECT_EQ(address.find("local-student-token"), std::string::npos) << address;
}

INSTANTIATE_TEST_SUITE_P(
    LocalService, AnswerPageTest,
    ::testing::Values(AnswerCase{"EndedClassReplaysOnTheReplayPage", QVTClassStatusEnded, "/question/answer-new",
                                 "playbackStart", true},
                      AnswerCase{"ClassUnderWayStartsTheConfiguredPage", QVTClassStatusInClass, "/pages/quiz/index.html",
                                 "start", false}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvt
