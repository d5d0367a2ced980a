#include "Base/JSON/JSONText.h"
#include "Base/Core/StringUtils.h"

#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QVT_SCAN_AVX2 1
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qvt {

namespace json = boost::json;

namespace {

template <class W>
W loadWord(const char* p) {
    W w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `at` (the backslash), or -1.
int escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int h = hexValue(text[i]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

bool isLead(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isTrail(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Rewrites lone surrogate escapes inside strings as "\uFFFD"; none when there are none, so the
// common case parses the text as it is.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
    std::optional<std::string> out;
    std::size_t copied = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            if (c == '"') inString = true;
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\') continue;
        const int unit = escapedUnit(text, i);
        if (unit < 0) {
            ++i;  // any other escape: skip the escaped character
            continue;
        }
        if (isLead(unit)) {
            if (isTrail(escapedUnit(text, i + 6))) {
                i += 11;
                continue;
            }
        } else if (!isTrail(unit)) {
            i += 5;
            continue;
        }
        if (!out) out.emplace().reserve(text.size());
        out->append(text.substr(copied, i - copied));
        out->append("\\uFFFD");
        copied = i + 6;
        i += 5;
    }
    if (out) out->append(text.substr(copied));
    return out;
}

// Calls `visit` on every number held as a double, const or not, until it returns true. An explicit
// stack: received values may nest a thousand levels.
template <class Value, class Visit>
void visitDoubles(Value& value, Visit visit) {
    std::vector<Value*> stack{&value};
    while (!stack.empty()) {
        Value* v = stack.back();
        stack.pop_back();
        switch (v->kind()) {
        case json::kind::double_:
            if (visit(*v)) return;
            break;
        case json::kind::array:
            for (auto& e : v->get_array()) stack.push_back(&e);
            break;
        case json::kind::object:
            for (auto& kv : v->get_object()) stack.push_back(&kv.value());
            break;
        default:
            break;
        }
    }
}

// What a text may hold that needs more than the bare parse, from one pass over it: a "\u" escape
// (a lone surrogate to replace), and a mantissa ending in 0 right before an exponent (Boost.JSON
// reads a zero with a huge exponent, "0e400", as NaN; the number is zero). Most texts hold
// neither and skip both.
struct TextHints {
    bool unicodeEscape = false;
    bool zeroBeforeExponent = false;
};

#if defined(QVT_SCAN_AVX2)
// The same pass as below, thirty-two pairs of bytes a turn, where the processor has AVX2 (the
// build does not assume it): half the turns of the SSE2 loop over a message of a few hundred bytes.
__attribute__((target("avx2"))) TextHints scanHintsAVX2(const unsigned char* p, std::size_t n) {
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i u = _mm256_set1_epi8('u');
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i lower = _mm256_set1_epi8(0x20);
    const __m256i e = _mm256_set1_epi8('e');
    __m256i escapes = _mm256_setzero_si256();
    __m256i zeroExponents = _mm256_setzero_si256();
    for (std::size_t at = 0;; at += 32) {
        if (at > n - 33) at = n - 33;
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 1));
        escapes = _mm256_or_si256(escapes, _mm256_and_si256(_mm256_cmpeq_epi8(c, backslash), _mm256_cmpeq_epi8(next, u)));
        zeroExponents = _mm256_or_si256(
            zeroExponents,
            _mm256_and_si256(_mm256_cmpeq_epi8(c, zero), _mm256_cmpeq_epi8(_mm256_or_si256(next, lower), e)));
        if (at == n - 33) break;
    }
    return TextHints{_mm256_movemask_epi8(escapes) != 0, _mm256_movemask_epi8(zeroExponents) != 0};
}

bool hasAVX2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

TextHints scanHints(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
#if defined(QVT_SCAN_AVX2)
    if (n >= 33 && hasAVX2()) return scanHintsAVX2(p, n);
#endif
#if defined(__SSE2__)
    // Sixteen pairs of bytes a turn, the last turn overlapping the one before it rather than
    // leaving a tail to walk byte by byte: under half the instructions of the loop below.
    if (n >= 17) {
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i u = _mm_set1_epi8('u');
        const __m128i zero = _mm_set1_epi8('0');
        const __m128i lower = _mm_set1_epi8(0x20);
        const __m128i e = _mm_set1_epi8('e');
        __m128i escapes = _mm_setzero_si128();
        __m128i zeroExponents = _mm_setzero_si128();
        for (std::size_t at = 0;; at += 16) {
            if (at > n - 17) at = n - 17;
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
            escapes = _mm_or_si128(escapes, _mm_and_si128(_mm_cmpeq_epi8(c, backslash), _mm_cmpeq_epi8(next, u)));
            zeroExponents = _mm_or_si128(
                zeroExponents, _mm_and_si128(_mm_cmpeq_epi8(c, zero), _mm_cmpeq_epi8(_mm_or_si128(next, lower), e)));
            if (at == n - 17) break;
        }
        return TextHints{_mm_movemask_epi8(escapes) != 0, _mm_movemask_epi8(zeroExponents) != 0};
    }
#endif
    // No early exit and byte-wide flags, so the loop vectorises a whole register of bytes a turn:
    // a third of the time of a search per pattern, which stops at every '0' of every number.
    unsigned char escape = 0;
    unsigned char zeroExponent = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const unsigned char c = p[i];
        const unsigned char next = p[i + 1];
        escape |= (c == '\\') & (next == 'u');
        zeroExponent |= (c == '0') & ((next | 0x20) == 'e');
    }
    return TextHints{escape != 0, zeroExponent != 0};
}

// One parser per thread, kept between texts: its stacks are warm and made once, where a parser
// per text sets them up anew each time. A large text goes through a parser of its own, so the
// kept one never holds a large text's stack.
json::value parseWithThreadParser(std::string_view text, json::error_code& ec, json::storage_ptr storage,
                                  const json::parse_options& options) {
    constexpr std::size_t kKeptParserTextBytes = 64 * 1024;
    if (text.size() > kKeptParserTextBytes || options.max_depth != kMaxJSONDepth)
        return json::parse(json::string_view(text.data(), text.size()), ec, std::move(storage), options);
    thread_local json::parser parser(json::storage_ptr(), options);
    parser.reset(std::move(storage));
    parser.write(text.data(), text.size(), ec);
    if (ec) {
        parser.reset();
        return nullptr;
    }
    return parser.release();
}

}  // namespace

