#pragma once

// The chat pane's log lines go to the room's logger; a part whose context is gone writes none. Texts,
// addresses and payloads never go into a line: ids, lengths, kinds and counts only.

#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveUI/Context/QVTClassRoomContext.h"

#include <memory>

namespace qvt {

inline std::shared_ptr<QVTLiveCoreLogger> chatLogger(const QVTClassRoomContext* context) {
    return context ? context->services.core.logger : nullptr;
}

}  // namespace qvt

#define CHAT_LOG(context, ...)                                                                 \
    do {                                                                                       \
        if (auto qvt_chat_logger_ = ::qvt::chatLogger(context)) QVT_LOG_INFO(qvt_chat_logger_, __VA_ARGS__); \
    } while (0)
