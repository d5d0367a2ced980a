#pragma once

#include "Platform/Reactive/SignalError.h"
#include "Platform/Runtime/ErrorKeys.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qvt {


// The error of every module: a domain (one per module), a code and user information whose
// NSLocalizedDescriptionKey entry is the code's text. A copyable value; "no error" is an empty
// std::optional<QVTError>.
class QVTError {
public:
    QVTError(std::string domain, std::int64_t code, boost::json::object userInfo = {});

    // The three values, unchanged.
    static QVTError errorWithDomain(std::string domain, std::int64_t code, boost::json::object userInfo = {});

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const boost::json::object& userInfo() const { return userInfo_; }

    // The user information's description text when it holds one; otherwise
    // "The operation couldn’t be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;

    // The lower-level error that caused this one (what Cocoa keeps under NSUnderlyingErrorKey): a
    // module's error keeps its own code and text and carries, say, the HTTP failure here.
    const QVTError* underlyingError() const { return underlying_.get(); }
    void setUnderlyingError(const QVTError& cause) { underlying_ = std::make_shared<const QVTError>(cause); }
    QVTError withUnderlyingError(const QVTError& cause) const;
    // This error's text followed by each cause's, outermost first: "加载用户配置出错: Could not connect …".
    std::string descriptionWithCauses() const;

    friend bool operator==(const QVTError& a, const QVTError& b);

    // The error as a signal carries it, and back; `fromSignalError(e.signalError()) == e`.
    SignalError signalError() const;
    // An error the reactive layer made itself (its user information is not a JSON object's text)
    // keeps its description as the text.
    static QVTError fromSignalError(const SignalError& error);

private:
    std::string domain_;
    std::int64_t code_;
    boost::json::object userInfo_;
    std::shared_ptr<const QVTError> underlying_;
};

// The error domains of the modules.
struct QVTErrorDomain {
    static constexpr std::string_view LiveRoom = "com.nimbo.QVTLiveCore.LiveRoom";
    static constexpr std::string_view MessageChannel = "com.nimbo.QVTLiveCore.MessageChannel";
    static constexpr std::string_view ChatChannel = "com.nimbo.QVTLiveCore.ChatChannel";
    static constexpr std::string_view LiveStreamManager = "com.nimbo.QVTLiveCore.LiveStreamManager";
    static constexpr std::string_view RecordingViewModel = "com.nimbo.QVTLiveCore.RecordingViewModel";
    static constexpr std::string_view PlayingViewModel = "com.nimbo.QVTLiveCore.PlayingViewModel";
    static constexpr std::string_view DocumentViewModel = "com.nimbo.QVTLiveCore.DocumentViewModel";
    static constexpr std::string_view DoodleVM = "com.nimbo.QVTLiveCore.DoodleVM";
    static constexpr std::string_view PlaybackVideoManager = "com.nimbo.QVTLiveCore.PlaybackVideoManager";
    static constexpr std::string_view DataReport = "com.nimbo.QVTLiveCore.DataReport";
    static constexpr std::string_view ZundraLiveStream = "com.nimbo.QVTLiveCore.ZundraLiveStream";
    static constexpr std::string_view TRTCLiveStream = "com.nimbo.QVTLiveCore.TRTCLiveStream";
    static constexpr std::string_view ZegoLiveStream = "com.nimbo.QVTLiveCore.ZegoLiveStream";
    static constexpr std::string_view QuestionBank = "com.nimbo.QVTLiveCore.QuestionBank";
    static constexpr std::string_view WKWebView = "com.nimbo.QVTLiveCore.WKWebView";
    static constexpr std::string_view AVCourseWare = "QVTAVCourseWareErrorDomain";
    static constexpr std::string_view ImageCourseWare = "QVTImageCourseWareErrorDomain";
    static constexpr std::string_view WebCourseWare = "QVTWebCourseWareErrorDomain";
    static constexpr std::string_view AVPlayer = "QVTAVPlayerErrorDomain";
    static constexpr std::string_view LiveUI = "com.nimbo.QVTLiveUI";
};

// One module's errors: its domain and its texts for codes 1 to N. A module declares one as a
// constant next to its own text table, e.g.
//     constexpr std::string_view kTexts[] = {"first failure", "second failure"};
//     constexpr QVTErrorCategory kLiveRoomErrors{QVTErrorDomain::LiveRoom, kTexts};
class QVTErrorCategory {
public:
    constexpr QVTErrorCategory(std::string_view domain, std::span<const std::string_view> texts)
        : domain_(domain), texts_(texts) {}

    std::string_view domain() const { return domain_; }
    // The code's text; the empty text for 0, a negative code or a code past the table.
    std::string_view errorDescription(std::int64_t code) const;
    // An error of the module's domain with that code (also outside the table) and its text.
    QVTError errorWithCode(std::int64_t code) const;
    // The same, carrying the error that caused it.
    QVTError errorWithCode(std::int64_t code, const QVTError& cause) const;
    // A wrapped error: the module's domain with the given error's code and user information.
    QVTError errorWithError(const QVTError& error) const;

private:
    std::string_view domain_;
    std::span<const std::string_view> texts_;
};

}  // namespace qvt
