#pragma once

#include "Platform/Runtime/Executor.h"
#include "SocketIO/SocketSecurity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvt {

// The small HTTP client behind the polling transport: one connection per request, completions on
// the owner's queue.
class QVTHTTPSession : public std::enable_shared_from_this<QVTHTTPSession> {
public:
    struct Response {
        int status = 0;
        std::string body;
        std::optional<std::string> error;
    };
    using Completion = std::function<void(Response)>;
    using Headers = std::vector<std::pair<std::string, std::string>>;

    static std::shared_ptr<QVTHTTPSession> make(ExecutorPtr queue, QVTSocketSecurity security = {},
                                                bool selfSigned = false);
    ~QVTHTTPSession();

    // A request whose completion runs on the queue, unless the session is invalidated first.
    // A detached request (a goodbye sent while closing) is neither cancelled nor reported.
    void dataTask(const std::string& method, const std::string& url, const Headers& headers, std::string body,
                  Completion completion, bool detached = false);
    // Cancels what is outstanding; no completion runs afterwards.
    void invalidate();
    bool isInvalidated() const;

    struct State;

private:
    QVTHTTPSession() = default;
    ExecutorPtr queue_;
    QVTSocketSecurity security_;
    bool selfSigned_ = false;
    std::shared_ptr<State> state_;
};

}  // namespace qvt
