/*
 * Holds the control channel's error texts in one table and builds errors and descriptions from it
 * through a shared category.
 */
#include "MessageChannelSDK/QVTMessageChannelError.h"

#include <string_view>

namespace qvt {

namespace {
// The texts stand in code order, code 1 first, so a new one goes last.
constexpr std::string_view kTexts[] = {
    "信道初始化出错",
    "信道服务器连接超时",
    "信道服务器连接失败",
    "信道服务器连接失败，重试失败",
    "信道服务器认证失败",
    "信道服务器进房超时",
    "信道服务器断开连接",
    "信道服务器退出房间超时",
    "未知错误",
};
}  // namespace

const QVTErrorCategory kQVTMessageChannelErrors{QVTErrorDomain::MessageChannel, kTexts};

std::string mc_errorDescriptionWithCode(std::int64_t code) {
    return std::string(kQVTMessageChannelErrors.errorDescription(code));
}

QVTError messageChannelErrorWithCode(std::int64_t code) { return kQVTMessageChannelErrors.errorWithCode(code); }

}  // namespace qvt
