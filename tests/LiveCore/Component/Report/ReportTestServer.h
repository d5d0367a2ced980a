#pragma once

// A plain-HTTP loopback server for the report tests: answers every request with a fixed status and
// "{}" (or the status set for its path) and keeps what it was asked.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvt::testing {

struct SeenRequest {
    std::string method;
    std::string path;                           // without the query
    std::map<std::string, std::string> query;   // decoded
};

class ReportTestServer {
public:
    ReportTestServer();
    ~ReportTestServer();
    ReportTestServer(const ReportTestServer&) = delete;
    ReportTestServer& operator=(const ReportTestServer&) = delete;

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const;
    void setStatus(const std::string& path, int status);
    std::vector<SeenRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvt::testing
