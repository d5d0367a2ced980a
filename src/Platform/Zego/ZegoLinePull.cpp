#include "Platform/Zego/ZegoLinePull.h"

#include "Platform/MediaService/MediaServiceClient.h"

#include <charconv>

namespace qvt {

std::optional<ZegoLineUrl> ZegoLineUrl::parse(const std::string& url) {
    constexpr std::string_view scheme = "rtmp://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    const std::string rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    const auto colon = rest.find(':');
    if (slash == std::string::npos || colon == std::string::npos || colon > slash) return std::nullopt;
    ZegoLineUrl out;
    out.host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1, slash - colon - 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
    out.port = static_cast<std::uint16_t>(value);
    const std::string path = rest.substr(slash + 1);
    const auto split = path.find('/');
    if (split == std::string::npos) return std::nullopt;
    out.room = path.substr(0, split);
    out.streamId = path.substr(split + 1);
    if (out.host.empty() || out.room.empty() || out.streamId.empty() || out.streamId.find('/') != std::string::npos)
        return std::nullopt;
    return out;
}

std::shared_ptr<ZegoLinePull> ZegoLinePull::start(const ZegoLineUrl& url, std::string playedId,
                                                  std::weak_ptr<ZegoMediaLinkListener> listener) {
    auto pull = std::shared_ptr<ZegoLinePull>(new ZegoLinePull());
    pull->client_ = MediaServiceClient::make(MediaServiceEndpoint{url.host, url.port});
    std::weak_ptr<MediaServiceClient> weakClient = pull->client_;
    const std::string stream = url.streamId;
    pull->client_->setHandlers(
        [listener, playedId](MediaMessage&& m) {
            auto l = listener.lock();
            if (!l) return;
            switch (m.type) {
                case MediaMessageType::PlayResult:
                    if (m.code == 0) l->linkPlayAnswered(playedId, 0);
                    return;
                case MediaMessageType::Video: {
                    ZegoMediaVideoFrame f;
                    f.streamId = playedId;
                    f.seq = m.seq;
                    f.sentAt = static_cast<double>(m.sendTimeUs) / 1e6;
                    f.width = m.width;
                    f.height = m.height;
                    if (m.format == MediaVideoFormatBGRA) f.pixels = std::move(m.data);
                    f.sideInfo = std::move(m.side);
                    l->linkVideo(f);
                    return;
                }
                case MediaMessageType::Audio: {
                    ZegoMediaAudioFrame f;
                    f.streamId = playedId;
                    f.seq = m.seq;
                    f.sentAt = static_cast<double>(m.sendTimeUs) / 1e6;
                    f.level = m.level;
                    f.bytes = 60;
                    l->linkAudio(f);
                    return;
                }
                default: return;
            }
        },
        [listener, weakClient, stream, playedId](MediaServiceClient::State state, const std::string& reason) {
            if (state == MediaServiceClient::State::Connected) {
                if (auto c = weakClient.lock()) c->play(stream);
            } else if (state == MediaServiceClient::State::Closed && !reason.empty()) {
                if (auto l = listener.lock()) l->linkStreamEnded(playedId);
            }
        });
    pull->client_->connect();
    return pull;
}

ZegoLinePull::~ZegoLinePull() { stop(); }

void ZegoLinePull::stop() {
    if (auto c = std::move(client_)) c->close();
}

}  // namespace qvt
