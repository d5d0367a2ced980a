/*
 * Looks up the maker filed for a line type and runs it to build a back-end. The constructor goes
 * through setMaker, so an empty maker in the given map leaves no entry.
 */
#include "LiveStreamSDK/Core/QVTLiveStreamFactory.h"

#include "Base/Logging/Log.h"
#include "LiveStreamSDK/Core/QVTLiveStream.h"

namespace qvt {

QVTLiveStreamFactory::QVTLiveStreamFactory(std::map<std::uint64_t, Maker> makers) {
    for (auto& [type, maker] : makers) setMaker(type, std::move(maker));
}

const std::shared_ptr<QVTLiveStreamFactory>& QVTLiveStreamFactory::shared() {
    static const auto factory = std::make_shared<QVTLiveStreamFactory>();
    return factory;
}

void QVTLiveStreamFactory::setMaker(std::uint64_t type, Maker maker) {
    if (maker) makers_[type] = std::move(maker);
    else makers_.erase(type);
}

std::shared_ptr<QVTLiveStream> QVTLiveStreamFactory::make(std::uint64_t type,
                                                          std::shared_ptr<QVTLiveStreamConfig> config) const {
    auto it = makers_.find(type);
    if (it == makers_.end()) return nullptr;
    auto stream = it->second(type, std::move(config));
    // An unknown type gives null silently above, while a maker that yields nothing is logged as an
    // error.
    if (!stream) {
        QVT_LOG_ERROR(QVTLiveStreamLogger::sharedLogger(), "QVTLiveStream back-end of type {} not made", type);
        return nullptr;
    }
    // Set after the maker ran, so the requested type replaces whatever the maker set.
    stream->setLiveStreamType(type);
    return stream;
}

}  // namespace qvt
