/*
 * Plays one stream straight from a line host and passes what happens to a media-link listener.
 * `start` wires the client's handlers and connects; once connected, the client asks for the
 * stream, and its messages then reach the listener under `playedId`.
 */
#include "Platform/Zego/ZegoLinePull.h"

#include "Platform/MediaService/MediaServiceClient.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/Zego/ZegoServiceLink.h"

namespace qvt {

std::shared_ptr<ZegoLinePull> ZegoLinePull::start(const ZegoLineUrl& url, std::string playedId,
                                                  std::weak_ptr<ZegoMediaLinkListener> listener) {
    auto pull = std::shared_ptr<ZegoLinePull>(new ZegoLinePull());
    pull->client_ = MediaServiceClient::make(MediaServiceEndpoint{url.host, url.port});
    // The state handler needs the client that holds it; a strong pointer there would keep the
    // client alive through its own handler.
    std::weak_ptr<MediaServiceClient> weakClient = pull->client_;
    const std::string stream = url.streamId;
    // Shared by two handlers: the message one passes it along with each frame, the last one
    // commits what was gathered.
    auto frames = std::make_shared<VideoFrameBatch>();  // the pull's I/O thread only
    pull->client_->setHandlers(
        [listener, playedId, frames](MediaMessage&& m) {
            auto l = listener.lock();
            if (!l) return;
            switch (m.type) {
                case MediaMessageType::PlayResult:
                    if (m.code == 0) l->linkPlayAnswered(playedId, 0);
                    return;
                case MediaMessageType::Video:
                case MediaMessageType::Audio: zegoDeliverFrame(*l, m, playedId, frames.get()); return;
                default: return;
            }
        },
        [listener, weakClient, stream, playedId](MediaServiceClient::State state, const std::string& reason) {
            if (state == MediaServiceClient::State::Connected) {
                if (auto c = weakClient.lock()) c->play(stream);
            } else if (state == MediaServiceClient::State::Closed && !reason.empty()) {
                if (auto l = listener.lock()) l->linkStreamEnded(playedId);
            }
        },
        [frames] { frames->commit(); });
    // Connects only after the handlers are set, since PLAY is sent from the Connected state.
    pull->client_->connect();
    return pull;
}

ZegoLinePull::~ZegoLinePull() { stop(); }

void ZegoLinePull::stop() {
    // The move leaves `client_` null, so the destructor's call after an explicit stop does
    // nothing.
    if (auto c = std::move(client_)) c->close();
}

}  // namespace qvt
