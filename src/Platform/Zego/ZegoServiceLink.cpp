/*
 * Carries the kit's link over a MediaServiceClient: requests go down to the media service, and its
 * messages come back as ZegoMediaLinkListener calls. join opens a connection, onState signs in
 * once it is up, and onMessage takes the answer and sends the publishes and plays remembered so
 * far. Those are kept under mutex_, so they may be asked before the join and outlive a drop, after
 * which a timer opens a new connection. Each connection has a generation number that lets reports
 * of an older one be dropped. Listener calls are made outside the lock, since a listener may call
 * straight back into the link.
 */
#include "Platform/Zego/ZegoServiceLink.h"

#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/SerialExecutor.h"
#include "Platform/UIKit/VideoFrameView.h"

#include <algorithm>

namespace qvt {

namespace {

// Seconds; the doubling wait between reconnect attempts stops growing here.
constexpr double kMaxRetryDelay = 8;

// One queue shared by the links, made on first use. The reconnect timer closes the old client on
// it, and that close may wait for a running handler.
ExecutorPtr reconnectQueue() {
    static const auto queue = SerialExecutor::make("com.zego.kit.reconnect");
    return queue;
}

}  // namespace

// Used for refused joins and for losses alike, so a kick and a failed login with the same service
// code give the listener the same number. Codes without a case of their own fall to 1042, which is
// also what the link reports when a connection fails or drops.
int ZegoServiceLink::loginCodeForServiceCode(std::int32_t code) {
    switch (code) {
        case MediaCodeOK: return 0;
        case MediaCodeBadToken:
        case MediaCodeTokenExpired: return 1048677;  // the kit's "signature or environment wrong"
        case MediaCodeBadRequest:
        case MediaCodeNotJoined: return 1048680;     // no such room
        case MediaCodeReplaced: return 4131;
        default: return 1042;                        // the service cannot be reached
    }
}

// The link has to be owned by a shared_ptr before join is called, because connectLocked takes
// weak_from_this for its handlers. Nothing is connected yet at this point.
std::shared_ptr<ZegoServiceLink> ZegoServiceLink::make(std::weak_ptr<ZegoMediaLinkListener> listener,
                                                       MediaServiceEndpoint endpoint, std::string kit) {
    return std::shared_ptr<ZegoServiceLink>(
        new ZegoServiceLink(std::move(listener), std::move(endpoint), std::move(kit)));
}

ZegoServiceLink::ZegoServiceLink(std::weak_ptr<ZegoMediaLinkListener> listener, MediaServiceEndpoint endpoint,
                                 std::string kit)
    : listener_(std::move(listener)), endpoint_(std::move(endpoint)), kit_(std::move(kit)) {}

// The service's own code from the latest refused join or kick, not the kit's translation of it. A
// later successful join leaves it as it was.
std::int32_t ZegoServiceLink::refusal() const {
    std::lock_guard lock(const_cast<std::mutex&>(mutex_));
    return refusal_;
}

ZegoServiceLink::~ZegoServiceLink() {
    std::shared_ptr<MediaServiceClient> client;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        wantRoom_ = false;
        if (reconnectTimer_) clock().cancel(reconnectTimer_);
        client = std::move(client_);
    }
    if (client) client->close();
}

// Under the lock: a new client for the current generation.
void ZegoServiceLink::connectLocked() {
    // The handlers below carry this number, and onState and onMessage compare it with generation_.
    // Raising it here is what silences the connection being replaced.
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<ZegoServiceLink> weak = weak_from_this();
    client_ = MediaServiceClient::make(endpoint_);
    client_->setReadRest(true);  // many streams: their frames read together
    // This connection's pictures for the views, handed to the main queue once per batch of arrivals (its
    // I/O thread only).
    auto frames = std::make_shared<VideoFrameBatch>();
    // The handlers hold the link weakly: the link owns the client, so a strong reference would
    // keep both alive for good. The batch is shared by the message handler, which lets frames join
    // it, and the last handler, which commits it.
    client_->setHandlers(
        [weak, generation, frames](MediaMessage&& m) {
            if (auto self = weak.lock()) self->onMessage(generation, std::move(m), *frames);
        },
        [weak, generation](MediaServiceClient::State s, const std::string& reason) {
            if (auto self = weak.lock()) self->onState(generation, s, reason);
        },
        [frames] { frames->commit(); });
    client_->connect();
}

