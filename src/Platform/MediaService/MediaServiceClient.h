#pragma once

// One participant's connection to the local media service (docs/media-service.md). The connection
// runs on its own I/O thread; handlers are called there (or on the thread of a readNow() call), one at a
// time, so whoever owns a client (a kit stand-in) moves each event to the thread its own callers expect.

#include "Platform/MediaService/MediaCodec.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvt {

struct MediaServiceEndpoint {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;

    bool valid() const { return port != 0 && !host.empty(); }
    // "host:port"; nothing valid for anything else.
    static MediaServiceEndpoint parse(const std::string& text);
    std::string text() const;

    // Where kits connect unless told otherwise: what setDefault() set, else the environment's
    // QVT_MEDIA_SERVICE ("127.0.0.1:port"); an invalid endpoint when neither says.
    static MediaServiceEndpoint defaultEndpoint();
    static void setDefault(MediaServiceEndpoint endpoint);
};

class MediaServiceClient : public std::enable_shared_from_this<MediaServiceClient> {
public:
    enum class State { Idle, Connecting, Connected, Closed };
    // I/O thread. `reason` is empty for a close asked for with close().
    using MessageHandler = std::function<void(MediaMessage&& message)>;
    using StateHandler = std::function<void(State state, const std::string& reason)>;
    // I/O thread: the messages handed out since the last call are all that the socket had ready. An owner
    // that moves frames elsewhere hands over what it gathered in one go here, not one task per message.
    using BatchHandler = std::function<void()>;

    static std::shared_ptr<MediaServiceClient> make(MediaServiceEndpoint endpoint);
    ~MediaServiceClient();
    MediaServiceClient(const MediaServiceClient&) = delete;
    MediaServiceClient& operator=(const MediaServiceClient&) = delete;

    // Set before connect().
    void setHandlers(MessageHandler onMessage, StateHandler onState, BatchHandler onBatchEnd = nullptr);
    // I/O thread, after each batch: whether reading is left to readNow() for now (an owner whose frames
    // wait for a display's next frame anyway reads as that frame starts: the I/O thread then wakes for
    // no arrival, the bytes waiting in the socket meanwhile). While it is, the I/O thread reads only when
    // nobody did for a while. Set before connect().
    using ReadPacing = std::function<bool()>;
    void setReadPacing(ReadPacing pacing);
    // Any thread, while reading is left to it: reads what the socket holds now and hands it out on the
    // calling thread (the handlers, then the batch end), as the I/O thread would. False when it is not
    // left to it (nothing read).
    bool readNow();

    // Whether, once video flows, the I/O thread rests about a display frame after each batch and then reads
    // what came meanwhile together: for an owner of many streams (a kit playing a class), one wake-up for
    // several streams' frames instead of one each. Not for one stream whose frames should arrive as soon
    // as they can (a line player). No by default; set before connect().
    void setReadRest(bool rest);
    // Whether to ask a service on this machine (reached over loopback) for frames through shared memory:
    // its frames' pixels then lie in memory both map, the socket carries only where. Yes unless told no
    // here or by the environment (QVT_MEDIA_SHARED_MEMORY=0). A ring the client does not trust is refused
    // and frames come in the socket. Set before connect().
    void setSharedMemory(bool allowed);
    // Whether the ring was mapped, and why not once the service answered without one (any thread).
    bool framesThroughSharedMemory() const;
    std::string sharedMemoryRefusal() const;

    // Connects (once per client: a lost connection is replaced by a new client). State Connected,
    // or Closed with the reason.
    void connect();
    // Closes the connection. From any thread but the client's own, no handler runs once it returns.
    void close();
    State state() const { return state_.load(); }

    // Any thread; queued in order (also while connecting). Dropped once closed. A video frame is also dropped while
    // more than a few megabytes wait to be written (the receiver sees a gap, not a growing delay).
    void send(const MediaMessage& message);
    void sendEncoded(std::string frame, bool droppable);

    void join(const std::string& room, const std::string& userId, const std::string& userName,
              const std::string& kit, const std::string& token);
    void leave();
    void publish(const std::string& streamId, std::uint8_t kind);
    void unpublish(const std::string& streamId);
    void play(const std::string& streamId);
    void stop(const std::string& streamId);
    void setMute(const std::string& streamId, bool audioMuted, bool videoMuted);

    // Counters (any thread).
    std::uint64_t framesSent() const { return framesSent_.load(); }
    std::uint64_t framesDropped() const { return framesDropped_.load(); }
    std::uint64_t messagesReceived() const { return messagesReceived_.load(); }
    const MediaServiceEndpoint& endpoint() const { return endpoint_; }

private:
    struct Impl;
    explicit MediaServiceClient(MediaServiceEndpoint endpoint);

    MediaServiceEndpoint endpoint_;
    std::unique_ptr<Impl> impl_;
    std::atomic<State> state_{State::Idle};
    std::atomic<std::uint64_t> framesSent_{0};
    std::atomic<std::uint64_t> framesDropped_{0};
    std::atomic<std::uint64_t> messagesReceived_{0};
};

}  // namespace qvt
