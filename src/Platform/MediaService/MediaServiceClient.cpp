#include "Platform/MediaService/MediaServiceClient.h"

#include "Platform/MediaService/MediaRing.h"
#include "Platform/Net/AsioConnect.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qvt {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
// Room in the socket for what arrives between reads left to the owner (16 streams of 320 × 240 at
// 15 fps bring about 0.5 MB in a display frame).
constexpr int kPacedReceiveBuffer = 2 * 1024 * 1024;
// While reading is left to the owner, how long the I/O thread lets bytes wait unread before it reads them.
constexpr auto kPullGrace = std::chrono::milliseconds(100);
// After a batch, how long what arrives next waits to be read with whatever else comes meanwhile (about a
// display frame, as long as a paced read waits): one wake-up for the frames of several streams, whose
// senders' timers rarely meet.
constexpr auto kReadRest = std::chrono::milliseconds(16);
// How long regions of the shared ring let go of may wait before they are handed back (each release
// message costs both sides a send and a wake-up; the ring holds about 300 ms of 16 streams).
constexpr auto kReleaseEvery = std::chrono::milliseconds(100);

std::mutex& defaultMutex() {
    static std::mutex m;
    return m;
}

MediaServiceEndpoint& defaultSetting() {
    static MediaServiceEndpoint e{"", 0};
    return e;
}

// A service reached over loopback runs on this machine (one reached through a tunnel is told apart by
// the ring it offers: not a file here, or not with our nonce).
bool loopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    return !ec && address.is_loopback();
}

bool sharedMemoryAllowed() {
    const char* env = std::getenv("QVT_MEDIA_SHARED_MEMORY");
    return !env || std::string_view(env) != "0";
}

}  // namespace

MediaServiceEndpoint MediaServiceEndpoint::parse(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return {"", 0};
    unsigned port = 0;
    const char* begin = text.data() + colon + 1;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(begin, end, port);
    if (ec != std::errc{} || p != end || port == 0 || port > 65535) return {"", 0};
    return {text.substr(0, colon), static_cast<std::uint16_t>(port)};
}

std::string MediaServiceEndpoint::text() const { return host + ":" + std::to_string(port); }

MediaServiceEndpoint MediaServiceEndpoint::defaultEndpoint() {
    {
        std::lock_guard lock(defaultMutex());
        if (defaultSetting().valid()) return defaultSetting();
    }
    const char* env = std::getenv("QVT_MEDIA_SERVICE");
    return env ? parse(env) : MediaServiceEndpoint{"", 0};
}

void MediaServiceEndpoint::setDefault(MediaServiceEndpoint endpoint) {
    std::lock_guard lock(defaultMutex());
    defaultSetting() = std::move(endpoint);
}

struct MediaServiceClient::Impl {
    explicit Impl(MediaServiceClient& owner) : client(owner) {}

    MediaServiceClient& client;
    asio::io_context io;
    tcp::socket socket{io};
    asio::steady_timer readTimer{io};
    ReadPacing pacing;
    // One reader at a time once reading may be left to the owner: the I/O thread or a readNow() caller.
    // Guards the reader, `pulled` and the socket's closing.
    std::mutex readMutex;
    bool pulled = false;  // reading is left to readNow(); arrivals do not wake the I/O thread
    int lowWatermark = 1;  // the socket's receive low watermark (I/O thread, or under readMutex)
    std::atomic<std::chrono::steady_clock::rep> lastPull{0};
    std::atomic<std::thread::id> readingThread{};  // a readNow() caller while it hands messages out
    std::thread thread;
    std::mutex handlerMutex;  // held while a handler runs, and by close() to end them
    MessageHandler onMessage;
    StateHandler onState;
    BatchHandler onBatchEnd;
    // Guards the queue, `writing`, the change to Connected and the socket's closing: a frame that finds
    // nothing queued or being written goes out at once from the sender's thread.
    std::mutex writeMutex;
    std::deque<std::string> queue;
    std::atomic<std::size_t> queuedBytes{0};
    bool writing = false;  // an asynchronous write of the queue's front is under way
    // Frames through shared memory (the reader's thread): asked for once connected to this machine.
    bool ringAllowed = true;
    bool askRing = false;
    std::uint64_t ringNonce = 0;
    bool ringAnswered = false;
    std::shared_ptr<MediaRing> ring;
    std::chrono::steady_clock::time_point lastRelease{};
    std::string releaseFrame;  // the reader's thread
    mutable std::mutex noteMutex;
    bool ringMapped = false;
    std::string ringNote;  // why no ring, once answered without one
    std::size_t batched = 0;  // messages handed out since the last batch end (I/O thread only)
    bool videoSeen = false;   // a video frame came on this connection (the reader's thread)
    bool readRest = false;    // set before connect()
    // The socket reads straight into the reader; frames it hands out keep their pooled buffer.
    MediaFrameReader reader{MediaBufferPool::make()};

