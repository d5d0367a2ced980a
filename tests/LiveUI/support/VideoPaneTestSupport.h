/*
 * Supplies a pane and its delegate with plain in-memory views, so a test can drive the pane and
 * then read what it reported. The pane finds seats and status models by uid; the delegate hands
 * out container views and records some callbacks as text in call order.
 */
#pragma once

// What the video pane tests stand in for: a family pane cut down to the teacher's seat, and a room
// screen that logs what the pane tells it.

#include "LiveUI/Shell/Video/QVTVideoViewController.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <string>
#include <vector>

namespace qvt::testing {

class TeacherSeatPane : public QVTVideoViewController {
public:
    using QVTVideoViewController::QVTVideoViewController;
    std::shared_ptr<UIView> teacherSeat = std::make_shared<UIView>(CGRectMake(0, 0, 160, 90));
    // Every uid but "T1" gets null, so a test's teacher must carry that uid to have a seat.
    std::shared_ptr<UIView> getPlayerContainerViewWithUid(const std::string& uid) override {
        return uid == "T1" ? teacherSeat : nullptr;
    }
    std::shared_ptr<QVTPlayerStatusModel> getPlayerStatusModelWithUid(const std::string& uid) override {
        // Looked up with find, so asking about an unknown uid returns null and adds no entry to
        // the dictionary.
        auto it = uidToStatusModelDict.find(uid);
        return it == uidToStatusModelDict.end() ? nullptr : it->second;
    }
};

struct PaneDelegateLog : QVTVideoViewControllerDelegate {
    std::shared_ptr<UIView> topLevel = std::make_shared<UIView>(CGRectMake(0, 0, 1024, 768));
    std::shared_ptr<UIView> share;
    // Holds entries such as "audio on", "video off" or "playing ext=1", oldest first; nothing here
    // clears it.
    std::vector<std::string> calls;
    std::shared_ptr<UIView> videoScreenSharingContainerView() override {
        if (!share) share = std::make_shared<UIView>(CGRectMake(0, 0, 640, 360));
        // Made on the first request and then kept; a share view taken out of its superview goes
        // back under topLevel on the next request.
        if (!share->superview()) topLevel->addSubview(share);
        return share;
    }
    std::shared_ptr<UIView> roomTopLevelView() override { return topLevel; }
    std::shared_ptr<UIView> fullScreenContainerView() override { return nullptr; }
    std::shared_ptr<UIView> onPlatformContainerView() override { return nullptr; }
    void videoViewControllerTeacherSetRecordAudio(QVTVideoViewController&, bool on) override {
        calls.push_back(std::string("audio ") + (on ? "on" : "off"));
    }
    void videoViewControllerTeacherSetRecordVideo(QVTVideoViewController&, bool on) override {
        calls.push_back(std::string("video ") + (on ? "on" : "off"));
    }
    // These three leave no entry, so exact comparisons of calls see only audio, video and playing.
    void onAddPlayingUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onRemoveUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onUpdatePlayingUserVideoStatus(const User&, std::uint64_t) override {}
    void didPlayingUserSuccess(bool isExt) override { calls.push_back(std::string("playing ext=") + (isExt ? "1" : "0")); }
};

}  // namespace qvt::testing
