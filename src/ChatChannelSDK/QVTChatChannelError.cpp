/*
 * Builds the chat channel's errors and their texts from one table shared by both lookups.
 */
#include "ChatChannelSDK/QVTChatChannelError.h"

namespace qvt {

namespace {
// The order follows QVTChatChannelErrorCode: entry 0 is the text of code 1, entry 8 that of code
// 9.
constexpr std::string_view kTexts[] = {
    "聊天信道初始化出错",
    "聊天信道服务器连接超时",
    "聊天信道服务器连接失败",
    "聊天信道服务器连接失败，重试失败",
    "聊天信道服务器认证失败",
    "聊天信道服务器进房超时",
    "聊天信道服务器断开连接",
    "聊天信道服务器退出房间超时",
    "未知错误",
};
}  // namespace

const QVTErrorCategory kQVTChatChannelErrors{kQVTChatChannelErrorDomain, kTexts};

QVTError chatChannelErrorWithCode(std::int64_t code) { return kQVTChatChannelErrors.errorWithCode(code); }

std::optional<std::string> chc_errorDescriptionWithCode(std::int64_t code) {
    if (code < 1 || code > static_cast<std::int64_t>(std::size(kTexts))) return std::nullopt;
    return std::string(kQVTChatChannelErrors.errorDescription(code));
}

}  // namespace qvt
