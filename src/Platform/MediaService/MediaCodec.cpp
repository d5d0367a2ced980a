/*
 * Turns media messages into wire frames and back, and cuts a received byte stream into such
 * frames. Encoder and decoder walk the same per-type field list from layoutOf, so the two
 * directions agree on order and widths. MediaFrameReader gathers small frames in one fixed buffer
 * and reads large ones into buffers borrowed from MediaBufferPool. It hands each frame's type and
 * body to a visitor, in the form decodeMediaMessage takes, and with the reader's keeper the pixels
 * can stay in the borrowed buffer. That buffer goes back to the pool when its last holder lets go.
 */
#include "Platform/MediaService/MediaCodec.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace qvt {

namespace {

// Names a message field for the layouts below; the groups show its form on the wire. A new field
// must be known to textField, byteField or the number switches of both encoder and decoder:
// otherwise the encoder would write nothing for it while the decoder took eight bytes.
enum class F : std::uint8_t {
    Room, UserId, UserName, Kit, Token, StreamId, Message,  // texts
    Kind, AudioMuted, VideoMuted, Format, Level,           // u8
    Width, Height,                                          // u16
    Seq, RingOffset, RingSize,                              // u32
    Code,                                                   // i32
    SendTime, PingToken, Nonce,                             // u64
    Side, Regions, Data,                                    // bytes
};

using Layout = std::initializer_list<F>;

// The fields of each type, in wire order (the same table as tools/media/codec.js).
const Layout* layoutOf(std::uint8_t type) {
    // These are static because callers receive a pointer to them, and an initializer_list's values
    // live only as long as the list they were made for.
    static const Layout join{F::Room, F::UserId, F::UserName, F::Kit, F::Token};
    // An empty list is a valid message without a body, unlike the null pointer that stands for an
    // unknown type.
    static const Layout none{};
    static const Layout publish{F::StreamId, F::Kind};
    static const Layout stream{F::StreamId};
    static const Layout mute{F::StreamId, F::AudioMuted, F::VideoMuted};
    static const Layout video{F::StreamId, F::Seq, F::SendTime, F::Width, F::Height, F::Format, F::Side, F::Data};
    static const Layout audio{F::StreamId, F::Seq, F::SendTime, F::Level, F::Side};
    static const Layout ping{F::PingToken};
    static const Layout codeText{F::Code, F::Message};
    static const Layout added{F::UserId, F::StreamId, F::Kind, F::AudioMuted, F::VideoMuted};
    static const Layout removed{F::UserId, F::StreamId};
    static const Layout userJoined{F::UserId, F::UserName};
    static const Layout userLeft{F::UserId};
    static const Layout playResult{F::StreamId, F::Code};
    static const Layout ringAsk{F::Nonce, F::RingSize};
    static const Layout ringMapped{F::Code};
    static const Layout ringRelease{F::Regions};
    static const Layout ringVideo{F::StreamId, F::Seq,  F::SendTime, F::Width,      F::Height,
                                  F::Format,   F::Side, F::RingOffset, F::RingSize};
    static const Layout ringOffer{F::Code, F::Message, F::RingSize};
    switch (static_cast<MediaMessageType>(type)) {
        case MediaMessageType::Join: return &join;
        case MediaMessageType::Leave: return &none;
        case MediaMessageType::Publish: return &publish;
        case MediaMessageType::Unpublish:
        case MediaMessageType::Play:
        case MediaMessageType::Stop: return &stream;
        case MediaMessageType::Mute:
        case MediaMessageType::MuteChanged: return &mute;
        case MediaMessageType::Video: return &video;
        case MediaMessageType::Audio: return &audio;
        case MediaMessageType::Ping:
        case MediaMessageType::Pong: return &ping;
        case MediaMessageType::Joined:
        case MediaMessageType::Kicked: return &codeText;
        case MediaMessageType::StreamAdded: return &added;
        case MediaMessageType::StreamRemoved: return &removed;
        case MediaMessageType::UserJoined: return &userJoined;
        case MediaMessageType::UserLeft: return &userLeft;
        case MediaMessageType::PlayResult: return &playResult;
        case MediaMessageType::RingAsk: return &ringAsk;
        case MediaMessageType::RingMapped: return &ringMapped;
        case MediaMessageType::RingRelease: return &ringRelease;
        case MediaMessageType::RingVideo: return &ringVideo;
        case MediaMessageType::RingOffer: return &ringOffer;
    }
    // The type may come straight off the wire, so values outside the enum do get here. The encoder
    // throws on null, the decoder reports an error.
    return nullptr;
}

// Works for a message being read (const) and one being filled.
template <class M>
auto textField(M& m, F f) -> decltype(&m.room) {
    // Null is an ordinary answer: encoder and decoder use it to try the next form of field. Data
    // is not found here because it is a MediaBytes and not a string.
    switch (f) {
        case F::Room: return &m.room;
        case F::UserId: return &m.userId;
        case F::UserName: return &m.userName;
        case F::Kit: return &m.kit;
        case F::Token: return &m.token;
        case F::StreamId: return &m.streamId;
        case F::Message: return &m.message;
        case F::Side: return &m.side;
        case F::Regions: return &m.regions;
        default: return nullptr;
    }
}

template <class M>
auto byteField(M& m, F f) -> decltype(&m.kind) {
    switch (f) {
        case F::Kind: return &m.kind;
        case F::AudioMuted: return &m.audioMuted;
        case F::VideoMuted: return &m.videoMuted;
        case F::Format: return &m.format;
        case F::Level: return &m.level;
        default: return nullptr;
    }
}

// These fields carry a 4-byte length instead of the 2 bytes of a text. Side and Regions are
// strings in memory all the same, so textField finds them and this decides their prefix.
bool isBytes(F f) { return f == F::Side || f == F::Regions || f == F::Data; }

// Highest byte first: the value 258 in 2 bytes is written as 01 02. Bits above `bytes` bytes are
// cut off, so the caller checks the range where it matters.
void putBE(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string encodeMediaMessage(const MediaMessage& message) {
    std::string out;
    encodeMediaMessage(message, out);
    return out;
}

// Goes over the layout twice, first to estimate the size and then to write, and fills in the head
// last. After an exception for a length, `out` may hold part of a frame and must not be sent.
void encodeMediaMessage(const MediaMessage& message, std::string& out) {
    const auto* layout = layoutOf(static_cast<std::uint8_t>(message.type));
    if (!layout) throw std::invalid_argument("unknown media message type");
    const MediaMessage& m = message;
    // Four bytes of length and one of type. The 8 counted for every small field is an upper bound,
    // so the reservation can be too large but not too small.
    std::size_t size = 5;
    for (F f : *layout) {
        if (auto* t = textField(m, f)) size += (isBytes(f) ? 4 : 2) + t->size();
        else if (f == F::Data) size += 4 + m.data.size();
        else size += 8;
    }
    out.clear();
    out.reserve(size);
    // Leaves room for the head, whose length is known only after the body is written.
    out.resize(5);
    for (F f : *layout) {
        if (auto* t = textField(m, f)) {
            if (!isBytes(f) && t->size() > 0xFFFF) throw std::length_error("media text too long");
            putBE(out, t->size(), isBytes(f) ? 4 : 2);
            out += *t;
        } else if (f == F::Data) {
            putBE(out, m.data.size(), 4);
            out += m.data.view();
        } else if (auto* b = byteField(m, f)) {
            out.push_back(static_cast<char>(*b));
        } else {
            switch (f) {
                case F::Width: putBE(out, m.width, 2); break;
                case F::Height: putBE(out, m.height, 2); break;
                case F::Seq: putBE(out, m.seq, 4); break;
                case F::RingOffset: putBE(out, m.ringOffset, 4); break;
                case F::RingSize: putBE(out, m.ringSize, 4); break;
                // A negative code travels as its 32-bit pattern: -1 is sent as FF FF FF FF, and
                // the decoder's casts turn it back into -1.
                case F::Code: putBE(out, static_cast<std::uint32_t>(m.code), 4); break;
                case F::SendTime: putBE(out, m.sendTimeUs, 8); break;
                case F::PingToken: putBE(out, m.pingToken, 8); break;
                case F::Nonce: putBE(out, m.nonce, 8); break;
                default: break;
            }
        }
    }
    // The length field does not count itself. A Mute message for stream "ab" takes 5 + (2 + 2) + 1
    // + 1 = 11 bytes and states 7. Byte runs have no check of their own above, so the limit here
    // bounds them too.
    const std::size_t length = out.size() - 4;
    if (length > kMediaMaxFrame) throw std::length_error("media frame too long");
    out[0] = static_cast<char>((length >> 24) & 0xFF);
    out[1] = static_cast<char>((length >> 16) & 0xFF);
    out[2] = static_cast<char>((length >> 8) & 0xFF);
    out[3] = static_cast<char>(length & 0xFF);
    out[4] = static_cast<char>(message.type);
}

// `body` is what follows the type byte. The fields are read in layout order into a local message,
// so a failure hands out no half-filled one.
std::optional<MediaMessage> decodeMediaMessage(std::uint8_t type, std::span<const std::uint8_t> body,
                                               std::string* error, const std::shared_ptr<const void>& keeper) {
    auto fail = [&](const char* why) -> std::optional<MediaMessage> {
        if (error) *error = why;
        return std::nullopt;
    };
    const auto* layout = layoutOf(type);
    if (!layout) return fail("unknown media message type");
    MediaMessage m;
    m.type = static_cast<MediaMessageType>(type);
    std::size_t at = 0;
    auto take = [&](std::size_t n, std::uint64_t& v) {
        // `at` never passes the end of the body, so the subtraction cannot wrap; every step that
        // moves it checks the remaining bytes first.
        if (body.size() - at < n) return false;
        v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | body[at + i];
        at += n;
        return true;
    };
    for (F f : *layout) {
        std::uint64_t v = 0;
        if (auto* t = textField(m, f)) {
            if (!take(isBytes(f) ? 4 : 2, v)) return fail("short media message");
            // The length was sent by the other end, so it is compared with what is left before
            // anything is read or allocated for it.
            if (body.size() - at < v) return fail("short media message");
            t->assign(reinterpret_cast<const char*>(body.data() + at), static_cast<std::size_t>(v));
            at += static_cast<std::size_t>(v);
        } else if (f == F::Data) {
            if (!take(4, v)) return fail("short media message");
            if (body.size() - at < v) return fail("short media message");
            const auto n = static_cast<std::size_t>(v);
            // The slice points into `body` itself, so `keeper` must own that very memory. Without
            // one the bytes are copied, as the caller's buffer may be used again after the call.
            // Texts and the other byte runs are copied either way.
            if (keeper) m.data = MediaBytes(keeper, body.data() + at, n);
            else m.data = MediaBytes(std::string(reinterpret_cast<const char*>(body.data() + at), n));
            at += n;
        } else if (auto* b = byteField(m, f)) {
            if (!take(1, v)) return fail("short media message");
            *b = static_cast<std::uint8_t>(v);
        } else {
            // What remains for 8 bytes is SendTime, PingToken and Nonce.
            const int n = (f == F::Width || f == F::Height)                                          ? 2
                          : (f == F::Seq || f == F::Code || f == F::RingOffset || f == F::RingSize) ? 4
                                                                                                      : 8;
            if (!take(n, v)) return fail("short media message");
            switch (f) {
                case F::Width: m.width = static_cast<std::uint16_t>(v); break;
                case F::Height: m.height = static_cast<std::uint16_t>(v); break;
                case F::Seq: m.seq = static_cast<std::uint32_t>(v); break;
                case F::RingOffset: m.ringOffset = static_cast<std::uint32_t>(v); break;
                case F::RingSize: m.ringSize = static_cast<std::uint32_t>(v); break;
                case F::Code: m.code = static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); break;
                case F::SendTime: m.sendTimeUs = v; break;
                case F::PingToken: m.pingToken = v; break;
                case F::Nonce: m.nonce = v; break;
                default: break;
            }
        }
    }
    // The layout must use up the body exactly; bytes left over mean that the two ends disagree on
    // the fields.
    if (at != body.size()) return fail("trailing bytes in media message");
    return m;
}

std::size_t mediaVideoFrameSize(std::uint8_t format, int width, int height) {
    // Tested while still signed, since a negative size would turn into a huge one in the cast
    // below.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return 0;
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    switch (format) {
        case MediaVideoFormatBGRA: return w * h * 4;
        // The chroma sides are rounded up, so odd sizes keep their last column and row: 5 × 3
        // takes 15 + 2 * 3 * 2 = 27 bytes.
        case MediaVideoFormatI420: return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
        default: return 0;
    }
}

// ---- Pooled buffers

std::shared_ptr<MediaBufferPool> MediaBufferPool::make(std::size_t keepBytes) {
    // The constructor is private, which rules out make_shared. The pool must be held by a
    // shared_ptr from the start, as acquire() calls shared_from_this().
    return std::shared_ptr<MediaBufferPool>(new MediaBufferPool(keepBytes));
}

MediaBufferPool::~MediaBufferPool() {
    // Only idle buffers are left to free here. Each one on loan holds a reference to the pool
    // through its deleter, so the pool outlives them all.
    for (auto& f : free_) delete[] f.p;
}

std::shared_ptr<std::uint8_t> MediaBufferPool::acquire(std::size_t size) {
    std::uint8_t* p = nullptr;
    std::size_t capacity = 0;
    {
        std::lock_guard lock(mutex_);
        // A buffer that fits without wasting more than half of it.
        for (std::size_t i = 0; i < free_.size(); ++i) {
            // For 100 bytes a buffer of 150 will do, but one of 300 will not, as half of it is
            // more than was asked. The first match is taken, not the closest.
            if (free_[i].capacity >= size && free_[i].capacity / 2 <= size) {
                p = free_[i].p;
                capacity = free_[i].capacity;
                freeBytes_ -= capacity;
                // The last entry fills the gap, which avoids moving the rest; the order of the
                // list has no meaning.
                free_[i] = free_.back();
                free_.pop_back();
                break;
            }
        }
    }
    // Allocates after the lock is released, so other threads need not wait for it; that is why the
    // counter is atomic.
    if (!p) {
        p = new std::uint8_t[size];
        capacity = size;
        ++allocations_;
    }
    auto self = shared_from_this();
    // The deleter remembers the real capacity and not the size asked for, so a buffer reused for a
    // smaller frame comes back at its full worth.
    return std::shared_ptr<std::uint8_t>(p, [self, capacity](std::uint8_t* q) { self->give(q, capacity); });
}

// Called by the deleter, on whichever thread drops the last reference. The buffer is kept while
// the idle total stays within keepBytes_ and freed otherwise; a pool made with 0 keeps none.
void MediaBufferPool::give(std::uint8_t* p, std::size_t capacity) {
    {
        std::lock_guard lock(mutex_);
        if (freeBytes_ + capacity <= keepBytes_) {
            free_.push_back({p, capacity});
            freeBytes_ += capacity;
            return;
        }
    }
    delete[] p;
}

// ---- Framing

namespace {

// The length of the frame starting at `p` (4 bytes available), or 0 when out of range.
std::size_t frameLength(const std::uint8_t* p) {
    // 00 00 01 02 reads as 258. Zero can stand for a bad length because a real frame has at least
    // its type byte.
    const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    return length >= 1 && length <= kMediaMaxFrame ? length : 0;
}

// Frames longer than this get a pooled buffer of their own. Small reads while no large frame is in
// progress keep what a large frame's head brings into the small buffer (and is copied over) short.
constexpr std::size_t kLargeFrame = 32 * 1024;
constexpr std::size_t kSmallRead = 16 * 1024;
// 4 + 32768 + 16384 = 49156 bytes. An unfinished small frame is shorter than 4 + kLargeFrame, so
// once it sits at the front there is still room for a full small read.
constexpr std::size_t kSmallBuffer = 4 + kLargeFrame + kSmallRead;
// What a read that ends a large frame may bring of the next one into the small buffer (copied over if
// that one is large too).
constexpr std::size_t kAfterLargeRead = 4 * 1024;

}  // namespace

// Without a pool the reader makes one that keeps nothing, so every large frame is allocated anew.
// The small buffer gets its full size here and does not grow later.
MediaFrameReader::MediaFrameReader(std::shared_ptr<MediaBufferPool> pool)
    : pool_(pool ? std::move(pool) : MediaBufferPool::make(0)), buffer_(kSmallBuffer) {}

// Marks the stream as unusable for good and returns false so that callers can pass it on. Only an
// empty `error` is filled, which preserves the reason a visitor has put there.
bool MediaFrameReader::broken(const char* why, std::string* error) {
    broken_ = true;
    if (error && error->empty()) *error = why;
    return false;
}

std::span<std::uint8_t> MediaFrameReader::readTarget() {
    // Ends exactly where the frame ends, so the bytes of the next frame cannot run into this
    // buffer.
    if (large_) return {large_.get() + largeFilled_, largeSize_ - largeFilled_};
    // Moves bytes only when the tail gets short. With start_ at 40000 and end_ at 49156, the 9156
    // bytes held go to the front and 40000 become free, of which 16384 are offered.
    if (buffer_.size() - end_ < kSmallRead) {
        // What is held back is less than one small frame: move it to the front.
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
                  buffer_.begin());
        end_ -= start_;
        start_ = 0;
    }
    return {buffer_.data() + end_, std::min(kSmallRead, buffer_.size() - end_)};
}

