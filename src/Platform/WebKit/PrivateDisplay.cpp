#include "Platform/WebKit/PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace qvt::webengine {

namespace {

constexpr int kReadyLimitMs = 15000;
pid_t started = -1;
std::string authDir, authFile;

// Removes the cookie file and its folder (also at exit: the display ends with us, its cookie too).
void removeAuthority() {
    if (!authFile.empty()) ::unlink(authFile.c_str());
    if (!authDir.empty()) ::rmdir(authDir.c_str());
    authFile.clear();
    authDir.clear();
}

void appendField(std::string& out, std::string_view bytes) {
    out.push_back(static_cast<char>((bytes.size() >> 8) & 0xff));
    out.push_back(static_cast<char>(bytes.size() & 0xff));
    out.append(bytes);
}

// Writes a fresh MIT-MAGIC-COOKIE-1 for any address and display number into a file only we can read, so
// no other user of the machine can look at or type into our pages. Answers the file or "" with `error`.
std::string writeAuthority(std::string* error) {
    removeAuthority();
    unsigned char cookie[16];
    if (::getrandom(cookie, sizeof cookie, 0) != static_cast<ssize_t>(sizeof cookie)) {
        if (error) *error = std::string("no random bytes for the display's cookie: ") + std::strerror(errno);
        return {};
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvt-display-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        if (error) *error = std::string("cannot make a folder for the display's cookie: ") + std::strerror(errno);
        return {};
    }
    authDir = dir;
    authFile = dir + "/Xauthority";
    std::string entry;
    entry.push_back(static_cast<char>(0xff));  // FamilyWild: any address
    entry.push_back(static_cast<char>(0xff));
    appendField(entry, "");  // address
    appendField(entry, "");  // display number: any
    appendField(entry, "MIT-MAGIC-COOKIE-1");
    appendField(entry, std::string_view(reinterpret_cast<const char*>(cookie), sizeof cookie));
    const int fd = ::open(authFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
        if (error) *error = std::string("cannot write the display's cookie: ") + std::strerror(errno);
        removeAuthority();
        return {};
    }
    static const bool cleanAtExit = (std::atexit(removeAuthority), true);
    (void)cleanAtExit;
    return authFile;
}

// The number Xvfb writes on its -displayfd once it accepts clients, or -1.
int readDisplayNumber(int fd, pid_t pid) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyLimitMs);
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -1;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;  // it went away
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > 16) return -1;
    }
    int number = 0;
    for (char c : text.substr(0, text.find('\n'))) {
        if (c < '0' || c > '9' || number > 100000) return -1;
        number = number * 10 + (c - '0');
    }
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0 ? number : -1;
}

}  // namespace

std::string startPrivateDisplay(std::string* error, std::string* authority) {
    const std::string auth = writeAuthority(error);
    if (auth.empty()) return {};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        if (error) *error = std::string("cannot make a pipe for Xvfb: ") + std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 3);  // -displayfd 3
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Its start-up notes are not the host's to read.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: a Ctrl-C at the terminal is ours to handle; it ends when we disconnect.
    // No blocked signals, whatever the host's threads block: stopPrivateDisplay ends it with one.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-auth", auth, "-screen", "0", "1280x1024x24",
                                  "-nolisten", "tcp", "-terminate"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        removeAuthority();
        if (error) *error = std::string("cannot start Xvfb: ") + std::strerror(spawned);
        return {};
    }
    const int number = readDisplayNumber(out[0], pid);
    ::close(out[0]);
    if (number < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        removeAuthority();
        if (error) *error = "Xvfb did not come up";
        return {};
    }
    if (authority) *authority = auth;
    // Not waited for: it outlives nothing of ours, and its exit after ours is init's to reap.
    started = pid;
    return ":" + std::to_string(number);
}

void stopPrivateDisplay() {
    if (started <= 0) return;
    ::kill(started, SIGTERM);
    ::waitpid(started, nullptr, 0);
    started = -1;
    removeAuthority();
}

}  // namespace qvt::webengine