    bool open() const { return client.state_.load() == State::Connected; }

    void finish(const std::string& reason) {
        if (client.state_.exchange(State::Closed) == State::Closed) return;
        {
            std::lock_guard lock(readMutex);  // not while a readNow() caller reads it
            std::lock_guard wlock(writeMutex);  // nor while a sender writes
            boost::system::error_code ignored;
            socket.close(ignored);
            if (ring) ring->detach();
        }
        std::lock_guard lock(handlerMutex);
        if (onState) onState(State::Closed, reason);
    }

    void start() {
        auto resolver = std::make_shared<tcp::resolver>(io);
        resolver->async_resolve(client.endpoint_.host, std::to_string(client.endpoint_.port),
                                [this, resolver](boost::system::error_code ec, tcp::resolver::results_type results) {
                                    if (ec) return finish(ec.message());
                                    asyncConnectThroughHook(socket, results,
                                                        [this](boost::system::error_code ec2, const tcp::endpoint&) {
                                                            connected(ec2);
                                                        });
                                });
    }

    void connected(boost::system::error_code ec) {
        if (ec) return finish(ec.message());
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        // The reads after a wake-up that end a batch (read()) must not block, nor a sender's write.
        socket.non_blocking(true, ignored);
        if (pacing) socket.set_option(asio::socket_base::receive_buffer_size(kPacedReceiveBuffer), ignored);
        bool start = false;
        {
            std::lock_guard lock(writeMutex);
            State expected = State::Connecting;
            if (!client.state_.compare_exchange_strong(expected, State::Connected)) return;
            start = !writing && !queue.empty();
            writing = writing || start;
        }
        {
            std::lock_guard lock(handlerMutex);
            if (onState) onState(State::Connected, {});
        }
        if (start) writeFront();
        read();
    }

    void askForRing() {
        askRing = true;
        ringNonce = std::random_device{}();
        ringNonce = (ringNonce << 32) ^ std::random_device{}();
        MediaMessage ask;
        ask.type = MediaMessageType::RingAsk;
        ask.nonce = ringNonce;
        ask.ringSize = MediaRing::kAskBytes;
        client.send(ask);
    }

    void noteRing(bool mapped, std::string note) {
        std::lock_guard lock(noteMutex);
        ringMapped = mapped;
        ringNote = std::move(note);
    }

    // The service's answer to the ask: mapped (and said so) when it is a ring to trust, else refused
    // (and said so), frames then coming in the socket. Asked once; later offers are ignored.
    void onRingOffer(const MediaMessage& offer) {
        if (!askRing || ringAnswered) return;
        ringAnswered = true;
        std::string why = offer.code == MediaCodeOK ? std::string() : "refused by the service: " + offer.message;
        if (why.empty()) ring = MediaRing::open(offer.message, offer.ringSize, MediaRing::kAskBytes, ringNonce, &why);
        MediaMessage answer;
        answer.type = MediaMessageType::RingMapped;
        answer.code = ring ? MediaCodeOK : MediaCodeBadRequest;
        // Noted before the answer goes, so whoever sees the answer sees the ring's state too.
        noteRing(ring != nullptr, ring ? std::string() : why);
        if (offer.code == MediaCodeOK) client.send(answer);
    }