std::array<std::span<std::uint8_t>, 2> MediaFrameReader::readTargets() {
    if (!large_) return {readTarget(), std::span<std::uint8_t>()};
    // The small buffer is empty while a large frame is read (drain() moved all it held into it).
    return {std::span<std::uint8_t>(large_.get() + largeFilled_, largeSize_ - largeFilled_),
            std::span<std::uint8_t>(buffer_.data() + end_, std::min(kAfterLargeRead, buffer_.size() - end_))};
}

// Takes note of `n` bytes already written to the targets, then hands on every frame they complete.
// `n` must not exceed what the targets offered, since it is not checked against them.
bool MediaFrameReader::commit(std::size_t n, const Visitor& visit, std::string* error) {
    if (broken_) {
        if (error) *error = "media stream already broken";
        return false;
    }
    if (large_) {
        // Shares the count out in the order the targets were filled: with 10 bytes missing and 50
        // read, 10 end the large frame and 40 belong to the small buffer.
        const std::size_t into = std::min(n, largeSize_ - largeFilled_);
        largeFilled_ += into;
        end_ += n - into;  // what followed the frame, in the small buffer (readTargets)
        // Still incomplete means that nothing spilled into the small buffer, so there is nothing
        // to drain.
        if (largeFilled_ < largeSize_) return true;
        // Comes before drain(), because the bytes in the small buffer follow this frame in the
        // stream.
        if (!finishLarge(visit, error)) return false;
    } else {
        end_ += n;
    }
    return drain(visit, error);
}

