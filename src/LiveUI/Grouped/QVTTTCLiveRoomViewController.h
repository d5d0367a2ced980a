#pragma once

// The two-teacher class (host room type 6): a grouped class with the lecturer's live stream over the
// courseware. The teacher's "streamctrl" and "streamsync" switch it on and off; the core hands them
// on only from the teacher's side. Main thread only.

#include "LiveUI/Grouped/QVTGCLiveRoomViewController.h"
#include "LiveUI/Grouped/QVTGCVideoViewController.h"
#include "LiveUI/Grouped/QVTLRStreamPresenter.h"

#include <memory>

namespace qvt {

// The grouped video pane that also tells the lecturer presenter when the lecturer's picture comes
// and goes.
class QVTTTCVideoViewController : public QVTGCVideoViewController {
public:
    using QVTGCVideoViewController::QVTGCVideoViewController;
    ~QVTTTCVideoViewController() override;

    std::shared_ptr<QVTLRStreamPresenter> streamPresenter;

    void didPlayingUserSuccess(const User& user) override;
    void onPlayingStop(const User& user, const std::optional<QVTError>& error) override;
    void onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) override;

private:
    bool isLecturer(const User& user) const;
};

class QVTTTCLiveRoomViewController : public QVTGCLiveRoomViewController {
public:
    using QVTGCLiveRoomViewController::QVTGCLiveRoomViewController;
    ~QVTTTCLiveRoomViewController() override;

    // Made with the first lecturer-stream message.
    const std::shared_ptr<QVTLRStreamPresenter>& streamPresenter();
    bool hasStreamPresenter() const { return streamPresenter_ != nullptr; }
    // Where the lecturer's stream plays: over the courseware, hidden until it plays.
    const std::shared_ptr<UIView>& streamPlayerView();

    void onStreamControl(const QVTLRStreamCtrl& control) override;
    void onStreamSynchronization(const QVTLRStreamSync& sync) override;
    void clearDelegateProxy() override;
    void viewDidLayoutSubviews() override;

    // How the presenter reaches the room; tests replace it.
    std::function<QVTLRStreamPresenter::Backend()> makeBackend;

protected:
    std::shared_ptr<QVTGCVideoViewController> makeVideoViewController() override;

private:
    void switchLecturerStream(bool on);

    std::shared_ptr<QVTLRStreamPresenter> streamPresenter_;
    std::shared_ptr<UIView> streamPlayerView_;
};

}  // namespace qvt
