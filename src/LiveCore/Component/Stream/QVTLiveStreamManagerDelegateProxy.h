#pragma once

// The stream manager's delegate as the room installs it: each call fans out to the room's
// per-operation signals.

#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "Platform/Reactive/DelegateProxy.h"

namespace qvt {

class QVTLiveStreamManagerDelegateProxy final : public DelegateProxy<QVTLiveStreamManagerDelegate> {
public:
    using D = QVTLiveStreamManagerDelegate;

    void onLeaveChannelSuccess() override { forward<&D::onLeaveChannelSuccess>(); }
    void onJoinChannel(const std::optional<QVTError>& error) override { forward<&D::onJoinChannel>(error); }
    void onChangeLiveStreamTypeFrom(std::uint64_t from, std::uint64_t to) override {
        forward<&D::onChangeLiveStreamTypeFrom>(from, to);
    }
    void onRecvMediaSideInfoWithData(const std::string& data, const std::string& stream) override {
        forward<&D::onRecvMediaSideInfoWithData>(data, stream);
    }
};

}  // namespace qvt
