#pragma once

// The control-channel addresses the chat-information requests answered, by request, so that the next
// join of the same class can open its control connection while it asks again; and, per service host,
// the last one answered for any class, where a class not joined before is likely to have its server
// too. With a file, the last one per service host is kept there as well, so a new process of an app
// that joined before knows it. Either is only a hint for opening a connection early: what the chat
// answer names always decides. Main queue only.

#include "Platform/Runtime/Executor.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qvt {

class QVTChannelAddressBook {
public:
    // Classes remembered at most; the book starts afresh past that.
    static constexpr std::size_t kCapacity = 64;
    // Service hosts kept in the file at most, and the largest file read.
    static constexpr std::size_t kStoredHosts = 16;
    static constexpr std::size_t kFileLimit = 16 * 1024;
    // The file's name in the app's caches folder.
    static constexpr const char* kFileName = "QVTControlServers.json";

    // In memory only.
    QVTChannelAddressBook() = default;
    // Reads `file` now (a missing, unreadable or malformed file is no hint at all; an entry that is not
    // a ws, wss, http or https address with a host is dropped) and replaces it whenever a service host's
    // last server changes, on `writer` (none: at once, on the caller's thread).
    explicit QVTChannelAddressBook(std::filesystem::path file, ExecutorPtr writer = nullptr);

    std::optional<std::string> address(const std::string& request) const;
    // The address the last answer of `serviceHost` named, whichever class it was for: this process's,
    // or one the file kept.
    std::optional<std::string> latest(const std::string& serviceHost) const;
    void remember(const std::string& serviceHost, const std::string& request, const std::string& address);
    // The request's answer was refused: it is forgotten, and so is its host's last server if it named it.
    void forget(const std::string& serviceHost, const std::string& request);

    // Whether `address` may stand as a hint: a ws, wss, http or https address with a host.
    static bool isUsableAddress(std::string_view address);
    // The file's text for `servers` (host → address), and the usable entries of a file's text.
    static std::string encode(const std::map<std::string, std::string>& servers);
    static std::map<std::string, std::string> decode(std::string_view text);

private:
    struct Latest {
        std::string address, request;
    };
    void store();

    std::unordered_map<std::string, std::string> addresses_;
    // By service host; the ones read from the file have no request.
    std::map<std::string, Latest> latest_;
    std::filesystem::path file_;
    ExecutorPtr writer_;
    struct Writes;
    std::shared_ptr<Writes> writes_;
};

}  // namespace qvt
