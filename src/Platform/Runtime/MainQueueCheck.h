#pragma once

// Checks that main-queue-only code runs on the main queue. A callback from a network, engine or
// web thread that forgot to re-post then fails loudly where it enters, instead of racing later.
//
//   void UIView::setFrame(const CGRect& frame) {
//       QVT_ASSERT_MAIN_QUEUE();                   // names the call by __func__
//       ...
//   QVT_ASSERT_MAIN_QUEUE("Subject::sendNext");    // or by a given name
//
// The macro checks only where QVT_MAIN_QUEUE_CHECKS is defined (the test build, see CMakeLists.txt);
// elsewhere it compiles to nothing.

namespace qvt {

// Aborts the process, naming `call` and where it was made, when the calling thread is not the one
// the main queue runs on. Always checks, whatever the build.
// (File and line rather than std::source_location: clang 14, which the fuzz build uses, lacks it.)
void assertOnMainQueue(const char* call, const char* file = "", int line = 0);

}  // namespace qvt

#define QVT_DETAIL_MAIN_QUEUE_CALL(name, ...) name
#if defined(QVT_MAIN_QUEUE_CHECKS)
#define QVT_ASSERT_MAIN_QUEUE(...) \
    ::qvt::assertOnMainQueue(QVT_DETAIL_MAIN_QUEUE_CALL(__VA_ARGS__ __VA_OPT__(, ) __func__), __FILE__, __LINE__)
#else
#define QVT_ASSERT_MAIN_QUEUE(...) static_cast<void>(0)
#endif
