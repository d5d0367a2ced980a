/*
 * Relays the callbacks of the recording and playing view models to the listeners registered on
 * each proxy. Each override passes its own member pointer and its unchanged arguments to forward,
 * so a listener receives the same call the proxy received. The proxies hold no state of their own
 * here and decide nothing. QVTVideoViewController registers itself with addListener in
 * bindStreamDelegates and does all its filtering in its own handlers.
 */
#pragma once

// The room screen's delegates of the two stream view models: the screen sets them on the view models
// and the video pane (and any other pane) listens to them, so no pane sets a view model's delegate.

#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "Platform/Reactive/DelegateProxy.h"

namespace qvt {

// The pane hears the recording view model's events through this object. A callback added to
// QVTRecordingVMDelegate therefore needs an override here too, or it will not be passed on to the
// listeners.
class QVTRecordingVMDelegateProxy final : public DelegateProxy<QVTRecordingVMDelegate> {
    using D = QVTRecordingVMDelegate;

public:
    // The member pointer is a template argument, so the callback is fixed at compile time and a
    // renamed delegate method breaks the build instead of going unheard.
    void didPublishSuccess() override { forward<&D::didPublishSuccess>(); }
    void didPublishStop(const std::optional<QVTError>& error) override { forward<&D::didPublishStop>(error); }
    void didStartSerivceRecord() override { forward<&D::didStartSerivceRecord>(); }
    void didStopSerivceRecord(const std::optional<QVTError>& error) override { forward<&D::didStopSerivceRecord>(error); }
    void recordingVMWillReset() override { forward<&D::recordingVMWillReset>(); }
    void recordingVMDidReset() override { forward<&D::recordingVMDidReset>(); }
    void onUpdateAudioVolume(std::uint64_t volume) override { forward<&D::onUpdateAudioVolume>(volume); }
    // Both numbers must travel together: the pane picks its toast from the pair, so Off with the
    // Command reason toasts while Off with the Device reason does not.
    void onUpdateVideoStatus(std::uint64_t status, std::uint64_t reason) override {
        forward<&D::onUpdateVideoStatus>(status, reason);
    }
    void onUpdateAudioStatus(std::uint64_t status, std::uint64_t reason) override {
        forward<&D::onUpdateAudioStatus>(status, reason);
    }
    void onUpdatePlayMode(std::uint64_t playMode) override { forward<&D::onUpdatePlayMode>(playMode); }
    void onUpdatePublishNetWorkInfo(const QVTLiveStreamNetworkInfo& info) override {
        forward<&D::onUpdatePublishNetWorkInfo>(info);
    }
};

// A null user is forwarded as it came, so each listener has to test it before use, as the pane's
// handlers do.
class QVTPlayingVMDelegateProxy final : public DelegateProxy<QVTPlayingVMDelegate> {
    using D = QVTPlayingVMDelegate;

public:
    void didPlayingUserSuccess(const User& user) override { forward<&D::didPlayingUserSuccess>(user); }
    void onPlayingStop(const User& user, const std::optional<QVTError>& error) override {
        forward<&D::onPlayingStop>(user, error);
    }
    void onAddPlayingUser(const User& user, std::uint64_t streamType) override {
        forward<&D::onAddPlayingUser>(user, streamType);
    }
    void onRemovePlayingUser(const User& user, std::uint64_t streamType) override {
        forward<&D::onRemovePlayingUser>(user, streamType);
    }
    void onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) override {
        forward<&D::onUpdatePlayingUserVideoStatus>(user, status);
    }
    void onUpdatePlayingUserAudioStatus(const User& user, std::uint64_t status) override {
        forward<&D::onUpdatePlayingUserAudioStatus>(user, status);
    }
    void onUpdatePlayingUserPlayMode(const User& user, std::uint64_t playMode) override {
        forward<&D::onUpdatePlayingUserPlayMode>(user, playMode);
    }
    void onUpdatePlayingUserAudioVolume(const User& user, std::uint64_t volume) override {
        forward<&D::onUpdatePlayingUserAudioVolume>(user, volume);
    }
    void playingVMWillReset() override { forward<&D::playingVMWillReset>(); }
    void playingVMDidReset() override { forward<&D::playingVMDidReset>(); }
    void onUpdatePlayingUserDownNetworkInfo(const User& user, const QVTLiveStreamNetworkInfo& info) override {
        forward<&D::onUpdatePlayingUserDownNetworkInfo>(user, info);
    }
    // The optional is passed on without being unwrapped, so that a listener can tell an absent
    // report from one that holds values.
    void onUpdatePlayingUserUpNetworkInfo(const User& user, const std::optional<QVTLiveStreamNetworkInfo>& info) override {
        forward<&D::onUpdatePlayingUserUpNetworkInfo>(user, info);
    }
    void onScreenShareWithCmd(const std::string& cmd) override { forward<&D::onScreenShareWithCmd>(cmd); }
    void onSubCameraAddStream(const User& user, std::uint64_t streamType) override {
        forward<&D::onSubCameraAddStream>(user, streamType);
    }
    void onSubCameraRemoveStream(const User& user) override { forward<&D::onSubCameraRemoveStream>(user); }
    void onSubCameraChangeMode(bool fill) override { forward<&D::onSubCameraChangeMode>(fill); }
    void onSubCameraGeoMetry(CGRect rect, CGSize pcSize) override { forward<&D::onSubCameraGeoMetry>(rect, pcSize); }
};

}  // namespace qvt
