#pragma once

// Stands between the chat pane and the room's chat channel: turns the channel's events into its own
// state (joined, own ban) and into calls on its delegate; asks for the history once and for the notice
// and the own ban on every join; reconnects when the network comes back; sends text and pictures, each
// with one retry, and reports each sent message at once as a local echo whose send state follows the
// send. Main queue only.

#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveUI/Chat/ViewModel/QVTChatMessageTool.h"
#include "Platform/Reactive/DelegateProxy.h"
#include "Platform/Reactive/DisposeBag.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTChatViewModel;

class QVTChatViewModelDelegate {
public:
    virtual ~QVTChatViewModelDelegate() = default;
    virtual void chatViewModelReceivedHistoryMessage(QVTChatViewModel& vm, const std::vector<QVTChatMessagePtr>& messages) {
        (void)vm, (void)messages;
    }
    virtual void chatViewModelNoMoreHistoryMessage(QVTChatViewModel& vm) { (void)vm; }
    // A message arrived, or the local echo of one the student sent.
    virtual void chatViewModelReceivedMessage(QVTChatViewModel& vm, const QVTChatMessagePtr& message) {
        (void)vm, (void)message;
    }
    // Never blank.
    virtual void chatViewModelReceiveNotice(QVTChatViewModel& vm, const std::string& notice) { (void)vm, (void)notice; }
    virtual void chatViewModelUserBanned(QVTChatViewModel& vm, bool banned) { (void)vm, (void)banned; }
    virtual void chatViewModelUserBannedBanAll(QVTChatViewModel& vm, bool banned, bool banAll) {
        (void)vm, (void)banned, (void)banAll;
    }
    virtual void chatViewModelUserOffline(QVTChatViewModel& vm, const QVTUser& user) { (void)vm, (void)user; }
    virtual void chatViewModelUserJoinRoom(QVTChatViewModel& vm, const QVTUser& user) { (void)vm, (void)user; }
    virtual void chatViewModelUserLeaveRoom(QVTChatViewModel& vm, const QVTUser& user) { (void)vm, (void)user; }
    // A local echo's send state changed (pending to sent or failed).
    virtual void chatViewModelMessageSendStateChanged(QVTChatViewModel& vm, const QVTChatMessagePtr& message) {
        (void)vm, (void)message;
    }
};

// Fans the channel's single delegate slot out to whoever listens.
class QVTChatChannelDelegateProxy final : public DelegateProxy<QVTChatChannelDelegate> {
public:
    using P = QVTChatChannelDelegate;
    void chatChannelDidJoinRoom(QVTChatChannel& c, const std::optional<QVTError>& e) override { forward<&P::chatChannelDidJoinRoom>(c, e); }
    void chatChannelDidLeaveRoom(QVTChatChannel& c) override { forward<&P::chatChannelDidLeaveRoom>(c); }
    void chatChannelDisconnected(QVTChatChannel& c, const QVTError& e) override { forward<&P::chatChannelDisconnected>(c, e); }
    void chatChannelReconnected(QVTChatChannel& c) override { forward<&P::chatChannelReconnected>(c); }
    void chatChannelReconnecting(QVTChatChannel& c) override { forward<&P::chatChannelReconnecting>(c); }
    void chatChannelReconnectFailed(QVTChatChannel& c, const QVTError& e) override { forward<&P::chatChannelReconnectFailed>(c, e); }
    void chatChannelUserJoinRoom(QVTChatChannel& c, const QVTUser& u) override { forward<&P::chatChannelUserJoinRoom>(c, u); }
    void chatChannelUserLeaveRoom(QVTChatChannel& c, const QVTUser& u) override { forward<&P::chatChannelUserLeaveRoom>(c, u); }
    void chatChannelUserOffline(QVTChatChannel& c, const QVTUser& u) override { forward<&P::chatChannelUserOffline>(c, u); }
    void chatChannelCurrentUserBeUnspeaked(QVTChatChannel& c, bool b) override { forward<&P::chatChannelCurrentUserBeUnspeaked>(c, b); }
    void chatChannelCurrentUserBeUnspeakedBanEveryone(QVTChatChannel& c, bool b, bool e) override {
        forward<&P::chatChannelCurrentUserBeUnspeakedBanEveryone>(c, b, e);
    }
    void chatChannelReceiveNoticeMessage(QVTChatChannel& c, const std::optional<std::string>& n) override {
        forward<&P::chatChannelReceiveNoticeMessage>(c, n);
    }
    void chatChannelReceivedChatMessage(QVTChatChannel& c, const std::optional<boost::json::value>& m) override {
        forward<&P::chatChannelReceivedChatMessage>(c, m);
    }
};

