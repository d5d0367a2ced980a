/*
 * Holds the header fields of a request or response, derives a download's file name from them, and
 * builds and reads the errors of the HTTP code. Field names compare without regard to case, and
 * the two writers look for an existing entry first, which keeps one entry per name. The file name
 * comes from the Content-Disposition header, then from the address, then from a fixed word.
 */
#include "Base/HTTP/HTTPTypes.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <cctype>

namespace qvt {

namespace {

// The cast is needed because tolower is undefined for negative values, which a plain char above
// 0x7F may be.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Lenient, unlike qvt_deCodeURL: a "%" without two hexadecimal digits after it is copied
        // as it stands, so "5%" stays "5%".
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Parameters of a header value such as `attachment; filename="a b.txt"; filename*=UTF-8''a%20b.txt`.
std::vector<std::pair<std::string, std::string>> headerParameters(const std::string& value) {
    std::vector<std::pair<std::string, std::string>> params;
    // What stands before the first ";" is the disposition's type and is skipped. At the top of
    // each turn `i` is on a ";", or npos once no more follow.
    std::size_t i = value.find(';');
    while (i != std::string::npos && i < value.size()) {
        ++i;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        const std::size_t eq = value.find_first_of("=;", i);
        // A piece without "=" is no parameter; `i` moves to the ";" that ends it, or to npos,
        // which ends the loop.
        if (eq == std::string::npos || value[eq] == ';') {
            i = eq;
            continue;
        }
        std::string name = trim(value.substr(i, eq - i));
        std::transform(name.begin(), name.end(), name.begin(), lower);
        std::size_t j = eq + 1;
        while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
        std::string v;
        if (j < value.size() && value[j] == '"') {
            ++j;
            // Inside quotes a ";" is content and a backslash makes the next character literal, so
            // the value is read character by character. The search for the next ";" starts after
            // that, and a missing closing quote takes the rest of the text.
            while (j < value.size() && value[j] != '"') {
                if (value[j] == '\\' && j + 1 < value.size()) ++j;
                v.push_back(value[j++]);
            }
            i = value.find(';', j);
        } else {
            const std::size_t end = value.find(';', j);
            v = trim(value.substr(j, end == std::string::npos ? std::string::npos : end - j));
            i = end;
        }
        params.emplace_back(std::move(name), std::move(v));
    }
    return params;
}

}  // namespace

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

void HTTPHeaderFields::setValue(const std::optional<std::string>& value, const std::string& name) {
    // Replacing a value keeps the entry's place and the spelling of the name it was first stored
    // with.
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
    if (!value) {
        if (it != fields_.end()) fields_.erase(it);
        return;
    }
    if (it != fields_.end()) it->second = *value;
    else fields_.emplace_back(name, *value);
}

void HTTPHeaderFields::addValue(const std::string& value, const std::string& name) {
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
    // A repeated name is joined into one list value: "a" and then "b" give "a, b".
    if (it == fields_.end()) fields_.emplace_back(name, value);
    else it->second += ", " + value;
}

std::optional<std::string> HTTPHeaderFields::value(const std::string& name) const {
    for (const auto& f : fields_)
        if (equalsIgnoringCase(f.first, name)) return f.second;
    return std::nullopt;
}

std::string HTTPURLResponse::suggestedFilename() const {
    if (auto disposition = allHeaderFields.value("Content-Disposition")) {
        const auto params = headerParameters(*disposition);
        // The extended form wins wherever it stands in the header, so all parameters are searched
        // for it before the plain `filename` is considered.
        for (const auto& [name, v] : params) {
            if (name != "filename*") continue;
            // charset'language'percent-encoded
            const auto first = v.find('\'');
            // For "UTF-8''a%20b.txt" the quotes are at 5 and 6, so decoding starts at 7 and gives
            // "a b.txt". With fewer than two quotes the parameter is passed over.
            const auto second = first == std::string::npos ? std::string::npos : v.find('\'', first + 1);
            if (second != std::string::npos) {
                std::string decoded = percentDecode(v.substr(second + 1));
                if (!decoded.empty()) return decoded;
            }
        }
        for (const auto& [name, v] : params)
            if (name == "filename" && !v.empty()) return v;
    }
    auto parsed = boost::urls::parse_uri_reference(URL);
    if (parsed) {
        const auto segments = parsed->segments();
        if (!segments.empty()) {
            // The segments come out percent-decoded. An address ending in "/" has an empty last
            // segment and falls through to the fixed word, as does one that does not parse. The
            // name may still hold separators; safeDownloadFileName reduces it to one that can be
            // stored.
            std::string last = *std::prev(segments.end());
            if (!last.empty()) return last;
        }
    }
    return "Unknown";
}

QVTError makeURLError(std::string domain, std::int64_t code, const std::string& description, boost::json::object extra) {
    // Set after `extra` was filled, so `description` replaces an entry of the same key there.
    extra[NSLocalizedDescriptionKey] = description;
    return QVTError(std::move(domain), code, std::move(extra));
}

QVTError errorAddingUserInfo(const QVTError& error, const std::string& key, boost::json::value value) {
    // Works on a copy: the given error stays as it was, and the answer keeps its domain and code.
    // An entry already under `key` is replaced.
    boost::json::object info = error.userInfo();
    info[key] = std::move(value);
    return QVTError(error.domain(), error.code(), std::move(info));
}

std::optional<std::string> resumeDataOfError(const QVTError& error) {
    if (auto it = error.userInfo().find(kQVTURLSessionDownloadTaskResumeData);
        it != error.userInfo().end() && it->value().is_string())
        return std::string(it->value().as_string());
    return std::nullopt;
}

std::string urlWithoutQuery(const std::string& url) {
    // Cut first, so that a "/" or "@" in the query cannot be taken for a part of the host below.
    auto cut = url.find_first_of("?#");
    std::string shown = cut == std::string::npos ? url : url.substr(0, cut);
    // User-info is a credential too ("http://alice:pw@host").
    if (const auto scheme = shown.find("://"); scheme != std::string::npos) {
        const auto begin = scheme + 3;
        const auto end = std::min(shown.find('/', begin), shown.size());
        const auto at = shown.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= begin && at < end) shown.replace(begin, at - begin, "***");
    }
    return shown;
}

}  // namespace qvt
