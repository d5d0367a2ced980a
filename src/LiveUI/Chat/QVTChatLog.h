#pragma once

// The chat pane's log lines go to the room's logger. Texts, addresses and payloads never go into a
// line: ids, lengths, kinds and counts only.

#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveUI/Context/QVTClassRoomContext.h"

#include <memory>

namespace qvt {

inline std::shared_ptr<QVTLiveCoreLogger> chatLogger(const QVTClassRoomContext* context) {
    if (context && context->services.core.logger) return context->services.core.logger;
    return QVTLiveServices::defaultLogger();
}

}  // namespace qvt

#define CHAT_LOG(context, ...) QVT_LOG_INFO(::qvt::chatLogger(context), __VA_ARGS__)
