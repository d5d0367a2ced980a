#pragma once

// The chat pane of a room screen: the messages of the room's chat channel and the input line. It joins
// the channel once the room is joined and leaves it with the room.

#include "Base/Core/QVTError.h"
#include "LiveUI/Chat/QVTChatInputView.h"
#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/UIKit/UIViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTLiveRoom;
class UILabel;

class QVTChatViewController : public UIViewController {
public:
    explicit QVTChatViewController(QVTClassRoomContextPtr context);
    ~QVTChatViewController() override;

    void setLiveRoom(std::shared_ptr<QVTLiveRoom> liveRoom);
    const std::shared_ptr<QVTLiveRoom>& liveRoom() const { return liveRoom_; }

    // Joins the room's chat channel when the room joined without an error.
    virtual void roomDidJoin(const std::optional<QVTError>& error);
    virtual void leaveChatRoom();

    const std::shared_ptr<QVTChatInputView>& chatInputView();
    // The list the received messages are shown in.
    const std::shared_ptr<UIView>& messageListView();
    // The texts shown, oldest first.
    std::vector<std::string> messageTexts() const;

    void loadView() override;
    void viewDidLoad() override;

private:
    struct State;
    QVTClassRoomContextPtr context_;
    std::shared_ptr<QVTLiveRoom> liveRoom_;
    std::shared_ptr<State> state_;
};

}  // namespace qvt
