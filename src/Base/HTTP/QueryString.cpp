#include "Base/HTTP/QueryString.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <charconv>

namespace qvt {

namespace json = boost::json;

namespace {

bool keptInQuery(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == '?';
}

std::string scalarText(const json::value& v) {
    switch (v.kind()) {
    case json::kind::string: return std::string(v.get_string());
    case json::kind::bool_: return v.get_bool() ? "1" : "0";
    case json::kind::int64: return std::to_string(v.get_int64());
    case json::kind::uint64: return std::to_string(v.get_uint64());
    case json::kind::double_: {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v.get_double());
        return std::string(buf, r.ptr);
    }
    default: return {};
    }
}

void flatten(const std::string& key, const json::value& v, std::vector<QueryPair>& out) {
    if (v.is_object()) {
        const auto& obj = v.get_object();
        std::vector<const json::key_value_pair*> entries;
        entries.reserve(obj.size());
        for (const auto& kv : obj) entries.push_back(&kv);
        std::sort(entries.begin(), entries.end(),
                  [](const auto* a, const auto* b) { return a->key() < b->key(); });
        for (const auto* kv : entries) {
            const std::string inner(kv->key());
            flatten(key.empty() ? inner : key + "[" + inner + "]", kv->value(), out);
        }
    } else if (v.is_array()) {
        for (const auto& member : v.get_array()) flatten(key + "[]", member, out);
    } else if (v.is_null()) {
        out.push_back({key, std::nullopt});
    } else {
        out.push_back({key, scalarText(v)});
    }
}

}  // namespace

std::string percentEscapedQueryString(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (keptInQuery(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::vector<QueryPair> queryPairsFromParameters(const json::value& parameters) {
    std::vector<QueryPair> pairs;
    if (parameters.is_null()) return pairs;
    flatten("", parameters, pairs);
    return pairs;
}

std::string queryStringFromParameters(const json::value& parameters) {
    std::string query;
    for (const auto& pair : queryPairsFromParameters(parameters)) {
        if (!query.empty()) query.push_back('&');
        query += percentEscapedQueryString(pair.field);
        if (pair.value) {
            query.push_back('=');
            query += percentEscapedQueryString(*pair.value);
        }
    }
    return query;
}

std::optional<std::string> urlByAppendingQuery(const std::string& url, const std::string& query) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    if (query.empty()) return url;
    boost::urls::url u(*parsed);
    std::string encoded = u.has_query() ? std::string(u.encoded_query()) : std::string();
    if (u.has_query()) encoded += "&";
    encoded += query;
    u.set_encoded_query(encoded);
    return std::string(u.buffer());
}

}  // namespace qvt
