#pragma once

// The chat pane of a room screen: the text messages of the room's chat channel, newest at the bottom,
// and the input line under them. It joins the channel once the room has joined and leaves it when the
// room screen says so. Main thread only.

#include "Base/Core/QVTError.h"
#include "LiveUI/Chat/QVTChatInputView.h"
#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/UIKit/UIViewController.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTChatChannel;
class QVTLiveRoom;

// The received messages as a stack of labels, oldest first; the oldest go once there are too many.
class QVTChatMessageListView : public UIView {
public:
    static constexpr std::size_t kMaxRows = 200;

    using UIView::UIView;
    void appendText(const std::string& text);
    void removeAllRows();
    std::vector<std::string> texts() const;
    void layoutSubviews() override;
};

class QVTChatViewController : public UIViewController {
public:
    explicit QVTChatViewController(QVTClassRoomContextPtr context);
    ~QVTChatViewController() override;

    // Set by the room screen just before roomDidJoin.
    void setLiveRoom(std::shared_ptr<QVTLiveRoom> liveRoom);
    const std::shared_ptr<QVTLiveRoom>& liveRoom() const { return liveRoom_; }

    // Without an error: joins the room's default chat channel (leaving one joined before).
    virtual void roomDidJoin(const std::optional<QVTError>& error);
    // Leaves the chat channel; its later messages are not shown.
    virtual void leaveChatRoom();

    const std::shared_ptr<QVTChatInputView>& chatInputView();
    const std::shared_ptr<QVTChatMessageListView>& messageListView();
    // The channel joined now; none before a join and after a leave.
    std::shared_ptr<QVTChatChannel> chatChannel() const;

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    struct State;
    QVTClassRoomContextPtr context_;
    std::shared_ptr<QVTLiveRoom> liveRoom_;
    std::shared_ptr<State> state_;
};

}  // namespace qvt