class QVTChatViewModel : public QVTChatChannelDelegate,
                         public QVTChatMessageToolDelegate,
                         public std::enable_shared_from_this<QVTChatViewModel> {
public:
    using ErrorCallback = std::function<void(const std::optional<QVTError>&)>;
    using URLCallback = QVTChatMessageTool::URLCallback;

    // A retry waits this long, past the channel's refusal of a send within 0.05 s of the last one.
    static constexpr TimeInterval kRetryDelay = 0.1;
    // Error codes of refused sends (domain "消息发送失败").
    static constexpr std::int64_t kErrorBanned = 10;
    static constexpr std::int64_t kErrorBlank = 11;
    static constexpr std::int64_t kErrorNoPicture = 12;

    // Wires the view model to the channel (through its own proxy, in place of any earlier delegate)
    // and starts watching the network. `earlier`: the view model of an earlier join of the same pane;
    // its paging and message numbering carry on, and the history is not asked for again once it was
    // received.
    static std::shared_ptr<QVTChatViewModel> initWithContext(QVTClassRoomContextPtr context,
                                                             std::shared_ptr<QVTChatChannel> chatChannel,
                                                             const QVTChatViewModel* earlier = nullptr);
    ~QVTChatViewModel() override;

    void setDelegate(std::weak_ptr<QVTChatViewModelDelegate> delegate) { delegate_ = std::move(delegate); }
    void joinChatRoom();
    void leaveChatRoom();

    // Every send calls its callback exactly once: no error once the message (or its retry) was
    // accepted, else the error (a refused send included: banned, blank, no picture).
    void sendMessage(const std::string& text, ErrorCallback callback);
    // `data`: the JPEG to upload; `image`: the picture the echo shows (decoded from `data` if none).
    void sendImageMesageWithImageData(const std::string& data, const std::string& imageName, URLCallback callback,
                                      std::shared_ptr<UIImage> image = nullptr);
    void upLoadImage(const std::string& name, const std::string& uploadUrl, const std::string& data,
                     QVTChatMessageTool::ProgressCallback progress, URLCallback finish);
    void translateWithMessage(const std::string& text, QVTChatMessageTool::TextCallback callback);
    void requestHistoryMessage();
    void requestNotice();
    void requestCurrentUserUnSpeakStatus();

    const std::shared_ptr<QVTChatChannel>& chatChannel() const { return chatChannel_; }
    const QVTChatMessageToolPtr& chatMessageTool() const { return chatMessageTool_; }
    bool isInChannel() const { return inChannel_; }
    bool isFirstJoin() const { return firstJoin_; }
    bool banMe() const { return banMe_; }
    bool banAll() const { return banAll_; }
    // Whether a history page has reached the pane through this view model or an earlier one.
    bool historyReceived() const { return historyReceived_; }

    // QVTChatChannelDelegate
    void chatChannelDidJoinRoom(QVTChatChannel& channel, const std::optional<QVTError>& error) override;
    void chatChannelDidLeaveRoom(QVTChatChannel& channel) override;
    void chatChannelDisconnected(QVTChatChannel& channel, const QVTError& error) override;
    void chatChannelReconnecting(QVTChatChannel& channel) override;
    void chatChannelReconnected(QVTChatChannel& channel) override;
    void chatChannelReconnectFailed(QVTChatChannel& channel, const QVTError& error) override;
    void chatChannelUserJoinRoom(QVTChatChannel& channel, const QVTUser& user) override;
    void chatChannelUserLeaveRoom(QVTChatChannel& channel, const QVTUser& user) override;
    void chatChannelUserOffline(QVTChatChannel& channel, const QVTUser& user) override;
    void chatChannelCurrentUserBeUnspeaked(QVTChatChannel& channel, bool banned) override;
    void chatChannelCurrentUserBeUnspeakedBanEveryone(QVTChatChannel& channel, bool banned, bool everyone) override;
    void chatChannelReceiveNoticeMessage(QVTChatChannel& channel, const std::optional<std::string>& notice) override;
    void chatChannelReceivedChatMessage(QVTChatChannel& channel, const std::optional<boost::json::value>& payload) override;

    // QVTChatMessageToolDelegate
    void chatMessageToolReceivedHistoryMessage(QVTChatMessageTool& tool, const std::vector<QVTChatMessagePtr>& messages,
                                               const std::optional<QVTError>& error) override;
    void chatMessageToolNoMoreHistoryMessage(QVTChatMessageTool& tool) override;
    void chatMessageToolReceiveNotice(QVTChatMessageTool& tool, const std::optional<std::string>& notice,
                                      const std::optional<QVTError>& error) override;
    void chatMessageToolUserBanned(QVTChatMessageTool& tool, bool banned, const std::optional<QVTError>& error) override;

private:
    QVTChatViewModel() = default;
    std::shared_ptr<QVTChatViewModelDelegate> delegate() const { return delegate_.lock(); }
    QVTChatMessagePtr localEcho(std::uint64_t mtype) const;
    void after(TimeInterval delay, std::function<void()> task);
    void finishEcho(const QVTChatMessagePtr& echo, bool sent);
    void sendPicture(const QVTChatMessagePtr& echo, std::string name, std::string url, URLCallback callback);

    std::weak_ptr<QVTClassRoomContext> context_;
    // The context's clock and main executor, kept: a retry outlives the context it was made in.
    ClockPtr clock_;
    ExecutorPtr mainExecutor_;
    std::shared_ptr<QVTChatChannel> chatChannel_;
    std::shared_ptr<QVTChatChannelDelegateProxy> chatChannelDelegateProxy_;
    QVTChatMessageToolPtr chatMessageTool_;
    std::weak_ptr<QVTChatViewModelDelegate> delegate_;
    bool inChannel_ = false;
    bool firstJoin_ = true;
    bool banMe_ = false;
    bool banAll_ = false;
    bool historyReceived_ = false;
    DisposeBag bag_;
};

using QVTChatViewModelPtr = std::shared_ptr<QVTChatViewModel>;

}  // namespace qvt
