#pragma once

// A person as the host describes them. Texts the host did not give are missing (std::nullopt).

#include <cstdint>
#include <optional>
#include <string>

namespace qvt {

// Host roles: 1 student, 2 teacher, 3 counselor, 4 assistant, 5 power assistant, 6 recorder, 7 as
// the host defines it; any other value means none.
struct QVTUserInfo {
    std::optional<std::string> userId;
    std::optional<std::string> token;
    std::optional<std::string> code;
    std::optional<std::string> userName;
    std::optional<std::string> avatar;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::int64_t role = 0;
    std::optional<std::string> groupId;
    std::optional<std::string> groupName;
};

}  // namespace qvt
