/*
 * Turns a quiz result into a state, a line of text and the official answer for the result card.
 */
#include "LiveUI/OneToOne/Model/QVTOOAnswerResultModel.h"

#include <boost/json.hpp>

namespace qvt {

std::shared_ptr<QVTOOAnswerResultModel> QVTOOAnswerResultModel::AnswerOverModel() {
    auto m = std::make_shared<QVTOOAnswerResultModel>();
    m->resultState_ = Over;
    m->resultDesc_ = "答题结束，再接再厉";
    return m;
}

std::shared_ptr<QVTOOAnswerResultModel> QVTOOAnswerResultModel::initWithResultDic(const boost::json::value& result) {
    auto m = std::make_shared<QVTOOAnswerResultModel>();
    const auto* o = result.if_object();
    // Anything but an object gives the None state, for which no card is shown.
    if (!o) return m;
    if (const auto* answers = o->if_contains("officialAnswers")) {
        // The answer as text: a string as it is, anything else as JSON.
        m->rightAnswer_ = answers->is_string() ? std::string(answers->get_string()) : boost::json::serialize(*answers);
    }
    const auto* verdict = o->if_contains("answerResult");
    // A missing or non-text verdict becomes an empty string and leaves the state None, even when
    // an answer was read. With "wrong" and ["A","B"], the state is Wrong and the answer text is
    // ["A","B"].
    const std::string v = verdict && verdict->is_string() ? std::string(verdict->get_string()) : std::string();
    if (v == "right") {
        m->resultState_ = Right;
        m->resultDesc_ = "恭喜你，答对了！";
    } else if (v == "wrong") {
        m->resultState_ = Wrong;
        m->resultDesc_ = "很遗憾，答错了";
    }
    return m;
}

}  // namespace qvt
