#pragma once

// JSON text from and to the outside world: the one place where received text is parsed and where
// values become text, so every peer's input meets the same limits.

#include <boost/json/fwd.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// The deepest nesting of arrays and objects accepted in received JSON. Real peers nest far deeper
// than Boost.JSON's default of 32 without complaint; deeper than this is refused as an error.
inline constexpr std::size_t kMaxJSONDepth = 1000;

// Parses received JSON text (a bare scalar at the top is allowed). Nesting beyond kMaxJSONDepth is
// an error; a lone UTF-16 surrogate escape (what JavaScript writes for a string cut inside a pair)
// decodes as U+FFFD. On failure, `error` (when given) gets a short reason. The value's memory comes
// from `storage` (the default heap when none is given).
std::optional<boost::json::value> parseJSONText(std::string_view text, std::string* error = nullptr,
                                                boost::json::storage_ptr storage = {});

// The JSON text of `value`. A number that is not finite (which JSON cannot hold) is written as
// null, as JavaScript's JSON.stringify does, so no peer ever gets text it cannot parse.
std::string serializeJSON(const boost::json::value& value);
void appendJSON(std::string& out, const boost::json::value& value);

// The value under `key` in `object`, or null; what `object.if_contains(key)` answers. Received
// messages are small objects, and a walk that compares lengths first and then the bytes inline
// costs a third of Boost.JSON's lookup (a call per key, memcmp for each); a large object keeps
// Boost.JSON's hashed lookup.
const boost::json::value* findJSONMember(const boost::json::object& object, std::string_view key);

// True when some number in `value` is not finite.
bool hasNonFiniteNumber(const boost::json::value& value);

// `value` with every non-finite number replaced by null; returns whether anything changed.
bool replaceNonFiniteNumbers(boost::json::value& value);

}  // namespace qvt
