/*
 * Makes users through initialisers that build on one another: the group form starts from the code
 * form, and the code and token forms start from initWithUID. The plain getters hide whether a text
 * is missing or empty, but equality and description still tell them apart, so a user given an
 * empty name differs from one never given a name.
 */
#include "Base/Core/QVTUser.h"

namespace qvt {

namespace {

std::string given(QVTUser::Text t) { return t ? std::move(*t) : std::string(); }

std::string shown(const QVTUser::Text& t) { return t ? *t : std::string("(null)"); }

}  // namespace

const std::string& QVTUser::read(const Text& t) {
    // Static because the getters return this reference to their callers.
    static const std::string empty;
    return t ? *t : empty;
}

QVTUser QVTUser::initWithUID(Text uid, std::uint64_t role) {
    QVTUser u;
    u.uid_ = given(std::move(uid));
    u.role_ = role;
    return u;
}

QVTUser QVTUser::initWithUIDToken(Text uid, Text token, Text name, Text avatar, std::uint64_t role) {
    QVTUser u = initWithUID(std::move(uid), role);
    u.token_ = given(std::move(token));
    u.name_ = given(std::move(name));
    u.avatar_ = given(std::move(avatar));
    return u;
}

QVTUser QVTUser::initWithUIDCode(Text uid, Text code, Text name, Text avatar, std::uint64_t role) {
    QVTUser u = initWithUID(std::move(uid), role);
    u.code_ = given(std::move(code));
    u.name_ = given(std::move(name));
    u.avatar_ = given(std::move(avatar));
    return u;
}

QVTUser QVTUser::initWithUIDGroup(Text uid, Text groupId, Text groupName, Text code, Text name, Text avatar,
                                  std::uint64_t role) {
    QVTUser u = initWithUIDCode(std::move(uid), std::move(code), std::move(name), std::move(avatar), role);
    u.groupId_ = given(std::move(groupId));
    u.groupName_ = given(std::move(groupName));
    return u;
}

// Token, code, phone, email and group are not written, so unequal users can give the same text.
std::string QVTUser::description() const {
    return "{uid:" + shown(uid_) + ", name:" + shown(name_) + ", avatar:" + shown(avatar_) +
           ", role:" + std::to_string(role_) + "}";
}

}  // namespace qvt
