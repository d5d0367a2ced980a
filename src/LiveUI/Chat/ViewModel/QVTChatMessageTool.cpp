/*
 * Turns chat actions into channel calls and HTTP requests. History, notice and ban answers go to
 * the delegate, while sends, uploads and translations answer through the caller's callback. The
 * channel is held weakly and locked again for each request. The paging cursor (lastMsgId_ and
 * haveMore_) and the message counter carry over from call to call, so continueFrom has to run on a
 * new tool before its first page request or send. Both kinds of message leave through sendInfo and
 * both upload entries through upload. A picture takes two steps that the caller joins: an upload
 * that answers with a url, then sendImageMesage with a url.
 */
#include "LiveUI/Chat/ViewModel/QVTChatMessageTool.h"

#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/ServiceAddress.h"
#include "LiveUI/Context/Network/QVTMultipartUploader.h"
#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveUI/Chat/QVTChatLog.h"
#include "LiveUI/Toolkit/Category/QVTStringCategory.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cstdio>
#include <random>

namespace qvt {
namespace {

// The app id is appended unless it is the string "0": room "123" gives "123" with app "0" and
// "123_45" with app "45".
std::string lessonIdOf(const QVTRoomInfo& room) {
    return room.appID() == "0" ? room.roomID() : room.roomID() + "_" + room.appID();
}

// Puts the text under the NSLocalizedDescription key, so a refusal made on the device carries a
// readable reason besides its code.
QVTError requestError(std::int64_t code, std::string text) {
    return QVTError(std::string(kQVTChatRequestErrorDomain), code, boost::json::object{{"NSLocalizedDescription", text}});
}

}  // namespace

// The factory calls new itself because the constructor is private, which std::make_shared cannot
// reach. The result must live in a shared_ptr, since the request methods call shared_from_this().
std::shared_ptr<QVTChatMessageTool> QVTChatMessageTool::initWithChatChannel(const std::shared_ptr<QVTChatChannel>& channel,
                                                                            QVTClassRoomContextPtr context) {
    auto tool = std::shared_ptr<QVTChatMessageTool>(new QVTChatMessageTool());
    tool->chatChannel_ = channel;
    tool->context_ = std::move(context);
    // An empty id asks the channel for the newest page, so paging starts there.
    tool->lastMsgId_ = std::string();
    // The member's default is false, which would make the first requestHistoryMessage report the
    // end of the history instead of asking.
    tool->haveMore_ = true;
    return tool;
}

// Leaves haveMore_ false and the channel empty: a history request reports the end at once, notice
// and ban requests return without an answer, and sends fail through their callback.
std::shared_ptr<QVTChatMessageTool> QVTChatMessageTool::init() {
    return std::shared_ptr<QVTChatMessageTool>(new QVTChatMessageTool());
}

// Copies the cursor and the counter only; the ban flag, the last page, the channel and the
// delegate stay this tool's own. If the earlier tool stopped at index 12, the next new message
// here takes 13.
void QVTChatMessageTool::continueFrom(const QVTChatMessageTool& earlier) {
    msgIndex_ = earlier.msgIndex_;
    lastMsgId_ = earlier.lastMsgId_;
    haveMore_ = earlier.haveMore_;
}

bool QVTChatMessageTool::isTrustedServiceURL(std::string_view url) {
    return QVTMultipartUploader::isTrustedServiceURL(url);
}

std::string QVTChatMessageTool::fileUploadAddress() const {
    if (!context_ || !context_->services.core.endpoints.host) return {};
    // Without class info the environment is the one that host value 0 maps to.
    const auto env = QVTCoreEnvFromHostEnv(context_->classInfo ? context_->classInfo->env : 0);
    return ServiceAddress::join(context_->services.core.endpoints.apiHost(env), "/file/upload");
}

std::string QVTChatMessageTool::translationAddress() const {
    // Without a context or an endpoint host the address is an empty string, so callers have to
    // expect one.
    if (!context_ || !context_->services.core.endpoints.host) return {};
    const auto env = QVTCoreEnvFromHostEnv(context_->classInfo ? context_->classInfo->env : 0);
    return ServiceAddress::join(context_->services.core.endpoints.apiHost(env), "/tool/chat/translation");
}

// ---- Channel requests ----

void QVTChatMessageTool::requestHistoryMessage() {
    // The end is reported synchronously, before this method returns, and the channel is not asked.
    if (!haveMore_) {
        if (auto d = delegate()) d->chatMessageToolNoMoreHistoryMessage(*this);
        return;
    }
    auto channel = chatChannel_.lock();
    if (!channel) return;
    // The reply handler holds the tool weakly, so a pending request does not keep it alive and a
    // reply that comes after its end is dropped.
    std::weak_ptr<QVTChatMessageTool> weak = shared_from_this();
    channel->requestHistoryMessageWithMessageId(
        lastMsgId_.value_or(std::string()),
        [weak](std::uint64_t code, bool more, const std::optional<boost::json::array>& list,
               const std::optional<std::string>& lastId) {
            auto self = weak.lock();
            if (!self) return;
            // A failed page leaves the cursor, haveMore_ and the stored page untouched, so calling
            // again asks for the same page.
            if (code != 0) {
                CHAT_LOG(self->context_.get(), "history page failed code={}", code);
                if (auto d = self->delegate())
                    d->chatMessageToolReceivedHistoryMessage(*self, {}, QVTError(std::string(kQVTChatHistoryErrorDomain),
                                                                                 static_cast<std::int64_t>(code)));
                return;
            }
            // Without the id of its oldest message a page cannot be followed: asking again with an
            // empty id would bring the newest page back.
            self->haveMore_ = more && !qvt_isBlankString(lastId);
            // A missing id becomes an empty cursor, but haveMore_ is false by then, so that cursor
            // is not sent.
            self->lastMsgId_ = lastId.value_or(std::string());
            std::vector<QVTChatMessagePtr> messages;
            if (list) {
                messages.reserve(list->size());
                // Entries are parsed one by one and a bad one is dropped alone: 20 entries with
                // one unreadable give a page of 19. The cursor comes from the channel's id, so a
                // dropped entry does not shift the paging.
                for (const auto& entry : *list) {
                    auto m = QVTChatMessage::fromPayload(entry, QVTChatMessageOrigin::History);
                    if (m) messages.push_back(std::move(*m));
                    else CHAT_LOG(self->context_.get(), "history entry dropped: {} {} {}", m.error()->domain(),
                                  m.error()->code(), m.error()->localizedDescription());
                }
            }
            // Holds the latest page only; earlier pages are replaced, not added to. It is set
            // before the delegate call, so historyMessages() already matches what the delegate
            // receives.
            self->historyMessages_ = messages;
            CHAT_LOG(self->context_.get(), "history page {} of {} entries, more={}", messages.size(),
                     list ? list->size() : 0, self->haveMore_);
            if (auto d = self->delegate()) d->chatMessageToolReceivedHistoryMessage(*self, messages, std::nullopt);
        });
}

void QVTChatMessageTool::requestNotice() {
    auto channel = chatChannel_.lock();
    if (!channel) return;
    std::weak_ptr<QVTChatMessageTool> weak = shared_from_this();
    channel->requestNoticeWithCallback([weak](std::uint64_t code, const std::optional<std::string>& notice) {
        auto self = weak.lock();
        if (!self) return;
        if (code != 0) {
            CHAT_LOG(self->context_.get(), "controller------获取公告失败------");
            if (auto d = self->delegate())
                d->chatMessageToolReceiveNotice(*self, std::nullopt,
                                                QVTError(std::string(kQVTChatNoticeErrorDomain), static_cast<std::int64_t>(code)));
            return;
        }
        CHAT_LOG(self->context_.get(), "获取公告成功 length={}", notice ? notice->size() : 0);
        // A success may still carry no notice, so the delegate has to tell "none" from "failed" by
        // the error, not by the missing text.
        if (auto d = self->delegate()) d->chatMessageToolReceiveNotice(*self, notice, std::nullopt);
    });
}

void QVTChatMessageTool::requestCurrentUserUnSpeakStatus() {
    auto channel = chatChannel_.lock();
    if (!channel) return;
    std::weak_ptr<QVTChatMessageTool> weak = shared_from_this();
    channel->requestCurrentUserUnSpeakStatusWithCallback([weak](std::uint64_t code, bool banned) {
        auto self = weak.lock();
        if (!self) return;
        if (code != 0) {
            // The ban stands as it was: a lost answer says nothing about the teacher's decision.
            CHAT_LOG(self->context_.get(), "controller------获取禁言状态失败------");
            if (auto d = self->delegate())
                d->chatMessageToolUserBanned(*self, self->banMe_,
                                             QVTError(std::string(kQVTChatBanStatusErrorDomain), static_cast<std::int64_t>(code)));
            return;
        }
        // Stored before the delegate is told, so banMe() agrees with the flag passed. It is also
        // the value that a later failed request reports.
        self->banMe_ = banned;
        CHAT_LOG(self->context_.get(), "controller------获取禁言状态------{}", banned ? 1 : 0);
        if (auto d = self->delegate()) d->chatMessageToolUserBanned(*self, banned, std::nullopt);
    });
}

// ---- Messages ----

void QVTChatMessageTool::sendInfo(boost::json::object info, std::function<void(std::uint64_t)> done) {
    auto channel = chatChannel_.lock();
    // A channel that is gone answers with 1, which the senders treat like any nonzero channel
    // code. The answer comes synchronously, so a sender's callback can run before the send method
    // returns.
    if (!channel) {
        done(1);
        return;
    }
    // Only the code is passed on; the array in the channel's reply is ignored.
    channel->sendMessageWithInfo(info, [done = std::move(done)](std::uint64_t code, const std::optional<boost::json::array>&) {
        done(code);
    });
}

void QVTChatMessageTool::sendMessage(const std::string& text, ErrorCallback callback, std::uint64_t index,
                                     std::uint64_t* usedIndex) {
    // The counter is raised before use, so new indexes start at 1 and 0 stays free to mean "take a
    // new one". With the counter at 4, a first attempt takes 5; a retry passing 5 reuses it and
    // leaves the counter at 5.
    const std::uint64_t i = index ? index : getStringMegIndex();
    // Written before the send because the callback may run inside sendInfo and may need the index
    // for a retry.
    if (usedIndex) *usedIndex = i;
    boost::json::object info{{"index", i}, {"mtype", "message"}, {"message", text}, {"save", "1"}, {"targetid", ""}};
    std::weak_ptr<QVTChatMessageTool> weak = shared_from_this();
    auto* ctx = context_.get();
    (void)ctx;
    // The callback runs even if the tool is gone by then; the weak pointer serves only to find the
    // context for the log. The length is captured in place of the text, which keeps the message
    // itself out of the log.
    sendInfo(std::move(info), [weak, i, length = text.size(), callback = std::move(callback)](std::uint64_t code) {
        auto self = weak.lock();
        const QVTClassRoomContext* c = self ? self->context_.get() : nullptr;
        if (code != 0) {
            CHAT_LOG(c, "发送消息失败 index={} length={} code={}", i, length, code);
            // The channel's own code goes to the log only; the caller gets the send domain with
            // code 3 whatever the cause.
            if (callback) callback(QVTError(std::string(kQVTChatSendErrorDomain), 3));
            return;
        }
        CHAT_LOG(c, "发送消息成功 index={} length={}", i, length);
        if (callback) callback(std::nullopt);
    });
}

void QVTChatMessageTool::sendImageMesage(const QVTChatPictureMessage& picture, const std::string& name,
                                         const std::string& imageUrl, PictureCallback callback, std::uint64_t index,
                                         std::uint64_t* usedIndex) {
    char width[64], height[64];
    // Sizes travel as text with six decimals, so 640 becomes "640.000000". snprintf cuts a number
    // too long for the buffer rather than writing past it.
    std::snprintf(width, sizeof width, "%lf", picture.width);
    std::snprintf(height, sizeof height, "%lf", picture.height);
    boost::json::object description{{"name", name}, {"url", imageUrl}, {"width", width}, {"heigh", height}};
    auto json = QVTLiveUIUtil::jsonWithData(description);
    // Checked before an index is taken, so a description that cannot be written uses up no number
    // and leaves usedIndex untouched.
    if (!json) {
        if (callback) callback(std::nullopt, requestError(2, "the picture description could not be written"));
        return;
    }
    const std::uint64_t i = index ? index : getStringMegIndex();
    if (usedIndex) *usedIndex = i;
    // The description goes in as a JSON string inside the message field, not as a nested object,
    // so a reader has to parse it a second time.
    boost::json::object info{{"index", i}, {"mtype", "picture"}, {"message", *json}, {"save", "1"}, {"targetid", ""}};
    std::weak_ptr<QVTChatMessageTool> weak = shared_from_this();
    sendInfo(std::move(info), [weak, i, description, callback = std::move(callback)](std::uint64_t code) {
        auto self = weak.lock();
        const QVTClassRoomContext* c = self ? self->context_.get() : nullptr;
        if (code != 0) {
            CHAT_LOG(c, "发送消息失败 picture index={} code={}", i, code);
            if (callback) callback(std::nullopt, QVTError(std::string(kQVTChatSendErrorDomain), 3));
            return;
        }
        CHAT_LOG(c, "发送消息成功 picture index={}", i);
        // Success hands back the description as an object, the same content that was sent as text,
        // so the caller need not parse it again.
        if (callback) callback(description, std::nullopt);
    });
}

// ---- HTTP ----

std::string QVTChatMessageTool::multipartBody(const std::string& boundary,
                                              const std::vector<std::pair<std::string, std::string>>& fields,
                                              const std::string& fileField, const std::string& fileName,
                                              const std::string& mimeType, const std::string& data) {
    return QVTMultipartUploader::multipartBody(boundary, fields, fileField, fileName, mimeType, data);
}

// The classroom's uploader sends it (the courseware pane's exercise photos go the same way).
void QVTChatMessageTool::upload(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& token,
                                const std::string& name, const std::string& uploadUrl, const std::string& data,
                                ProgressCallback progress, URLCallback finish) {
    // The classroom's shared uploader comes first; one is built for this call only when there is
    // none but an HTTP service exists. With neither, finish gets error 1 and nothing is sent.
    std::shared_ptr<QVTMultipartUploader> uploader = context_ ? context_->services.uploader : nullptr;
    if (!uploader && context_ && context_->services.core.http)
        uploader = std::make_shared<QVTMultipartUploader>(context_->services.core.http, context_->services.core.logger);
    if (!uploader) {
        if (finish) finish(std::nullopt, requestError(1, "no HTTP service"));
        return;
    }
    uploader->uploadJPEG(uploadUrl, fields, token, name, data, std::move(progress), std::move(finish));
}

void QVTChatMessageTool::upLoadImage(const std::string& name, const std::string& uploadUrl, const std::string& data,
                                     ProgressCallback progress, URLCallback finish) {
    // The local shared_ptr also keeps the user and room references below valid until the upload
    // call has returned.
    auto channel = chatChannel_.lock();
    if (!channel) {
        if (finish) finish(std::nullopt, requestError(1, "no chat channel"));
        return;
    }
    const auto& user = channel->user();
    const auto& room = channel->roomInfo();
    std::vector<std::pair<std::string, std::string>> fields{
        {"institution_id", room.appID()},
        {"lesson_id", lessonIdOf(room)},
        {"third_token", user.token()},
        {"user_id", user.uid()},
        {"provider", "im"},
        {"version", context_ && context_->services.util ? context_->services.util->getSDKVersion() : std::string()},
    };
    // The token is passed twice, as the third_token form field and as the uploader's own argument.
    upload(fields, user.token(), name, uploadUrl, data, std::move(progress), std::move(finish));
}

void QVTChatMessageTool::upLoadWithParams(const boost::json::object& params, const std::string& name,
                                          const std::string& uploadUrl, const std::string& data,
                                          ProgressCallback progress, URLCallback finish) {
    // A value that is not a string counts as missing, so a lesson_id given as the number 42 is
    // refused just like an absent one.
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        const auto* v = params.if_contains(key);
        if (!v || !v->is_string()) return std::nullopt;
        return std::string(v->get_string());
    };
    const auto lesson = text("lesson_id"), token = text("third_token"), institution = text("institution_id");
    // This check also guards the dereference of token below, so the blank test has to count an
    // empty optional as blank.
    if (qvt_isBlankString(lesson) || qvt_isBlankString(token) || qvt_isBlankString(institution)) {
        CHAT_LOG(context_.get(), "upload refused: institution {} lesson {}", institution.value_or("(null)"),
                 lesson.value_or("(null)"));
        if (finish) finish(std::nullopt, requestError(5, "lesson_id, third_token and institution_id are required"));
        return;
    }
    std::vector<std::pair<std::string, std::string>> fields;
    // Strings are copied raw because serialize would add quotes around them; other values become
    // their JSON text, so 7 is sent as "7" and true as "true".
    for (const auto& [key, value] : params)
        fields.emplace_back(std::string(key), value.is_string() ? std::string(value.get_string()) : boost::json::serialize(value));
    upload(fields, *token, name, uploadUrl, data, std::move(progress), std::move(finish));
}

