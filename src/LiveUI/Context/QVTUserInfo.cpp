/*
 * Builds host-side person records from single values, a core user or another record, and writes
 * them as a log line. description() passes phone and e-mail through the masking functions and
 * leaves the token out. Texts stay optional throughout, so missing and empty remain distinct.
 */
#include "LiveUI/Context/QVTUserInfo.h"

#include "Base/Core/QVTUser.h"

#include <algorithm>

namespace qvt {

namespace {

std::string textOrNull(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

// Bytes of the UTF-8 sequence that starts `text` (1 for anything that is not a lead byte).
std::size_t leadingCharacterLength(const std::string& text) {
    // The text must not be empty. Without the unsigned cast, bytes from 0x80 up would be negative
    // where char is signed and fail every comparison. A lead byte 0xE4 gives 3.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A text cut off inside a character is shorter than its lead byte announces, so the length is
    // capped.
    return std::min(n, text.size());
}

}  // namespace

std::string QVTMaskedPhone(const std::optional<std::string>& phone) {
    if (!phone) return "(null)";
    if (phone->empty()) return "";
    // With 7 characters the kept three and four would show the whole number, so shorter texts are
    // hidden entirely. The fixed four stars don't give away the length. From 8 on, the middle is
    // starred: 11 characters keep 7 and hide 4.
    if (phone->size() < 8) return "****";
    return phone->substr(0, 3) + std::string(phone->size() - 7, '*') + phone->substr(phone->size() - 4);
}

std::string QVTMaskedEmail(const std::optional<std::string>& email) {
    if (!email) return "(null)";
    if (email->empty()) return "";
    const auto at = email->rfind('@');
    if (at == std::string::npos || at == 0) return "***";
    // The cap at the @ stops a malformed lead byte from pulling the @ into the kept part.
    return email->substr(0, std::min(leadingCharacterLength(*email), at)) + "***" + email->substr(at);
}

QVTUserInfo QVTUserInfo::initWithUID(std::optional<std::string> uid, std::optional<std::string> token,
                                     std::optional<std::string> name, std::optional<std::string> avatar,
                                     std::optional<std::string> groupId, std::uint64_t role,
                                     std::optional<std::string> code) {
    QVTUserInfo info;
    info.uid = std::move(uid);
    info.token = std::move(token);
    info.name = std::move(name);
    info.avatar = std::move(avatar);
    info.groupId = std::move(groupId);
    info.role = role;
    info.code = std::move(code);
    return info;
}

std::uint64_t QVTUserInfo::convertUserRoleToUserType(std::uint64_t coreRole) {
    return coreRole >= 1 && coreRole <= 6 ? coreRole : QVTHostUserRoleNone;
}

QVTUserInfo QVTUserInfo::initWithUser(const QVTUser& user) {
    QVTUserInfo info;
    info.uid = user.uidIfSet();
    info.token = user.tokenIfSet();
    info.name = user.nameIfSet();
    info.avatar = user.avatarIfSet();
    info.code = user.codeIfSet();
    info.phone = user.phoneIfSet();
    info.role = convertUserRoleToUserType(user.role());
    return info;
}

// Copies field by field, so a new member stays out of the host's copy until it is added here. A
// record with joinRoomTime set does not compare equal to its copy.
QVTUserInfo QVTUserInfo::copy() const {
    QVTUserInfo c;
    c.uid = uid;
    c.name = name;
    c.token = token;
    c.avatar = avatar;
    c.groupId = groupId;
    c.role = role;
    c.code = code;
    c.phone = phone;
    c.email = email;
    c.groupName = groupName;
    return c;
}

std::string QVTUserInfo::description() const {
    // The sign-in code is a credential like the token: only whether there is one.
    return "{uid:" + textOrNull(uid) + ", name:" + textOrNull(name) + ", phone:" + QVTMaskedPhone(phone) +
           ", email:" + QVTMaskedEmail(email) + " avatar:" + textOrNull(avatar) + ", groupId:" + textOrNull(groupId) +
           ", role:" + std::to_string(role) + " code:" + (code ? "<hidden>" : "(null)") + "}";
}

}  // namespace qvt
