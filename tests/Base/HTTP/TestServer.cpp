/*
 * Supplies what the HTTP tests need around them: certificates made with openssl, a Python HTTPS
 * server run as a child process, and small file and header helpers. The certificates are made on
 * the first call of shared() and reused afterwards; their paths are then given to the server's
 * constructor. That constructor returns once the child has reported its port, so url() is usable
 * at once, and the destructor ends the child and collects it.
 */
#include "TestServer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qvt::testing {

namespace fs = std::filesystem;

namespace {

void run(const std::string& command) {
    // The command goes through the shell, so paths in it must be quoted with q(). Its output is
    // dropped, and a failure shows only as a non-zero status.
    const std::string quiet = command + " >/dev/null 2>&1";
    if (std::system(quiet.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// Writes a self-signed authority as <name>.key and <name>.pem; makeLeaf() finds it again by that
// name in the same folder.
void makeCa(const fs::path& dir, const std::string& name) {
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=" + name +
        "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
        q(dir / (name + ".key")) + " -out " + q(dir / (name + ".pem")));
}

// Makes a key with a signing request, then has the authority `ca` sign it, so makeCa() must have
// run for that name first. The alternative names go through an extension file at signing, because
// clients match the host against them and not against the CN.
void makeLeaf(const fs::path& dir, const std::string& name, const std::string& ca, const std::string& altNames) {
    const fs::path ext = dir / (name + ".ext");
    writeFile(ext, "subjectAltName=" + altNames +
                       "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + name + "' -keyout " +
        q(dir / (name + ".key")) + " -out " + q(dir / (name + ".csr")));
    run("openssl x509 -req -days 2 -set_serial " + std::to_string(100 + std::rand() % 100000) + " -in " +
        q(dir / (name + ".csr")) + " -CA " + q(dir / (ca + ".pem")) + " -CAkey " + q(dir / (ca + ".key")) +
        " -extfile " + q(ext) + " -out " + q(dir / (name + ".pem")));
}

}  // namespace

const TestCertificates& TestCertificates::shared() {
    // Declared before `certs`, so it is built first and destroyed last: the folder object outlives
    // the paths that point into it.
    static TempDir dir;
    static const TestCertificates certs = [] {
        const fs::path d = dir.path();
        makeCa(d, "ca");
        makeCa(d, "otherca");
        makeLeaf(d, "server", "ca", "IP:127.0.0.1,DNS:localhost");
        makeLeaf(d, "wrongname", "ca", "DNS:wrong.invalid");
        return TestCertificates{d / "ca.pem", d / "server.pem", d / "server.key",
                                d / "wrongname.pem", d / "wrongname.key", d / "otherca.pem"};
    }();
    return certs;
}

HttpsTestServer::HttpsTestServer(const fs::path& cert, const fs::path& key) {
    // Loopback never goes through a proxy the environment may name. Set once, before the first request
    // of the program, so no transfer reads the environment while it changes.
    static const bool noProxy = [] {
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        return true;
    }();
    (void)noProxy;
    // The server prints its port on `out` and ends when `in` closes, so it never outlives this process.
    int out[2], in[2];
    // Close-on-exec keeps the child from inheriting the pipe ends themselves; the copies made by
    // dup2 below stay open. If a child held the write end of its own input, or of another
    // server's, closing the lifeline would not end that input.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string script = std::string(QVT_SOURCE_DIR) + "/tests/Base/HTTP/https_test_server.py";
    std::string python = "python3", certArg = cert.string(), keyArg = key.string();
    char* argv[] = {python.data(), script.data(), certArg.data(), keyArg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    pid_t pid = -1;
    // posix_spawnp looks for python3 along PATH and returns the error number itself instead of
    // setting errno.
    const int rc = ::posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    // Held open for the life of this object. The system closes it even if the test program
    // crashes, which is what ends the server then.
    lifeline_ = in[1];
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start python3");
    }
    pid_ = pid;
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    // The line stays empty if the child exits before printing; atoi then gives 0, which the check
    // below takes as a failed start.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("test server did not start");
}

HttpsTestServer::~HttpsTestServer() {
    // Closes the child's input first, then signals it and waits, so that no zombie process is
    // left.
    if (lifeline_ >= 0) ::close(lifeline_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string HttpsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
// socket never listens and is closed again, so a later connection to that port is refused.
int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::string filePayload(std::size_t size) {
    std::string out(size, '\0');
    // Byte 300 is 44, for example. The running pattern makes a lost, repeated or misplaced piece
    // of a download show up in a comparison.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 256);
    return out;
}

// A file that cannot be opened gives an empty string, not an exception.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

std::optional<std::string> echoedHeader(const boost::json::value& echo, const std::string& name) {
    for (const auto& h : echo.at("headers").as_array()) {
        const auto& pair = h.as_array();
        const std::string key(pair.at(0).as_string());
        // The sizes must be compared first: std::equal takes its length from `key` alone and would
        // read past a shorter `name`.
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return std::string(pair.at(1).as_string());
    }
    return std::nullopt;
}

}  // namespace qvt::testing
