// What the chat pane and the replay read from outside: a chat payload as a list line, the service's
// interaction list as marker spans walked by a play position, and a video address checked and escaped.
// Input: JSON, a NUL, an address.

#include "FuzzSupport.h"
#include "LiveUI/Chat/QVTChatTextMessage.h"
#include "LiveUI/Playback/QVTPlaybackInteractionMarkers.h"
#include "LiveUI/Playback/QVTPlaybackViewModel.h"

#include <boost/json/parse.hpp>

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
        }
        QVTPlaybackInteractionMarkers markers;
        auto spans = QVTPlaybackInteractionMarkers::spansFromList(json);
        for (const auto& s : spans)
            if (!(s.stopSeconds - s.startSeconds >= QVTPlaybackInteractionMarkers::kMinSpanSeconds)) std::abort();
        markers.setSpans(std::move(spans));
        int open = 0;
        markers.onStart = [&](const boost::json::object&) { ++open; };
        markers.onStop = [&](const boost::json::object&) { --open; };
        for (double t = 0; t < 200; t += 0.5) {
            markers.update(t);
            if (open < 0 || open > 1) std::abort();
        }
        markers.reset();
        if (open != 0) std::abort();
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
