// What the chat pane and the replay read from outside: a chat payload as a list line, the service's
// interaction list as the slider keeps it, and a video address checked and escaped.
// Input: JSON, a NUL, an address.

#include "FuzzSupport.h"
#include "LiveUI/Chat/QVTChatTextMessage.h"
#include "LiveUI/Playback/QVTPlaybackInteractionList.h"
#include "LiveUI/Playback/QVTPlaybackViewModel.h"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    const auto parts = fuzz::pieces(fuzz::text(data, size));
    boost::system::error_code ec;
    const auto json = boost::json::parse(parts[0], ec);
    if (!ec) {
        if (auto m = QVTChatTextMessage::fromPayload(json)) {
            if (m->message.size() > QVTChatTextMessage::kMaxTextBytes) std::abort();
            (void)m->displayText();
        } else if (m.error()->domain() != kQVTChatTextErrorDomain) {
            std::abort();
        }
        const auto kept = QVTPlaybackInteractionList::filter(json);
        const std::size_t given = json.is_array() ? json.get_array().size() : 0;
        if (kept.size() > std::min(given, QVTPlaybackInteractionList::kMaxItems)) std::abort();
        for (const auto& item : kept)
            if (!(item.time >= 0 && item.time <= QVTPlaybackInteractionList::kMaxSeconds)) std::abort();
    }
    if (parts.size() > 1) {
        const std::string url(parts[1]);
        if (QVTPlaybackViewModel::isPlayableAddress(url)) {
            const auto escaped = QVTPlaybackViewModel::escapedForQuery(url);
            if (!QVTPlaybackViewModel::isPlayableAddress(escaped)) std::abort();
            if (QVTPlaybackViewModel::escapedForQuery(escaped) != escaped) std::abort();
        }
    }
    return 0;
}
