// The local web server's throughput for a cached file on loopback (a 64 MiB file over one kept-alive
// connection), against sendfile of the same file over a loopback TCP connection (the bound).

#include "LiveCore/Offline/QVTResourceFetcher.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace bench {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kFileSize = 64u << 20;

// State shared by both benchmarks: the server reads through the folder object it was built with,
// and the sendfile side opens the same file directly.
struct Setup {
    fs::path root;
    fs::path file;
    std::shared_ptr<qvt::QVTResourceCacheFolder> folder;
    std::unique_ptr<qvt::QVTDocLoadWebserver> server;
};

Setup& setup() {
    // Built once, on the first call, so the file and the running server are ready before either
    // timed loop starts. The process ID in the folder name keeps concurrent runs apart.
    static Setup s = [] {
        Setup x;
        x.root = fs::temp_directory_path() / ("qvt-bench-server-" + std::to_string(::getpid()));
        x.file = x.root / "coursewares" / "big" / "media.bin";
        fs::create_directories(x.file.parent_path());
        std::string chunk(1 << 20, 'x');
        std::ofstream out(x.file, std::ios::binary);
        for (std::size_t i = 0; i < kFileSize / chunk.size(); ++i) out << chunk;
        // Flushes the stream's buffer, so the whole file is on disk before the server starts.
        out.close();
        x.folder = std::make_shared<qvt::QVTResourceCacheFolder>(x.root, qvt::currentClock());
        x.server = std::make_unique<qvt::QVTDocLoadWebserver>(x.folder);
        x.server->startWebServer();
        return x;
    }();
    return s;
}

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one answer: the head, then Content-Length bytes (thrown away). Answers the body's length.
std::size_t readAnswer(int fd, std::string& carry, std::vector<char>& buf) {
    std::size_t headEnd;
    while ((headEnd = carry.find("\r\n\r\n")) == std::string::npos) {
        const auto n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) return 0;
        carry.append(buf.data(), static_cast<std::size_t>(n));
    }
    const auto at = carry.find("Content-Length: ");
    // 16 is the length of "Content-Length: ", and stoull stops at the carriage return. A missing
    // header gives 0, which the caller's comparison with kFileSize rejects.
    const std::size_t length = at == std::string::npos ? 0 : std::stoull(carry.substr(at + 16));
    // Body bytes may arrive along with the head. With 65536 bytes read and headEnd at 196, 65336
    // of them already count towards the body.
    std::size_t have = carry.size() - (headEnd + 4);
    carry.clear();
    while (have < length) {
        // The cap stops the read at the end of this body, so nothing of a later answer on the
        // kept-alive connection is swallowed.
        const auto n = ::read(fd, buf.data(), std::min(buf.size(), length - have));
        if (n <= 0) return 0;
        have += static_cast<std::size_t>(n);
    }
    return length;
}

void LocalServerFile(benchmark::State& state) {
    auto& s = setup();
    const auto port = s.server->port();
    const int fd = connectTo(port);
    const std::string path = s.server->baseURL().substr(s.server->baseURL().find('/', 7)) + "/coursewares/big/media.bin";
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    std::string carry;
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
            readAnswer(fd, carry, buf) != kFileSize) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void SendfileBound(benchmark::State& state) {
    auto& s = setup();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    // The port stays 0, so the kernel picks a free one; getsockname below reads it back for the
    // client.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // Connecting before accept works on one thread because the kernel completes the handshake into
    // the listen backlog.
    const int client = connectTo(ntohs(addr.sin_port));
    const int peer = ::accept(listener, nullptr, nullptr);
    std::atomic<bool> done{false};
    // Sending needs its own thread: the file far exceeds ordinary socket buffers, so sendfile
    // blocks unless the client drains at the same time.
    std::thread sender([&] {
        char go;
        // One byte from the client asks for the file once more.
        while (::read(peer, &go, 1) == 1) {
            const int file = ::open(s.file.c_str(), O_RDONLY);
            // sendfile advances offset itself, so a partial send resumes where it stopped: after 2
            // MiB the next call asks for the remaining 62 MiB.
            off_t offset = 0;
            while (offset < static_cast<off_t>(kFileSize))
                if (::sendfile(peer, file, &offset, kFileSize - static_cast<std::size_t>(offset)) <= 0) break;
            ::close(file);
        }
        done = true;
    });
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        if (::write(client, "g", 1) != 1) break;
        std::size_t have = 0;
        while (have < kFileSize) {
            const auto n = ::read(client, buf.data(), std::min(buf.size(), kFileSize - have));
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    // The shutdown above makes the thread's blocked read return 0, which ends its loop. The peer
    // socket is closed only after the join, since the thread uses it until then.
    sender.join();
    ::close(peer);
    ::close(listener);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// Wall-clock time is needed because the sending happens on another thread, whose work this
// thread's CPU time would leave out.
BENCHMARK(LocalServerFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SendfileBound)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    if (!bench::initializeInterleaved(argc, argv)) return 1;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Times are milliseconds per 64 MiB transfer, so 32 ms prints as about 2097 MB/s. Throughput
    // is the inverse of time, hence bound over server: 20 ms against 25 ms gives 80%.
    if (const auto server = reporter.best("LocalServerFile"), bound = reporter.best("SendfileBound"); server && bound)
        std::printf("\n64 MiB cached file on loopback: local server %.0f MB/s, sendfile bound %.0f MB/s (%.0f%% of it)\n",
                    bench::kFileSize / (*server / 1000) / 1e6, bench::kFileSize / (*bound / 1000) / 1e6, 100 * *bound / *server);
    // The server stops before its folder is deleted, and the error code overload keeps a failed
    // removal from throwing.
    auto& s = bench::setup();
    s.server->stopWebServer();
    std::error_code ec;
    std::filesystem::remove_all(s.root, ec);
    benchmark::Shutdown();
    return 0;
}
