#pragma once

// A loopback HTTP/1.1 server for the room's tests: answers by path from handlers the test sets, can
// hold a path's answers until the test releases them, and records every request.

#include <condition_variable>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvt::testing {

struct RoomTestRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> params;  // query and form body, decoded; a bare key maps to ""
    std::map<std::string, std::string> headers; // lower-case names
};

struct RoomTestAnswer {
    int status = 200;
    std::string body = "{}";
};

// Pumps the main queue in short slices until `done` holds or `seconds` of real time pass, for
// conditions that change on other threads (a server's records) without posting to the main queue.
bool eventually(const std::function<bool()>& done, double seconds = 60);

class RoomTestServer {
public:
    using Handler = std::function<RoomTestAnswer(const RoomTestRequest&)>;

    RoomTestServer();
    ~RoomTestServer();
    RoomTestServer(const RoomTestServer&) = delete;
    RoomTestServer& operator=(const RoomTestServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base() const;
    void on(const std::string& path, Handler handler);
    // How a path without its own handler is answered (by default 404 with "{}").
    void otherwise(Handler handler);
    // Answers to `path` wait until release(path).
    void hold(const std::string& path);
    void release(const std::string& path);
    std::vector<RoomTestRequest> requests(const std::string& path) const;
    // Every request so far, in arrival order.
    std::vector<RoomTestRequest> requests() const;
    std::size_t count(const std::string& path) const { return requests(path).size(); }

private:
    void serve();
    void handle(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    bool stopping_ = false;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, Handler> handlers_;
    Handler otherwise_;
    std::map<std::string, bool> held_;
    std::vector<RoomTestRequest> requests_;
    std::thread acceptThread_;
    std::vector<std::thread> workers_;
    std::set<int> open_;
};

}  // namespace qvt::testing
