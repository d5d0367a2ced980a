/*
 * Picks the ordering keys out of a stream message and decides whether that message is older than
 * what its sender already delivered. Reading turns each key into text and grades the set as none,
 * partial or complete; the index text then becomes a 32-bit value, compared with the last one
 * stored under sender and group key. Accepting a message updates the table, so the check must run
 * once per delivery: a second call with the same non-zero index answers stale. The receiver and
 * uuid must be present for a complete set but take no part in the comparison.
 */
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/Component/MessageCenter/QVTMessageSenderRules.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/QVTLiveServices.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace qvt {

namespace {

// Missing and blank are kept apart because five missing keys mean an unindexed message, while a
// single blank one makes the set partial.
enum class KeyState : std::uint8_t { missing, blank, present };

// Copies the bytes because key text need not be aligned for W. The caller must know that sizeof(W)
// bytes are readable at p.
template <class W>
W loadWord(const char* p) {
    W w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The decimal text of a number, into `buffer`.
std::string_view numberText(const boost::json::value& v, char (&buffer)[32]) {
    char* const end = buffer + sizeof buffer;
    std::to_chars_result r{};
    if (const auto* i = v.if_int64()) {
        r = std::to_chars(buffer, end, *i);
    } else if (const auto* u = v.if_uint64()) {
        r = std::to_chars(buffer, end, *u);
    } else {
        // A whole double is written as an integer, so 12.0 gives "12" and matches a peer that
        // sends 12; 12.5 stays "12.5". The bound lies just under 2^63, which keeps the cast to
        // int64 defined.
        const double d = v.get_double();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
            r = std::to_chars(buffer, end, static_cast<std::int64_t>(d));
        else
            r = std::to_chars(buffer, end, d);
    }
    return std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer));
}

// `out` is left alone for a missing key or an unsupported kind. Otherwise it views the JSON string
// or `digits`, so nothing is allocated.
KeyState readKey(const boost::json::value* v, std::string_view& out, char (&digits)[32]) {
    if (!v || v->is_null()) return KeyState::missing;
    if (const auto* s = v->if_string()) {
        if (*s == "(null)") return KeyState::missing;
        out = std::string_view(s->data(), s->size());
        return QVTIsBlankText(out) ? KeyState::blank : KeyState::present;
    }
    if (v->is_number()) {
        out = numberText(*v, digits);
        return KeyState::present;
    }
    return KeyState::blank;
}

}  // namespace

QVTIndexKeys QVTReadIndexedMessageKeys(const boost::json::object& message, QVTIndexedMessageKeys& keys) {
    // One walk over the message finds all five keys; most messages carry none of them.
    static constexpr std::string_view kKeys[] = {"msg_index", "msg_group_key", "msg_receiver", "msg_sender",
                                                 "msg_uuid"};
    const boost::json::value* found[std::size(kKeys)] = {};
    bool any = false;
    const std::uint32_t prefix = loadWord<std::uint32_t>("msg_");
    for (const auto& member : message) {
        const std::string_view key(member.key().data(), member.key().size());
        // The shortest key has eight bytes, so this length test must come first: it keeps the
        // four-byte load here and the eight-byte loads below inside the key.
        if (key.size() < kKeys[4].size() || loadWord<std::uint32_t>(key.data()) != prefix) continue;
        // The five differ in length, so the length names the one key to compare.
        std::size_t i = 0;
        switch (key.size()) {
            case kKeys[0].size(): i = 0; break;
            case kKeys[1].size(): i = 1; break;
            case kKeys[2].size(): i = 2; break;
            case kKeys[3].size(): i = 3; break;
            case kKeys[4].size(): i = 4; break;
            default: continue;
        }
        // Eight to thirteen bytes: the first and last eight cover the key.
        const std::string_view name = kKeys[i];
        // For the 13 bytes of "msg_group_key" the two words cover bytes 0 to 7 and 5 to 12. The
        // overlap is harmless, and the OR is zero only when both words match.
        if (((loadWord<std::uint64_t>(key.data()) ^ loadWord<std::uint64_t>(name.data())) |
             (loadWord<std::uint64_t>(key.data() + key.size() - 8) ^ loadWord<std::uint64_t>(name.data() + name.size() - 8))) != 0)
            continue;
        found[i] = &member.value();
        any = true;
    }
    if (!any) return QVTIndexKeys::none;
    const KeyState states[] = {
        readKey(found[0], keys.index, keys.digits[0]),    readKey(found[1], keys.groupKey, keys.digits[1]),
        readKey(found[2], keys.receiver, keys.digits[2]), readKey(found[3], keys.sender, keys.digits[3]),
        readKey(found[4], keys.uuid, keys.digits[4]),
    };
    bool anyPresent = false;
    bool allPresent = true;
    for (const KeyState s : states) {
        anyPresent = anyPresent || s != KeyState::missing;
        allPresent = allPresent && s == KeyState::present;
    }
    // Reached with nothing present when the keys exist but are all null or "(null)"; such a
    // message counts as unindexed, not partial.
    if (!anyPresent) return QVTIndexKeys::none;
    return allPresent ? QVTIndexKeys::complete : QVTIndexKeys::partial;
}

