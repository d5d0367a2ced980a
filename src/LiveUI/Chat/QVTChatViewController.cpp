#include "LiveUI/Chat/QVTChatViewController.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"

namespace qvt {

struct QVTChatViewController::State {
    std::shared_ptr<QVTChatInputView> input = std::make_shared<QVTChatInputView>();
};

QVTChatInputView::QVTChatInputView(const CGRect& frame) : UIView(frame), textView_(std::make_shared<UITextView>()) {}
QVTChatInputView::~QVTChatInputView() = default;

QVTChatViewController::QVTChatViewController(QVTClassRoomContextPtr context)
    : context_(std::move(context)), state_(std::make_shared<State>()) {}
QVTChatViewController::~QVTChatViewController() = default;
void QVTChatViewController::setLiveRoom(std::shared_ptr<QVTLiveRoom> liveRoom) { liveRoom_ = std::move(liveRoom); }
void QVTChatViewController::roomDidJoin(const std::optional<QVTError>&) {}
void QVTChatViewController::leaveChatRoom() {}
const std::shared_ptr<QVTChatInputView>& QVTChatViewController::chatInputView() {
    return state_->input;
}
const std::shared_ptr<UIView>& QVTChatViewController::messageListView() { return view(); }
std::vector<std::string> QVTChatViewController::messageTexts() const { return {}; }
void QVTChatViewController::loadView() { UIViewController::loadView(); }
void QVTChatViewController::viewDidLoad() {}

}  // namespace qvt
