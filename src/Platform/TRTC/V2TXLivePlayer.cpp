#include "Platform/TRTC/V2TXLivePlayer.h"

#include "Platform/MediaService/MediaCodec.h"
#include "Platform/MediaService/MediaLineUrl.h"
#include "Platform/MediaService/MediaServiceClient.h"
#include "Platform/MediaService/MediaTestCard.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/VideoFrameView.h"

namespace qvt {

std::shared_ptr<V2TXLivePlayer> V2TXLivePlayer::make() { return std::shared_ptr<V2TXLivePlayer>(new V2TXLivePlayer()); }

V2TXLivePlayer::~V2TXLivePlayer() {
    if (auto c = std::move(client_)) c->close();
    if (frameView_) frameView_->removeFromSuperview();
}

void V2TXLivePlayer::attach() {
    if (frameView_) frameView_->removeFromSuperview();
    frameView_.reset();
    if (!view_) return;
    frameView_ = std::make_shared<VideoFrameView>(view_->bounds());
    frameView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    frameView_->setContentMode(fillMode_ == V2TXLiveFillModeFit ? UIViewContentMode::ScaleAspectFit
                                                                : UIViewContentMode::ScaleAspectFill);
    view_->addSubview(frameView_);
}

void V2TXLivePlayer::setRenderView(const std::shared_ptr<UIView>& view) {
    if (view == view_ && frameView_) return;
    view_ = view;
    attach();
}

void V2TXLivePlayer::setRenderFillMode(V2TXLiveFillMode mode) {
    fillMode_ = mode;
    if (frameView_)
        frameView_->setContentMode(mode == V2TXLiveFillModeFit ? UIViewContentMode::ScaleAspectFit
                                                               : UIViewContentMode::ScaleAspectFill);
}

std::int32_t V2TXLivePlayer::startLivePlay(const std::string& url) {
    auto line = MediaLineUrl::parse(url);
    if (!line) return V2TXLIVE_ERROR_INVALID_PARAMETER;
    stopPlay();
    const auto generation = ++generation_;
    firstVideo_ = true;
    client_ = MediaServiceClient::make(MediaServiceEndpoint{line->host, line->port});
    std::weak_ptr<V2TXLivePlayer> weak = weak_from_this();
    std::weak_ptr<MediaServiceClient> weakClient = client_;
    const std::string stream = line->streamId;
    client_->setHandlers(
        [weak, generation](MediaMessage&& m) {
            if (m.type != MediaMessageType::Video) return;
            dispatchMain([weak, generation, w = m.width, h = m.height, f = m.format, d = std::move(m.data)]() mutable {
                if (auto self = weak.lock()) self->onVideo(generation, w, h, f, std::move(d));
            });
        },
        [weak, weakClient, stream, generation](MediaServiceClient::State state, const std::string& reason) {
            if (state == MediaServiceClient::State::Connected) {
                if (auto c = weakClient.lock()) c->play(stream);
                dispatchMain([weak, generation] {
                    auto self = weak.lock();
                    if (!self || generation != self->generation_) return;
                    if (auto o = self->observer_.lock()) o->onConnected();
                });
            } else if (state == MediaServiceClient::State::Closed && !reason.empty()) {
                dispatchMain([weak, generation, reason] {
                    if (auto self = weak.lock()) self->onClosed(generation, reason);
                });
            }
        });
    client_->connect();
    return V2TXLIVE_OK;
}

void V2TXLivePlayer::onVideo(std::uint64_t generation, int width, int height, std::uint8_t format, MediaBytes data) {
    if (generation != generation_ || !client_) return;
    ++frames_;
    if (frameView_ && !data.empty()) {
        if (auto frame = videoFrameMakerFor(format, width, height, std::move(data))) frameView_->pushFrame(std::move(frame));
    }
    if (std::exchange(firstVideo_, false)) {
        if (auto o = observer_.lock()) o->onVideoPlaying(true);
    }
}

void V2TXLivePlayer::onClosed(std::uint64_t generation, const std::string& reason) {
    if (generation != generation_ || !client_) return;
    client_.reset();
    if (auto o = observer_.lock()) o->onError(V2TXLIVE_ERROR_DISCONNECTED, reason);
}

std::int32_t V2TXLivePlayer::stopPlay() {
    ++generation_;
    if (auto c = std::move(client_)) c->close();
    if (frameView_) frameView_->clear();
    return V2TXLIVE_OK;
}

}  // namespace qvt