std::optional<json::value> parseJSONText(std::string_view text, std::string* error, json::storage_ptr storage) {
    json::parse_options options;
    options.max_depth = kMaxJSONDepth;
    const TextHints hints = scanHints(text);
    const auto rewritten = hints.unicodeEscape ? withLoneSurrogatesReplaced(text) : std::nullopt;
    const std::string_view input = rewritten ? std::string_view(*rewritten) : text;
    json::error_code ec;
    json::value v = parseWithThreadParser(input, ec, std::move(storage), options);
    if (ec) {
        if (error) {
            *error = ec == json::error::too_deep
                         ? "JSON nested deeper than " + std::to_string(kMaxJSONDepth) + " levels"
                         : ec.message();
        }
        return std::nullopt;
    }
    // Replacing escapes with "\uFFFD" adds no zero before an exponent.
    if (hints.zeroBeforeExponent) {
        visitDoubles(v, [](json::value& d) {
            if (std::isnan(d.get_double())) d = 0.0;
            return false;
        });
    }
    return v;
}

const json::value* findJSONMember(const json::object& object, std::string_view key) {
    // Boost.JSON hashes an object past this many members; below, its own lookup walks too.
    constexpr std::size_t kWalkedMembers = 16;
    if (object.size() > kWalkedMembers) return object.if_contains(json::string_view(key.data(), key.size()));
    const std::size_t n = key.size();
    // A key of 4 to 16 bytes is equal exactly when its first and last words are (they overlap to
    // cover it whole): two loads and compares a member of its length, where a byte loop's exits
    // are branches the processor cannot learn.
    if (n >= 8 && n <= 16) {
        const std::uint64_t head = loadWord<std::uint64_t>(key.data());
        const std::uint64_t tail = loadWord<std::uint64_t>(key.data() + n - 8);
        for (const auto& member : object) {
            const json::string_view name = member.key();
            if (name.size() != n) continue;
            if (((loadWord<std::uint64_t>(name.data()) ^ head) | (loadWord<std::uint64_t>(name.data() + n - 8) ^ tail)) == 0)
                return &member.value();
        }
        return nullptr;
    }
    if (n >= 4 && n < 8) {
        const std::uint32_t head = loadWord<std::uint32_t>(key.data());
        const std::uint32_t tail = loadWord<std::uint32_t>(key.data() + n - 4);
        for (const auto& member : object) {
            const json::string_view name = member.key();
            if (name.size() != n) continue;
            if (((loadWord<std::uint32_t>(name.data()) ^ head) | (loadWord<std::uint32_t>(name.data() + n - 4) ^ tail)) == 0)
                return &member.value();
        }
        return nullptr;
    }
    for (const auto& member : object) {
        const json::string_view name = member.key();
        if (name.size() == n && qvt_sameShortBytes(name.data(), key.data(), n)) return &member.value();
    }
    return nullptr;
}

bool hasNonFiniteNumber(const json::value& value) {
    bool found = false;
    visitDoubles(value, [&](const json::value& v) {
        found = !std::isfinite(v.get_double());
        return found;
    });
    return found;
}

bool replaceNonFiniteNumbers(json::value& value) {
    bool changed = false;
    visitDoubles(value, [&](json::value& v) {
        if (!std::isfinite(v.get_double())) {
            v = nullptr;
            changed = true;
        }
        return false;
    });
    return changed;
}

void appendJSON(std::string& out, const json::value& value) {
    if (!hasNonFiniteNumber(value)) {
        out += json::serialize(value);
        return;
    }
    json::value copy = value;
    replaceNonFiniteNumbers(copy);
    out += json::serialize(copy);
}

std::string serializeJSON(const json::value& value) {
    std::string out;
    appendJSON(out, value);
    return out;
}

}  // namespace qvt
