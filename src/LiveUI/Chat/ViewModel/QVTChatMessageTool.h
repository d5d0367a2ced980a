#pragma once

// Every request of the chat pane: history pages, the notice and the student's own ban status through
// the chat channel; text and picture messages, which it forms and numbers; the picture upload and the
// translation of a message through the service's HTTP side. Main queue only.

#include "Base/Core/QVTError.h"
#include "LiveUI/Chat/Model/QVTChatMessage.h"
#include "LiveUI/Context/QVTClassRoomContext.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTChatChannel;
class QVTChatMessageTool;

inline constexpr std::string_view kQVTChatHistoryErrorDomain = "获取历史消息失败";
inline constexpr std::string_view kQVTChatNoticeErrorDomain = "获取公告失败";
inline constexpr std::string_view kQVTChatBanStatusErrorDomain = "获取禁言状态失败";
inline constexpr std::string_view kQVTChatSendErrorDomain = "消息发送失败";
inline constexpr std::string_view kQVTChatUploadErrorDomain = "返回图片链接错误";
inline constexpr std::string_view kQVTChatTranslateBlankErrorDomain = "QVTChatMessageToolErrorResponseBlankStringError";
inline constexpr std::string_view kQVTChatTranslateResponseErrorDomain = "QVTChatMessageToolErrorResponseError";
// Requests the tool refuses before anything leaves the device (missing fields, an address that is
// neither https nor this machine).
inline constexpr std::string_view kQVTChatRequestErrorDomain = "com.qvt.error.chat.request";

class QVTChatMessageToolDelegate {
public:
    virtual ~QVTChatMessageToolDelegate() = default;
    // A history page (none with an error).
    virtual void chatMessageToolReceivedHistoryMessage(QVTChatMessageTool& tool,
                                                       const std::vector<QVTChatMessagePtr>& messages,
                                                       const std::optional<QVTError>& error) {
        (void)tool, (void)messages, (void)error;
    }
    virtual void chatMessageToolNoMoreHistoryMessage(QVTChatMessageTool& tool) { (void)tool; }
    virtual void chatMessageToolReceiveNotice(QVTChatMessageTool& tool, const std::optional<std::string>& notice,
                                              const std::optional<QVTError>& error) {
        (void)tool, (void)notice, (void)error;
    }
    // With an error the flag is the tool's earlier answer: a failed request changes no ban.
    virtual void chatMessageToolUserBanned(QVTChatMessageTool& tool, bool banned, const std::optional<QVTError>& error) {
        (void)tool, (void)banned, (void)error;
    }
};

class QVTChatMessageTool : public std::enable_shared_from_this<QVTChatMessageTool> {
public:
    using ErrorCallback = std::function<void(const std::optional<QVTError>&)>;
    using URLCallback = std::function<void(const std::optional<std::string>& url, const std::optional<QVTError>&)>;
    using ProgressCallback = std::function<void(float fraction)>;
    using PictureCallback =
        std::function<void(const std::optional<boost::json::object>& description, const std::optional<QVTError>&)>;
    using TextCallback = std::function<void(const std::optional<std::string>& text, const std::optional<QVTError>&)>;

    // Largest picture upload accepted from the pane.
    static constexpr std::size_t kMaxUploadBytes = 8 * 1024 * 1024;

    static std::shared_ptr<QVTChatMessageTool> initWithChatChannel(const std::shared_ptr<QVTChatChannel>& channel,
                                                                   QVTClassRoomContextPtr context);
    // Without a channel or a context: only upLoadWithParams works.
    static std::shared_ptr<QVTChatMessageTool> init();

    void setDelegate(std::weak_ptr<QVTChatMessageToolDelegate> delegate) { delegate_ = std::move(delegate); }

    void requestHistoryMessage();
    void requestNotice();
    void requestCurrentUserUnSpeakStatus();
    // Sends a text. `index` 0 takes a new message index; a retry passes the index the first attempt
    // took, so the server can recognise the duplicate. Answers the index used through `usedIndex`.
    void sendMessage(const std::string& text, ErrorCallback callback, std::uint64_t index = 0,
                     std::uint64_t* usedIndex = nullptr);
    std::uint64_t getStringMegIndex() { return ++msgIndex_; }
    void upLoadImage(const std::string& name, const std::string& uploadUrl, const std::string& data,
                     ProgressCallback progress, URLCallback finish);
    void sendImageMesage(const QVTChatPictureMessage& picture, const std::string& name, const std::string& imageUrl,
                         PictureCallback callback, std::uint64_t index = 0, std::uint64_t* usedIndex = nullptr);
    void upLoadWithParams(const boost::json::object& params, const std::string& name, const std::string& uploadUrl,
                          const std::string& data, ProgressCallback progress, URLCallback finish);
    void fetchTranslateResult(const std::string& text, TextCallback callback);

    // The file-upload address and the translation address of the class's environment.
    std::string fileUploadAddress() const;
    std::string translationAddress() const;

    std::uint64_t msgIndex() const { return msgIndex_; }
    const std::vector<QVTChatMessagePtr>& historyMessages() const { return historyMessages_; }
    bool banMe() const { return banMe_; }
    bool allBan() const { return allBan_; }
    const std::optional<std::string>& lastMsgId() const { return lastMsgId_; }
    bool haveMore() const { return haveMore_; }

    // Paging and numbering carried from the tool of an earlier join, so a re-join neither asks the
    // first page again nor reuses message indexes.
    void continueFrom(const QVTChatMessageTool& earlier);

    // "multipart/form-data" body of text fields and one file part.
    static std::string multipartBody(const std::string& boundary,
                                     const std::vector<std::pair<std::string, std::string>>& fields,
                                     const std::string& fileField, const std::string& fileName,
                                     const std::string& mimeType, const std::string& data);
    // https, or http to this machine (the local classroom service): where a token or a message may go.
    static bool isTrustedServiceURL(std::string_view url);

private:
    QVTChatMessageTool() = default;
    void sendInfo(boost::json::object info, std::function<void(std::uint64_t code)> done);
    void upload(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& token,
                const std::string& name, const std::string& uploadUrl, const std::string& data,
                ProgressCallback progress, URLCallback finish);
    std::shared_ptr<QVTChatMessageToolDelegate> delegate() const { return delegate_.lock(); }

    std::uint64_t msgIndex_ = 0;
    std::vector<QVTChatMessagePtr> historyMessages_;
    bool banMe_ = false;
    bool allBan_ = false;
    std::optional<std::string> lastMsgId_;
    QVTClassRoomContextPtr context_;
    bool haveMore_ = false;
    std::weak_ptr<QVTChatChannel> chatChannel_;
    std::weak_ptr<QVTChatMessageToolDelegate> delegate_;
};

using QVTChatMessageToolPtr = std::shared_ptr<QVTChatMessageTool>;

}  // namespace qvt
