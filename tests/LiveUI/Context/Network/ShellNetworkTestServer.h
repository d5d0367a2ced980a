#pragma once

// The loopback HTTP server the UI network service's tests talk to.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt::testing {

// A loopback HTTP/1.1 server for the UI network service's tests: each path answers a fixed status,
// headers and body (404 otherwise), one request per connection. Every request is recorded with its
// full target, so tests can see exactly what went on the wire. Runs on its own thread.
class ShellNetworkTestServer {
public:
    struct Answer {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    struct Request {
        std::string method;
        std::string target;                         // path and query as sent
        std::map<std::string, std::string> headers; // names in lower case
    };

    ShellNetworkTestServer();
    ~ShellNetworkTestServer();
    ShellNetworkTestServer(const ShellNetworkTestServer&) = delete;
    ShellNetworkTestServer& operator=(const ShellNetworkTestServer&) = delete;

    void setAnswer(const std::string& path, Answer answer);
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace qvt::testing
