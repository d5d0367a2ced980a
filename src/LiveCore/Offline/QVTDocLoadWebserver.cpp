/*
 * Serves files from two folders of the resource cache over HTTP on the loopback address, with one
 * network thread running an asio loop. Starting creates a State with a fresh token and port; its
 * accept loop gives each connection to a Session, which cycles through read, readHeader, respond,
 * writeHead and writeBody until either side ends it. Session work and timer callbacks run on the
 * network thread, so they need no lock among themselves. Stopping posts the closing of all sockets
 * to that thread and waits for it to finish.
 */
#include "LiveCore/Offline/QVTResourceFetcher.h"

#include "LiveCore/Offline/OfflineLog.h"
#include "LiveCore/Offline/QVTLocalServerRequest.h"
#include "Platform/Runtime/Clock.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace qvt {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

// Bodies are sent in pieces of at most this size, so a session's memory does not grow with the
// file.
constexpr std::size_t kChunk = 256 * 1024;
// The only folders of the cache the web view may read.
constexpr std::array<const char*, 2> kServedFolders{"coursewares", "00_cocos"};

std::string randomToken() {
    unsigned char bytes[16];
    // The exception ends in startWebServer's catch, so the server does not start without a token.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no randomness for the server token");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 becomes "a7", and 16 bytes give 32 characters.
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

std::string contentType(const fs::path& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"}, {".js", "text/javascript"},
        {".css", "text/css"}, {".json", "application/json"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".svg", "image/svg+xml"}, {".webp", "image/webp"},
        {".mp3", "audio/mpeg"}, {".mp4", "video/mp4"}, {".wasm", "application/wasm"}, {".txt", "text/plain; charset=utf-8"},
    };
    // Only the last suffix counts: "a.min.js" gives ".js".
    const auto ext = path.extension().string();
    for (const auto& [e, t] : types)
        if (ext == e) return t;
    return "application/octet-stream";
}

}  // namespace

// Everything one run of the server needs. The pending accept and every session hold a shared
// pointer to it, so it lives until the loop has let go of them.
struct QVTDocLoadWebserver::State : std::enable_shared_from_this<QVTDocLoadWebserver::State> {
    // Declared before the acceptor, which is built on it and must be destroyed first.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    fs::path root;
    std::string token;
    std::uint16_t port = 0;
    std::atomic<bool> running{false};
    std::mutex sessionsMutex;
    // One entry per open connection, guarded by sessionsMutex: added on accept, removed by the
    // session's destructor. Its size is what the connection limit is checked against.
    std::set<std::shared_ptr<tcp::socket>> sockets;
    // While accepting pauses after an error (out of descriptors): the loop keeps running for it.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> retryGuard;
    // The cache folder's clock, on which the pause runs.
    ClockPtr clock;
    // 0 means that no retry is pending.
    Clock::TimerId retryTimer = 0;

    void accept();
    void acceptAfterPause();
};

namespace {

// Runs tasks on the server's own network thread, while the server lives: where the accept retry's
// timer fires.
class DocServerNetworkExecutor final : public Executor {
public:
    explicit DocServerNetworkExecutor(std::weak_ptr<QVTDocLoadWebserver::State> state) : state_(std::move(state)) {}
    void post(Task task) override {
        // The weak pointer keeps a waiting timer from holding the server alive; once the server is
        // gone the task is dropped.
        if (auto s = state_.lock()) asio::post(s->io, std::move(task));
    }
    bool isCurrent() const override {
        auto s = state_.lock();
        return s && s->io.get_executor().running_in_this_thread();
    }
    const std::string& name() const override {
        static const std::string kName = "com.qvt.docserver.network";
        return kName;
    }

private:
    std::weak_ptr<QVTDocLoadWebserver::State> state_;
};

// One connection, serving its requests one after another. Nothing but its pending handlers owns
// it: when the last one ends without starting another operation, the session is destroyed and its
// place becomes free.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::shared_ptr<QVTDocLoadWebserver::State> server, std::shared_ptr<tcp::socket> socket)
        : server_(std::move(server)), socket_(std::move(socket)), chunk_(kChunk) {}
    ~Session() {
        cancelTimers();
        // Still open only when the connection broke off before the body was finished.
        if (fd_ >= 0) ::close(fd_);
        std::lock_guard<std::mutex> lock(server_->sessionsMutex);
        server_->sockets.erase(socket_);
    }

    // Waits for the next request: idle until its first byte, then the header on its own time-out, so a
    // client that sends nothing, or a header byte by byte, gives its slot back.
    void read() {
        // A parser reads one message only, so each request needs a new one.
        parser_.emplace();
        // A longer header, or a request with a body, ends the read with an error, and the
        // connection closes without a reply.
        parser_->header_limit(16 * 1024);
        parser_->body_limit(0);
        // A client may send its next request early; those bytes have already left the socket, so
        // waiting for it to become readable could wait for nothing.
        if (buffer_.size() > 0) return readHeader();
        arm(idleTimer_, QVTDocLoadWebserver::kIdleTimeout);
        socket_->async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->close();
            self->readHeader();
        });
    }