void QVTChatMessageTool::fetchTranslateResult(const std::string& text, TextCallback callback) {
    auto http = context_ ? context_->services.core.http : nullptr;
    const std::string url = translationAddress();
    // http is null whenever there is no context, so getting past this check also makes the uses of
    // context_ below valid.
    if (!http || !isTrustedServiceURL(url)) {
        CHAT_LOG(context_.get(), "translation refused: no https address");
        if (callback) callback(std::nullopt, requestError(3, "the translation address is not https"));
        return;
    }
    // The text travels in the body, never in the address (addresses end up in logs and caches).
    boost::json::object params{{"content", text},
                               {"source", "auto"},
                               {"target", "zh"},
                               {"room_id", context_->classInfo && context_->classInfo->roomID ? *context_->classInfo->roomID
                                                                                              : std::string()}};
    // Weakly: a request still pending must not keep the classroom (and its HTTP service) alive.
    std::weak_ptr<QVTClassRoomContext> ctx = context_;
    // Neither handler refers to the tool, so the caller still gets its answer after the tool is
    // gone.
    http->postWithUrl(
        url, params, nullptr,
        [callback, ctx](const boost::json::value& reply) {
            // A reply that is not a JSON object gets the response domain with code 2, which sets
            // it apart from an object without a usable translation.
            const auto* o = reply.if_object();
            if (!o) {
                if (callback) callback(std::nullopt, QVTError(std::string(kQVTChatTranslateResponseErrorDomain), 2));
                return;
            }
            const auto* data = o->if_contains("data");
            // Each level is tested before it is read. A reply of {"data":{"dstContent":"abc"}}
            // yields "abc"; a missing data, or one that is not an object, leaves dst null and ends
            // in the blank error.
            const auto* dst = data && data->is_object() ? data->get_object().if_contains("dstContent") : nullptr;
            if (dst && dst->is_string() && !qvt_isBlankString(std::string(dst->get_string()))) {
                // The translation is capped at the same byte limit constant that QVTChatMessage
                // defines for texts.
                if (callback) callback(QVTChatCapText(std::string(dst->get_string()), QVTChatMessage::kMaxTextBytes), std::nullopt);
                return;
            }
            if (callback) callback(std::nullopt, QVTError(std::string(kQVTChatTranslateBlankErrorDomain), 1));
        },
        [callback, ctx](const QVTError& error) {
            CHAT_LOG(ctx.lock().get(), "translation failed {} {}", error.domain(), error.code());
            // The HTTP error is passed on unchanged, unlike a failed send, whose code is replaced.
            if (callback) callback(std::nullopt, error);
        });
}

}  // namespace qvt
