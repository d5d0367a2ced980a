#pragma once

// How a quiz answer went, as the one-to-one room's result card shows it: right, wrong (with the
// official answer) or the quiz over; anything else shows nothing.

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

class QVTOOAnswerResultModel {
public:
    enum State : std::int64_t { None = 0, Right = 1, Wrong = 2, Over = 3 };

    static std::shared_ptr<QVTOOAnswerResultModel> AnswerOverModel();
    // From the answer result: {"answerResult": "right" | "wrong", "officialAnswers": …}.
    static std::shared_ptr<QVTOOAnswerResultModel> initWithResultDic(const boost::json::value& result);

    std::int64_t resultState() const { return resultState_; }
    const std::string& resultDesc() const { return resultDesc_; }
    const std::string& rightAnswer() const { return rightAnswer_; }

private:
    std::int64_t resultState_ = None;
    std::string resultDesc_;
    std::string rightAnswer_;
};

}  // namespace qvt
