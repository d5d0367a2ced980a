#pragma once

#include <functional>
#include <string>

namespace qvt {

// A problem the platform layer noticed and worked around (a misuse by a caller, a write that failed).
// The host's stderr is the host's: once the library's loggers are up they receive these; before that
// (and in programs of this layer alone) they go to stderr. Any thread.
using ProblemHandler = std::function<void(const std::string& text)>;

// Who receives the problems from now on; an empty handler restores stderr.
void setProblemHandler(ProblemHandler handler);

// `text` is one line without its newline.
void reportProblem(const std::string& text);
// The same, formatted as printf does (a trailing newline is dropped).
void reportProblemf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qvt