void ZegoServiceLink::join(const std::string& room, const std::string& userId, const std::string& userName,
                           const std::string& token) {
    std::shared_ptr<MediaServiceClient> old;
    bool unreachable = false;
    {
        std::lock_guard lock(mutex_);
        old = joinLocked(room, userId, userName, token, unreachable);
    }
    // Outside the lock: closing waits for a running handler of the old connection, which may be
    // waiting for the lock; the listener may call the link (join again) from its answer.
    if (old) old->close();
    if (unreachable)
        if (auto l = listener_.lock()) l->linkJoined(1042);
}

// Under the lock. Resets the session state and gives back the replaced client for the caller to
// close once unlocked. published_ and playing_ are left alone, so streams asked for before the
// join are sent when it succeeds.
std::shared_ptr<MediaServiceClient> ZegoServiceLink::joinLocked(const std::string& room, const std::string& userId,
                                                                const std::string& userName, const std::string& token,
                                                                bool& unreachable) {
    room_ = room;
    userId_ = userId;
    userName_ = userName;
    token_ = token;
    wantRoom_ = true;
    kicked_ = false;
    inRoom_ = false;
    // Until this is true again, a failure counts as a failed login and is not retried.
    joinedOnce_ = false;
    retryDelay_ = 1;
    if (!endpoint_.valid()) {
        // Nothing to reach: answered (after the lock) as the kit answers an unreachable network.
        unreachable = true;
        return std::move(client_);
    }
    std::shared_ptr<MediaServiceClient> old = std::move(client_);
    connectLocked();
    return old;
}

// Unlike a dropped connection, leaving forgets the published and played streams, so a later join
// starts with none.
void ZegoServiceLink::leave() {
    std::shared_ptr<MediaServiceClient> client;
    {
        std::lock_guard lock(mutex_);
        wantRoom_ = false;
        inRoom_ = false;
        published_.clear();
        playing_.clear();
        if (reconnectTimer_) clock().cancel(reconnectTimer_);
        reconnectTimer_ = 0;
        // Anything the old client still reports, its closing included, is now out of date and
        // ignored.
        ++generation_;
        client = std::move(client_);
    }
    if (client) {
        client->leave();
        client->close();
    }
}

void ZegoServiceLink::publish(const std::string& streamId) {
    bool sent = false;
    {
        std::lock_guard lock(mutex_);
        // The pair is camera on, microphone on. emplace keeps an existing entry, so publishing the
        // same stream again does not undo a mute set earlier.
        published_.emplace(streamId, std::make_pair(true, true));
        if (client_ && inRoom_) {
            client_->publish(streamId, MediaStreamKindCamera);
            sent = true;
        }
    }
    // The service takes every publish of a member without an answer; outside the room it waits for the join.
    if (sent)
        if (auto l = listener_.lock()) l->linkPublished(streamId, 0);
}

void ZegoServiceLink::unpublish(const std::string& streamId) {
    std::lock_guard lock(mutex_);
    published_.erase(streamId);
    if (client_ && inRoom_) client_->unpublish(streamId);
}

void ZegoServiceLink::setDeviceState(const std::string& streamId, bool cameraOn, bool micOn) {
    std::lock_guard lock(mutex_);
    auto it = published_.find(streamId);
    // Remembered so that onMessage can restore it after a reconnect; a stream that is not
    // published has no entry to update.
    if (it != published_.end()) it->second = {cameraOn, micOn};
    // The service takes mutes, audio first, while the kit speaks of devices being on, camera
    // first. Camera on and microphone off becomes setMute(id, true, false).
    if (client_ && inRoom_) client_->setMute(streamId, !micOn, !cameraOn);
}

void ZegoServiceLink::sendVideo(const ZegoMediaVideoFrame& frame) {
    std::shared_ptr<MediaServiceClient> client;
    {
        std::lock_guard lock(mutex_);
        // Frames are not queued: outside the room they are dropped, as old pictures would be of no
        // use after the join.
        if (!inRoom_) return;
        client = client_;
    }
    if (!client) return;
    MediaMessage m;
    m.type = MediaMessageType::Video;
    m.streamId = frame.streamId;
    m.seq = static_cast<std::uint32_t>(frame.seq);
    // Seconds become whole microseconds, so 12.5 is sent as 12500000; zegoDeliverFrame divides by
    // the same factor on the receiving side.
    m.sendTimeUs = static_cast<std::uint64_t>(frame.sentAt * 1e6);
    m.width = static_cast<std::uint16_t>(frame.width);
    m.height = static_cast<std::uint16_t>(frame.height);
    m.format = MediaVideoFormatBGRA;
    m.side = frame.sideInfo;
    m.data = frame.pixels;
    client->send(m);
}

