#pragma once

// A person as the host describes them (the student, the teacher, the classmates). Texts the host did
// not give are missing (std::nullopt), which differs from empty where the conversion to the core
// reads them.

#include "QVTExport.h"
#include "Platform/Runtime/Clock.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qvt {

class QVTUser;

// Host roles: 1 student, 2 teacher, 3 counselor, 4 assistant, 5 power assistant, 6 recorder.
enum QVTHostUserRole : std::uint64_t {
    QVTHostUserRoleNone = 0,
    QVTHostUserRoleStudent = 1,
    QVTHostUserRoleTeacher = 2,
    QVTHostUserRoleCounselor = 3,
    QVTHostUserRoleAssistant = 4,
    QVTHostUserRolePowerAssistant = 5,
    QVTHostUserRoleRecorder = 6,
};

struct QVT_EXPORT QVTUserInfo {
    std::optional<std::string> uid;
    std::optional<std::string> code;   // sign-in code, used by the core instead of the token where given
    std::optional<std::string> token;
    std::optional<std::string> sassToken;      // carried
    std::optional<std::string> sassStudentId;  // the student id the exercise pages are given
    std::optional<std::string> name;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> avatar;
    std::uint64_t role = QVTHostUserRoleNone;
    std::optional<std::string> groupId;
    std::optional<std::string> groupName;
    std::optional<TimeInterval> joinRoomTime;  // Unix seconds; carried

    static QVTUserInfo initWithUID(std::optional<std::string> uid, std::optional<std::string> token,
                                   std::optional<std::string> name, std::optional<std::string> avatar,
                                   std::optional<std::string> groupId, std::uint64_t role,
                                   std::optional<std::string> code);
    // A UI user from a core user: uid, token, name, avatar, code and phone; the role through
    // convertUserRoleToUserType. E-mail and group stay missing.
    static QVTUserInfo initWithUser(const QVTUser& user);
    // Core role to host role: 1 to 6 unchanged, anything else 0.
    static std::uint64_t convertUserRoleToUserType(std::uint64_t coreRole);

    // The host-facing copy: everything but sassToken, sassStudentId and joinRoomTime. (Plain C++
    // copies keep every field.)
    QVTUserInfo copy() const;

    // "{uid:…, name:…, phone:…, email:… avatar:…, groupId:…, role:… code:…}" for logs: the phone and
    // e-mail are masked and the code is never written; a missing text reads "(null)".
    std::string description() const;

    friend bool operator==(const QVTUserInfo&, const QVTUserInfo&) = default;
};

// Log forms of personal texts: "138****5678" keeps the first three and last four digits of a long
// number (all stars when short); "l***@example.com" keeps the first character and the domain.
QVT_EXPORT std::string QVTMaskedPhone(const std::optional<std::string>& phone);
QVT_EXPORT std::string QVTMaskedEmail(const std::optional<std::string>& email);

}  // namespace qvt
