#pragma once

// The store's log lines go to the core module's logger when one was handed in.

#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"

#define QVT_OFFLINE_LOG(logger, ...)                 \
    do {                                             \
        if (logger) QVT_LOG_INFO(logger, __VA_ARGS__); \
    } while (0)
