/*
 * Makes short MP4 files on demand and serves them from memory over HTTP/1.1 on a port the kernel
 * picks. A test registers the bytes with serveFile(), hands url() to the player, then steers the
 * transfer through the byte limit and the cut offset. One thread accepts connections and each
 * connection gets its own worker, which answers requests in turn until the peer closes or a send
 * fails. The test thread and the workers meet in the fields under mutex_. Raising the limit or
 * shutting down wakes held workers through changed_.
 */
#pragma once

// Test media for the player tests: files made once per test program with the `ffmpeg` command, and a
// loopback HTTP server that serves them with byte ranges and can hold bytes back (a slow network) or cut
// a response short (a broken one). Header-only so tests and benchmarks can share it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qvt::testing {

// A test card with a tone: `seconds` long, `fps` frames a second, every frame a key frame (so a jump
// decodes only the frame it lands on), at `size` ("160x120"). Made once per set of arguments.
inline std::filesystem::path testMedia(int seconds, int fps = 5, const std::string& size = "160x120",
                                       const std::string& extra = "") {
    // Held through the whole ffmpeg run, so a second caller with the same arguments waits and then
    // finds the finished file instead of encoding over it.
    static std::mutex mutex;
    static std::map<std::string, std::filesystem::path> made;
    const std::string key = std::to_string(seconds) + "_" + std::to_string(fps) + "_" + size + extra;
    std::lock_guard lock(mutex);
    if (auto it = made.find(key); it != made.end()) return it->second;
    // The process id in the name keeps test programs that run side by side out of each other's
    // files. The initializer runs once, so the exit handler is registered once too.
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("qvt-media-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        // Builds the path again instead of using `dir`, because atexit takes a plain function
        // without captures. The error code form keeps a failed removal from throwing during exit.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("qvt-media-" + std::to_string(::getpid())), ec);
        });
        return d;
    }();
    // The key becomes a file name by turning anything but letters and digits into an underscore:
    // "10_5_160x120" stays as it is, while spaces and dashes from `extra` are replaced.
    std::string name = key;
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    auto out = dir / (name + ".mp4");
    std::ostringstream cmd;
    // `-g 1` makes each frame a key frame and `-bf 0` rules out B-frames. `+faststart` puts the
    // index ahead of the media data, so a player can begin with only the first part of the file,
    // which the byte limit depends on.
    cmd << "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" << size << ":rate=" << fps << ":duration=" << seconds
        << " -f lavfi -i sine=frequency=440:duration=" << seconds
        << " -c:v libx264 -preset ultrafast -crf 40 -g 1 -bf 0 -pix_fmt yuv420p -c:a aac -b:a 16k -shortest "
        << extra << " -movflags +faststart '" << out.string() << "'";
    if (std::system(cmd.str().c_str()) != 0 || !std::filesystem::exists(out))
        throw std::runtime_error("ffmpeg could not make the test media (run scripts/install-deps.sh)");
    // Recorded only after success, so a failed run is tried again by the next call.
    made[key] = out;
    return out;
}