    // What was let go of the ring's frames, handed back (the reader's thread): after a batch once a
    // third of the ring waits or a while passed since the last time, and all of it when the I/O
    // thread wakes for its own reasons anyway. Each release wakes the service, so not per display frame.
    // The message's bytes are kept for the next release, and copied only if the socket cannot take them.
    void flushReleases(bool all = false) {
        if (!ring) return;
        const auto now = std::chrono::steady_clock::now();
        if (!ring->takeReleaseMessage(releaseFrame, all || now - lastRelease >= kReleaseEvery ? 0 : ring->size() / 3))
            return;
        lastRelease = now;
        enqueueCopy(releaseFrame);
    }

    static std::string closeReason(const boost::system::error_code& ec) {
        return ec == asio::error::eof ? "closed by the service" : ec.message();
    }

    bool commit(std::size_t n, std::string& error) {
        return reader.commit(
            n,
            [this, &error](std::uint8_t type, std::span<const std::uint8_t> body, const std::shared_ptr<const void>& keeper) {
                auto message = decodeMediaMessage(type, body, &error, keeper);
                if (!message) return false;
                if (message->type == MediaMessageType::RingOffer) {
                    onRingOffer(*message);
                    return true;
                }
                if (message->type == MediaMessageType::RingVideo) {
                    if (!ring) {
                        error = "media ring notice without a ring";
                        return false;
                    }
                    if (!ring->resolve(*message, &error)) return false;
                }
                if (!open()) return true;
                ++client.messagesReceived_;
                ++batched;
                videoSeen = videoSeen || message->type == MediaMessageType::Video;
                std::lock_guard lock(handlerMutex);
                if (onMessage) onMessage(std::move(*message));
                return true;
            },
            &error);
    }

    // After a wake-up, everything the socket has ready is read before the batch ends: frames that came
    // together (one write of the service) reach the owner as one batch. Bounded, so a sender that never
    // pauses still lets the batch end now and then.
    static constexpr int kReadsPerBatch = 64;

    // One read may end a large frame and start the next (see readTargets()).
    std::array<asio::mutable_buffer, 2> readBuffers() {
        const auto targets = reader.readTargets();
        return {asio::buffer(targets[0].data(), targets[0].size()), asio::buffer(targets[1].data(), targets[1].size())};
    }

    void read() {
        const auto buffers = readBuffers();
        socket.async_read_some(buffers, [this, room = asio::buffer_size(buffers)](boost::system::error_code ec, std::size_t n) {
            if (ec) return finish(closeReason(ec));
            readOn(n, room);
        });
    }

    // `n` bytes came in a read that offered `room`; reads on until the socket has nothing ready.
    void readOn(std::size_t n, std::size_t room) {
        std::string error;
        for (int reads = 1;; ++reads) {
            if (!commit(n, error)) return finish(error);
            if (!open()) break;
            // Between messages, a read that left room took all the socket had, and what comes later
            // signals readiness anew: no read that would find nothing. Within a frame, its rest is most
            // likely arriving now.
            if (n < room && !reader.inLargeFrame()) break;
            if (reads == kReadsPerBatch) {
                // Bytes may wait that no new readiness will announce: go on after other work.
                endBatch();
                asio::post(io, [this] {
                    if (open()) readMore();
                });
                return;
            }
            const auto buffers = readBuffers();
            room = asio::buffer_size(buffers);
            boost::system::error_code ec;
            n = socket.read_some(buffers, ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) break;
            if (ec) {
                // What was read still reaches the owner whole before the close.
                endBatch();
                return finish(closeReason(ec));
            }
        }
        endBatch();
        flushReleases();
        // Once video flows, rest (when asked to); until the first frame (a new connection's answers), none.
        if (open()) readNext(readRest && videoSeen);
    }

