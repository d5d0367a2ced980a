/*
 * Builds the room's errors: codes with a table entry go through the category, while the two
 * negative request codes get their English text placed directly in the error.
 */
#include "LiveCore/Component/Room/QVTLiveRoomError.h"

#include <string>

namespace qvt {

namespace {
// The order follows codes 1 to 8 of the enum, code 1 with the first text; an insertion in the
// middle would shift the texts after it.
constexpr std::string_view kTexts[] = {
    "操作与房间状态不匹配", "加载用户配置出错", "加载课程配置出错", "加载信道服务配置出错",
    "加载奖励消息出错",     "初始化信道服务出错", "初始化流媒体服务出错", "未知错误",
};
constexpr QVTErrorCategory kLiveRoomErrors{QVTErrorDomain::LiveRoom, kTexts};
}  // namespace

std::string_view lr_errorDescriptionWithCode(std::int64_t code) { return kLiveRoomErrors.errorDescription(code); }

QVTError liveRoomErrorWithCode(std::int64_t code) {
    switch (code) {
        case QVTLiveRoomErrorSuperseded:
            return QVTError(std::string(QVTErrorDomain::LiveRoom), code,
                            {{std::string(NSLocalizedDescriptionKey), "room request superseded by a newer request"}});
        case QVTLiveRoomErrorPreviousRoomAlive:
            return QVTError(std::string(QVTErrorDomain::LiveRoom), code,
                            {{std::string(NSLocalizedDescriptionKey), "previous room still alive"}});
        default:
            return kLiveRoomErrors.errorWithCode(code);
    }
}

}  // namespace qvt
