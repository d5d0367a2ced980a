/*
 * Spawns a program with two pipes, feeds its stdin from the caller's thread and splits its stdout
 * into lines on a reader thread. The two threads meet in ready_ and ended_, guarded by mutex_ and
 * signalled through changed_, which start() waits on when a ready test is given. pid_, in_ and
 * status_ belong to the calling thread alone. Whichever of pause() or stop() sees the child end
 * records its status and sets pid_ to -1, so no later signal can hit a reused process id. The
 * reader is joined in stop(), or at the next start().
 */
#include "Platform/Foundation/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qvt {

namespace {

// Our environment with `extra` set on top, as "name=value" texts.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // A name in `extra` drops our own entry: PATH=/bin with an extra PATH of /opt leaves only
        // PATH=/opt, added at the end.
        for (const auto& [key, value] : extra) replaced = replaced || key == name;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [key, value] : extra) out.push_back(key + "=" + value);
    return out;
}

// The pointers lead into `texts`, which must stay alive and unchanged until the spawn is done. The
// closing null is how the spawn call finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

ChildProcess::~ChildProcess() { stop(); }

ChildProcess::StartResult ChildProcess::start(Options options) {
    if (running()) {
        error_ = "already running";
        return StartResult::spawnFailed;
    }
    // A child that ended during pause() leaves its reader unjoined, and assigning to a joinable
    // std::thread would terminate the process.
    if (reader_.joinable()) reader_.join();
    error_.clear();
    status_ = -1;
    {
        std::lock_guard lock(mutex_);
        ready_ = false;
        ended_ = false;
    }
    if (options.args.empty()) {
        error_ = "no program to run";
        return StartResult::spawnFailed;
    }
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps our pipe ends out of the child; holding a copy of its own stdin's write
    // end, it would never see end of input. The dup2 actions below give it descriptors 0 and 1
    // without that flag.
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return StartResult::spawnFailed;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        ::close(toChild[0]);
        ::close(toChild[1]);
        return StartResult::spawnFailed;
    }

    // Copies, because argv needs writable text and args[0] is still used in messages after
    // `options` has moved to the reader.
    std::vector<std::string> args = options.args;
    std::vector<std::string> env = environmentWith(options.env);
    auto argv = pointersTo(args);
    auto envp = pointersTo(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    // The child starts with no blocked signals and a default SIGPIPE, whatever our threads set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means a new group numbered after the child's own pid. pause(), resume() and
        // stop() still signal only the child itself, not its group.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    // The error number is the return value here, not errno.
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (failed != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        error_ = "cannot run " + options.args[0] + ": " + std::strerror(failed);
        return StartResult::spawnFailed;
    }
    pid_ = pid;
    in_ = toChild[1];

    // Both values are taken before `options` is moved into the thread.
    const bool waitReady = static_cast<bool>(options.ready);
    const auto limit = options.readyLimit;
    reader_ = std::thread([this, fd = fromChild[0], options = std::move(options)]() mutable {
        readLoop(fd, std::move(options));
    });
    if (!waitReady) return StartResult::started;

    std::unique_lock lock(mutex_);
    // The test runs before the first sleep, so a ready line that arrived earlier is not missed.
    // ready_ is checked first afterwards: a child that printed its ready line and then exited
    // counts as started.
    changed_.wait_for(lock, limit, [&] { return ready_ || ended_; });
    if (ready_) return StartResult::started;
    const bool ended = ended_;
    // stop() joins the reader, which needs this mutex to set ended_; keeping it locked would
    // deadlock.
    lock.unlock();
    error_ = ended ? args[0] + " ended before it was ready"
                   : args[0] + " was not ready within " + std::to_string(limit.count()) + " ms";
    stop();
    return ended ? StartResult::endedBeforeReady : StartResult::notReadyInTime;
}

void ChildProcess::readLoop(int fd, Options options) {
    bool readySeen = false;
    auto deliver = [&](const std::string& line) {
        if (options.onLine) options.onLine(line);
        // Once a line has been accepted, `ready` is not asked again.
        if (readySeen || !options.ready || !options.ready(line)) return;
        readySeen = true;
        std::lock_guard lock(mutex_);
        ready_ = true;
        changed_.notify_all();
    };
    std::string buffer;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of output. It can come because start() closed our copy of the pipe's
        // write end after the spawn.
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        // A chunk may end mid-line: "ab\ncd" delivers "ab" and leaves "cd" at the front of the
        // buffer for the next read to complete.
        for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1)
            deliver(buffer.substr(start, nl - start));
        buffer.erase(0, start);
    }
    // A last line without its newline still counts.
    if (!buffer.empty()) deliver(buffer);
    ::close(fd);
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    if (options.onEnd) options.onEnd();
}

bool ChildProcess::writeLine(const std::string& line) {
    if (in_ < 0) return false;
    const std::string data = line + "\n";
    // A child that went away must fail the write, not end this process: SIGPIPE is held back on
    // this thread and one it raised is taken off again.
    sigset_t pipeOnly, old, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    sigpending(&pending);
    // A SIGPIPE that was waiting before our write is not ours to take off.
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    bool ok = true;
    // A pipe may accept only part of the data, so the rest is offered again from `off`.
    for (std::size_t off = 0; off < data.size();) {
        const ssize_t n = ::write(in_, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        off += static_cast<std::size_t>(n);
    }
    // Must happen before the old mask returns, or the held signal would be delivered at that
    // moment. The zero timeout keeps this from waiting if none is there.
    if (!ok && errno == EPIPE && !alreadyPending) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

void ChildProcess::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

// True when there is no child left to wait for, false only when a non-blocking look finds it still
// running. An exit status can be collected once, so it is saved in status_ here.
bool ChildProcess::reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    if (r == pid_) status_ = status;
    // Gone either way (ECHILD: somebody else reaped it).
    pid_ = -1;
    return true;
}

void ChildProcess::pause() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGSTOP);
    // Only once it has stopped can nothing more come from it.
    for (;;) {
        int status = 0;
        // WUNTRACED makes the wait return for a stop as well as for an exit.
        const pid_t r = ::waitpid(pid_, &status, WUNTRACED);
        if (r < 0 && errno == EINTR) continue;
        // The child ended before it could stop. Its status is kept for stop(), which then skips
        // the signals and just joins the reader.
        if (r == pid_ && !WIFSTOPPED(status)) {
            status_ = status;
            pid_ = -1;
        } else if (r < 0) {
            pid_ = -1;
        }
        return;
    }
}

void ChildProcess::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

// Closing stdin first lets a child that reads to end of input finish by itself. Calling this again
// is harmless: with no child left it returns the last recorded status.
int ChildProcess::stop(std::chrono::milliseconds grace) {
    closeInput();
    if (pid_ > 0) {
        // A stopped child takes a fatal SIGTERM as it is; SIGCONT lets one that handles it do so.
        ::kill(pid_, SIGTERM);
        ::kill(pid_, SIGCONT);
        // Polls about every 2 ms, so a child that exits quickly does not cost the whole grace
        // time. The steady clock keeps the limit right when the wall clock is changed.
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (!reap(false) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
    }
    // The reader finishes after onEnd, so no callback from this run comes once stop() has
    // returned.
    if (reader_.joinable()) reader_.join();
    return status_;
}

}  // namespace qvt