// Examples: " +12.0" gives 12, "-1" gives 4294967295, "4294967297" wraps to 1, and "12a", ".5" or
// empty text give none.
std::optional<std::uint32_t> QVTMessageIndexValue(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const std::size_t digitsStart = at;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Tested before multiplying, so the product cannot wrap. After an overflow the remaining
        // digits are still consumed, so trailing text is still checked.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) overflow = true;
        if (!overflow) magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
    if (at == digitsStart) return std::nullopt;
    // A fraction is cut off, as peers that send "12.0" mean 12.
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    }
    if (at != text.size()) return std::nullopt;
    // Peers count in 32 bits; the table compares the low 32 bits as unsigned.
    const std::uint64_t low = overflow ? std::numeric_limits<std::uint64_t>::max() : magnitude;
    const std::uint32_t value = static_cast<std::uint32_t>(low);
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

const std::shared_ptr<QVTFilterMsgModel>& QVTFilterMsgModel::shareInstance() {
    static const auto instance = std::make_shared<QVTFilterMsgModel>();
    return instance;
}

bool QVTFilterMsgModel::filterData(const QVTIndexedMessageKeys& keys, std::string_view sender) {
    const auto index = QVTMessageIndexValue(keys.index);
    if (!index) return true;
    auto entry = receiverMessageDict_.find(std::string(sender));
    if (entry == receiverMessageDict_.end()) {
        // A sender not yet in the table has no history, so whatever index comes first is accepted
        // and becomes the starting point.
        receiverMessageDict_[std::string(sender)][std::string(keys.groupKey)] = *index;
        return false;
    }
    auto& groups = entry->second;
    const std::string groupKey(keys.groupKey);
    auto group = groups.find(groupKey);
    // A new group of a known sender starts from 0, so its first index is accepted too. With 5
    // stored, 5 and 3 are stale, 6 is accepted, and 0 is accepted and stored, after which 1 passes
    // again.
    const std::uint32_t last = group == groups.end() ? 0 : group->second;
    // Index 0 starts a sequence again; anything else must move forward.
    if (*index != 0 && *index <= last) return true;
    if (group == groups.end())
        groups.emplace(groupKey, *index);
    else
        group->second = *index;
    return false;
}

bool QVTFilterMsgModel::filterData(const boost::json::object& message) {
    QVTIndexedMessageKeys keys;
    // A partial set also returns false here, so a caller that wants such messages dropped has to
    // look at the QVTIndexKeys grade itself.
    if (QVTReadIndexedMessageKeys(message, keys) != QVTIndexKeys::complete) return false;
    return filterData(keys, keys.sender);
}

// Once entries are gone, the next valid index from that sender is accepted, however low it is.
void QVTFilterMsgModel::clearAll() { receiverMessageDict_.clear(); }

void QVTFilterMsgModel::clearReciverWithUid(const std::string& uid) { receiverMessageDict_.erase(uid); }

}  // namespace qvt