private:
    void readHeader() {
        // Set once for the whole header and not renewed as bytes arrive, so sending slowly gains
        // no time.
        arm(headerTimer_, QVTDocLoadWebserver::kHeaderTimeout);
        http::async_read(*socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // Must come before the reply, or the header time-out could cut off a long download.
            self->cancelTimers();
            if (ec) return self->close();
            self->respond();
        });
    }

    // A timer on the server's clock that closes this connection when it fires.
    void arm(Clock::TimerId& timer, TimeInterval seconds) {
        auto& clock = server_->clock;
        // Arming again replaces the earlier deadline, so the time counts from the latest step.
        if (timer) clock->cancel(timer);
        // A strong pointer would keep a finished session, and its slot, until the timer fired.
        std::weak_ptr<Session> weak = shared_from_this();
        timer = clock->schedule(clock->now() + seconds, std::make_shared<DocServerNetworkExecutor>(server_),
                                [weak, &timer] {
                                    // `timer` is a member of the session, so the reference may be
                                    // used only after this lock has succeeded.
                                    auto self = weak.lock();
                                    if (!self) return;
                                    // Cleared first, so that the fired timer is not cancelled
                                    // later.
                                    timer = 0;
                                    self->close();
                                });
    }

    void cancelTimers() {
        for (auto* timer : {&idleTimer_, &headerTimer_}) {
            if (*timer) server_->clock->cancel(*timer);
            *timer = 0;
        }
    }

    void close() {
        // May run twice, from a timer and then from the handler it aborts; with an error code the
        // second call reports instead of throwing.
        beast::error_code ec;
        socket_->shutdown(tcp::socket::shutdown_both, ec);
        socket_->close(ec);
    }

    // Sends a reply without a body. `extra` must be complete header lines, each ending in "\r\n".
    void plain(unsigned status, const char* reason, const std::string& extra = {}) {
        head_ = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\n" + extra +
                (keepAlive_ ? "" : "Connection: close\r\n") + "\r\n";
        // Makes writeBody go straight to its ending, which also closes a file that respond had
        // already opened, such as a directory answered with 404.
        remaining_ = 0;
        writeHead();
    }

    // The file a request path names, under a served folder only; none for anything else.
    std::optional<fs::path> resolve(std::string_view target) {
        // A target of token, "coursewares", "a" and "b.html" becomes coursewares/a/b.html under
        // the root.
        const auto resolved = qvtLocalServerPathParts(target);
        if (!resolved) return std::nullopt;
        const auto& parts = *resolved;
        // Token, folder and at least one name below it; the count is tested first because parts[0]
        // and parts[1] are read next.
        if (parts.size() < 3 || parts[0] != server_->token) return std::nullopt;
        if (std::find_if(kServedFolders.begin(), kServedFolders.end(), [&](const char* f) { return parts[1] == f; }) ==
            kServedFolders.end())
            return std::nullopt;
        const fs::path base = server_->root / parts[1];
        fs::path file = base;
        for (std::size_t i = 2; i < parts.size(); ++i) file /= parts[i];
        // Links that point out of the served folder are not followed.
        std::error_code ec;
        // Both paths are resolved to their real places before they are compared; a file that does
        // not exist fails here and is answered with 404.
        const auto realBase = fs::canonical(base, ec);
        if (ec) return std::nullopt;
        const auto real = fs::canonical(file, ec);
        if (ec) return std::nullopt;
        // Compares whole path parts: with the base /c/coursewares, /c/coursewares/a.js gives
        // "a.js" and passes, while /c/coursewares2/a.js gives "../coursewares2/a.js" and is
        // refused.
        const auto rel = real.lexically_relative(realBase);
        if (rel.empty() || *rel.begin() == "..") return std::nullopt;
        return real;
    }

    // Checks the host, then the method, then the path, and only then opens the file. Every way out
    // goes through writeHead, which keeps the session going.
    void respond() {
        const auto& req = parser_->get();
        // Set before the first reply, since plain reads it to decide on the "Connection: close"
        // line.
        keepAlive_ = req.keep_alive();
        const std::string expectedA = "127.0.0.1:" + std::to_string(server_->port);
        const std::string expectedB = "localhost:" + std::to_string(server_->port);
        // One Host field, naming this server: anything else is a request we cannot place.
        const auto hosts = req.equal_range(http::field::host);
        // The lookup by name below sees one field only, so repeated ones have to be counted here.
        if (std::distance(hosts.first, hosts.second) > 1) {
            keepAlive_ = false;
            return plain(400, "Bad Request");
        }
        // A missing Host gives an empty text, which matches neither name and is refused with 403.
        const auto host = std::string(req[http::field::host]);
        if (host != expectedA && host != expectedB) {
            keepAlive_ = false;
            return plain(403, "Forbidden");
        }
        const bool head = req.method() == http::verb::head;
        if (req.method() != http::verb::get && !head) return plain(405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
        const auto file = resolve(req.target());
        if (!file) return plain(404, "Not Found");
        // resolve returned a path without links, so if its last part has become a link since,
        // O_NOFOLLOW makes the open fail.
        fd_ = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        // Asks the open descriptor, not the path, so type and size belong to the very file that is
        // sent.
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return plain(404, "Not Found");
        const auto size = static_cast<std::uint64_t>(st.st_size);
        bool unsatisfiable = false;
        std::optional<QVTByteRange> range;
        // No range from the parser, without `unsatisfiable` set, means the whole file is sent with
        // 200.
        if (auto r = req[http::field::range]; !r.empty()) range = qvtParseByteRange(r, size, unsatisfiable);
        if (unsatisfiable) return plain(416, "Range Not Satisfiable", "Content-Range: bytes */" + std::to_string(size) + "\r\n");
        offset_ = range ? range->start : 0;
        // For "bytes=100-199" of a 1000-byte file, start is 100 and length 100: the reply is 206
        // with Content-Length 100 and "bytes 100-199/1000".
        const std::uint64_t length = range ? range->length : size;
        head_ = std::string("HTTP/1.1 ") + (range ? "206 Partial Content" : "200 OK") + "\r\nContent-Type: " +
                contentType(*file) + "\r\nContent-Length: " + std::to_string(length) +
                "\r\nAccept-Ranges: bytes\r\nCache-Control: max-age=3600\r\nX-Content-Type-Options: nosniff\r\n";
        if (range)
            head_ += "Content-Range: bytes " + std::to_string(range->start) + "-" + std::to_string(range->start + length - 1) +
                     "/" + std::to_string(size) + "\r\n";
        if (!keepAlive_) head_ += "Connection: close\r\n";
        head_ += "\r\n";
        // HEAD announces the same length as GET but sends no body.
        remaining_ = head ? 0 : length;
        writeHead();
    }

    void writeHead() {
        // Limits how long a client that has stopped reading can hold the connection.
        arm(idleTimer_, QVTDocLoadWebserver::kIdleTimeout);
        // The buffer only points at head_, which is why the text is a member and must not change
        // until the write completes.
        asio::async_write(*socket_, asio::buffer(head_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->writeBody();
        });
    }

    // Sends one chunk and calls itself when it is written: 600 KiB go out as 256, 256 and 88.
    void writeBody() {
        if (remaining_ == 0) {
            if (fd_ >= 0) ::close(fd_);
            // Keeps the destructor from closing the same number again, which might by then belong
            // to another file.
            fd_ = -1;
            if (!keepAlive_) return close();
            return read();
        }
        // The minimum is taken in 64 bits, before narrowing, so a large remainder cannot be cut
        // short.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, chunk_.size()));
        // Reads at an explicit offset, so a range needs no seek.
        const auto got = ::pread(fd_, chunk_.data(), want, static_cast<off_t>(offset_));
        if (got <= 0) return close();  // the file shrank under us: the length sent no longer holds
        offset_ += static_cast<std::uint64_t>(got);
        // Counts what was really read, so a short read is simply followed by another.
        remaining_ -= static_cast<std::uint64_t>(got);
        // Renewed per chunk: a large file may take longer than the time-out as a whole, as long as
        // each chunk gets through.
        arm(idleTimer_, QVTDocLoadWebserver::kIdleTimeout);
        asio::async_write(*socket_, asio::buffer(chunk_.data(), static_cast<std::size_t>(got)),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->writeBody();
                          });
    }

    std::shared_ptr<QVTDocLoadWebserver::State> server_;
    // Shared with the server's set, through which stopWebServer closes it.
    std::shared_ptr<tcp::socket> socket_;
    // Kept between requests, as it may hold the start of the next one.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::string head_;
    std::vector<char> chunk_;
    int fd_ = -1;
    std::uint64_t offset_ = 0;
    std::uint64_t remaining_ = 0;
    bool keepAlive_ = true;
    Clock::TimerId idleTimer_ = 0;
    Clock::TimerId headerTimer_ = 0;
};

}  // namespace