bool MediaFrameReader::finishLarge(const Visitor& visit, std::string* error) {
    // Takes the buffer out of the reader before the visit, so the reader is no longer in a large
    // frame. If the visitor keeps no copy of `keeper`, the buffer returns to the pool at the end
    // of this function.
    std::shared_ptr<const void> keeper = std::move(large_);
    const auto* p = static_cast<const std::uint8_t*>(keeper.get());
    const std::size_t size = largeSize_;
    largeSize_ = largeFilled_ = 0;
    // The first byte is the type, the rest the body; a length of at least 1 was checked before the
    // buffer was acquired.
    if (!visit(p[0], std::span<const std::uint8_t>(p + 1, size - 1), keeper)) return broken("media frame refused", error);
    return true;
}

// Visits the complete frames in the small buffer one after another. It stops when fewer than four
// bytes of a length or only part of a frame are left, and waits for the next commit.
bool MediaFrameReader::drain(const Visitor& visit, std::string* error) {
    static const std::shared_ptr<const void> none;
    while (end_ - start_ >= 4) {
        const std::uint8_t* p = buffer_.data() + start_;
        const std::size_t length = frameLength(p);
        if (!length) return broken("media frame length out of range", error);
        if (length > kLargeFrame) {
            // The rest of this frame is read straight into a buffer of its own.
            large_ = pool_->acquire(length);
            largeSize_ = length;
            // Copies over what has already arrived. If 16384 bytes bring the start of a frame of
            // 100000, then 16380 are copied and 83620 are still to be read.
            largeFilled_ = std::min(end_ - start_ - 4, length);
            std::copy(p + 4, p + 4 + largeFilled_, large_.get());
            start_ += 4 + largeFilled_;
            // All the bytes held now belong to the large frame, so start_ has met end_ and the
            // reset below empties the small buffer, as readTargets() relies on.
            if (largeFilled_ < largeSize_) break;
            if (!finishLarge(visit, error)) return false;
            continue;
        }
        if (end_ - start_ < 4 + length) break;
        // The body lies in the small buffer, where later reads overwrite it. The empty keeper
        // tells the visitor to copy whatever it needs beyond the call.
        if (!visit(p[4], std::span<const std::uint8_t>(p + 5, length - 1), none)) return broken("media frame refused", error);
        start_ += 4 + length;
    }
    // Going back to the front while empty costs nothing and saves a move in readTarget().
    if (start_ == end_) start_ = end_ = 0;
    return true;
}

