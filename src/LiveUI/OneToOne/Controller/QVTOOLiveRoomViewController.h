#pragma once

// The screen of a one-to-one class (host room type 1), always made as its pad or phone layout: the
// two-seat video pane, the plain courseware pane, the platform container over the courseware into
// which a seat's video moves while the teacher has it on the platform, the cover of an ended class,
// and the chat pane as a popover. Main thread only.

#include "LiveUI/Chat/View/QVTChatImageLoader.h"
#include "LiveUI/OneToOne/Controller/QVTOOVideoViewController.h"
#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"

#include <memory>
#include <string>

namespace qvt {

class UILabel;

// The class title bar of the phone layout.
class QVTOOClassInfoView : public UIView {
public:
    QVTOOClassInfoView(const std::optional<std::string>& title, const std::optional<std::string>& teacherName,
                       const QVTUIServices& services);
    const std::string& title() const { return title_; }
    const std::string& teacherName() const { return teacherName_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UILabel>& teacherNameLabel() const { return teacherNameLabel_; }
    // The name the teacher joins with, when the class information had none.
    void learnTeacherName(const std::string& name);

private:
    std::string title_, teacherName_, teacherPrefix_;
    std::shared_ptr<UILabel> titleLabel_, teacherNameLabel_;
};

class QVTOOLiveRoomViewController : public QVTLiveRoomViewController {
public:
    using QVTLiveRoomViewController::QVTLiveRoomViewController;

    std::shared_ptr<QVTVideoViewController> videoViewController() override { return ooVideoViewController(); }
    std::shared_ptr<QVTOOVideoViewController> ooVideoViewController();
    std::shared_ptr<QVTDocumentViewController> documentViewController() override;
    const std::shared_ptr<UIView>& platformContainerView();
    std::shared_ptr<UIView> onPlatformContainerView() override { return platformContainerView(); }
    std::shared_ptr<UIView> fullScreenContainerView() override { return documentViewController()->view(); }

    void roomDidJoin(const std::optional<QVTError>& error) override;
    void setupDrawToolView() override;
    void documentFullScreen(bool fullScreen) override;
    void onPreviewStyleChanged(std::uint64_t style, const QVTUser& user) override;
    void onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& location) override;
    // The chat popover is the shared floating panel (others' messages raise the badge while it is not
    // on screen, on both idioms: the chat button's selection says nothing about that once a tap
    // outside put the chat away).
    void chatButtonClick(UIButton& sender) override;
    void topLevelViewHandleTap(UIGestureRecognizer& recognizer) override;
    bool chatShown() { return chatPanelState().shown; }
    static constexpr std::uint32_t kChatShadowColor = QVTFloatingChatPanel::kShadowColor;

protected:
    void layoutDefaultPanes() override;
    // The idiom's views and constraints.
    virtual void setupIdiomUI() = 0;
    virtual void layoutDocument(bool fullScreen) = 0;
    std::shared_ptr<QVTOOLiveRoomViewController> ooSelf() {
        return std::static_pointer_cast<QVTOOLiveRoomViewController>(shared_from_this());
    }
    void addPane(const std::shared_ptr<UIViewController>& pane, const std::shared_ptr<UIView>& into);
    void adoptChat(const std::shared_ptr<QVTChatViewController>& chat);

private:
    std::shared_ptr<QVTOOVideoViewController> ooVideo_;
    std::shared_ptr<UIView> platformContainerView_;
};

class QVTOOLiveRoomViewController_iPad : public QVTOOLiveRoomViewController {
public:
    using QVTOOLiveRoomViewController::QVTOOLiveRoomViewController;
    std::shared_ptr<QVTChatViewController> chatViewController() override;

protected:
    void setupIdiomUI() override;
    void layoutDocument(bool fullScreen) override;
    void toolBarBandChanged() override;
};

class QVTOOLiveRoomViewController_iPhone : public QVTOOLiveRoomViewController {
public:
    using QVTOOLiveRoomViewController::QVTOOLiveRoomViewController;
    std::shared_ptr<QVTChatViewController> chatViewController() override;
    const std::shared_ptr<UIView>& contentView();
    const std::shared_ptr<QVTOOClassInfoView>& classInfoView();
    void documentFullScreen(bool fullScreen) override;
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) override;

protected:
    void setupIdiomUI() override;
    void layoutDocument(bool fullScreen) override;
    void toolBarBandChanged() override;
    // The pane lies in the 16:9 content area.
    ChatPanelViews chatPanelViews() override;

private:
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<QVTOOClassInfoView> classInfoView_;
};

}  // namespace qvt
