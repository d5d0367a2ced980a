#pragma once

// The courseware pane of every room: shows the room's current document in its container view, holds the
// student's document and drawing permissions and the note board's whiteboard area, and talks upward
// through its weak delegate. The room screen makes it, hands it the classroom context, the room once
// joined and the whiteboard/document fan-out proxies.
//
// This is the pane's frame; the document display, the note board, the media bars, the exercise
// windows, the classroom tools and the interaction pages grow on it.

#include "Base/Core/QVTError.h"
#include "LiveCore/Model/DocumentModel.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Context/QVTRoomDelegateProxies.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIViewController.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTLiveRoom;

// Every operation is optional (empty default).
class QVTDocumentViewControllerDelegate {
public:
    virtual ~QVTDocumentViewControllerDelegate() = default;
    // The current document finished loading.
    virtual void documentDidLoad() {}
    // A tap on the answer window's web view.
    virtual void answerWebViewTapGes(UIGestureRecognizer& gesture) { (void)gesture; }
    // The question bank awarded the student a score.
    virtual void questionBankAddScore(std::int64_t score) { (void)score; }
};

// Main thread only. Make it with std::make_shared.
// The room screen makes it the document view model's delegate when it hands the pane the room.
class QVTDocumentViewController : public UIViewController, public QVTDocumentVMDelegate {
public:
    explicit QVTDocumentViewController(QVTClassRoomContextPtr context);
    ~QVTDocumentViewController() override;

    const QVTClassRoomContextPtr& context() const { return context_; }
    std::weak_ptr<QVTDocumentViewControllerDelegate> delegate;

    // The room sets it just before roomDidJoin.
    void setLiveRoom(std::shared_ptr<QVTLiveRoom> room);
    const std::shared_ptr<QVTLiveRoom>& liveRoom() const { return liveRoom_; }

    // The fan-out proxies the room screen owns; set before setupDelegateProxy, cleared (none) when the
    // screen tears its proxies down.
    void setDoodleVMDelegateProxy(std::weak_ptr<QVTDoodleVMDelegateProxy> proxy);
    void setDoodleVMDocumentDelegateProxy(std::weak_ptr<QVTDoodleVMDocumentDelegateProxy> proxy);
    void setDocumentVMQuestionBankDelegateProxy(std::weak_ptr<QVTDocumentVMQuestionBankDelegateProxy> proxy);
    void setDocumentVMInteractionDelegateProxy(std::weak_ptr<QVTDocumentVMInteractionDelegateProxy> proxy);
    // Subscribes to the proxies set above.
    virtual void setupDelegateProxy();

    // With an error, or for an ended class, the pane stays empty.
    virtual void roomDidJoin(const std::optional<QVTError>& error);
    virtual void userJoined(const QVTOnlineUserModel& user);
    virtual void userLeft(const QVTOnlineUserModel& user);
    // 1 not started, 2 in class, 3 ended.
    virtual void updateRoomClassStatus(std::uint64_t status, double time);
    // Stored only.
    virtual void loadClassInfo(const boost::json::object& info);
    const boost::json::object& classInfo() const { return classInfo_; }
    virtual void didLoginOnOtherDevice();
    // Clears the pane's overlays.
    virtual void clearUI();

    virtual void documentPermissionChanged(bool permission);
    bool documentPermission() const { return documentPermission_; }
    virtual void doodlePermissionChanged(bool permission);
    bool doodlePermission() const { return doodlePermission_; }
    // The room screen's full-screen switch (the settings sidebar's), forwarded by the room.
    virtual void documentFullScreenChanged(bool fullScreen);
    bool isFullScreen() const { return fullScreen_; }
    // Follows a full-screen switch for as long as the pane lives.
    void followFullScreen(Signal<bool> fullScreen);

    // Hides the whiteboard's laser pointer (a touch on the whiteboard began).
    virtual void hiddenIndicatorLayer();

    // Whether the class teacher is in the room.
    bool isTeacherInRoom() const { return teacherInRoom_; }
    // The note board's whiteboard area; empty until the teacher first opens it.
    std::string noteBoardAreaID() const { return noteBoardAreaID_; }

    // Where the document shows: the container keeps the courseware's aspect ratio (4:3 one-to-one,
    // else 16:9) centred in the pane; the courseware layer inside it takes touches only with the
    // document permission.
    const std::shared_ptr<UIView>& containerView();
    const std::shared_ptr<UIView>& coursewareView();
    // The whiteboard layer over the courseware: the room's document whiteboard area lives in it; it
    // takes touches only with the drawing permission.
    const std::shared_ptr<UIView>& doodleView();

    // The document whose view is in the courseware layer (media documents never are).
    const QVTDocumentModelPtr& currentCourseware() const { return currentCourseware_; }
    // The room's current document changed: a non-media document's view replaces the shown one.
    void currentDocumentChange(const QVTDocumentModelPtr& document) override;
    // A closed current document leaves the courseware layer.
    void documentDidClose(const QVTDocumentModelPtr& document) override;
    // A document's view may come with its load: the current one is shown once it has one.
    void documentWillLoad(const QVTDocumentModelPtr& document) override;
    void documentDidLoad(const QVTDocumentModelPtr& document, const std::optional<QVTError>& error) override;

    void viewDidLoad() override;

protected:
    // The current document's view goes into the container (none: the container stays empty).
    virtual void attachDocumentView();

    QVTClassRoomContextPtr context_;
    std::shared_ptr<QVTLiveRoom> liveRoom_;
    std::weak_ptr<QVTDoodleVMDelegateProxy> doodleVMDelegateProxy_;
    std::weak_ptr<QVTDoodleVMDocumentDelegateProxy> doodleVMDocumentDelegateProxy_;
    std::weak_ptr<QVTDocumentVMQuestionBankDelegateProxy> documentVMQuestionBankDelegateProxy_;
    std::weak_ptr<QVTDocumentVMInteractionDelegateProxy> documentVMInteractionDelegateProxy_;
    void attachNewDocument(const QVTDocumentModelPtr& document);
    bool isTeacher(const QVTOnlineUserModel& user) const;
    std::uint64_t classStatus() const;
    std::uint64_t roomType() const;

    std::shared_ptr<QVTLiveCoreLogger> logger_;
    std::shared_ptr<UIView> containerView_;
    std::shared_ptr<UIView> coursewareView_;
    std::shared_ptr<UIView> doodleView_;
    QVTDocumentModelPtr currentCourseware_;
    bool attached_ = false;
    boost::json::object classInfo_;
    std::string noteBoardAreaID_;
    bool documentPermission_ = false;
    bool doodlePermission_ = false;
    bool fullScreen_ = false;
    bool teacherInRoom_ = false;
    // Last: subscriptions end first when the pane goes.
    Disposable fullScreenFollow_;
    DisposeBag proxyBag_;
    DisposeBag bag_;
};

}  // namespace qvt
