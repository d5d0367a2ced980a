#include "LiveStreamSDK/Core/QVTLiveStream.h"

#include "Base/Logging/Log.h"
#include "LiveStreamSDK/Core/QVTLoopbackLiveStream.h"

#include <map>

namespace qvt {

namespace {

std::map<std::uint64_t, QVTLiveStream::Factory>& factories() {
    static std::map<std::uint64_t, QVTLiveStream::Factory> table;
    return table;
}

bool knownType(std::uint64_t type) { return type >= 1 && type <= 3; }

}  // namespace

std::shared_ptr<QVTLiveStream> QVTLiveStream::liveStreamWithType(std::uint64_t type,
                                                                 std::shared_ptr<QVTLiveStreamConfig> config) {
    if (!knownType(type)) {
        QVT_LOG_ERROR(QVTLiveStreamLogger::sharedLogger(), "QVTLiveStream no back-end for stream type {}", type);
        return nullptr;
    }
    if (auto it = factories().find(type); it != factories().end() && it->second) {
        if (auto stream = it->second(type, config)) return stream;
        QVT_LOG_ERROR(QVTLiveStreamLogger::sharedLogger(), "QVTLiveStream back-end of type {} not made", type);
        return nullptr;
    }
    return QVTLoopbackLiveStream::make(type, std::move(config));
}

void QVTLiveStream::registerBackEnd(std::uint64_t type, Factory factory) {
    if (factory) factories()[type] = std::move(factory);
    else factories().erase(type);
}

}  // namespace qvt
