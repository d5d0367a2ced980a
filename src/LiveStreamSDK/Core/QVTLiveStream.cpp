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

std::shared_ptr<QVTLiveStream> registered(std::uint64_t type, const std::shared_ptr<QVTLiveStreamConfig>& config) {
    auto it = factories().find(type);
    if (it == factories().end() || !it->second) return nullptr;
    auto stream = it->second(type, config);
    if (!stream) QVT_LOG_ERROR(QVTLiveStreamLogger::sharedLogger(), "QVTLiveStream back-end of type {} not made", type);
    return stream;
}

}  // namespace

std::shared_ptr<QVTLiveStream> QVTLiveStream::liveStreamWithLiveStreamType(std::uint64_t type,
                                                                           std::shared_ptr<QVTLiveStreamConfig> config) {
    std::shared_ptr<QVTLiveStream> stream = knownType(type) ? registered(type, config) : nullptr;
    if (!stream) stream = std::make_shared<QVTLiveStream>();
    stream->setLiveStreamType(type);
    return stream;
}

std::shared_ptr<QVTLiveStream> QVTLiveStream::liveStreamWithType(std::uint64_t type,
                                                                 std::shared_ptr<QVTLiveStreamConfig> config) {
    if (!knownType(type)) {
        QVT_LOG_ERROR(QVTLiveStreamLogger::sharedLogger(), "QVTLiveStream no back-end for stream type {}", type);
        return nullptr;
    }
    if (factories().contains(type)) {
        auto stream = registered(type, config);
        if (stream) stream->setLiveStreamType(type);
        return stream;
    }
    return QVTLoopbackLiveStream::make(type, std::move(config));
}

void QVTLiveStream::registerBackEnd(std::uint64_t type, Factory factory) {
    if (factory) factories()[type] = std::move(factory);
    else factories().erase(type);
}

bool QVTLiveStream::hasBackEnd(std::uint64_t type) { return factories().contains(type); }

std::shared_ptr<QVTLiveStreamLogger> QVTLiveStream::logger() const {
    return logger_ ? logger_ : QVTLiveStreamLogger::sharedLogger();
}

void QVTLiveStream::setCaptureMirrorMode(bool mirror) {
    captureMirrorMode_ = mirror;
    changeMirrorMode();
}

void QVTLiveStream::setPreviewMirrorMode(bool mirror) {
    previewMirrorMode_ = mirror;
    changeMirrorMode();
}

void QVTLiveStream::notifyJoinChannel(const std::string& channel, const std::optional<QVTError>& error) {
    if (auto d = delegate()) {
        d->onJoinChannel(channel, error);
        d->liveStreamDidJoinChannel(*this, error);
    }
}

void QVTLiveStream::notifyLeaveChannel(const std::string& channel) {
    if (auto d = delegate()) {
        d->onLeaveChannel(channel);
        d->liveStreamDidLeaveChannel(*this);
    }
}

void QVTLiveStream::notifyMediaSideInfo(const std::string& data, const std::string& streamId) {
    if (auto d = mediaSideMsgDelegate()) d->onRecvMediaSideInfoWithData(data, streamId);
    if (auto d = delegate()) d->liveStreamDidReceiveMediaSideInfo(*this, data, streamId);
}

}  // namespace qvt
