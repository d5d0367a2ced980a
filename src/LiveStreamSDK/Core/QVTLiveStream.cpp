/*
 * Picks a back-end for a line type through the shared factory and passes back-end events on to the
 * delegates. The two creating functions apply the same range test and differ in what the caller
 * gets when there is no maker. Delegates are held weakly, so an event whose receiver is gone is
 * dropped without error.
 */
#include "LiveStreamSDK/Core/QVTLiveStream.h"

#include "Base/Logging/Log.h"
#include "LiveStreamSDK/Core/QVTLiveStreamFactory.h"

namespace qvt {

namespace {

bool knownType(std::uint64_t type) { return type >= 1 && type <= 3; }

}  // namespace

std::shared_ptr<QVTLiveStream> QVTLiveStream::liveStreamWithLiveStreamType(std::uint64_t type,
                                                                           std::shared_ptr<QVTLiveStreamConfig> config) {
    std::shared_ptr<QVTLiveStream> stream =
        knownType(type) ? QVTLiveStreamFactory::shared()->make(type, std::move(config)) : nullptr;
    // Catches both an unknown type and a null result from the factory. The base is made without
    // the configuration, so its config() is null.
    if (!stream) stream = std::make_shared<QVTLiveStream>();
    // Set on both paths: type 7 yields an inert stream that still reports 7, so the type does not
    // tell whether a real engine is behind it.
    stream->setLiveStreamType(type);
    return stream;
}

std::shared_ptr<QVTLiveStream> QVTLiveStream::liveStreamWithType(std::uint64_t type,
                                                                 std::shared_ptr<QVTLiveStreamConfig> config) {
    // Only an out-of-range type is logged here; a null for types 1 to 3 is returned without a line
    // from this function.
    if (!knownType(type)) {
        QVT_LOG_ERROR(QVTLiveStreamLogger::sharedLogger(), "QVTLiveStream no back-end for stream type {}", type);
        return nullptr;
    }
    return QVTLiveStreamFactory::shared()->make(type, std::move(config));
}

void QVTLiveStream::registerBackEnd(std::uint64_t type, Factory factory) {
    QVTLiveStreamFactory::shared()->setMaker(type, std::move(factory));
}

bool QVTLiveStream::hasBackEnd(std::uint64_t type) { return QVTLiveStreamFactory::shared()->has(type); }

std::shared_ptr<QVTLiveStreamLogger> QVTLiveStream::logger() const {
    // The fallback is looked up per call and not stored, so setting a null logger returns to the
    // shared one.
    return logger_ ? logger_ : QVTLiveStreamLogger::sharedLogger();
}

void QVTLiveStream::setCaptureMirrorMode(bool mirror) {
    // Stored before the virtual call, so an override that reads the flag sees the new value.
    captureMirrorMode_ = mirror;
    changeMirrorMode();
}

void QVTLiveStream::setPreviewMirrorMode(bool mirror) {
    previewMirrorMode_ = mirror;
    changeMirrorMode();
}

void QVTLiveStream::notifyJoinChannel(const std::string& channel, const std::optional<QVTError>& error) {
    // The local pointer keeps the delegate alive through both calls, even if the first makes its
    // owner let go.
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
