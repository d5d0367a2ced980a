/*
 * Overridden sends and broadcasts end in keep(), which turns the message into JSON, appends it to
 * a log and answers the callback. This happens inside the send call, so a test can act and pass
 * the log to expectSent() straight away, and later changes to a message do not alter the entry.
 * sentMessages() brings a control channel's record into the same form, so both fakes share one
 * comparison.
 */
#pragma once

// A message center that sends nothing and keeps every send and broadcast the view models make:
// which operation, to whom, and the JSON of what was handed over.

#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "support/FakeControlChannel.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt::testing {

// An absent receiver and an empty one differ here: std::nullopt and "" compare unequal, so an
// expectation must name the right one.
struct SentMessage {
    std::string op;
    std::optional<std::string> to;  // none for a broadcast or a send to no one in particular
    boost::json::value json;
};

class FakeMessageCenter : public QVTMessageCenter {
public:
    using QVTMessageCenter::QVTMessageCenter;

    std::vector<SentMessage> sent;
    // Answer each callback at once with this result.
    std::uint64_t callbackResult = 0;

    // The branch is chosen at compile time, so a message type needs to support just its own way of
    // becoming JSON. A message object without JSON, or a record that cannot be written, is still
    // logged, with a null json, so the send stays visible to the test.
    template <class R>
    void keep(const char* op, std::optional<std::string> to, const R& record, const QVTMessageChannelCallback& cb) {
        boost::json::value json;
        if constexpr (std::is_same_v<R, UntypedValue>) {
            record.write(json);
        } else if constexpr (std::is_same_v<R, QVTMessageObject>) {
            if (record.json()) json = *record.json();
        } else {
            if (auto w = writeRecord(record)) json = *w;
        }
        // Logged before the callback runs, so a callback that sends again finds this entry in
        // place and its own send comes after it.
        sent.push_back({op, std::move(to), std::move(json)});
        // The callback gets callbackResult as it stands now, so a test must set that before the
        // send. A caller may pass no callback.
        if (cb) cb(callbackResult, {});
    }

    void sendAddStreamMessage(const QVTLRAddStreamMessage& m, const std::string& to,
                              QVTMessageChannelCallback cb) override { keep("sendAddStream", to, m, cb); }
    void broadcastAddStreamMessage(const QVTLRAddStreamMessage& m, QVTMessageChannelCallback cb) override {
        keep("broadcastAddStream", std::nullopt, m, cb);
    }
    void sendRemoveStreamMessage(const QVTLRRemoveStreamMessage& m, const std::string& to,
                                 QVTMessageChannelCallback cb) override { keep("sendRemoveStream", to, m, cb); }
    void broadcastRemoveStreamMessage(const QVTLRRemoveStreamMessage& m, QVTMessageChannelCallback cb) override {
        keep("broadcastRemoveStream", std::nullopt, m, cb);
    }
    void sendUpdateStreamStatusMessage(const QVTLRUpdateStreamStatusMessage& m, const std::string& to,
                                       QVTMessageChannelCallback cb) override { keep("sendUpdateStreamStatus", to, m, cb); }
    void broadcastUpdateStreamStatusMessage(const QVTLRUpdateStreamStatusMessage& m,
                                            QVTMessageChannelCallback cb) override {
        keep("broadcastUpdateStreamStatus", std::nullopt, m, cb);
    }
    void sendRequestStreamGeometryMessage(const QVTLRRequestStreamGeometry& m, const std::string& to,
                                          QVTMessageChannelCallback cb) override {
        keep("sendRequestStreamGeometry", to, m, cb);
    }
    void sendRequestDocSyncMessage(const QVTLRRequestDocumentSyncMessage& m, const std::string& to,
                                   QVTMessageChannelCallback cb) override { keep("sendRequestDocSync", to, m, cb); }
    // The receiver is optional and passed on unchanged, so this send can be logged with none, like
    // a broadcast; op then tells them apart.
    void sendDocumentDocSendMessage(const UntypedValue& c, const std::optional<std::string>& to,
                                    QVTMessageChannelCallback cb) override { keep("sendDocumentDocSend", to, c, cb); }
    void sendFastApiDocumentDocSendMessage(const UntypedValue& c, const std::optional<std::string>& to,
                                           QVTMessageChannelCallback cb) override {
        keep("sendFastApiDocumentDocSend", to, c, cb);
    }
    void sendReportSubmitMessage(const QVTLRReportSubmitCommand& c, const std::string& to,
                                 QVTMessageChannelCallback cb) override { keep("sendReportSubmit", to, c, cb); }
    void sendCommonRedEnvelopeMessage(const QVTCommonRedEnvelopeSendMessage& m, const std::string& to,
                                      QVTMessageChannelCallback cb) override { keep("sendCommonRedEnvelope", to, m, cb); }
    void sendStreamMessage(const QVTMessageObject& m, const std::string& to, QVTMessageChannelCallback cb) override {
        keep("sendStream", to, m, cb);
    }
    void broadcastStreamMessage(const QVTMessageObject& m, QVTMessageChannelCallback cb) override {
        keep("broadcastStream", std::nullopt, m, cb);
    }
};

// Compares what was sent with the expected operations, receivers and JSON texts.
struct ExpectedSend {
    const char* op;
    std::optional<std::string> to;
    // Parsed when compared, so spacing and key order do not matter.
    const char* json;
};

// What a control channel was handed, as the center fake keeps it: "send <kind>" to its receiver,
// "broadcast <kind>" to no one in particular.
inline std::vector<SentMessage> sentMessages(const std::vector<ChannelSend>& sent) {
    std::vector<SentMessage> out;
    for (const auto& s : sent) {
        // A broadcast drops its receiver even if the channel recorded one. With kind 7, a send to
        // "T1" becomes "send 7" to "T1", and a broadcast becomes "broadcast 7" to none.
        const bool broadcast = s.op == "broadcast";
        out.push_back({s.op + " " + std::to_string(s.kind), broadcast ? std::nullopt : std::optional<std::string>(s.to),
                       s.message});
    }
    return out;
}

// A size mismatch leaves this function before the loop could index past the shorter list. It
// leaves the helper alone: the calling test carries on.
inline void expectSent(const std::vector<SentMessage>& sent, const std::vector<ExpectedSend>& expected) {
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].op, expected[i].op);
        EXPECT_EQ(sent[i].to, expected[i].to);
        EXPECT_EQ(sent[i].json, boost::json::parse(expected[i].json)) << boost::json::serialize(sent[i].json);
    }
}

}  // namespace qvt::testing