void ZegoServiceLink::sendAudio(const ZegoMediaAudioFrame& frame) {
    std::shared_ptr<MediaServiceClient> client;
    {
        std::lock_guard lock(mutex_);
        if (!inRoom_) return;
        client = client_;
    }
    if (!client) return;
    MediaMessage m;
    m.type = MediaMessageType::Audio;
    m.streamId = frame.streamId;
    m.seq = static_cast<std::uint32_t>(frame.seq);
    m.sendTimeUs = static_cast<std::uint64_t>(frame.sentAt * 1e6);
    // Clamped before the cast, because a double outside the range of the byte has no defined
    // conversion. The fraction is cut off: 37.9 is sent as 37, and 140 as 100.
    m.level = static_cast<std::uint8_t>(std::clamp(frame.level, 0.0, 100.0));
    client->send(m);
}

void ZegoServiceLink::play(const std::string& streamId) {
    std::lock_guard lock(mutex_);
    // Kept even when nothing can be sent yet; onMessage asks for it after the join, and again
    // after each rejoin.
    playing_.insert(streamId);
    if (client_ && inRoom_) client_->play(streamId);
}

void ZegoServiceLink::stop(const std::string& streamId) {
    std::lock_guard lock(mutex_);
    playing_.erase(streamId);
    if (client_ && inRoom_) client_->stop(streamId);
}

// Connected leads to a sign-in, and a close with a reason leads to a report or a retry. A close
// with an empty reason changes nothing here.
void ZegoServiceLink::onState(std::uint64_t generation, MediaServiceClient::State state, const std::string& reason) {
    std::shared_ptr<MediaServiceClient> client;
    bool lost = false, firstFailed = false;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        if (state == MediaServiceClient::State::Connected) {
            client = client_;
        } else if (state == MediaServiceClient::State::Closed && !reason.empty()) {
            // Read before inRoom_ is cleared below. A failed retry finds it already false and so
            // reports no second loss; the same holds for the close that follows a kick.
            lost = inRoom_;
            firstFailed = !joinedOnce_;
            inRoom_ = false;
            // A first login that fails is left to the caller, who hears linkJoined(1042). Retrying
            // is for links that had been in the room and were neither told to leave nor shut out.
            if (wantRoom_ && !kicked_ && joinedOnce_) scheduleReconnect();
        }
    }
    if (client) {
        std::string room, user, name, token;
        {
            std::lock_guard lock(mutex_);
            room = room_, user = userId_, name = userName_, token = token_;
        }
        std::string kit;
        {
            std::lock_guard lock(mutex_);
            kit = kit_;
        }
        client->join(room, user, name, kit, token);
    }
    if (auto l = listener_.lock()) {
        if (firstFailed) l->linkJoined(1042);
        else if (lost) l->linkLost(1042);
    }
}

// Under the lock.
void ZegoServiceLink::scheduleReconnect() {
    // A timer is already waiting; a second one would open two connections and double the delay
    // twice.
    if (reconnectTimer_) return;
    const double delay = retryDelay_;
    // With the delay starting at 1, failed attempts wait 1, 2, 4, 8 and then 8 seconds each. A
    // successful join sets it back to 1.
    retryDelay_ = std::min(retryDelay_ * 2, kMaxRetryDelay);
    std::weak_ptr<ZegoServiceLink> weak = weak_from_this();
    reconnectTimer_ = clock().schedule(clock().now() + delay, reconnectQueue(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<MediaServiceClient> old;
        {
            std::lock_guard lock(self->mutex_);
            // Cleared first, so that a failure of the new connection can schedule the next
            // attempt.
            self->reconnectTimer_ = 0;
            // leave or a kick may have come between the timer firing and the lock being taken.
            if (!self->wantRoom_ || self->kicked_) return;
            old = std::move(self->client_);
            self->connectLocked();
        }
        if (old) old->close();
    });
}

