/*
 * Turns the kit's numeric results into the back-end's own codes, errors and limits. A stop or
 * login code is first mapped to a table code from 1 to 21, which then picks the text and becomes
 * the code of the QVTError. The other functions stand apart from that path: they shift quality
 * grades, step a retry delay, size the played channels and filter side-information packets. The
 * one state kept between calls is the position inside a QVTZegoRetryDelay object.
 */
#include "LiveStreamSDK/Zego/QVTZegoLiveStreamError.h"

#include "Base/JSON/JSONText.h"
#include "LiveCore/Model/MessageCatalogue.h"

#include <array>

namespace qvt {

namespace {

// The order carries meaning: a code is the entry's position counted from 1, so inserting a text in
// the middle shifts the codes used below. The last entry, 21, is the fallback of both mappings.
constexpr std::array<std::string_view, 21> kTexts = {
    "达到最大同时播放数",
    "直播正常停止",
    "直播临时中断",
    "直播遇到严重的问题",
    "创建直播流失败",
    "获取流信息失败",
    "无流信息",
    "媒体服务器连接失败",
    "DNS 解释失败",
    "未 loginRoom 就直接 play/publish。请确认推流前已 loginRoom",
    "逻辑服务器网络错误（网络断开约 3 分钟时会返回该错误）。请检查网络是否正常",
    "没有配置为测试环境，请调用 [setUseTestEnv:YES]",
    "调用次数太频繁，超出后台限制。请调整调用次数，每分钟最多 30 次",
    "网络连不上，请检查当前网络是否正常",
    "网络连接失败，一般由于网络波动或其他异常导致，请检查当前网络是否正常",
    "测试环境或正式环境设置错误。如果使用测试环境，请确保在初始化 SDK 之前调用 [setUseTestEnv:YES]",
    "房间不存在，请检查房间是否存在",
    "初始化sdk错误",
    "摄像头发生错误",
    "麦克风发生错误",
    "未知错误",
};

constexpr QVTErrorCategory kZegoErrors{kQVTZegoLiveStreamErrorDomain, kTexts};

}  // namespace

std::string_view QVTZegoLiveStreamError::zegoErrorDescriptionWithCode(std::uint64_t code) {
    // Bounding the code first also keeps the signed cast below from turning a huge value negative.
    if (code == 0 || code > kTexts.size()) return {};
    return kZegoErrors.errorDescription(static_cast<std::int64_t>(code));
}

QVTError QVTZegoLiveStreamError::zegoLiveStreamErrorWithCode(std::uint64_t code) {
    boost::json::object info;
    info[NSLocalizedDescriptionKey] = zegoErrorDescriptionWithCode(code);
    return QVTError(std::string(kQVTZegoLiveStreamErrorDomain), static_cast<std::int64_t>(code), std::move(info));
}

std::uint64_t QVTZegoLiveStreamError::codeForZegoStopCode(std::int64_t stopCode) {
    if (stopCode >= 1 && stopCode <= 10) return static_cast<std::uint64_t>(stopCode) + 1;
    return 21;
}

QVTError QVTZegoLiveStreamError::zegoLiveStreamErrorWithZegoErrorCode(std::int64_t stopCode) {
    return zegoLiveStreamErrorWithCode(codeForZegoStopCode(stopCode));
}

// The code must arrive as a signed number: 4294967295 does not match -1 and gives 21. So does 0,
// so success has to be sorted out before this mapping.
std::uint64_t QVTZegoLiveStreamError::codeForZegoLoginCode(std::int64_t loginCode) {
    switch (loginCode) {
        case -1: return 12;
        case -2: return 13;
        case 1042: return 14;
        case 4131: return 15;
        case 1048677: return 16;
        case 1048680: return 17;
        default: return 21;
    }
}

QVTError QVTZegoLiveStreamError::zegoLiveStreamErrorWithZegoJoinChannelErrorCode(std::int64_t loginCode) {
    return zegoLiveStreamErrorWithCode(codeForZegoLoginCode(loginCode));
}

std::uint64_t qvtNetQualityWithZegoQuality(std::int64_t grade) {
    if (grade >= 0 && grade <= 3) return static_cast<std::uint64_t>(grade) + 1;
    return 0;
}

std::uint64_t QVTZegoRetryDelay::next() {
    const std::uint64_t now = next_;
    if (next_ == 1) {
        next_ = 2;
    } else if (next_ < 8) {
        next_ = std::min<std::uint64_t>(next_ + 2, 8);
    }
    return now;
}

std::int64_t qvtZegoPlayChannelCount(std::uint64_t streamCount) {
    // A count of 0 or above 100 is replaced by 60 before the steps: 13 gives 20, 14 gives 34, 53
    // gives 73, and 60 stays 60.
    const std::int64_t n = (streamCount >= 1 && streamCount <= 100) ? static_cast<std::int64_t>(streamCount) : 60;
    if (n < 14) return 20;
    if (n < 54) return n + 20;
    return n;
}

Result<std::string> qvtZegoSideInfoPayload(std::string_view packet) {
    auto fail = [](QVTZegoSideInfoErrorCode code, std::string why) {
        return errorWithReason(kQVTZegoSideInfoErrorDomain, code, std::move(why));
    };
    if (packet.size() < 4) return fail(QVTZegoSideInfoErrorShort, "packet shorter than its header");
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended. The four are
    // read big-endian, so 00 00 03 E9 is 1001.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(packet[i])); };
    const std::uint32_t type = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    // Tested before the second length check, so a bare 4-byte packet of this type is reported as
    // Nothing, while 4 bytes of a type other than 1001 and 1002 are Short.
    if (type == 1002) return fail(QVTZegoSideInfoErrorNothing, "type 1002 carries nothing for the room");
    const std::size_t header = type == 1001 ? 4 : 5;
    if (packet.size() < header) return fail(QVTZegoSideInfoErrorShort, "packet shorter than its header");
    std::string_view payload = packet.substr(header);
    // The room reads the payload as a signalling message; anything else would only be noise there.
    std::string why;
    const auto parsed = parseJSONText(payload, &why);
    if (!parsed) return fail(QVTZegoSideInfoErrorNotJSON, "payload is no JSON: " + why);
    if (!parsed->is_object()) return fail(QVTZegoSideInfoErrorNotAnObject, "payload is no object");
    const auto* api = parsed->get_object().if_contains("api");
    if (!api || !api->is_string()) return fail(QVTZegoSideInfoErrorNoApi, "no text under \"api\"");
    const auto& name = api->get_string();
    const std::string_view apiName(name.data(), name.size());
    if (!QVTFindStreamApi(apiName))
        return fail(QVTZegoSideInfoErrorUnknownApi, "unknown api \"" + std::string(apiName.substr(0, 64)) + "\"");
    return std::string(payload);
}

}  // namespace qvt
