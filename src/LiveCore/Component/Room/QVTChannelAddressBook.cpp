/*
 * Keeps control-channel addresses in two tables: one by request, and one by service host with the
 * last answer and the request that gave it. remember fills both and forget takes entries out of
 * them. When an address in the host table changes, store turns that table into JSON and hands the
 * write to the executor, or runs it at once without one. The constructor reads the same JSON back
 * through decode, so a new process starts with known hosts but no known requests.
 */
#include "LiveCore/Component/Room/QVTChannelAddressBook.h"

#include "Platform/Foundation/AtomicFile.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

namespace qvt {

namespace {

constexpr std::size_t kLongestText = 2048;

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

// The writes of one book: the newest text wins even when the writer runs them out of order.
struct QVTChannelAddressBook::Writes {
    std::mutex mutex;
    // The highest number whose write has begun; a write with a lower number is dropped.
    std::uint64_t written = 0;
    // The last number given out. It is raised before use, so the first write is number 1 and
    // passes the check against 0.
    std::uint64_t next = 0;
};

QVTChannelAddressBook::QVTChannelAddressBook(std::filesystem::path file, ExecutorPtr writer)
    : file_(std::move(file)), writer_(std::move(writer)), writes_(std::make_shared<Writes>()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file_, ec);
    // The size is checked before reading, so an oversized file is never loaded; an empty path also
    // ends here, through the error code.
    if (ec || size > kFileLimit) return;
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    for (auto& [host, address] : decode(text.str())) latest_[host] = Latest{std::move(address), {}};
}

bool QVTChannelAddressBook::isUsableAddress(std::string_view address) {
    if (address.size() > kLongestText) return false;
    auto url = boost::urls::parse_uri(address);
    if (!url) return false;
    const std::string scheme = lowered(url->scheme());
    if (scheme != "ws" && scheme != "wss" && scheme != "http" && scheme != "https") return false;
    return url->has_authority() && !url->encoded_host().empty();
}

std::string QVTChannelAddressBook::encode(const std::map<std::string, std::string>& servers) {
    boost::json::object entries;
    for (const auto& [host, address] : servers) entries[host] = address;
    return boost::json::serialize(boost::json::object{{"servers", std::move(entries)}});
}

std::map<std::string, std::string> QVTChannelAddressBook::decode(std::string_view text) {
    std::map<std::string, std::string> out;
    if (text.size() > kFileLimit) return out;
    boost::system::error_code ec;
    const auto value = boost::json::parse(text, ec);
    if (ec || !value.is_object()) return out;
    const auto* servers = value.as_object().if_contains("servers");
    if (!servers || !servers->is_object()) return out;
    for (const auto& [host, address] : servers->as_object()) {
        // Counts the entries kept, not those looked at: dropped entries do not use up the 16
        // places.
        if (out.size() >= kStoredHosts) break;
        if (host.empty() || host.size() > kLongestText || !address.is_string()) continue;
        if (!isUsableAddress(address.as_string())) continue;
        out.emplace(std::string(host), std::string(address.as_string()));
    }
    return out;
}

std::optional<std::string> QVTChannelAddressBook::address(const std::string& request) const {
    auto it = addresses_.find(request);
    if (it == addresses_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> QVTChannelAddressBook::latest(const std::string& serviceHost) const {
    auto it = latest_.find(serviceHost);
    if (it == latest_.end()) return std::nullopt;
    return it->second.address;
}

void QVTChannelAddressBook::remember(const std::string& serviceHost, const std::string& request,
                                     const std::string& address) {
    // Not an address to open early: no hint at all rather than a wrong one.
    if (!isUsableAddress(address)) return forget(serviceHost, request);
    // The 65th distinct request empties this table and then becomes its first entry; the table by
    // service host is untouched.
    if (addresses_.size() >= kCapacity && !addresses_.contains(request)) addresses_.clear();
    addresses_[request] = address;
    auto it = latest_.find(serviceHost);
    const bool changed = it == latest_.end() || it->second.address != address;
    // Makes room by dropping the first host in key order, which need not be the oldest.
    if (it == latest_.end() && latest_.size() >= kStoredHosts) latest_.erase(latest_.begin());
    // The request is renewed even when the address is the same and nothing is written, because
    // forget compares against it.
    latest_[serviceHost] = Latest{address, request};
    if (changed) store();
}

void QVTChannelAddressBook::forget(const std::string& serviceHost, const std::string& request) {
    addresses_.erase(request);
    auto it = latest_.find(serviceHost);
    // Another request may have named the host's server since, and then it stays. An entry read
    // from the file has an empty request, so refusing a named request leaves it too.
    if (it == latest_.end() || it->second.request != request) return;
    latest_.erase(it);
    store();
}

void QVTChannelAddressBook::store() {
    // A book made in memory has no writes_ either, so this return must come before its first use.
    if (file_.empty()) return;
    std::map<std::string, std::string> servers;
    for (const auto& [host, latest] : latest_) servers.emplace(host, latest.address);
    std::uint64_t number;
    {
        std::lock_guard lock(writes_->mutex);
        number = ++writes_->next;
    }
    // Captures copies and the shared counters but not the book, so a queued write may outlive it.
    auto write = [writes = writes_, file = file_, text = encode(servers), number] {
        // Held through the file write, so two writes cannot overlap. If write 2 runs before write
        // 1, written is already 2 and write 1 returns without touching the file.
        std::lock_guard lock(writes->mutex);
        if (number < writes->written) return;
        writes->written = number;
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        // A failed write leaves the old hint or none: the next join only opens its connection later.
        (void)writeFileAtomically(file, text, 0600);
    };
    if (writer_)
        writer_->post(std::move(write));
    else
        write();
}

}  // namespace qvt