    // Arrivals wake the I/O thread only once this much waits (or on a close).
    void setLowWatermark(int bytes) {
        if (bytes == lowWatermark) return;
        boost::system::error_code ec;
        socket.set_option(asio::socket_base::receive_low_watermark(bytes), ec);
        lowWatermark = bytes;
    }

    // The next read: as bytes arrive (after a rest, when `rest`), or left to the owner's readNow() while
    // its pacing says so.
    void readNext(bool rest = false) {
        const bool leave = pacing && pacing();
        {
            std::lock_guard lock(readMutex);
            if (leave != pulled) {
                // While left to the owner, arrivals must not wake this thread (the reactor watches the
                // socket all along): a low watermark of half the receive buffer wakes it only if that
                // much waits. A close wakes it regardless.
                setLowWatermark(leave ? kPacedReceiveBuffer / 2 : 1);
                pulled = leave;
                if (leave) lastPull = std::chrono::steady_clock::now().time_since_epoch().count();
            }
        }
        if (!leave && !rest) {
            setLowWatermark(1);
            return read();
        }
        if (!leave) {
            // What arrives during the rest does not wake this thread; read together after it.
            setLowWatermark(kPacedReceiveBuffer / 2);
            readTimer.expires_after(kReadRest);
            readTimer.async_wait([this](boost::system::error_code ec) {
                if (ec || !open()) return;
                readMore();
            });
            return;
        }
        readTimer.expires_after(kPullGrace);
        readTimer.async_wait([this](boost::system::error_code ec) {
            if (ec || !open()) return;
            std::string error;
            const auto since = std::chrono::steady_clock::now().time_since_epoch() -
                               std::chrono::steady_clock::duration(lastPull.load());
            {
                std::lock_guard lock(readMutex);
                // Nobody read for a while (the display stopped asking): read here.
                if (since >= kPullGrace) error = pullLocked();
                else flushReleases(true);
            }
            if (!error.empty()) return finish(error);
            if (open()) readNext();
        });
    }

