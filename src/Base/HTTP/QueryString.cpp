/*
 * Turns a JSON value of parameters into the escaped text of a query or form body, and adds such
 * text to an address. One recursive walk, flatten, names the fields and sets their order.
 * queryPairsFromParameters gathers its leaves as plain pairs, while queryStringFromParameters
 * escapes them straight into one string, so both give the same fields in the same order.
 */
#include "Base/HTTP/QueryString.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace qvt {

namespace json = boost::json;

namespace {

// "/" and "?" stay as they are because a query may hold them literally. "&", "=", "+", "%" and the
// brackets of nested names are escaped, so a value cannot be taken for a separator.
bool keptInQuery(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == '?';
}

// Works byte by byte, so a multi-byte character gives one "%XX" per byte: 0xE4 has the halves 14
// and 4 and becomes "%E4". A space becomes "%20", not "+".
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (keptInQuery(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
}

// Calls `emit(text)` with a scalar's query text; texts are passed as they stand.
template <class Emit>
void withScalarText(const json::value& v, Emit emit) {
    // Long enough for any 64-bit integer and for the shortest form of any double. The emitted view
    // may point into this buffer, so `emit` must use or copy the text before it returns.
    char buf[64];
    switch (v.kind()) {
    case json::kind::string: emit(std::string_view(v.get_string())); return;
    case json::kind::bool_: emit(std::string_view(v.get_bool() ? "1" : "0")); return;
    case json::kind::int64: emit(std::string_view(buf, std::to_chars(buf, buf + sizeof buf, v.get_int64()).ptr)); return;
    case json::kind::uint64: emit(std::string_view(buf, std::to_chars(buf, buf + sizeof buf, v.get_uint64()).ptr)); return;
    case json::kind::double_: emit(std::string_view(buf, std::to_chars(buf, buf + sizeof buf, v.get_double()).ptr)); return;
    default: emit(std::string_view()); return;
    }
}

// Walks the parameters in query order: `field` holds the field name of `v` ("a", "a[b]", "a[]") and is
// restored on return; `pair(field, value)` gets each leaf, `value` null for a null.
template <class Pair>
void flatten(std::string& field, const json::value& v, Pair& pair) {
    // {"b":{"y":1},"a":[2,null]} gives the leaves a[]=2, a[] without a value, and b[y]=1. An empty
    // object or array gives no leaf at all.
    const std::size_t mark = field.size();
    if (v.is_object()) {
        const auto& obj = v.get_object();
        // Sorts pointers, so the members are neither copied nor moved in the caller's value.
        std::vector<const json::key_value_pair*> entries;
        entries.reserve(obj.size());
        for (const auto& kv : obj) entries.push_back(&kv);
        std::sort(entries.begin(), entries.end(),
                  [](const auto* a, const auto* b) { return a->key() < b->key(); });
        for (const auto* kv : entries) {
            // Only the outermost keys stand without brackets; an empty `field` marks that level.
            if (mark == 0) {
                field.append(kv->key());
            } else {
                field.push_back('[');
                field.append(kv->key());
                field.push_back(']');
            }
            flatten(field, kv->value(), pair);
            field.resize(mark);
        }
    } else if (v.is_array()) {
        field.append("[]");
        for (const auto& member : v.get_array()) flatten(field, member, pair);
        field.resize(mark);
    } else {
        pair(std::string_view(field), v.is_null() ? nullptr : &v);
    }
}

template <class Pair>
void forEachQueryPair(const json::value& parameters, Pair pair) {
    if (parameters.is_null()) return;
    std::string field;
    flatten(field, parameters, pair);
}

}  // namespace

std::string percentEscapedQueryString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

std::vector<QueryPair> queryPairsFromParameters(const json::value& parameters) {
    std::vector<QueryPair> pairs;
    forEachQueryPair(parameters, [&](std::string_view field, const json::value* value) {
        QueryPair p{std::string(field), std::nullopt};
        // The text is copied here because the view may end with withScalarText's buffer.
        if (value) withScalarText(*value, [&](std::string_view text) { p.value.emplace(text); });
        pairs.push_back(std::move(p));
    });
    return pairs;
}

// Written straight into one string: a beacon's query is built for every report.
std::string queryStringFromParameters(const json::value& parameters) {
    std::string query;
    query.reserve(256);
    forEachQueryPair(parameters, [&](std::string_view field, const json::value* value) {
        if (!query.empty()) query.push_back('&');
        appendEscaped(query, field);
        if (value) {
            query.push_back('=');
            withScalarText(*value, [&](std::string_view text) { appendEscaped(query, text); });
        }
    });
    return query;
}

std::optional<std::string> urlByAppendingQuery(const std::string& url, const std::string& query) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    // Comes after the parse, so an address that does not parse is refused even when there is
    // nothing to add.
    if (query.empty()) return url;
    boost::urls::url u(*parsed);
    std::string encoded = u.has_query() ? std::string(u.encoded_query()) : std::string();
    if (u.has_query()) encoded += "&";
    // `query` must be escaped already: an address with "x=1" and the query "a=2" gives "x=1&a=2".
    encoded += query;
    u.set_encoded_query(encoded);
    return std::string(u.buffer());
}

}  // namespace qvt
