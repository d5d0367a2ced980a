#include "LiveStreamSDK/Zundra/QVTZundraLiveStreamError.h"

#include <array>

namespace qvt {

namespace {

constexpr std::array<std::string_view, 42> kTexts = {
    "无效token",
    "token过期",
    "音频出错",
    "推流失败",
    "开启摄像头",
    "开启视频渲染",
    "解析token出错",
    "设置角色出错",
    "没有服务器时间",
    "SEI失败",
    "Adm中断",
    "Adm异常中断",
    "本地开启推流出错",
    "本地停止推流出错",
    "加入channel出错",
    "开启拉流出错",
    "停止拉流出错",
    "长时间收不到对方数据包，超时掉线",
    "用户身份从副播切换为观众",
    "网络连接中断",
    "网络连接被服务器禁止",
    "加入频道失败, SDK不断尝试加入频道10分钟后还是没能加入频道，返回该状态，并停止尝试重连",
    "离开频道",
    "无效的APPID。请更换有效的APPID重新加入频道",
    "无效的频道名，请更换有效的频道名重新加入频道",
    "此用户被服务器禁止",
    "由于设置了代理服务器，SDK 尝试重连",
    "更新Token",
    "客户端IP地址变更，可能是由于网络类型，或网络运营商的IP或端口发生改变引起",
    "SDK和服务器连接保活超时，进入重连状态ZundraRtcConnectionStateReconnecting",
    "视频服务器切换",
    "音频服务器切换",
    "网络连接中断，且SDK无法在10秒内连接服务器",
    "没有摄像头权限",
    "摄像头被占用",
    "画面采集失败，检查摄像头是否正常工作",
    "视频编码失败",
    "没有麦克风权限",
    "麦克风被占用",
    "音频采集失败，检查麦克风是否正常工作",
    "音频编码失败",
    "未定义对应的错误描述",
};

constexpr QVTErrorCategory kZundraErrors{kQVTZundraLiveStreamErrorDomain, kTexts};

}  // namespace

std::string_view QVTZundraLiveStreamError::zundraErrorDescriptionWithCode(std::uint64_t code) {
    if (code == 0 || code > kTexts.size()) return {};
    return kZundraErrors.errorDescription(static_cast<std::int64_t>(code));
}

QVTError QVTZundraLiveStreamError::zundraLiveStreamErrorWithCode(std::uint64_t code) {
    boost::json::object info;
    info[NSLocalizedDescriptionKey] = zundraErrorDescriptionWithCode(code);
    return QVTError(std::string(kQVTZundraLiveStreamErrorDomain), static_cast<std::int64_t>(code), std::move(info));
}

std::uint64_t QVTZundraLiveStreamError::codeForEngineErrorCode(std::int64_t engineCode) {
    if (engineCode == 1 || engineCode == 2) return static_cast<std::uint64_t>(engineCode);
    if (engineCode >= 4 && engineCode <= 13) return static_cast<std::uint64_t>(engineCode) - 1;
    return 42;
}

QVTError QVTZundraLiveStreamError::zundraLiveStreamErrorWithErrorCode(std::int64_t engineCode) {
    return zundraLiveStreamErrorWithCode(codeForEngineErrorCode(engineCode));
}

std::uint64_t QVTZundraLiveStreamError::codeForConnectionReason(std::uint64_t reason) {
    switch (reason) {
        case 2: return 20;
        case 3: return 21;
        case 4: return 22;
        case 5: return 23;
        case 6: return 24;
        case 7: return 25;
        case 8: return 1;
        case 9: return 2;
        case 10: return 26;
        case 11: return 27;
        case 12: return 28;
        case 13: return 29;
        case 14: return 30;
        default: return 42;
    }
}

QVTError QVTZundraLiveStreamError::zundraLiveNetworkErrorWithErrorCode(std::uint64_t reason) {
    return zundraLiveStreamErrorWithCode(codeForConnectionReason(reason));
}

QVTZundraDeviceFailure qvtZundraEngineFailure(std::int64_t engineCode) {
    QVTZundraDeviceFailure f;
    f.code = QVTZundraLiveStreamError::codeForEngineErrorCode(engineCode);
    if (engineCode == 4 || engineCode == 12 || engineCode == 13) f.deviceKind = 2;
    if (engineCode == 6) f.deviceKind = 1;
    return f;
}

std::optional<std::uint64_t> qvtZundraLocalVideoErrorCode(std::uint64_t error) {
    switch (error) {
        case 1: return 42;
        case 3: return 35;
        case 4: return 36;
        case 5: return 37;
        default: return std::nullopt;
    }
}

std::optional<std::uint64_t> qvtZundraLocalAudioErrorCode(std::uint64_t error) {
    switch (error) {
        case 1: return 42;
        case 2: return 38;
        case 3: return 39;
        case 4: return 40;
        case 5: return 41;
        default: return std::nullopt;
    }
}

}  // namespace qvt
