#pragma once

#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/UserStateMessages.h"
#include "LiveCore/ViewModel/Loading/QVTLoadingVM.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "ChatChannelSDK/QVTChatChannel.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Runtime/Dispatch.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>

namespace qvt::demo {

// How the demo ends; the process exit status.
enum DemoExit : int {
    kDemoExitClassEnded = 0,
    kDemoExitJoinFailed = 2,
    kDemoExitForcedExit = 3,
    kDemoExitTimedOut = 4,
    kDemoExitServiceLost = 5,
    kDemoExitLeaveFailed = 6,
    kDemoExitUsage = 64,
    kDemoExitInterrupted = 130,  // Ctrl-C or a termination request: the room was left first
};

struct DemoClass {
    QVTRoomInfo info;
    QVTUser user;
    double timeout = 120;  // seconds of real time for the whole class
    std::string serviceOrigin;  // the classroom service whose pages the courseware may show
    std::string snapshots;  // folder for the whiteboard area's and the teacher camera's PNGs; none when empty
    std::shared_ptr<QVTResourceCacheFolder> offlineCache;  // documents open their cached copies from it
    std::string uploadFile;  // a file the host has the screen upload once the room has joined; none when empty
};

// Lines the live class and its replay print alike.
std::string quoted(const std::string& text);
std::string openDocLine(const std::string& docID, const std::string& docName, std::uint64_t docType);
std::string pageLine(const std::string& docID, std::int64_t page, std::int64_t step);
std::string redPacketLine(const QVTRedPacketMessage& message);

struct DemoMessages;
struct DemoWhiteboard;
class DemoMedia;
class DemoCourseware;
class DemoLiveLine;
class DemoReporting;

// A student in one class: creates and joins the room, prints every room event as one line, answers
// what a student answers (permission acknowledgements, the roll call), leaves when the class ends and
// stops the main queue with its exit status.
class DemoHost final : public QVTLiveRoomDelegate,
                       public QVTLoadingVMDelegate,
                       public QVTRoomVMDelegate,
                       public QVTOnlineUserVMDelegate,
                       public QVTChatChannelDelegate,
                       public std::enable_shared_from_this<DemoHost> {
public:
    using Printer = std::function<void(const std::string& line)>;

    static std::shared_ptr<DemoHost> make(DemoClass demoClass, Printer printer);
    ~DemoHost() override;

    // Asks for the room and joins it; arms the time-out. Main queue.
    // `timeLeft`: what remains of the run's time limit (the pre-class download took the rest); the
    // class's own limit when not given.
    void start(std::optional<double> timeLeft = std::nullopt);
    // Ends the class from outside (the service went away, a signal): leaves and stops with `code`.
    void abort(int code, const std::string& reason);
    // Set once the host has finished; until then kDemoExitTimedOut.
    int exitCode() const { return exitCode_.value_or(kDemoExitTimedOut); }
    bool finished() const { return finished_; }
    // Releases the room; call after the main queue stopped.
    void tearDown();

    // QVTLiveRoomDelegate
    void roomDidJoin(const std::optional<QVTError>& error) override;
    void roomWillLeave(std::uint64_t reason) override;
    void roomDidLeave() override;
    // QVTLoadingVMDelegate
    void onUpdateLoadingStep(std::uint64_t step, std::uint64_t loadingResult) override;
    // QVTRoomVMDelegate
    void onUpdateRoomStatus(std::uint64_t status) override;
    void onUpdateRoomClassStatus(std::uint64_t status, double time) override;
    void onLoadClassInfo(const boost::json::object& info) override;
    void onLoadUserInfo(const boost::json::object& info) override;
    void onLoadTeacherConfigInfo(const boost::json::object& info) override;
    void onAward(const std::vector<QVTAwardModel>& awards) override;
    void onRollCallDuration(std::uint64_t duration) override;
    void onRollCallHiden() override;
    void onUserDocumentPermissionChanged(const std::optional<QVTUser>& user, bool permission) override;
    void onUserDoodlePermissionChanged(const std::optional<QVTUser>& user, bool permission,
                                       bool showDoodleToolBar) override;
    // QVTOnlineUserVMDelegate
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) override;
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) override;
    void onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t statusChanged) override;
    void onlineCountChanged(std::int64_t count) override;

    // QVTChatChannelDelegate
    void chatChannelDidJoinRoom(QVTChatChannel& channel, const std::optional<QVTError>& error) override;
    void chatChannelDidLeaveRoom(QVTChatChannel& channel) override;
    void chatChannelDisconnected(QVTChatChannel& channel, const QVTError& error) override;
    void chatChannelReconnected(QVTChatChannel& channel) override;
    void chatChannelReceiveNoticeMessage(QVTChatChannel& channel, const std::optional<std::string>& notice) override;
    void chatChannelReceivedChatMessage(QVTChatChannel& channel, const std::optional<boost::json::value>& message) override;

    // What the message side reports back (typed messages, actions of a student).
    void print(const std::string& line) const { printer_(line); }
    const std::shared_ptr<QVTLiveRoom>& room() const { return room_; }
    void classState(const QVTLRClassMessage& message);
    void authorized(const QVTLRAuthorizeMessage& message);
    void handLowered();
    // The teacher's page of a document, once per page and step: the courseware's own report of the page
    // it shows repeats the message's.
    void pageShown(const std::string& docID, std::int64_t page, std::int64_t step);
    void documentOpenedOrClosed(const std::string& docID) { pages_.erase(docID); }
    const QVTUser& user() const { return class_.user; }

private:
    DemoHost(DemoClass demoClass, Printer printer);
    void leaveWith(int code, const std::string& reason);
    void finish(int code);
    void stopWhenLogsAreUp(TimeInterval limit);
    void raiseHand();
    void joinChat();
    void watchWhiteboard();
    void drawWhenAllowed(bool permission);
    void watchMedia();
    void quietConsole();

    DemoClass class_;
    Printer printer_;
    std::shared_ptr<QVTLiveRoom> room_;
    std::shared_ptr<DemoMessages> messages_;
    std::shared_ptr<QVTChatChannel> chat_;
    std::shared_ptr<DemoWhiteboard> whiteboard_;
    std::shared_ptr<DemoMedia> media_;
    std::shared_ptr<DemoCourseware> courseware_;
    std::shared_ptr<DemoLiveLine> liveLine_;
    std::shared_ptr<DemoReporting> reporting_;
    std::optional<int> exitCode_;
    std::optional<int> pendingCode_;
    bool handRaised_ = false;
    bool finished_ = false;
    std::string teacherConfig_;                // the last teacher configuration printed
    std::set<std::string> present_;            // online users said to have joined
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> pages_;  // document -> page, step printed
    DelayedCall timeout_;
    DelayedCall leaveGuard_;
};

}  // namespace qvt::demo
