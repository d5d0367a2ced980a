#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qvt::testing {

// A loopback HTTP server for pages the web view tests load: each path answers a fixed status, type and
// body; unknown paths answer 404. Runs on its own thread from construction to destruction, on a free port.
class WebTestServer {
public:
    WebTestServer();
    ~WebTestServer();
    WebTestServer(const WebTestServer&) = delete;
    WebTestServer& operator=(const WebTestServer&) = delete;

    struct Page {
        int status = 200;
        std::string contentType = "text/html; charset=utf-8";
        std::string body;
    };
    void setPage(const std::string& path, Page page);
    void setHTML(const std::string& path, std::string html) { setPage(path, Page{200, "text/html; charset=utf-8", std::move(html)}); }

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;
    // How many requests asked for the path (query included in the count of the path without it).
    int hits(const std::string& path) const;
    // The headers of the latest request for the path (names in lower case).
    std::map<std::string, std::string> lastHeaders(const std::string& path) const;

    struct State;

private:
    std::shared_ptr<State> state_;
    int port_ = 0;
};

}  // namespace qvt::testing
