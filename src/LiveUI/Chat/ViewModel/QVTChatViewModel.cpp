/*
 * Runs one chat pane's session on a room's channel. Channel events arrive through a proxy and
 * answers to requests through the message tool; both update a few flags (joined, first join, bans,
 * history received) and then go on to a weakly held delegate. The flags steer what follows: the
 * ban flag refuses sends, the join flag decides whether a network change leads to a reconnect. A
 * send reports a pending echo, hands the work to the tool, tries again after a failure and finally
 * settles that same echo. Callbacks hold the view model weakly, so a send can still settle its
 * echo after the view model is gone.
 */
#include "LiveUI/Chat/ViewModel/QVTChatViewModel.h"

#include "LiveUI/Chat/QVTChatLog.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Toolkit/Category/QVTStringCategory.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Runtime/Dispatch.h"

namespace qvt {
namespace {

QVTError sendRefused(std::int64_t code) { return QVTError(std::string(kQVTChatSendErrorDomain), code); }

// Gives the log one form for success and failure: no error reads "(null)", an error its domain and
// code with a space between, such as "SomeDomain 12". The error's description is left out.
std::string describe(const std::optional<QVTError>& error) {
    return error ? error->domain() + " " + std::to_string(error->code()) : std::string("(null)");
}

}  // namespace

std::shared_ptr<QVTChatViewModel> QVTChatViewModel::initWithContext(QVTClassRoomContextPtr context,
                                                                    std::shared_ptr<QVTChatChannel> chatChannel,
                                                                    const QVTChatViewModel* earlier) {
    // The constructor is private and so out of make_shared's reach. The shared_ptr has to exist
    // before the wiring below, which passes the view model itself as listener and delegate.
    auto vm = std::shared_ptr<QVTChatViewModel>(new QVTChatViewModel());
    vm->context_ = context;
    vm->clock_ = context->services.clock;
    vm->mainExecutor_ = context->services.mainExecutor;
    vm->chatChannel_ = chatChannel;
    vm->chatChannelDelegateProxy_ = std::make_shared<QVTChatChannelDelegateProxy>();
    if (chatChannel) chatChannel->setDelegate(vm->chatChannelDelegateProxy_);
    vm->chatChannelDelegateProxy_->addListener(vm).disposedBy(vm->bag_);
    vm->chatMessageTool_ = QVTChatMessageTool::initWithChatChannel(chatChannel, context);
    vm->chatMessageTool_->setDelegate(vm);
    if (earlier) {
        vm->chatMessageTool_->continueFrom(*earlier->chatMessageTool_);
        vm->historyReceived_ = earlier->historyReceived_;
        // With the history already received, the first join must not ask for it again. If the
        // earlier view model joined but its history request failed, historyReceived_ is false,
        // firstJoin_ stays true and the next join asks once more.
        if (vm->historyReceived_) vm->firstJoin_ = false;
    }
    if (context && context->services.networkMonitor) {
        // The subscription is kept in the view model's own bag, so a strong capture would let the
        // two keep each other alive.
        std::weak_ptr<QVTChatViewModel> weak = vm;
        context->services.networkMonitor->reachabilityStatus()
            .values()
            .subscribeNext([weak](const std::int64_t& status) {
                auto self = weak.lock();
                // Status 0 and changes that come while joined are passed over. reconnect() only
                // starts the attempt; inChannel_ turns true when the channel reports back.
                if (!self || status == 0 || self->inChannel_ || !self->chatChannel_) return;
                self->chatChannel_->reconnect();
            })
            .disposedBy(vm->bag_);
    }
    return vm;
}

// A later view model on the same channel puts its own proxy in the slot, perhaps before this one
// is destroyed. Emptying the slot without the comparison would cut the newer one off from its
// events.
QVTChatViewModel::~QVTChatViewModel() {
    // The channel's slot goes back empty only if it still holds this view model's proxy.
    if (chatChannel_ && chatChannel_->delegate() == std::shared_ptr<QVTChatChannelDelegate>(chatChannelDelegateProxy_))
        chatChannel_->setDelegate({});
}

// Only makes the request. inChannel_ and the requests that follow a join wait for
// chatChannelDidJoinRoom.
void QVTChatViewModel::joinChatRoom() {
    if (chatChannel_) chatChannel_->joinRoom();
}

void QVTChatViewModel::leaveChatRoom() {
    if (chatChannel_) chatChannel_->leaveRoom();
}

void QVTChatViewModel::requestHistoryMessage() { chatMessageTool_->requestHistoryMessage(); }
void QVTChatViewModel::requestNotice() { chatMessageTool_->requestNotice(); }
void QVTChatViewModel::requestCurrentUserUnSpeakStatus() { chatMessageTool_->requestCurrentUserUnSpeakStatus(); }

void QVTChatViewModel::upLoadImage(const std::string& name, const std::string& uploadUrl, const std::string& data,
                                   QVTChatMessageTool::ProgressCallback progress, URLCallback finish) {
    chatMessageTool_->upLoadImage(name, uploadUrl, data, std::move(progress), std::move(finish));
}

void QVTChatViewModel::translateWithMessage(const std::string& text, QVTChatMessageTool::TextCallback callback) {
    chatMessageTool_->fetchTranslateResult(text, std::move(callback));
}

// The task is not tied to this view model's lifetime and may run after it is gone, so callers
// capture a weak pointer and check it first.
void QVTChatViewModel::after(TimeInterval delay, std::function<void()> task) {
    dispatchAfterOn(clock_, delay, std::move(task), mainExecutor_);
}

// Builds the message the pane shows before any answer has come. Without a context or user info the
// sender fields keep the message's defaults; a user lacking a uid, avatar or name gets an empty
// string there. The time is the clock's reading times 1000, so 12 becomes 12000.
QVTChatMessagePtr QVTChatViewModel::localEcho(std::uint64_t mtype) const {
    auto m = std::make_shared<QVTChatMessage>();
    auto context = context_.lock();
    if (context && context->currentUserInfo) {
        const auto& user = *context->currentUserInfo;
        m->userid = user.uid.value_or(std::string());
        m->avatar = user.avatar.value_or(std::string());
        m->username = user.name.value_or(std::string());
    }
    m->role = 1;
    m->mtype = mtype;
    m->origin = QVTChatMessageOrigin::LocalEcho;
    m->sendState = QVTChatSendState::Pending;
    m->unixtime = clock_->wallNow() * 1000;
    return m;
}

// Changes the very object the delegate was given earlier, so no second message is reported. The
// state is set before the call, so the delegate already reads the final value.
void QVTChatViewModel::finishEcho(const QVTChatMessagePtr& echo, bool sent) {
    echo->sendState = sent ? QVTChatSendState::Sent : QVTChatSendState::Failed;
    if (auto d = delegate()) d->chatViewModelMessageSendStateChanged(*this, echo);
}

// ---- Sending ----

void QVTChatViewModel::sendMessage(const std::string& text, ErrorCallback callback) {
    auto context = context_.lock();
    // Refusals answer the callback before this function returns and leave no echo behind. The ban
    // is checked first: blank text from a banned user gives kErrorBanned, not kErrorBlank.
    if (banMe_) {
        CHAT_LOG(context.get(), "sendMessage but be ban length={}", text.size());
        if (callback) callback(sendRefused(kErrorBanned));
        return;
    }
    if (qvt_isBlankString(text)) {
        CHAT_LOG(context.get(), "sendMessage blank message");
        if (callback) callback(sendRefused(kErrorBlank));
        return;
    }
    CHAT_LOG(context.get(), "发送消息 length={}", text.size());
    auto echo = localEcho(QVTChatMessageTypeText);
    // Only the echo's copy is capped here; the tool is handed the text whole.
    echo->message = QVTChatCapText(text, QVTChatMessage::kMaxTextBytes);
    // The echo first: whatever the send answers, and however soon, it follows the echo.
    if (auto d = delegate()) d->chatViewModelReceivedMessage(*this, echo);
    // Shared with the callback below, which keeps the number alive after this function returns.
    // The tool gets a plain pointer to it, and the retry reads it back.
    auto index = std::make_shared<std::uint64_t>(0);
    std::weak_ptr<QVTChatViewModel> weak = shared_from_this();
    chatMessageTool_->sendMessage(
        text,
        [weak, text, echo, index, callback](const std::optional<QVTError>& error) {
            auto self = weak.lock();
            if (!error) {
                if (self) self->finishEcho(echo, true);
                else echo->sendState = QVTChatSendState::Sent;
                if (callback) callback(std::nullopt);
                return;
            }
            // The retry goes through the view model's tool, so without a view model the first
            // error is final. The echo is set directly, as there is no delegate left to tell.
            if (!self) {
                echo->sendState = QVTChatSendState::Failed;
                if (callback) callback(error);
                return;
            }
            CHAT_LOG(self->context_.lock().get(), "发送消息失败，重试发送 index={} error = {}", *index, describe(error));
            // The same index again: the server can tell the retry from a new message.
            self->after(kRetryDelay, [weak, text, echo, index, callback, first = error] {
                // The view model may have gone during the delay, so it is looked up again; if so,
                // the caller gets the first attempt's error.
                auto self = weak.lock();
                if (!self) {
                    echo->sendState = QVTChatSendState::Failed;
                    if (callback) callback(first);
                    return;
                }
                // The last attempt, whose result alone counts: failure then success ends as Sent
                // with no error, while two failures report the second error. Until then the echo
                // stays Pending.
                self->chatMessageTool_->sendMessage(
                    text,
                    [weak, echo, callback](const std::optional<QVTError>& retryError) {
                        auto self = weak.lock();
                        if (self) {
                            CHAT_LOG(self->context_.lock().get(), "重试发送消息结果 error = {}", describe(retryError));
                            self->finishEcho(echo, !retryError);
                        } else {
                            echo->sendState = retryError ? QVTChatSendState::Failed : QVTChatSendState::Sent;
                        }
                        if (callback) callback(retryError);
                    },
                    *index);
            });
        },
        0, index.get());
}

// Works in two stages, upload and then a message carrying the uploaded address, each with its own
// single retry: at most two uploads and two sends for one picture. The echo appears before the
// upload starts and stays Pending through both stages.
void QVTChatViewModel::sendImageMesageWithImageData(const std::string& data, const std::string& imageName,
                                                    URLCallback callback, std::shared_ptr<UIImage> image) {
    auto context = context_.lock();
    if (banMe_) {
        CHAT_LOG(context.get(), "sendImageMesage but be ban");
        if (callback) callback(std::nullopt, sendRefused(kErrorBanned));
        return;
    }
    // Needed even when `image` is given: the bytes are what is uploaded, the image only feeds the
    // echo and the size.
    if (data.empty()) {
        CHAT_LOG(context.get(), "sendImageMesage nil imageData");
        if (callback) callback(std::nullopt, sendRefused(kErrorNoPicture));
        return;
    }
    if (qvt_isBlankString(imageName)) {
        CHAT_LOG(context.get(), "sendImageMesage blank imageName");
        if (callback) callback(std::nullopt, sendRefused(kErrorBlank));
        return;
    }
    if (!image) image = UIImage::imageWithData(ImageData(data.begin(), data.end()));
    auto picture = std::make_shared<QVTChatPictureMessage>();
    picture->name = imageName;
    picture->image = image;
    // Data that cannot be decoded does not stop the send; the width and height just keep their
    // defaults.
    if (image) {
        picture->width = image->size().width;
        picture->height = image->size().height;
    }
    // Done before the echo is reported and before sendPicture copies this picture, so both carry
    // the same clamped size.
    QVTChatPictureMessage::clampSize(picture->width, picture->height);
    auto echo = localEcho(QVTChatMessageTypePicture);
    echo->pictureMessage = picture;
    if (auto d = delegate()) d->chatViewModelReceivedMessage(*this, echo);

    const std::string traceId = context && context->services.util ? context->services.util->traceId() : std::string("iOS");
    // The trace id is encoded because it becomes part of a query string. Both upload attempts use
    // this one address and so share the trace id.
    const std::string uploadUrl = chatMessageTool_->fileUploadAddress() + "?trace_id=" + URLEncodedString(traceId);
    std::weak_ptr<QVTChatViewModel> weak = shared_from_this();
    // Ends a picture whose upload stage did not lead to a send. An upload may come back with no
    // error but a blank address; kErrorNoPicture is filled in then, so the caller is never told of
    // a failure without an error.
    auto fail = [echo, callback](const std::shared_ptr<QVTChatViewModel>& self, const std::optional<std::string>& url,
                                 const std::optional<QVTError>& error) {
        if (self) self->finishEcho(echo, false);
        else echo->sendState = QVTChatSendState::Failed;
        if (callback) callback(url, error ? error : std::optional<QVTError>(sendRefused(kErrorNoPicture)));
    };
    chatMessageTool_->upLoadImage(
        imageName, uploadUrl, data, nullptr,
        [weak, echo, imageName, uploadUrl, data, callback, fail](const std::optional<std::string>& url,
                                                                 const std::optional<QVTError>& error) {
            auto self = weak.lock();
            // Even a successful upload ends as failed here, since sending the message needs the
            // view model's tool. The caller then gets the address together with kErrorNoPicture.
            if (!self) return fail(nullptr, url, error);
            if (!error && !qvt_isBlankString(url)) return self->sendPicture(echo, imageName, *url, callback);
            CHAT_LOG(self->context_.lock().get(), "上传图片失败，重试上传 error = {}", describe(error));
            // Repeated at once rather than through after(): kRetryDelay is there for the channel's
            // limit on sends that follow each other closely.
            self->chatMessageTool_->upLoadImage(
                imageName, uploadUrl, data, nullptr,
                [weak, echo, imageName, callback, fail](const std::optional<std::string>& url2,
                                                        const std::optional<QVTError>& error2) {
                    auto self = weak.lock();
                    if (self && !error2 && !qvt_isBlankString(url2)) return self->sendPicture(echo, imageName, *url2, callback);
                    if (self) CHAT_LOG(self->context_.lock().get(), "重试发送图片结果 error = {}", describe(error2));
                    fail(self, url2, error2);
                });
        });
}

// Second stage: sends the address of a picture already uploaded. The address goes into the echo
// first, so the copy made below carries it too.
void QVTChatViewModel::sendPicture(const QVTChatMessagePtr& echo, std::string name, std::string url, URLCallback callback) {
    echo->pictureMessage->url = url;
    auto index = std::make_shared<std::uint64_t>(0);
    std::weak_ptr<QVTChatViewModel> weak = shared_from_this();
    // Both attempts end here. The address is passed on even with an error, because the upload
    // itself had succeeded.
    auto done = [weak, echo, url, callback](const std::optional<QVTError>& error) {
        auto self = weak.lock();
        if (self) self->finishEcho(echo, !error);
        else echo->sendState = error ? QVTChatSendState::Failed : QVTChatSendState::Sent;
        if (callback) callback(url, error);
    };
    // A copy, because the echo is shared with the delegate: a change made to it during the delay
    // does not reach the retry.
    const QVTChatPictureMessage picture = *echo->pictureMessage;
    chatMessageTool_->sendImageMesage(
        picture, name, url,
        [weak, picture, name, url, index, done](const std::optional<boost::json::object>& description,
                                                const std::optional<QVTError>& error) {
            auto self = weak.lock();
            if (description && !error) return done(std::nullopt);
            if (!self) return done(error);
            CHAT_LOG(self->context_.lock().get(), "发送图片失败，重试发送 index={} error = {}", *index, describe(error));
            self->after(kRetryDelay, [weak, picture, name, url, index, done, error] {
                auto self = weak.lock();
                if (!self) return done(error);
                self->chatMessageTool_->sendImageMesage(
                    picture, name, url,
                    [done](const std::optional<boost::json::object>& d2, const std::optional<QVTError>& e2) {
                        // Success takes a description and no error. If the retry brings neither,
                        // an error with code 3 is made up, so the echo does not end as Sent.
                        done(d2 && !e2 ? std::nullopt : (e2 ? e2 : std::optional<QVTError>(sendRefused(3))));
                    },
                    *index);
            });
        },
        0, index.get());
}

// ---- Channel events ----

void QVTChatViewModel::chatChannelDidJoinRoom(QVTChatChannel& from, const std::optional<QVTError>& error) {
    if (&from != chatChannel_.get()) return;
    CHAT_LOG(context_.lock().get(), "聊天进入channel error={}", describe(error));
    // A failed join leaves firstJoin_ set, so the first join that succeeds still asks for the
    // history.
    if (error) return;
    inChannel_ = true;
    if (firstJoin_) {
        // Cleared on asking, not on receiving: later joins of this view model do not ask again
        // even if the request fails. historyReceived_ records the outcome for a successor.
        firstJoin_ = false;
        requestHistoryMessage();
    }
    requestNotice();
    requestCurrentUserUnSpeakStatus();
}

void QVTChatViewModel::chatChannelDidLeaveRoom(QVTChatChannel& from) {
    if (&from != chatChannel_.get()) return;
    CHAT_LOG(context_.lock().get(), "聊天离开channel");
    inChannel_ = false;
}

void QVTChatViewModel::chatChannelDisconnected(QVTChatChannel& from, const QVTError&) {
    if (&from != chatChannel_.get()) return;
    CHAT_LOG(context_.lock().get(), "聊天断开channel");
    // With this cleared, the next network change to a status other than 0 calls reconnect().
    inChannel_ = false;
}

// Changes no state and tells no one, so it does not check which channel is speaking.
void QVTChatViewModel::chatChannelReconnecting(QVTChatChannel&) { CHAT_LOG(context_.lock().get(), "聊天channel正在重连"); }

// Refreshes the notice and the own ban, which may have changed while the connection was down. The
// history is not requested on this path.
void QVTChatViewModel::chatChannelReconnected(QVTChatChannel& from) {
    if (&from != chatChannel_.get()) return;
    CHAT_LOG(context_.lock().get(), "聊天channel重连完成");
    inChannel_ = true;
    requestNotice();
    requestCurrentUserUnSpeakStatus();
}

void QVTChatViewModel::chatChannelReconnectFailed(QVTChatChannel& from, const QVTError&) {
    if (&from != chatChannel_.get()) return;
    CHAT_LOG(context_.lock().get(), "聊天channel重连失败");
    // No new attempt is made from here; the next network change with a status other than 0 makes
    // one.
    inChannel_ = false;
}

void QVTChatViewModel::chatChannelUserJoinRoom(QVTChatChannel& from, const QVTUser& user) {
    if (&from != chatChannel_.get()) return;
    CHAT_LOG(context_.lock().get(), "聊天用户加入房间 {} role={}", user.uid(), user.role());
    if (auto d = delegate()) d->chatViewModelUserJoinRoom(*this, user);
}

void QVTChatViewModel::chatChannelUserLeaveRoom(QVTChatChannel& from, const QVTUser& user) {
    if (&from != chatChannel_.get()) return;
    CHAT_LOG(context_.lock().get(), "聊天用户离开房间 {} role={}", user.uid(), user.role());
    if (auto d = delegate()) d->chatViewModelUserLeaveRoom(*this, user);
}

void QVTChatViewModel::chatChannelUserOffline(QVTChatChannel& from, const QVTUser& user) {
    if (&from != chatChannel_.get()) return;
    CHAT_LOG(context_.lock().get(), "聊天用户离线 {} role={}", user.uid(), user.role());
    if (auto d = delegate()) d->chatViewModelUserOffline(*this, user);
}

void QVTChatViewModel::chatChannelCurrentUserBeUnspeaked(QVTChatChannel& from, bool banned) {
    if (&from != chatChannel_.get()) return;
    // Set before the delegate is told, so that banMe() and any send made from the delegate already
    // follow the new value. banAll_ keeps its value.
    banMe_ = banned;
    CHAT_LOG(context_.lock().get(), "接收禁言 {}", banned ? 1 : 0);
    if (auto d = delegate()) d->chatViewModelUserBanned(*this, banned);
}

void QVTChatViewModel::chatChannelCurrentUserBeUnspeakedBanEveryone(QVTChatChannel& from, bool banned, bool everyone) {
    if (&from != chatChannel_.get()) return;
    banMe_ = banned;
    // Recorded and reported only; the sends look at banMe_ alone. With banned false and everyone
    // true they are not refused here.
    banAll_ = everyone;
    CHAT_LOG(context_.lock().get(), "接收禁言 {} all={}", banned ? 1 : 0, everyone ? 1 : 0);
    if (auto d = delegate()) d->chatViewModelUserBannedBanAll(*this, banned, everyone);
}

void QVTChatViewModel::chatChannelReceiveNoticeMessage(QVTChatChannel& from, const std::optional<std::string>& notice) {
    if (&from != chatChannel_.get()) return;
    CHAT_LOG(context_.lock().get(), "接收公告 length={}", notice ? notice->size() : 0);
    // A missing or blank notice is dropped, which keeps the delegate's promise that a notice is
    // never blank.
    if (qvt_isBlankString(notice)) return;
    if (auto d = delegate()) d->chatViewModelReceiveNotice(*this, QVTChatCapText(*notice, QVTChatMessage::kMaxTextBytes));
}

void QVTChatViewModel::chatChannelReceivedChatMessage(QVTChatChannel& channel, const std::optional<boost::json::value>& payload) {
    // Only the channel this view model was made on speaks to it.
    if (&channel != chatChannel_.get()) return;
    if (!payload) {
        CHAT_LOG(context_.lock().get(), "接收消息 chatchannel:{} dropped: no payload", static_cast<const void*>(&channel));
        return;
    }
    // An unreadable payload is logged and dropped; the delegate hears nothing of it.
    auto read = QVTChatMessage::fromPayload(*payload, QVTChatMessageOrigin::Live);
    if (!read) {
        CHAT_LOG(context_.lock().get(), "接收消息 chatchannel:{} dropped: {} {} {}", static_cast<const void*>(&channel),
                 read.error()->domain(), read.error()->code(), read.error()->localizedDescription());
        return;
    }
    auto message = std::move(*read);
    CHAT_LOG(context_.lock().get(), "接收消息 chatchannel:{} {} {} length={}", static_cast<const void*>(&channel),
             static_cast<long long>(message->mtype), message->userid, message->message.size());
    if (auto d = delegate()) d->chatViewModelReceivedMessage(*this, message);
}

// ---- Tool events ----

void QVTChatViewModel::chatMessageToolReceivedHistoryMessage(QVTChatMessageTool&, const std::vector<QVTChatMessagePtr>& messages,
                                                             const std::optional<QVTError>& error) {
    CHAT_LOG(context_.lock().get(), "接收历史消息 {} error = {}", messages.size(), describe(error));
    // A failed page reaches the log but not the delegate, and historyReceived_ stays as it was. An
    // empty page without an error does count as received.
    if (error) return;
    historyReceived_ = true;
    if (auto d = delegate()) d->chatViewModelReceivedHistoryMessage(*this, messages);
}

void QVTChatViewModel::chatMessageToolNoMoreHistoryMessage(QVTChatMessageTool&) {
    CHAT_LOG(context_.lock().get(), "没有更多历史消息");
    if (auto d = delegate()) d->chatViewModelNoMoreHistoryMessage(*this);
}

// The answer to requestNotice. A notice the channel pushes takes the other path,
// chatChannelReceiveNoticeMessage; the two are not compared, so the delegate may get the same text
// twice.
void QVTChatViewModel::chatMessageToolReceiveNotice(QVTChatMessageTool&, const std::optional<std::string>& notice,
                                                    const std::optional<QVTError>& error) {
    CHAT_LOG(context_.lock().get(), "接收公告 length={} error={}", notice ? notice->size() : 0, describe(error));
    if (error || qvt_isBlankString(notice)) return;
    if (auto d = delegate()) d->chatViewModelReceiveNotice(*this, QVTChatCapText(*notice, QVTChatMessage::kMaxTextBytes));
}

void QVTChatViewModel::chatMessageToolUserBanned(QVTChatMessageTool&, bool banned, const std::optional<QVTError>& error) {
    CHAT_LOG(context_.lock().get(), "接收禁言 {} {}", banned ? 1 : 0, describe(error));
    // A failed answer leaves the ban as it was.
    if (error) return;
    banMe_ = banned;
    if (auto d = delegate()) d->chatViewModelUserBanned(*this, banned);
}

}  // namespace qvt