// State is updated and copied under the lock first, then the listener is told from the copies. A
// message of an older connection is dropped before it can change anything.
void ZegoServiceLink::onMessage(std::uint64_t generation, MediaMessage&& m, VideoFrameBatch& frames) {
    auto l = listener_.lock();
    std::shared_ptr<MediaServiceClient> client;
    std::map<std::string, std::pair<bool, bool>> published;
    std::set<std::string> playing;
    bool firstJoin = false;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        client = client_;
        if (m.type == MediaMessageType::Joined) {
            if (m.code == MediaCodeOK) {
                inRoom_ = true;
                retryDelay_ = 1;
                firstJoin = !joinedOnce_;
                joinedOnce_ = true;
                // Copied in the same locked section that sets inRoom_. A stream first published
                // after this is sent by publish itself and is missing from the copy, so it is not
                // sent twice.
                published = published_;
                playing = playing_;
            } else {
                refusal_ = m.code;
                // Refused on the way back (the token ran out meanwhile): stay out.
                if (joinedOnce_) kicked_ = true;
            }
        } else if (m.type == MediaMessageType::Kicked) {
            inRoom_ = false;
            kicked_ = true;
            refusal_ = m.code;
        }
    }
    if (!l) return;
    switch (m.type) {
        case MediaMessageType::Joined:
            if (m.code != MediaCodeOK) {
                // Before any successful join a refusal answers the login; after one, the listener
                // already believes it is in, so it is told of a loss.
                if (firstJoin || !joinedOnce_) l->linkJoined(loginCodeForServiceCode(m.code));
                else l->linkLost(loginCodeForServiceCode(m.code));
                return;
            }
            if (firstJoin) l->linkJoined(0);
            else l->linkRejoined();
            // Back after a loss: everything the kit asked for is asked again.
            for (auto& [id, devices] : published) {
                // Also runs on the first join, for streams published before it. The mutes go out
                // separately because publish carries no device state.
                client->publish(id, MediaStreamKindCamera);
                client->setMute(id, !devices.second, !devices.first);
                l->linkPublished(id, 0);
            }
            for (auto& id : playing) client->play(id);
            return;
        case MediaMessageType::Kicked: l->linkLost(loginCodeForServiceCode(m.code)); return;
        case MediaMessageType::PlayResult:
            // A refusal is not passed on: the stream may not exist yet, and it stays in playing_,
            // so StreamAdded gives the answer when it appears.
            if (m.code == 0) l->linkPlayAnswered(m.streamId, 0);
            return;
        case MediaMessageType::UserJoined: l->linkUserJoined(m.userId); return;
        case MediaMessageType::UserLeft: l->linkUserLeft(m.userId); return;
        case MediaMessageType::StreamAdded: {
            l->linkStreamAdded(m.userId, m.streamId, m.kind, m.audioMuted != 0, m.videoMuted != 0);
            bool mine;
            {
                std::lock_guard lock(mutex_);
                // Looked up after linkStreamAdded, so a play the listener starts from within that
                // call is counted too.
                mine = playing_.contains(m.streamId);
            }
            if (mine) {
                l->linkPlayAnswered(m.streamId, 0);
                l->linkDeviceState(m.streamId, !m.videoMuted, !m.audioMuted);
            }
            return;
        }
        case MediaMessageType::StreamRemoved:
            // playing_ keeps the stream, so if its publisher comes back, StreamAdded reports it as
            // playing again without a new play call.
            l->linkStreamRemoved(m.userId, m.streamId);
            l->linkStreamEnded(m.streamId);
            return;
        case MediaMessageType::MuteChanged: l->linkDeviceState(m.streamId, !m.videoMuted, !m.audioMuted); return;
        case MediaMessageType::Video:
        case MediaMessageType::Audio: {
            std::string streamId = std::move(m.streamId);
            zegoDeliverFrame(*l, m, std::move(streamId), &frames);
            return;
        }
        default: return;
    }
}

// Turns a video or audio message into the listener's frame and returns false for other types,
// leaving them untouched. The side information and picture bytes are moved out of m, so the caller
// must not read them afterwards. batch is passed through and may be null, in which case the
// picture goes on its own.
bool zegoDeliverFrame(ZegoMediaLinkListener& l, MediaMessage& m, std::string streamId, VideoFrameBatch* batch) {
    if (m.type == MediaMessageType::Video) {
        ZegoMediaVideoFrame f;
        f.streamId = std::move(streamId);
        f.seq = m.seq;
        f.sentAt = static_cast<double>(m.sendTimeUs) / 1e6;
        f.width = m.width;
        f.height = m.height;
        // The bytes as they arrived: a picture is made of them only where a view draws it.
        f.data = std::move(m.data);
        f.format = m.format;
        f.sideInfo = std::move(m.side);
        f.batch = batch;
        l.linkVideo(f);
        return true;
    }
    if (m.type == MediaMessageType::Audio) {
        ZegoMediaAudioFrame f;
        f.streamId = std::move(streamId);
        f.seq = m.seq;
        f.sentAt = static_cast<double>(m.sendTimeUs) / 1e6;
        f.level = m.level;
        // A fixed size for the statistics; the message's own payload is not measured, and
        // sendAudio does not send the frame's bytes value.
        f.bytes = 60;
        l.linkAudio(f);
        return true;
    }
    return false;
}

}  // namespace qvt
