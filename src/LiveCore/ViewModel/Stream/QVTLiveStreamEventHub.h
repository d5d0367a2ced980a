/*
 * Turns the single-delegate calls of the streaming back-end into signals that several listeners
 * can subscribe to. Each override hands its arguments unchanged to forward<>, whose member pointer
 * names the signal; a listener picks the same one with signalFor<>. The playing view model
 * receives the arguments as one tuple in declared order. The classes add no state of their own.
 */
#pragma once

// The back-end's one delegate, made with each back-end by the stream manager: every call reaches
// each listener in the order they subscribed (the manager first, then the recording and the
// playing view model). The side-information hub does the same for side information.

#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "Platform/Reactive/DelegateProxy.h"

namespace qvt {

// A further delegate method needs its own override here that forwards under its own member
// pointer; a wrong pointer with the same signature would still compile and reach the wrong
// listeners.
class QVTLiveStreamEventHub final : public DelegateProxy<QVTLiveStreamDelegate> {
public:
    using D = QVTLiveStreamDelegate;

    void onJoinChannel(const std::string& channel, const std::optional<QVTError>& error) override {
        forward<&D::onJoinChannel>(channel, error);
    }
    void onLeaveChannel(const std::string& channel) override { forward<&D::onLeaveChannel>(channel); }
    void onPublishStreamSuccess(const std::string& streamId, const std::string& channel) override {
        forward<&D::onPublishStreamSuccess>(streamId, channel);
    }
    void onPublishStreamStop(const std::string& streamId, const std::string& channel,
                             const std::optional<QVTError>& error) override {
        forward<&D::onPublishStreamStop>(streamId, channel, error);
    }
    void onPlayStreamSuccess(const std::string& streamId, const std::string& channel) override {
        forward<&D::onPlayStreamSuccess>(streamId, channel);
    }
    // Listeners read this tuple by position: the playing view model takes 0 as the stream id and 2
    // as the error, so the argument order is part of the contract.
    void onPlayStreamStop(const std::string& streamId, const std::string& channel,
                          const std::optional<QVTError>& error) override {
        forward<&D::onPlayStreamStop>(streamId, channel, error);
    }
    void onUpdatePublishNetWorkInfo(const QVTLiveStreamNetworkInfo& info) override {
        forward<&D::onUpdatePublishNetWorkInfo>(info);
    }
    void onUpdatePlayStream(const std::string& streamId, const QVTLiveStreamNetworkInfo& info) override {
        forward<&D::onUpdatePlayStream>(streamId, info);
    }
    void onUpdatePublishAudioVolume(std::uint64_t volume) override { forward<&D::onUpdatePublishAudioVolume>(volume); }
    void onUpdatePlayStreamAudioVolume(const std::string& streamId, std::uint64_t volume) override {
        forward<&D::onUpdatePlayStreamAudioVolume>(streamId, volume);
    }
    void onDeviceError(std::int64_t kind, const QVTError& error) override { forward<&D::onDeviceError>(kind, error); }
    void onAudioStopBuffer(const std::string& streamId, TimeInterval start, TimeInterval end) override {
        forward<&D::onAudioStopBuffer>(streamId, start, end);
    }
    void onVideoStopBuffer(const std::string& streamId, TimeInterval start, TimeInterval end) override {
        forward<&D::onVideoStopBuffer>(streamId, start, end);
    }
};

// A separate hub because side messages come through another delegate interface, and a
// DelegateProxy serves one interface.
class QVTLiveStreamSideInfoHub final : public DelegateProxy<QVTLiveStreamSideMsgDelegate> {
public:
    void onRecvMediaSideInfoWithData(const std::string& data, const std::string& stream) override {
        forward<&QVTLiveStreamSideMsgDelegate::onRecvMediaSideInfoWithData>(data, stream);
    }
};

}  // namespace qvt
