// A quiz from the class's question page to the question service: the page is the local service's sample,
// the student's answer leaves through the delegate as the document view model sends it (a signed form,
// no token in the page), and the service checks the sign before the answer counts.

#include "QuestionBankSDK/QVTQuestionBank.h"

#include "Base/HTTP/QueryString.h"
#include "Base/HTTP/URLSession.h"
#include "CourseWareSDK/WebPageTestSupport.h"
#include "LiveCore/Component/Room/ClassroomService.h"
#include "LiveCore/Component/Room/QVTParametersWithSign.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;

// Submits as the document view model does: signed form POST to "/question/result".
struct Submitter : QVTQuestionBankDelegate {
    std::string base;
    std::optional<json::value> answer;
    std::optional<json::value> serviceAnswer;
    bool forgeSign = false;
    void questionBankSubmitQuestion(QVTQuestionBank&, const json::value& submitted) override {
        answer = submitted;
        json::object params{{"cid", "20001"}, {"ctype", "2"}, {"uid", "s-1001"}, {"uname", "Student Wang"},
                            {"tid", 88}, {"type", "1"}, {"option", submitted.at("option")}};
        json::object signedParams = QVTParametersWithSign(params);
        if (forgeSign) signedParams["option"] = "Z";
        URLRequest request(base + "/question/result?trace_id=iOS_test");
        request.HTTPMethod = "POST";
        request.setValue("application/x-www-form-urlencoded", "Content-Type");
        request.HTTPBody = queryStringFromParameters(signedParams);
        URLSession::shared()
            ->dataTask(std::move(request), nullptr, nullptr,
                       [this](const HTTPURLResponse&, const std::string& body, const std::optional<QVTError>&) {
                           serviceAnswer = json::parse(body);
                       })
            ->resume();
    }
};

class QuestionBankServiceTest : public testing::WebPageTest {
protected:
    testing::ClassroomService service;
};

TEST_F(QuestionBankServiceTest, StudentAnswerReachesTheQuestionServiceSigned) {
    for (bool forge : {false, true}) {
        auto submitter = std::make_shared<Submitter>();
        submitter->base = service.url();
        submitter->forgeSign = forge;
        auto bank = QVTQuestionBank::make();
        bank->setDelegate(submitter);
        bank->view()->setFrame(CGRectMake(0, 0, 420, 360));
        ASSERT_FALSE(bank->loadQuestionWithUrl(service.url() + "/pages/quiz/index.html?questiontype=1",
                                               json::object{{"tid", 88}, {"options", {"A", "B"}}}));
        ASSERT_TRUE(runUntil([&] {
            auto r = evaluate(*bank->webView(), "window.events.length > 0 && QuizPage.choose('B') && QuizPage.submit()");
            return r.result == json::value(true);
        }));
        ASSERT_TRUE(runUntil([&] { return submitter->serviceAnswer.has_value(); }));
        EXPECT_EQ(submitter->answer->at("option"), "B");
        EXPECT_EQ(submitter->serviceAnswer->at("status"), forge ? 0 : 1) << forge;
    }
    int accepted = 0;
    for (const auto& e : service.events())
        if (e.at("type") == "quizResult") {
            ++accepted;
            EXPECT_EQ(e.at("option"), "B");
            EXPECT_EQ(e.at("tid"), "88");
        }
    EXPECT_EQ(accepted, 1);
}

}  // namespace
}  // namespace qvt