bool MediaFrameReader::push(std::span<const std::uint8_t> bytes, const Visitor& visit, std::string* error) {
    // commit() tests this too, but with no bytes the loop below would not reach it and a broken
    // stream would seem fine.
    if (broken_) {
        if (error) *error = "media stream already broken";
        return false;
    }
    while (!bytes.empty()) {
        // As a socket's scattered read would fill them.
        std::size_t n = 0;
        // The targets are asked for anew in each round, since a commit may start or end a large
        // frame. At least one has room, so every round makes progress.
        for (const auto target : readTargets()) {
            const std::size_t part = std::min(target.size(), bytes.size() - n);
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.begin() + static_cast<std::ptrdiff_t>(n + part),
                      target.begin());
            n += part;
        }
        if (!commit(n, visit, error)) return false;
        bytes = bytes.subspan(n);
    }
    return true;
}

// Appends to `out` without clearing it. This visitor refuses nothing, so only a bad length or an
// already broken stream gives false, and the frames collected before that stay in `out`.
bool MediaFrameReader::push(std::span<const std::uint8_t> bytes, std::vector<Frame>& out, std::string* error) {
    return push(bytes,
                [&out](std::uint8_t type, std::span<const std::uint8_t> body, const std::shared_ptr<const void>&) {
                    out.push_back(Frame{type, std::vector<std::uint8_t>(body.begin(), body.end())});
                    return true;
                },
                error);
}

}  // namespace qvt
