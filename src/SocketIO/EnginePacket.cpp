/*
 * Converts engine.io text into packets, session settings and bytes, and builds the matching
 * outgoing forms. The functions keep no state between calls. decodePollingPayload and
 * appendPollingRecord are the two sides of the same record framing, and the base64 pair carries
 * binary attachments through text. Damaged input comes back as an error in the result.
 */
#include "SocketIO/EnginePacket.h"

#include "Base/JSON/JSONText.h"
#include "SocketIO/SocketStringReader.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace qvt {

// The packets are views, not copies, so the payload must outlive them. For example, "2:4a1:3"
// yields "4a" and "3".
PartialResult<std::vector<std::string_view>> decodePollingPayload(std::string_view payload) {
    PartialResult<std::vector<std::string_view>> out;
    auto& packets = out.value;
    auto bad = [&](std::string why) {
        out.error = errorWithReason(kQVTSocketIOErrorDomain, QVTSocketIOErrorBadPollingRecord, std::move(why));
    };
    QVTSocketStringReader reader(payload);
    while (reader.hasNext()) {
        // Looked up before the read moves the reader, since digits with no colon after them must
        // not pass as a length.
        const bool hasColon = payload.find(':', reader.byteOffset()) != std::string_view::npos;
        const std::string_view lengthText = reader.readUntilOccurenceOfString(":");
        std::size_t length = 0;
        const auto [end, ec] = std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
        // The number has to fill the whole text: "12x" parses as 12 but ends at the x and is
        // refused, as are an empty text and a number too large for size_t.
        if (!hasColon || lengthText.empty() || ec != std::errc() || end != lengthText.data() + lengthText.size()) {
            // The quoted text is cut to 32 bytes so a damaged payload cannot swell the message.
            bad("Bad polling record length \"" + std::string(lengthText.substr(0, 32)) + "\"");
            break;
        }
        // Each UTF-16 unit takes at least one byte: a length beyond the bytes left cannot be met.
        if (length > payload.size() - reader.byteOffset()) {
            bad("Polling record length " + std::to_string(length) + " runs past the end");
            break;
        }
        // The byte test above is only a first bound. A record "3:€" has three bytes left and
        // passes it, but the sign is one UTF-16 unit, so the reader advances by 1 instead of 3 and
        // the record is refused.
        const std::size_t before = reader.currentIndex();
        const auto packet = reader.readWithCount(length);
        if (length > 0 && (!packet || reader.currentIndex() - before < length)) {
            bad("Polling record length " + std::to_string(length) + " runs past the end");
            break;
        }
        // A record "0:" is valid and adds an empty packet.
        packets.push_back(packet.value_or(std::string_view()));
    }
    return out;
}

namespace {

// An integer the server announced, if it is one that fits: a huge or fractional number from a
// peer is no reason to hit undefined behaviour.
std::optional<std::int64_t> numberOf(const boost::json::value* v) {
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) {
        if (v->get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v->get_uint64());
    }
    if (v->is_double()) {
        // Written as a negation so that NaN, which fails both comparisons, is refused too.
        const double d = v->get_double();
        // -2^63 is exact in a double; 2^63 is the first value beyond the range.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
        // The fraction is cut toward zero: 2500.7 becomes 2500.
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace

// Only an unusable object or sid is an error. Missing or odd upgrades and ping times leave the
// defaults of QVTEngineOpenPacket in place.
Result<QVTEngineOpenPacket> decodeOpenPacket(std::string_view json) {
    const auto parsed = parseJSONText(json);
    if (!parsed || !parsed->is_object())
        return errorWithReason(kQVTSocketIOErrorDomain, QVTSocketIOErrorBadOpenPacket, "Error parsing open packet");
    const auto& object = parsed->get_object();
    const auto* sid = object.if_contains("sid");
    if (!sid || !sid->is_string())
        return errorWithReason(kQVTSocketIOErrorDomain, QVTSocketIOErrorBadOpenPacket, "Open packet contained no sid");
    QVTEngineOpenPacket open;
    open.sid = std::string(sid->get_string());
    if (const auto* upgrades = object.if_contains("upgrades"); upgrades && upgrades->is_array()) {
        for (const auto& u : upgrades->get_array())
            if (u.is_string() && u.get_string() == "websocket") open.upgradeWebSocket = true;
    }
    using P = QVTEngineOpenPacket;
    const auto interval = numberOf(object.if_contains("pingInterval"));
    const auto timeout = numberOf(object.if_contains("pingTimeout"));
    // An interval of 40 is raised to 100 and one of 7200000 is lowered to 3600000, while 0 or a
    // negative one leaves the default 25000. The timeout has an upper bound only.
    if (interval && *interval > 0) open.pingInterval = std::clamp(*interval, P::kMinPingInterval, P::kMaxPingTime);
    if (timeout && *timeout > 0) open.pingTimeout = std::min(*timeout, P::kMaxPingTime);
    return open;
}

// The length counts UTF-16 units, not bytes: "4é" takes three bytes in UTF-8 but is written as
// "2:4é".
void appendPollingRecord(std::string& body, std::string_view packet) {
    body += std::to_string(utf16Length(packet));
    body += ':';
    body += packet;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for anything outside the alphabet, including '=', which base64Decode has to deal with
// first.
int decodeChar(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64Encode(const SocketBytes& bytes) {
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One or two bytes may remain after the full groups. Missing bytes count as zero bits and '='
    // fills the group, so "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i + 1 == bytes.size()) {
        const unsigned n = bytes[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

Result<SocketBytes> base64Decode(std::string_view text) {
    const auto notBase64 = [] { return errorWithReason(kQVTSocketIOErrorDomain, QVTSocketIOErrorNotBase64, "not base64"); };
    // Empty text passes this test and decodes to no bytes.
    if (text.size() % 4 != 0) return notBase64();
    SocketBytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last two places of the last group; elsewhere '=' falls
            // through to decodeChar and fails.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // Nothing but '=' may follow a '=', so "TW=E" is refused.
            if (pad > 0) return notBase64();
            v[k] = decodeChar(c);
            if (v[k] < 0) return notBase64();
        }
        const unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>((n >> 16) & 0xFF));
        // Each '=' takes one byte off the group: "TWE=" has one and yields two bytes.
        if (pad < 2) out.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // A plain char may be negative, which would make a negative index into hex below. The
        // encoding goes byte by byte, so "é" in UTF-8 becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace qvt