void QVTDocLoadWebserver::State::accept() {
    auto socket = std::make_shared<tcp::socket>(io);
    acceptor.async_accept(*socket, [self = shared_from_this(), socket](beast::error_code ec) {
        // An accept may have succeeded just before stop closed the acceptor; the second test drops
        // that socket, which stop's pass over the set did not see.
        if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;  // closed by stop
        if (ec) {
            // Out of descriptors or another passing failure: try again shortly rather than stop serving.
            self->acceptAfterPause();
            return;
        }
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(self->sessionsMutex);
            // The socket enters the set before its session exists, and the session's destructor
            // takes it out again.
            full = self->sockets.size() >= QVTDocLoadWebserver::kMaxConnections;
            if (!full) self->sockets.insert(socket);
        }
        if (full) {
            // A page opens a few connections; a flood gets none of its own.
            beast::error_code ignored;
            socket->close(ignored);
        } else {
            std::make_shared<Session>(self, socket)->read();
        }
        // One accept is pending at a time; this call keeps the chain going, also after a refused
        // connection.
        self->accept();
    });
}

void QVTDocLoadWebserver::State::acceptAfterPause() {
    // During the pause no accept is pending, so without sessions the loop would run out of work
    // and the thread would end.
    retryGuard.emplace(asio::make_work_guard(io));
    std::weak_ptr<State> weak = shared_from_this();
    retryTimer = clock->schedule(clock->now() + QVTDocLoadWebserver::kAcceptRetryDelay,
                                 std::make_shared<DocServerNetworkExecutor>(weak), [weak] {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     self->retryTimer = 0;
                                     // Released before accepting again; the new accept is then
                                     // what keeps the loop busy.
                                     self->retryGuard.reset();
                                     if (self->acceptor.is_open()) self->accept();
                                 });
}

