/*
 * Turns numeric codes of the TRTC kit into QVTError values with a readable text. An error is built
 * in one path: the code is looked up in a constant table, a missing text is replaced by a general
 * one, and the result is wrapped with the unchanged code under the TRTC domain. The back-end uses
 * this for failed joins, failed publishes and its own publish timeout.
 */
#include "LiveStreamSDK/TRTC/QVTError+TRTCLiveStream.h"

#include "Base/Core/StringUtils.h"

namespace qvt {

// The reference stays valid for the rest of the program's run, as the table is static and
// constant. Keys are unique in a map: if a code were listed twice, the first text would stand and
// the second be ignored without notice.
const std::map<std::int64_t, std::string>& QVTTRTCLiveStreamErrors::tRTCErrorDescriptions() {
    // A function-local static: built once, also when two threads ask at the same time.
    static const std::map<std::int64_t, std::string> table = {
        {0, "无错误"},
        {-3301, "进入房间失败"},
        {-3316, "进房参数为空，请检查 enterRoom:appScene: 接口调用是否传入有效的 param"},
        {-3317, "进房参数 sdkAppId 错误"},
        {-3318, "进房参数 roomId 错误"},
        {-3319, "进房参数 userID 不正确"},
        {-3320, "进房参数 userSig 不正确"},
        {-3308, "请求进房超时，请检查网络"},
        {-100013, "服务不可用。请检查：套餐包剩余分钟数是否大于0，腾讯云账号是否欠费"},
        {-3325, "请求退房超时"},
        {-1301, "打开摄像头失败"},
        {-1314, "摄像头设备未授权"},
        {-1315, "摄像头参数设置出错"},
        {-1316, "摄像头正在被占用"},
        {-1302, "打开麦克风失败"},
        {-1317, "麦克风设备未授权"},
        {-1318, "麦克风参数设置失败"},
        {-1319, "麦克风正在被占用"},
        {-1320, "停止麦克风失败"},
        {-1321, "打开扬声器失败"},
        {-1322, "扬声器参数设置失败"},
        {-1323, "停止扬声器失败"},
        {-1308, "开始录屏失败"},
        {-1309, "录屏失败，系统版本过低"},
        {-102015, "其他用户正在进行辅路推流，录屏被拒绝"},
        {-102016, "其他用户正在进行辅路推流"},
        {-7001, "录屏被系统中止"},
        {-1303, "视频帧编码失败"},
        {-1305, "不支持的视频分辨率"},
        {-1304, "音频帧编码失败"},
        {-1306, "不支持的音频采样率"},
        {-1327, "设置的视频帧格式不支持"},
        {-1328, "设置的视频帧缓冲类型不支持"},
        {-3321, "旁路转推请求超时"},
        {-3322, "云端混流请求超时"},
        {-3323, "旁路转推回包异常"},
        {-3324, "云端混流回包异常"},
        {-3333, "开始向 CDN 推流失败"},
        {-3334, "停止向 CDN 推流失败"},
        {-3335, "更新 CDN 推流参数失败"},
        {-3336, "CDN 推流请求超时"},
        {-3326, "跨房连麦请求超时"},
        {-3327, "跨房连麦回包异常"},
        {-3328, "调用接口的参数无效"},
        {-3330, "跨房连麦被拒绝"},
        {-102031, "不支持跨房连麦"},
        {-102032, "跨房连麦数量已达上限"},
        {-102033, "跨房连麦重试次数耗尽"},
        {-102034, "跨房连麦请求超时"},
        {-102035, "跨房连麦被对方拒绝"},
        {-102036, "跨房连麦目标房间不存在"},
        {-102037, "跨房连麦目标用户不在房间"},
        {-102038, "跨房连麦签名校验失败"},
        {-102039, "跨房连麦服务内部错误"},
        {-102040, "跨房连麦参数无效"},
        {-102041, "跨房连麦已在进行中"},
        {-102042, "跨房连麦尚未开始"},
        {-102043, "跨房连麦目标房间号无效"},
        {-102044, "跨房连麦目标用户号无效"},
        {-102045, "跨房连麦内部状态错误"},
        {-102046, "跨房连麦操作过于频繁"},
        {-102047, "跨房连麦不支持当前角色"},
        {-102048, "跨房连麦被服务端终止"},
        {-102049, "连麦主播数量已达上限"},
        {-102050, "连麦请求未得到回应"},
        {-102051, "连麦状态同步失败"},
    };
    return table;
}

std::string QVTTRTCLiveStreamErrors::tRTCErrorDescriptionWithCode(std::int64_t code) {
    const auto& table = tRTCErrorDescriptions();
    // find() and not operator[], which would need a writable map and add an empty text for an
    // unknown code.
    auto it = table.find(code);
    if (it == table.end() || qvt_isBlankString(it->second)) return "未定义对应的错误描述";
    // For example, -1301 gives "打开摄像头失败", while 5, which has no entry, takes the general text
    // above.
    return it->second;
}

QVTError QVTTRTCLiveStreamErrors::tRTCLiveStreamErrorWithCode(std::int64_t code) {
    boost::json::object info;
    // The text goes under the localized description key, so it travels inside the error beside the
    // number.
    info[NSLocalizedDescriptionKey] = tRTCErrorDescriptionWithCode(code);
    return QVTError::errorWithDomain(std::string(QVTErrorDomain::TRTCLiveStream), code, std::move(info));
}

}  // namespace qvt
