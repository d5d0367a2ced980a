#pragma once

// The kit's one connection to the media room: join and leave, publish, play, frames both ways. The
// default link speaks to the local media service; a test may install another maker. A link reports on
// its own thread; the kit moves every report to its callback queue.

#include "Platform/MediaService/MediaCodec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvt {

class VideoFrameBatch;

struct ZegoMediaVideoFrame {
    std::string streamId;
    std::uint64_t seq = 0;         // per stream, from 1, one per sent frame
    double sentAt = 0;             // sender's wall clock, seconds
    int width = 0, height = 0;
    std::string pixels;            // ARGB32 rows, width * 4 bytes each (what a camera draws); empty for a muted camera
    // A received frame instead: its bytes as they arrived (a slice of the reader's buffer, no copy) in
    // `format`, turned into a picture only where a view draws it.
    MediaBytes data;
    std::uint8_t format = 0;
    std::string sideInfo;          // carried in-band, empty for none
    // Where a received frame's picture joins the others of its read batch, which the link hands to the main
    // queue at once at the batch's end; valid during the report only. None: the picture goes on its own.
    VideoFrameBatch* batch = nullptr;

    // The picture's size as ARGB32 rows, as the kits' statistics count it: 0 for a frame without one (a
    // muted camera, or bytes that do not fit the format).
    std::size_t rowBytes() const {
        if (data.empty() || format == MediaVideoFormatBGRA) return data.empty() ? pixels.size() : data.size();
        const std::size_t size = mediaVideoFrameSize(format, width, height);
        if (size == 0 || size != data.size()) return 0;
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
};

struct ZegoMediaAudioFrame {
    std::string streamId;
    std::uint64_t seq = 0;
    double sentAt = 0;
    double level = 0;  // 0 … 100; 0 for a muted microphone
    std::size_t bytes = 0;  // the payload size the frame stands for
};

class ZegoMediaLinkListener {
public:
    virtual ~ZegoMediaLinkListener() = default;
    virtual void linkJoined(int code) = 0;                      // 0 joined, else the service's refusal
    virtual void linkPublished(const std::string& streamId, int code) = 0;
    virtual void linkPlayAnswered(const std::string& streamId, int code) = 0;  // 0 the stream exists
    virtual void linkStreamEnded(const std::string& streamId) = 0;            // the publisher stopped or left
    virtual void linkDeviceState(const std::string& streamId, bool cameraOn, bool micOn) = 0;
    virtual void linkVideo(const ZegoMediaVideoFrame& frame) = 0;
    virtual void linkAudio(const ZegoMediaAudioFrame& frame) = 0;
    virtual void linkLost(int code) = 0;                        // the service went away
    // Who is in the room and what they publish (every stream, played or not); after a loss, the link
    // got back in. Engines that announce remote users and streams listen to these.
    virtual void linkUserJoined(const std::string& userId) { (void)userId; }
    virtual void linkUserLeft(const std::string& userId) { (void)userId; }
    virtual void linkStreamAdded(const std::string& userId, const std::string& streamId, int kind, bool audioMuted,
                                 bool videoMuted) {
        (void)userId, (void)streamId, (void)kind, (void)audioMuted, (void)videoMuted;
    }
    virtual void linkStreamRemoved(const std::string& userId, const std::string& streamId) {
        (void)userId, (void)streamId;
    }
    virtual void linkRejoined() {}
};

class ZegoMediaLink {
public:
    virtual ~ZegoMediaLink() = default;
    virtual void join(const std::string& room, const std::string& userId, const std::string& userName,
                      const std::string& token) = 0;
    virtual void leave() = 0;
    virtual void publish(const std::string& streamId) = 0;
    virtual void unpublish(const std::string& streamId) = 0;
    virtual void setDeviceState(const std::string& streamId, bool cameraOn, bool micOn) = 0;
    virtual void sendVideo(const ZegoMediaVideoFrame& frame) = 0;
    virtual void sendAudio(const ZegoMediaAudioFrame& frame) = 0;
    virtual void play(const std::string& streamId) = 0;
    virtual void stop(const std::string& streamId) = 0;

    using Maker = std::function<std::shared_ptr<ZegoMediaLink>(std::weak_ptr<ZegoMediaLinkListener> listener)>;
    // The maker of links for API objects made from now on (none: the local media service's link).
    static void setMaker(Maker maker);
    // `kit`: the engine's name for the service ("zego", "zundra").
    static std::shared_ptr<ZegoMediaLink> make(std::weak_ptr<ZegoMediaLinkListener> listener,
                                               const std::string& kit = "zego");
};

}  // namespace qvt
