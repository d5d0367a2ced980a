/*
 * Installs itself as the socket logger's sink when constructed, stores each line with its flag,
 * and hands copies to the test. One mutex guards the list, so lines may come from another thread
 * while a test reads. The sink is static, so captures must not overlap: the one that ends first
 * leaves an empty sink.
 */
#pragma once

#include "SocketIO/SocketLogger.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace qvt::testing {

// Collects the socket layer's log lines (verbose ones too) for the life of a test.
class LogCapture {
public:
    LogCapture() {
        QVTSocketLogger::setSink([this](int flag, int, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back({flag, line});
        });
        QVTSocketLogger::setVerboseEnabled(true);
    }
    ~LogCapture() {
        QVTSocketLogger::setVerboseEnabled(false);
        // The sink captured this, so it has to go before the mutex and the list are destroyed.
        QVTSocketLogger::setSink({});
    }

    std::vector<std::string> errors() const { return linesWithFlag(QVTSocketLogger::kErrorFlag); }
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& l : lines_) out.push_back(l.second);
        return out;
    }
    bool anyContains(const std::string& text) const {
        const auto lines = all();
        // Searches the copy from all(); taking the lock here too would deadlock on a std::mutex.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    std::vector<std::string> linesWithFlag(int flag) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& l : lines_)
            if (l.first == flag) out.push_back(l.second);
        return out;
    }

    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;
};

}  // namespace qvt::testing
