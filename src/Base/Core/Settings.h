#pragma once

#include <optional>
#include <string>

namespace qvt {

// Values that must not be built into the code (service secrets, keys), each with a default.
// A host sets them with set(); otherwise the environment variable "QVT_<NAME>" wins over the default.
class Settings {
public:
    // The value for `name`: what set() stored, else the environment's QVT_<name>, else `fallback`.
    static std::string value(const std::string& name, const std::string& fallback);
    static void set(const std::string& name, std::string value);
    static void reset(const std::string& name);
};

}  // namespace qvt
