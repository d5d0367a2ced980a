#include "LiveUI/Chat/QVTChatViewController.h"

#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveUI/Chat/QVTChatTextMessage.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UILabel.h"

#include <algorithm>

namespace qvt {

// ---- Message list ----

void QVTChatMessageListView::appendText(const std::string& text) {
    auto label = std::make_shared<UILabel>();
    label->setText(text);
    label->setNumberOfLines(0);
    label->setFont(UIFont::systemFontOfSize(13));
    label->setTextColor(UIColor::colorWithHex(0x333333));
    addSubview(label);
    while (subviews().size() > kMaxRows) {
        auto oldest = subviews().front();
        oldest->removeFromSuperview();
    }
    setNeedsLayout();
}

void QVTChatMessageListView::removeAllRows() {
    for (const auto& v : std::vector<std::shared_ptr<UIView>>(subviews())) v->removeFromSuperview();
}

std::vector<std::string> QVTChatMessageListView::texts() const {
    std::vector<std::string> out;
    for (const auto& v : subviews())
        if (auto* label = dynamic_cast<UILabel*>(v.get())) out.push_back(label->text().value_or(""));
    return out;
}

void QVTChatMessageListView::layoutSubviews() {
    // Newest at the bottom: rows are stacked upwards from the bottom edge; rows above the top are cut.
    const CGRect b = bounds();
    const CGFloat width = std::max<CGFloat>(0, b.size.width - 16);
    CGFloat bottom = b.size.height - 4;
    const auto rows = subviews();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const CGFloat h = (*it)->sizeThatFits({width, 10000}).height;
        bottom -= h;
        (*it)->setFrame({{8, bottom}, {width, h}});
        bottom -= 6;
    }
}

// ---- Controller ----

struct QVTChatViewController::State : QVTChatChannelDelegate {
    std::shared_ptr<QVTChatInputView> input = std::make_shared<QVTChatInputView>();
    std::shared_ptr<QVTChatMessageListView> list = std::make_shared<QVTChatMessageListView>();
    std::shared_ptr<QVTChatChannel> channel;

    void chatChannelReceivedChatMessage(QVTChatChannel& from, const std::optional<boost::json::value>& payload) override {
        // Only the channel this pane joined speaks to it; a channel left behind is not heard.
        if (&from != channel.get() || !payload) return;
        if (auto m = QVTChatTextMessage::fromPayload(*payload)) list->appendText(m->displayText());
    }
};

QVTChatViewController::QVTChatViewController(QVTClassRoomContextPtr context)
    : context_(std::move(context)), state_(std::make_shared<State>()) {
    state_->list->setClipsToBounds(true);
}

QVTChatViewController::~QVTChatViewController() {
    if (state_->channel) state_->channel->setDelegate({});
}

void QVTChatViewController::setLiveRoom(std::shared_ptr<QVTLiveRoom> liveRoom) { liveRoom_ = std::move(liveRoom); }

void QVTChatViewController::roomDidJoin(const std::optional<QVTError>& error) {
    if (error || !liveRoom_) return;
    auto channel = liveRoom_->defaultChatChannel();
    if (!channel) return;
    if (state_->channel && state_->channel != channel) leaveChatRoom();
    state_->channel = channel;
    channel->setDelegate(state_);
    channel->joinRoom();
}

void QVTChatViewController::leaveChatRoom() {
    auto channel = std::move(state_->channel);
    state_->channel.reset();
    if (!channel) return;
    channel->setDelegate({});
    channel->leaveRoom();
}

std::shared_ptr<QVTChatChannel> QVTChatViewController::chatChannel() const { return state_->channel; }

const std::shared_ptr<QVTChatInputView>& QVTChatViewController::chatInputView() { return state_->input; }

const std::shared_ptr<QVTChatMessageListView>& QVTChatViewController::messageListView() { return state_->list; }

void QVTChatViewController::loadView() {
    UIViewController::loadView();
    view()->setBackgroundColor(UIColor::whiteColor());
    view()->addSubview(state_->list);
    view()->addSubview(state_->input);
}

void QVTChatViewController::viewDidLayoutSubviews() {
    const CGRect b = view()->bounds();
    const CGFloat inputHeight = std::min(QVTChatInputView::kHeight, b.size.height);
    state_->list->setFrame({{0, 0}, {b.size.width, b.size.height - inputHeight}});
    state_->input->setFrame({{0, b.size.height - inputHeight}, {b.size.width, inputHeight}});
}

}  // namespace qvt
