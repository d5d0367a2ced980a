// Result: a value or the QVTError that says why there is none; and signal errors that carry a
// QVTError across the reactive layer.

#include "Base/Core/Result.h"
#include "Platform/Reactive/Signal.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>

namespace qvt {
namespace {

// Builds an equal error on every call, so the tests can compare by value. The nested object and
// the number are there to show that more than the description survives a conversion.
QVTError serviceError() {
    return QVTError("com.nimbo.QVTLiveCore.LiveRoom", 3,
                    boost::json::object{{"NSLocalizedDescription", "加载课堂信息失败"},
                                        {"statusCode", 502},
                                        {"detail", boost::json::object{{"trace", "t-1"}}}});
}

TEST(ResultTest, HoldsAValueOrAnError) {
    Result<std::string> good = std::string("R1");
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, "R1");
    EXPECT_EQ(good->size(), 2u);
    // error() gives a pointer, null when there is a value, so it can be tested before use.
    EXPECT_EQ(good.error(), nullptr);
    EXPECT_EQ(good.valueOr("x"), "R1");

    Result<std::string> bad = serviceError();
    ASSERT_FALSE(bad);
    ASSERT_NE(bad.error(), nullptr);
    EXPECT_EQ(*bad.error(), serviceError());
    EXPECT_EQ(bad.valueOr("x"), "x");
    // toOptional() is called on an rvalue here; bad may be moved from, so it is not used
    // afterwards.
    EXPECT_FALSE(std::move(bad).toOptional());
    // Asking for the value of a failed result throws instead of returning a default.
    EXPECT_THROW((void)Result<int>(serviceError()).value(), std::bad_variant_access);

    // With no value to hold, a default-made Result<void> means success.
    Result<void> done;
    EXPECT_TRUE(done);
    Result<void> failed = serviceError();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error()->code(), 3);
}

TEST(ResultTest, DecoderTextBecomesADecodingError) {
    auto ok = toResult(RecordResult<int>(7));
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 7);
    // The decoder only supplies text; toResult adds the fixed domain and code and keeps the text
    // as the description.
    auto bad = toResult(RecordResult<int>::failure("QVTFoo: \"uid\" is missing"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error()->domain(), kQVTDecodingErrorDomain);
    EXPECT_EQ(bad.error()->code(), kQVTDecodingErrorCode);
    EXPECT_EQ(bad.error()->localizedDescription(), "QVTFoo: \"uid\" is missing");
}

TEST(ResultTest, SignalErrorsCarryTheWholeError) {
    // Covers nested details, no details at all, and a description that is present but empty.
    const QVTError errors[] = {serviceError(), QVTError("NSURLErrorDomain", -1001),
                               QVTError("d", 0, boost::json::object{{"NSLocalizedDescription", ""}})};
    for (const auto& error : errors) {
        SCOPED_TRACE(error.domain());
        const SignalError carried = error.signalError();
        EXPECT_EQ(carried.domain, error.domain());
        EXPECT_EQ(carried.code, error.code());
        EXPECT_EQ(carried.description, error.localizedDescription());
        EXPECT_EQ(QVTError::fromSignalError(carried), error);
    }
    // Through a failing signal and back.
    std::optional<QVTError> seen;
    // seen is filled by reference from the error handler. The check right after subscribe relies
    // on the failure being delivered before subscribe returns. The other handlers are left null.
    Signal<int>::fail(serviceError().signalError()).subscribe(
        Observer<int>{nullptr, [&seen](const SignalError& e) { seen = QVTError::fromSignalError(e); }, nullptr});
    EXPECT_EQ(seen, serviceError());
    // One the reactive layer made itself keeps its text.
    const auto plain = QVTError::fromSignalError(SignalError("Reactive", 9, "timed out"));
    EXPECT_EQ(plain.localizedDescription(), "timed out");
    EXPECT_EQ(plain.code(), 9);
}

}  // namespace
}  // namespace qvt
