#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qvt {

// User roles as the core numbers them.
enum QVTUserRole : std::uint64_t {
    QVTUserRoleNone = 0,
    QVTUserRoleStudent = 1,
    QVTUserRoleTeacher = 2,
    QVTUserRoleCounselor = 3,
    QVTUserRoleAssistant = 4,
    QVTUserRolePowerAssistant = 5,
    QVTUserRoleRecorder = 6,
};

// A person in the core. A copyable value. Texts are missing until an initialiser or a setter gives
// them; each text reads as the empty text while missing, and its ...IfSet() form tells the two apart.
class QVTUser {
public:
    using Text = std::optional<std::string>;

    QVTUser() = default;

    // In every initialiser a missing text argument becomes the empty text; the fields an initialiser
    // does not name stay missing. The token and code forms take the same argument types, so they
    // carry the credential's name.
    static QVTUser initWithUID(Text uid, std::uint64_t role);
    static QVTUser initWithUIDToken(Text uid, Text token, Text name, Text avatar, std::uint64_t role);
    static QVTUser initWithUIDCode(Text uid, Text code, Text name, Text avatar, std::uint64_t role);
    static QVTUser initWithUIDGroup(Text uid, Text groupId, Text groupName, Text code, Text name, Text avatar,
                                    std::uint64_t role);

    const std::string& uid() const { return read(uid_); }
    const std::string& token() const { return read(token_); }
    const std::string& code() const { return read(code_); }
    const std::string& name() const { return read(name_); }
    const std::string& avatar() const { return read(avatar_); }
    const std::string& phone() const { return read(phone_); }
    const std::string& email() const { return read(email_); }
    std::uint64_t role() const { return role_; }
    const std::string& groupId() const { return read(groupId_); }
    const std::string& groupName() const { return read(groupName_); }

    const Text& uidIfSet() const { return uid_; }
    const Text& tokenIfSet() const { return token_; }
    const Text& codeIfSet() const { return code_; }
    const Text& nameIfSet() const { return name_; }
    const Text& avatarIfSet() const { return avatar_; }
    const Text& phoneIfSet() const { return phone_; }
    const Text& emailIfSet() const { return email_; }
    const Text& groupIdIfSet() const { return groupId_; }
    const Text& groupNameIfSet() const { return groupName_; }

    void setUid(Text v) { uid_ = std::move(v); }
    void setToken(Text v) { token_ = std::move(v); }
    void setCode(Text v) { code_ = std::move(v); }
    void setName(Text v) { name_ = std::move(v); }
    void setAvatar(Text v) { avatar_ = std::move(v); }
    void setPhone(Text v) { phone_ = std::move(v); }
    void setEmail(Text v) { email_ = std::move(v); }
    void setRole(std::uint64_t v) { role_ = v; }
    void setGroupId(Text v) { groupId_ = std::move(v); }
    void setGroupName(Text v) { groupName_ = std::move(v); }

    // "{uid:%@, name:%@, avatar:%@, role:%lu}", a missing text written "(null)".
    std::string description() const;

    friend bool operator==(const QVTUser&, const QVTUser&) = default;

private:
    static const std::string& read(const Text& t);

    Text uid_;
    Text token_;
    Text code_;
    Text name_;
    Text avatar_;
    Text phone_;
    Text email_;
    std::uint64_t role_ = 0;
    Text groupId_;
    Text groupName_;
};

}  // namespace qvt
