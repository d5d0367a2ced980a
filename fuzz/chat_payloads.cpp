// What the chat pane reads from the chat server: a live message or a history page (first byte even: one
// payload; odd: a page, a JSON array), each entry turned into list rows; and typed text cut to the
// input's limit. Checked: picture sizes are finite, non-negative and within the longest side; texts stay
// within their caps; the input cut is valid UTF-8 of at most 200 UTF-16 units and a prefix of the text.

#include "FuzzSupport.h"
#include "LiveUI/Chat/Model/QVTChatMessage.h"
#include "LiveUI/Chat/View/QVTChatTableViewTool.h"
#include "LiveUI/Chat/View/QVTInputView.h"
#include "Platform/Graphics/Utf8.h"

#include <boost/json/parse.hpp>

#include <cmath>
#include <memory>

namespace {

void check(const qvt::QVTChatMessagePtr& m) {
    using qvt::QVTChatMessage;
    if (!m) return;
    if (m->message.size() > QVTChatMessage::kMaxTextBytes || m->userid.size() > QVTChatMessage::kMaxFieldBytes ||
        m->username.size() > QVTChatMessage::kMaxFieldBytes)
        __builtin_trap();
    if (m->mtype > 2) __builtin_trap();
    if (const auto& p = m->pictureMessage) {
        const double limit = qvt::QVTChatPictureMessage::kMaxSide;
        if (!std::isfinite(p->width) || !std::isfinite(p->height) || p->width < 0 || p->height < 0 || p->width > limit ||
            p->height > limit)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    if (size == 0) return 0;
    const bool page = data[0] & 1;
    const auto input = fuzz::text(data + 1, size - 1);
    boost::system::error_code ec;
    const auto json = boost::json::parse(input, ec);
    auto tool = std::make_shared<QVTChatTableViewTool>();
    tool->cellEnvironment().nowMilliseconds = [] { return 1700000000000.0; };
    if (!ec) {
        std::vector<QVTChatMessagePtr> messages;
        // A failure names the chat's domain; a success is never null. The list is also given the
        // nulls of failures, as a careless caller would.
        auto keep = [&](Result<QVTChatMessagePtr> m) {
            if (m ? !*m : m.error()->domain() != kQVTChatMessageErrorDomain) __builtin_trap();
            messages.push_back(m ? std::move(*m) : nullptr);
        };
        if (page && json.is_array()) {
            for (const auto& entry : json.get_array()) keep(QVTChatMessage::fromPayload(entry, QVTChatMessageOrigin::History));
        } else {
            keep(QVTChatMessage::fromPayload(json));
        }
        for (const auto& m : messages) check(m);
        tool->addHistoryMessageWithChatMessageArray(messages);
        tool->addCellWithChatMessageArray(messages);
        for (const auto& row : tool->chatMessages())
            if (!row || row->modeltype > 9) __builtin_trap();
    }
    const std::string typed(input);
    const std::string cut = QVTInputView::cutToLimit(typed);
    if (utf8::sanitize(cut) != cut || utf8::utf16Length(cut) > QVTInputView::kMaxUnits) __builtin_trap();
    if (utf8::sanitize(typed).compare(0, cut.size(), cut) != 0) __builtin_trap();
    return 0;
}