    // With readMutex held, on any thread: hands out all the socket holds now. Answers why the connection
    // ended (empty while it lasts); the caller closes it on the I/O thread.
    std::string pullLocked() {
        std::string error;
        const int fd = socket.native_handle();
        for (int reads = 0; reads < kReadsPerBatch && error.empty() && open(); ++reads) {
            const auto targets = reader.readTargets();
            iovec parts[2] = {{targets[0].data(), targets[0].size()}, {targets[1].data(), targets[1].size()}};
            const ssize_t n = ::readv(fd, parts, targets[1].empty() ? 1 : 2);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    error = boost::system::error_code(errno, boost::system::system_category()).message();
                break;
            }
            if (n == 0) {
                error = closeReason(asio::error::eof);
                break;
            }
            if (!commit(static_cast<std::size_t>(n), error)) break;
            // A read that left room took all the socket had.
            if (static_cast<std::size_t>(n) < targets[0].size() + targets[1].size() && !reader.inLargeFrame()) break;
        }
        endBatch();
        if (error.empty()) flushReleases();
        return error;
    }

    bool readNow() {
        std::string error;
        {
            std::lock_guard lock(readMutex);
            if (!pulled || !open()) return false;
            lastPull = std::chrono::steady_clock::now().time_since_epoch().count();
            readingThread = std::this_thread::get_id();
            error = pullLocked();
            readingThread = std::thread::id{};
        }
        if (!error.empty()) asio::post(io, [this, error] { finish(error); });
        return true;
    }

    // After a rest or a full batch: read what waits with no readiness to watch; when nothing waits,
    // as bytes arrive again.
    void readMore() {
        const auto buffers = readBuffers();
        boost::system::error_code ec;
        const std::size_t n = socket.read_some(buffers, ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) return readNext();
        if (ec) return finish(closeReason(ec));
        readOn(n, asio::buffer_size(buffers));
    }

    // Also once closed from a handler: the owner may hold what it gathered until the batch ends.
    void endBatch() {
        if (!std::exchange(batched, 0)) return;
        std::lock_guard lock(handlerMutex);
        if (onBatchEnd) onBatchEnd();
    }

    // I/O thread, with `writing` set: writes the queue's front, then the rest in order.
    void writeFront() {
        const std::string* front = nullptr;
        {
            std::lock_guard lock(writeMutex);
            if (!open()) {
                // Closed: what waits is dropped.
                for (const auto& frame : queue) queuedBytes -= frame.size();
                queue.clear();
            }
            if (queue.empty()) {
                writing = false;
                return;
            }
            front = &queue.front();  // stays in place while others are queued behind it
        }
        asio::async_write(socket, asio::buffer(*front), [this](boost::system::error_code ec, std::size_t) {
            {
                std::lock_guard lock(writeMutex);
                queuedBytes -= queue.front().size();
                queue.pop_front();
                if (ec) writing = false;
            }
            if (ec) return finish(ec.message());
            writeFront();
        });
    }

    // Any thread: written at once when nothing waits before it, else queued in order (dropped once closed).
    void enqueue(std::string frame) {
        std::unique_lock lock(writeMutex);
        const State state = client.state_.load();
        if (state != State::Connected && state != State::Connecting) return;
        const std::size_t sent = sendAtOnce(state, frame);
        if (sent == frame.size()) return;
        frame.erase(0, sent);
        queueLocked(std::move(frame), state, lock);
    }

    // As enqueue(), for bytes the caller keeps: copied only when they cannot all go out at once.
    void enqueueCopy(std::string_view frame) {
        std::unique_lock lock(writeMutex);
        const State state = client.state_.load();
        if (state != State::Connected && state != State::Connecting) return;
        const std::size_t sent = sendAtOnce(state, frame);
        if (sent == frame.size()) return;
        queueLocked(std::string(frame.substr(sent)), state, lock);
    }

    // With writeMutex held: when nothing waits before it, as much of `frame` as the socket takes now,
    // with no wake-up of the I/O thread. Answers how many bytes went; the rest (or all of it, on an
    // error the I/O thread's write then meets) goes in order.
    std::size_t sendAtOnce(State state, std::string_view frame) {
        if (state != State::Connected || writing || !queue.empty()) return 0;
        const ssize_t n = ::send(socket.native_handle(), frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    void queueLocked(std::string frame, State state, std::unique_lock<std::mutex>& lock) {
        queuedBytes += frame.size();
        queue.push_back(std::move(frame));
        if (state != State::Connected || writing) return;  // started once connected, or follows the write under way
        writing = true;
        lock.unlock();
        asio::post(io, [this] { writeFront(); });
    }
};

std::shared_ptr<MediaServiceClient> MediaServiceClient::make(MediaServiceEndpoint endpoint) {
    return std::shared_ptr<MediaServiceClient>(new MediaServiceClient(std::move(endpoint)));
}

MediaServiceClient::MediaServiceClient(MediaServiceEndpoint endpoint)
    : endpoint_(std::move(endpoint)), impl_(std::make_unique<Impl>(*this)) {}

MediaServiceClient::~MediaServiceClient() {
    close();
    if (impl_->thread.joinable()) {
        if (impl_->thread.get_id() == std::this_thread::get_id()) impl_->thread.detach();
        else impl_->thread.join();
    }
}

void MediaServiceClient::setHandlers(MessageHandler onMessage, StateHandler onState, BatchHandler onBatchEnd) {
    std::lock_guard lock(impl_->handlerMutex);
    impl_->onMessage = std::move(onMessage);
    impl_->onState = std::move(onState);
    impl_->onBatchEnd = std::move(onBatchEnd);
}

void MediaServiceClient::setReadPacing(ReadPacing pacing) { impl_->pacing = std::move(pacing); }

void MediaServiceClient::setSharedMemory(bool allowed) { impl_->ringAllowed = allowed; }

void MediaServiceClient::setReadRest(bool rest) { impl_->readRest = rest; }

bool MediaServiceClient::framesThroughSharedMemory() const {
    std::lock_guard lock(impl_->noteMutex);
    return impl_->ringMapped;
}

std::string MediaServiceClient::sharedMemoryRefusal() const {
    std::lock_guard lock(impl_->noteMutex);
    return impl_->ringNote;
}

bool MediaServiceClient::readNow() { return impl_->readNow(); }

void MediaServiceClient::connect() {
    State expected = State::Idle;
    if (!state_.compare_exchange_strong(expected, State::Connecting)) return;
    auto* impl = impl_.get();
    if (impl->ringAllowed && sharedMemoryAllowed() && loopbackHost(endpoint_.host)) impl->askForRing();
    impl->start();
    impl->thread = std::thread([impl] { impl->io.run(); });
}

void MediaServiceClient::close() {
    auto* impl = impl_.get();
    state_.store(State::Closed);
    impl->io.stop();
    // From a handler (the I/O thread, or a readNow() caller's): the handler finishes, nothing else runs
    // since the state is Closed.
    if (impl->thread.joinable() && impl->thread.get_id() == std::this_thread::get_id()) return;
    if (impl->readingThread.load() == std::this_thread::get_id()) return;
    // Elsewhere: wait for a running handler to end; none starts after this.
    std::lock_guard lock(impl->handlerMutex);
    impl->onMessage = nullptr;
    impl->onState = nullptr;
    impl->onBatchEnd = nullptr;
}

void MediaServiceClient::sendEncoded(std::string frame, bool droppable) {
    auto* impl = impl_.get();
    const State state = state_.load();
    const bool open = state == State::Connected || state == State::Connecting;
    if (!open || (droppable && impl->queuedBytes.load() > kMaxQueuedBytes)) {
        if (droppable) ++framesDropped_;
        return;
    }
    if (droppable) ++framesSent_;
    impl->enqueue(std::move(frame));
}

void MediaServiceClient::send(const MediaMessage& message) {
    const bool droppable = message.type == MediaMessageType::Video;
    sendEncoded(encodeMediaMessage(message), droppable);
}

void MediaServiceClient::join(const std::string& room, const std::string& userId, const std::string& userName,
                              const std::string& kit, const std::string& token) {
    MediaMessage m;
    m.type = MediaMessageType::Join;
    m.room = room;
    m.userId = userId;
    m.userName = userName;
    m.kit = kit;
    m.token = token;
    send(m);
}

void MediaServiceClient::leave() {
    MediaMessage m;
    m.type = MediaMessageType::Leave;
    send(m);
}

void MediaServiceClient::publish(const std::string& streamId, std::uint8_t kind) {
    MediaMessage m;
    m.type = MediaMessageType::Publish;
    m.streamId = streamId;
    m.kind = kind;
    send(m);
}

namespace {
MediaMessage streamMessage(MediaMessageType type, const std::string& streamId) {
    MediaMessage m;
    m.type = type;
    m.streamId = streamId;
    return m;
}
}  // namespace

void MediaServiceClient::unpublish(const std::string& streamId) { send(streamMessage(MediaMessageType::Unpublish, streamId)); }
void MediaServiceClient::play(const std::string& streamId) { send(streamMessage(MediaMessageType::Play, streamId)); }
void MediaServiceClient::stop(const std::string& streamId) { send(streamMessage(MediaMessageType::Stop, streamId)); }

void MediaServiceClient::setMute(const std::string& streamId, bool audioMuted, bool videoMuted) {
    MediaMessage m = streamMessage(MediaMessageType::Mute, streamId);
    m.audioMuted = audioMuted ? 1 : 0;
    m.videoMuted = videoMuted ? 1 : 0;
    send(m);
}

}  // namespace qvt