class MediaTestServer {
public:
    MediaTestServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays zero, which asks the kernel for a free one; getsockname() below reads
        // back which it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
            throw std::runtime_error("media test server: cannot listen");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last: the thread uses fd_, and connections made from here on already queue in
        // the listen backlog.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~MediaTestServer() {
        {
            // Set under the mutex so that a worker which has just tested its wait condition can't
            // go to sleep after missing the notification.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // The acceptor goes first. Once it is joined nobody adds to clients_ or workers_, so the
        // lists taken below are complete.
        acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            // Wakes workers blocked in recv() or send(). The descriptors are only shut down here;
            // each worker closes its own.
            for (int c : clients_) ::shutdown(c, SHUT_RDWR);
            workers.swap(workers_);
        }
        // Joined without the mutex, which every worker needs to take itself off clients_ before it
        // ends.
        for (auto& t : workers) t.join();
    }
    MediaTestServer(const MediaTestServer&) = delete;
    MediaTestServer& operator=(const MediaTestServer&) = delete;

    // Serves the file's bytes at `path` ("/a.mp4").
    void serveFile(const std::string& path, const std::filesystem::path& file) {
        // The disk is read before the lock is taken, so running responses aren't stalled. Serving
        // the same path again replaces the bytes for later requests.
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::lock_guard lock(mutex_);
        files_[path] = std::move(bytes);
    }
    // Bytes from this offset on are held back until the limit is raised (none: no limit).
    void setByteLimit(std::size_t limit) {
        {
            std::lock_guard lock(mutex_);
            limit_ = limit;
        }
        changed_.notify_all();
    }
    void clearByteLimit() { setByteLimit(SIZE_MAX); }
    // Responses end (the connection closes) once this many bytes of the file were sent.
    void cutAt(std::size_t offset) {
        // Workers look at this before each chunk, so it also affects a response that is already
        // being sent.
        std::lock_guard lock(mutex_);
        cut_ = offset;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The first byte of every ranged request, in order.
    std::vector<std::size_t> rangeStarts() const {
        std::lock_guard lock(mutex_);
        return rangeStarts_;
    }
    int requests() const { return requests_.load(); }
    // Whether a response waits at the byte limit now.
    bool isHolding() const { return holding_.load() > 0; }
    // Gives 0 for a path that was not registered.
    std::size_t fileSize(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = files_.find(path);
        return it == files_.end() ? 0 : it->second.size();
    }

private:
    void acceptLoop() {
        for (;;) {
            int c = ::accept(fd_, nullptr, nullptr);
            // The destructor's shutdown of the listening socket makes accept() fail, which ends
            // the loop.
            if (c < 0) return;
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(c);
                return;
            }
            // The descriptor and its thread are added under one lock, so the destructor sees both
            // or neither.
            clients_.push_back(c);
            workers_.emplace_back([this, c] {
                serve(c);
                {
                    // Leaves clients_ before the close: a closed number can be reused at once, and
                    // the destructor must not shut down somebody else's descriptor.
                    std::lock_guard done(mutex_);
                    removeClient(c);
                }
                ::close(c);
            });
        }
    }

    // send() may take fewer bytes than offered, so this loops until all are gone. MSG_NOSIGNAL
    // turns a vanished peer into a false result instead of a SIGPIPE.
    static bool sendAll(int c, const char* data, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::send(c, data, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    void serve(int c) {
        std::string request;
        char buf[4096];
        for (;;) {
            // `request` outlives one round, so bytes of a following request that arrived in the
            // same read are kept and parsed next.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t r = ::recv(c, buf, sizeof buf, 0);
                if (r <= 0) return;
                request.append(buf, static_cast<std::size_t>(r));
            }
            const auto end = request.find("\r\n\r\n");
            std::string head = request.substr(0, end);
            request.erase(0, end + 4);
            ++requests_;
            std::istringstream lines(head);
            std::string method, path;
            lines >> method >> path;
            std::size_t from = 0;
            bool ranged = false;
            // Header names are case-insensitive. Lowering keeps the length, so an offset found
            // here is valid in `head` as well.
            std::string lowerHead = head;
            for (auto& ch : lowerHead) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (auto r = lowerHead.find("range: bytes="); r != std::string::npos) {
                ranged = true;
                // 13 is the length of "range: bytes=". Parsing stops at the dash: "bytes=500-999"
                // gives 500. The end isn't read; the answer runs to the end of the file.
                from = std::strtoull(head.c_str() + r + 13, nullptr, 10);
            }
            std::string body;
            bool found;
            {
                std::lock_guard lock(mutex_);
                auto it = files_.find(path);
                found = it != files_.end();
                // A private copy, so sending needs no lock and a later serveFile() can't change a
                // response halfway.
                if (found) body = it->second;
                // Noted before the offset is clamped and even for unknown paths, so tests see what
                // was asked for.
                if (ranged) rangeStarts_.push_back(from);
            }
            if (!found) {
                const std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
                if (!sendAll(c, answer.data(), answer.size())) return;
                continue;
            }
            // Keeps the unsigned subtraction for Content-Length from wrapping.
            if (from > body.size()) from = body.size();
            std::ostringstream h;
            if (ranged)
                h << "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " << from << "-" << body.size() - 1 << "/"
                  << body.size() << "\r\n";
            else
                h << "HTTP/1.1 200 OK\r\n";
            h << "Accept-Ranges: bytes\r\nContent-Type: video/mp4\r\nContent-Length: " << body.size() - from << "\r\n\r\n";
            const std::string hs = h.str();
            if (!sendAll(c, hs.data(), hs.size())) return;
            if (method == "HEAD") continue;  // headers only
            std::size_t pos = from;
            while (pos < body.size()) {
                std::size_t until;
                {
                    std::unique_lock lock(mutex_);
                    // The headers promised the full length, so closing here leaves the client with
                    // fewer bytes than announced.
                    if (pos >= cut_) {
                        ::shutdown(c, SHUT_RDWR);
                        return;
                    }
                    if (pos >= limit_) {
                        ++holding_;
                        // The wait releases the mutex, so setByteLimit() can get in. The loop goes
                        // on as soon as the limit lies beyond `pos`.
                        changed_.wait(lock, [&] { return stopping_ || pos < limit_; });
                        --holding_;
                        if (stopping_) return;
                    }
                    // Chunks of at most 16384 bytes let a changed limit or cut take effect soon.
                    // With a limit of 20000, a response from 0 sends 0 to 16384, then 16384 to
                    // 20000, then holds.
                    until = std::min({body.size(), limit_, cut_, pos + 16384});
                }
                if (!sendAll(c, body.data() + pos, until - pos)) return;
                pos = until;
            }
        }
    }

    void removeClient(int c) {
        for (auto it = clients_.begin(); it != clients_.end(); ++it)
            if (*it == c) {
                clients_.erase(it);
                return;
            }
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    // Guards the containers, both offsets and stopping_. The port is written before the acceptor
    // starts and the two counters are atomic, so those are read without it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> files_;
    std::vector<int> clients_;
    std::vector<std::thread> workers_;
    std::vector<std::size_t> rangeStarts_;
    std::size_t limit_ = SIZE_MAX;
    std::size_t cut_ = SIZE_MAX;
    bool stopping_ = false;
    std::atomic<int> requests_{0};
    std::atomic<int> holding_{0};
};

}  // namespace qvt::testing
