#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qvt {

// Percent-encodes UTF-8 text for a query or form: every byte except A-Z, a-z, 0-9 and "-._~/?"
// becomes "%XX" (upper-case hex).
std::string percentEscapedQueryString(const std::string& text);

// One flattened parameter: the field name ("a", "a[b]", "a[]") and its value as text; none for a null.
struct QueryPair {
    std::string field;
    std::optional<std::string> value;
};

// Flattens parameters into fields: object keys in ascending byte order, nested objects as
// "key[inner]", arrays as "key[]" per member in order; numbers in their shortest decimal form,
// booleans as 1 and 0, strings unchanged, null as no value.
std::vector<QueryPair> queryPairsFromParameters(const boost::json::value& parameters);

// The query (or form body) of the parameters: escaped "field=value" pairs joined by "&"; a null value
// gives the escaped field alone.
std::string queryStringFromParameters(const boost::json::value& parameters);

// The address with the query appended ("?" or "&" as the address needs), placed before any fragment.
// Answers none for text that is not an absolute http(s) address.
std::optional<std::string> urlByAppendingQuery(const std::string& url, const std::string& query);

}  // namespace qvt
