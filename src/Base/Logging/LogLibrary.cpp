/*
 * Moves log lines from the calling threads to a set of spdlog sinks through one worker thread.
 * log() puts a message in a bounded queue under a rising ticket number, and loop() takes the whole
 * queue at once, passes each line through dispatch() and then publishes the last ticket in
 * written_, which synchronous callers and flush() wait on. Two mutexes divide the state:
 * queueMutex_ covers the queue, tickets and stop flag, loggersMutex_ the list of sinks.
 */
#include "Base/Logging/LogLibrary.h"

#include "Base/Logging/LogRedactor.h"
#include "Platform/Runtime/Problems.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace qvt {

namespace {

// Matches one exact flag, not a mask: a combined value such as 3 falls through to trace, just as
// verbose does.
spdlog::level::level_enum spdlogLevel(std::uint32_t flag) {
    switch (flag) {
        case kLogFlagError: return spdlog::level::err;
        case kLogFlagWarning: return spdlog::level::warn;
        case kLogFlagInfo: return spdlog::level::info;
        case kLogFlagDebug: return spdlog::level::debug;
        default: return spdlog::level::trace;
    }
}

// Rounds to whole microseconds before converting to the clock's own tick, since a double holding
// present-day Unix seconds resolves little finer than that. 1.5 becomes 1,500,000 microseconds.
spdlog::log_clock::time_point timePoint(double unixSeconds) {
    auto micros = std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(unixSeconds));
    return spdlog::log_clock::time_point(std::chrono::duration_cast<spdlog::log_clock::duration>(micros));
}

}  // namespace

// No whitelist means every context, while a whitelist that is present but empty matches none. The
// flag test comes first, so level 3 turns down flag 4 whatever the context.
bool LogLibrary::Entry::accepts(const LogMessage& m) const {
    if ((level & m.flag) == 0) return false;
    if (!contexts) return true;
    return std::find(contexts->begin(), contexts->end(), m.context) != contexts->end();
}

// A capacity of 0 is raised to 1, because enqueue() waits for size < capacity and would otherwise
// block forever. The wait for workerId_ lets log() and flush() compare it later without the lock:
// it is set before the constructor returns and doesn't change afterwards.
LogLibrary::LogLibrary(std::string name, std::size_t queueCapacity)
    : name_(std::move(name)), capacity_(std::max<std::size_t>(queueCapacity, 1)),
      entries_(std::make_shared<const Entries>()) {
    worker_ = std::thread([this] { loop(); });
    std::unique_lock lock(queueMutex_);
    progress_.wait(lock, [&] { return workerId_ != std::thread::id(); });
}

// The worker leaves its loop only once the queue is empty, so join() also waits for the lines
// still queued.
LogLibrary::~LogLibrary() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

// Builds a new list instead of editing the current one, since the worker may be walking that one
// without the lock. Leaving out the old entry keeps a sink from getting each line twice; a sink
// added again moves to the end of the order.
void LogLibrary::addLogger(std::shared_ptr<spdlog::sinks::sink> logger, std::uint32_t level,
                           std::optional<std::vector<int>> contextWhitelist) {
    if (!logger) return;
    std::lock_guard lock(loggersMutex_);
    auto next = std::make_shared<Entries>();
    for (const auto& e : *entries_) {
        if (e.logger != logger) next->push_back(e);
    }
    next->push_back(Entry{std::move(logger), level, std::move(contextWhitelist)});
    entries_ = std::move(next);
    recomputeMasks();
}

void LogLibrary::removeLogger(const std::shared_ptr<spdlog::sinks::sink>& logger) {
    std::lock_guard lock(loggersMutex_);
    auto next = std::make_shared<Entries>();
    for (const auto& e : *entries_) {
        if (e.logger != logger) next->push_back(e);
    }
    entries_ = std::move(next);
    recomputeMasks();
}

bool LogLibrary::hasLogger(const std::shared_ptr<spdlog::sinks::sink>& logger) const {
    std::lock_guard lock(loggersMutex_);
    return std::any_of(entries_->begin(), entries_->end(), [&](const Entry& e) { return e.logger == logger; });
}