QVTDocLoadWebserver::QVTDocLoadWebserver(QVTResourceCacheFolderPtr folder) : folder_(std::move(folder)) {}

// The thread must be joined before the State goes, because destroying a joinable std::thread ends
// the process.
QVTDocLoadWebserver::~QVTDocLoadWebserver() { stopWebServer(); }

bool QVTDocLoadWebserver::startWebServer() {
    if (isServerRunning()) return true;
    // Each start makes a new State, so addresses handed out before a restart no longer work.
    auto state = std::make_shared<State>();
    state->root = folder_->root();
    state->clock = folder_->clock();
    bool ok = false;
    try {
        state->token = randomToken();
        // Port 0 lets the system pick a free one, which is read back after binding.
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
        state->acceptor.open(endpoint.protocol());
        state->acceptor.bind(endpoint);
        state->acceptor.listen();
        state->port = state->acceptor.local_endpoint().port();
        // Must come before the thread starts: a loop without work returns at once.
        state->accept();
        state->running = true;
        // A plain pointer is enough, because stopWebServer joins the thread while it still holds
        // the State.
        state->thread = std::thread([s = state.get()] { s->io.run(); });
        // Set last, so a start that throws leaves the server reported as not running.
        state_ = state;
        ok = true;
    } catch (const std::exception&) {
        ok = false;
    }
    QVT_OFFLINE_LOG(folder_->logger(), "QVTDocLoadWebserver startWebServer success = {}", ok ? 1 : 0);
    return ok;
}

// Does nothing when already stopped. It must not be called on the network thread, which cannot
// join itself.
void QVTDocLoadWebserver::stopWebServer() {
    if (!state_) return;
    auto state = std::move(state_);
    // Posted because the acceptor and sockets are used on the network thread and asio objects must
    // not be used from two threads at once.
    asio::post(state->io, [s = state.get()] {
        beast::error_code ec;
        s->acceptor.close(ec);
        // A pause after an accept error ends with the server.
        if (s->retryTimer) s->clock->cancel(s->retryTimer);
        s->retryTimer = 0;
        s->retryGuard.reset();
        // Closing a socket only queues its aborted handlers, so no session destructor, which takes
        // this same mutex, runs inside the loop.
        std::lock_guard<std::mutex> lock(s->sessionsMutex);
        for (const auto& socket : s->sockets) {
            socket->shutdown(tcp::socket::shutdown_both, ec);
            socket->close(ec);
        }
    });
    state->running = false;
    // The sessions end with their sockets; the loop then runs out of work.
    if (state->thread.joinable()) state->thread.join();
    QVT_OFFLINE_LOG(folder_->logger(), "QVTDocLoadManager+service stopWebServer");
}

bool QVTDocLoadWebserver::isServerRunning() const { return state_ && state_->running; }

// 0 stands for a server that is not running.
std::uint16_t QVTDocLoadWebserver::port() const { return isServerRunning() ? state_->port : 0; }

std::string QVTDocLoadWebserver::baseURL() const {
    if (!isServerRunning()) return {};
    // Has no slash at the end: the caller appends "/coursewares/..." or "/00_cocos/...". The token
    // becomes the first path part, which resolve checks.
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/" + state_->token;
}

}  // namespace qvt
