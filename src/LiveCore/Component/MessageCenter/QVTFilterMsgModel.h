#pragma once

// The stale-message filter's memory: per sender and group key, the last index accepted. One table
// for the whole process; it outlives rooms and is emptied when a room is created and when the
// teacher joins or leaves. Main thread only, no lock.

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qvt {

// The five ordering keys of one indexed stream message, each as text: views into the message read,
// or into `digits` for a key sent as a number, so they are valid while both are. Not copyable, as
// the views may point into it.
struct QVTIndexedMessageKeys {
    std::string_view index;
    std::string_view groupKey;
    std::string_view receiver;
    std::string_view sender;
    std::string_view uuid;
    // Room for any number's digits (int64, uint64 or the shortest form of a double): no string
    // made and freed for each message, most of which carry no key at all.
    char digits[5][32];

    QVTIndexedMessageKeys() = default;
    QVTIndexedMessageKeys(const QVTIndexedMessageKeys&) = delete;
    QVTIndexedMessageKeys& operator=(const QVTIndexedMessageKeys&) = delete;
};

// What the filter makes of a message's ordering keys.
enum class QVTIndexKeys : std::uint8_t {
    none,      // none of the five: not indexed, never dropped
    partial,   // some missing or blank: indexing is all or nothing, so dropped
    complete,  // all five: the table decides
};

// Reads the five keys. A number stands as its decimal digits, a text as it is; a key that is absent,
// null or the text "(null)" is missing; any other kind (a flag, an object, a list) counts as blank.
QVTIndexKeys QVTReadIndexedMessageKeys(const boost::json::object& message, QVTIndexedMessageKeys& keys);

class QVTFilterMsgModel {
public:
    static const std::shared_ptr<QVTFilterMsgModel>& shareInstance();

    // True when a message holding all five keys is stale and must be dropped; accepting records its
    // index. The table is keyed by `sender` (who the channel says sent it; the message's own
    // "msg_sender" only where there is no channel sender), then by the group key. An index that is
    // not a whole number is dropped.
    bool filterData(const QVTIndexedMessageKeys& keys, std::string_view sender);
    // The same for a message dictionary, keyed by its "msg_sender"; false when it lacks a key.
    bool filterData(const boost::json::object& message);

    void clearAll();
    void clearReciverWithUid(const std::string& uid);

    // sender -> group key -> last accepted index.
    using Table = std::unordered_map<std::string, std::unordered_map<std::string, std::uint32_t>>;
    const Table& receiverMessageDict() const { return receiverMessageDict_; }

private:
    Table receiverMessageDict_;
};

// The index as the table compares it: a 32-bit integer seen as unsigned. None for text that is not
// a whole number.
std::optional<std::uint32_t> QVTMessageIndexValue(std::string_view text);

}  // namespace qvt