// Contexts outside 0 to 63 share one mask, so wouldLog() can say yes too often. A sink with level
// 3 and whitelist {2, 100} sets bits for context 2 and for the shared mask; a flag 1 line in
// context 200 then passes wouldLog(), but accepts() drops it.
void LogLibrary::recomputeMasks() {
    std::uint32_t any = 0;
    std::uint32_t other = 0;
    std::array<std::uint32_t, kDirectContexts> direct{};
    for (const auto& e : *entries_) {
        if (!e.contexts) {
            any |= e.level;
            continue;
        }
        for (int c : *e.contexts) {
            if (c >= 0 && c < kDirectContexts) {
                direct[static_cast<std::size_t>(c)] |= e.level;
            } else {
                other |= e.level;
            }
        }
    }
    anyContextMask_.store(any, std::memory_order_relaxed);
    otherContextMask_.store(other, std::memory_order_relaxed);
    for (std::size_t i = 0; i < direct.size(); ++i) contextMask_[i].store(direct[i], std::memory_order_relaxed);
}

void LogLibrary::log(bool async, LogMessage message) {
    if ((message.level & message.flag) == 0) return;
    const auto ticket = enqueue(std::move(message));
    // The worker itself must not wait on its own queue.
    if (!async && std::this_thread::get_id() != workerId_) waitFor(ticket);
}

// With nothing ever queued the ticket is 0, which written_ already equals, so the call returns at
// once.
void LogLibrary::flush() {
    std::uint64_t ticket;
    {
        std::lock_guard lock(queueMutex_);
        ticket = nextTicket_ - 1;
    }
    if (std::this_thread::get_id() != workerId_) waitFor(ticket);
}

std::uint64_t LogLibrary::enqueue(LogMessage message) {
    std::unique_lock lock(queueMutex_);
    // Only the worker makes room, so it skips the wait and may push the queue past its capacity.
    if (std::this_thread::get_id() != workerId_) {
        progress_.wait(lock, [&] { return queue_.size() < capacity_ || stopping_; });
    }
    const auto ticket = nextTicket_++;
    queue_.emplace_back(ticket, std::move(message));
    lock.unlock();
    wake_.notify_one();
    return ticket;
}

void LogLibrary::waitFor(std::uint64_t ticket) {
    std::unique_lock lock(queueMutex_);
    progress_.wait(lock, [&] { return written_ >= ticket || (stopping_ && queue_.empty()); });
}

void LogLibrary::loop() {
    {
        std::lock_guard lock(queueMutex_);
        workerId_ = std::this_thread::get_id();
    }
    progress_.notify_all();
    std::deque<std::pair<std::uint64_t, LogMessage>> batch;
    for (;;) {
        {
            std::unique_lock lock(queueMutex_);
            wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty() && stopping_) break;
            // The batch is empty here, so the swap leaves an empty queue and the lock isn't held
            // during disk writes.
            batch.swap(queue_);
        }
        progress_.notify_all();  // room in the queue again
        std::shared_ptr<const Entries> entries;
        {
            std::lock_guard lock(loggersMutex_);
            entries = entries_;
        }
        for (auto& [ticket, message] : batch) dispatch(*entries, message);
        // One flush per batch keeps a busy writer fast and an idle one's files complete.
        for (const auto& e : *entries) {
            try {
                // An exception escaping the thread would end the process; catching it here also
                // lets written_ advance, so waiters wake.
                e.logger->flush();
            } catch (const std::exception&) {
            }
        }
        // Tickets are handed out and queued under one lock, so the last is the highest: after a
        // batch of 5, 6 and 7, written_ becomes 7 and a caller waiting on 6 is released.
        const auto last = batch.back().first;
        batch.clear();
        {
            std::lock_guard lock(queueMutex_);
            written_ = last;
        }
        progress_.notify_all();
    }
    progress_.notify_all();
}

// Looks for a taker first, so unwanted lines skip the redaction.
void LogLibrary::dispatch(const Entries& entries, LogMessage& message) {
    bool any = false;
    for (const auto& e : entries) {
        if (e.accepts(message)) {
            any = true;
            break;
        }
    }
    if (!any) return;
    // Credentials never leave this point in clear, whichever logger takes the line.
    LogRedactor::redact(message.text);
    // Holds views into the message's text and tag, not copies, so it has to be built after the
    // redaction and the message must outlive the loop below.
    spdlog::details::log_msg msg(timePoint(message.timestamp),
                                 spdlog::source_loc(message.file, message.line, message.function),
                                 spdlog::string_view_t(message.tag), spdlogLevel(message.flag),
                                 spdlog::string_view_t(message.text));
    for (const auto& e : entries) {
        if (!e.accepts(message)) continue;
        try {
            e.logger->log(msg);
        } catch (const std::exception& ex) {
            // A logger that cannot write (disk full, folder gone) must not stop the others.
            reportProblemf("[%s] log write failed: %s\n", name_.c_str(), ex.what());
        }
    }
}

}  // namespace qvt
