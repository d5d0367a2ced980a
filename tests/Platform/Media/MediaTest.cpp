/*
 * Checks the audio decoder, the audio player and the capture permissions with inputs built in
 * memory. The WAVE and MP3 builders assemble files byte by byte, so a test can state the exact
 * samples and duration it expects, or spoil a single field and expect a refusal. The player tests
 * move time with advance() and read the finish callbacks from a shared log. The permission tests
 * work on static state, which their fixture resets before and after each test, and the answers
 * they ask for arrive when the main queue is polled.
 */
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Media/AVAudioPlayer.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Media/AudioDecoder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace qvt {
namespace {

// Low byte first, as RIFF stores numbers: 0xFFFE becomes FE FF. Bits above the sixteenth are
// dropped.
void put16(std::string& s, unsigned v) { s += static_cast<char>(v & 0xFF); s += static_cast<char>(v >> 8 & 0xFF); }
void put32(std::string& s, std::uint32_t v) { put16(s, v & 0xFFFF); put16(s, v >> 16); }

// A WAVE file with the given format and sample bytes (an odd-sized "LIST" chunk before the data).
std::string wav(unsigned tag, unsigned channels, unsigned rate, unsigned bits, const std::string& data, bool extensible = false) {
    std::string fmt;
    put16(fmt, extensible ? 0xFFFE : tag);
    put16(fmt, channels);
    put32(fmt, rate);
    // Bytes per second, then bytes per sample frame: 8000 Hz mono at 16 bits gives 16000 and 2.
    put32(fmt, rate * channels * bits / 8);
    put16(fmt, channels * bits / 8);
    put16(fmt, bits);
    // The extensible form puts 0xFFFE in the tag field and moves the real tag to the start of a
    // 16-byte subformat id. The 22 counts what follows it: 2 bytes of valid bits, 4 of channel
    // mask and the 16 of the id, so the chunk grows from 16 to 40 bytes.
    if (extensible) {
        put16(fmt, 22);
        put16(fmt, bits);
        put32(fmt, 3);
        put16(fmt, tag);
        fmt += std::string(14, '\0');
    }
    std::string body = "WAVEfmt ";
    put32(body, static_cast<std::uint32_t>(fmt.size()));
    body += fmt;
    body += "LIST";
    // The stated length is 3, but RIFF chunks start on even offsets, so a pad byte follows that
    // the length leaves out. A decoder that skips just 3 bytes would miss the "data" header.
    put32(body, 3);
    body += "abc";
    body += '\0';
    body += "data";
    put32(body, static_cast<std::uint32_t>(data.size()));
    body += data;
    std::string out = "RIFF";
    // The RIFF length counts from "WAVE" on, without the 8 bytes of its own header.
    put32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

std::string samples16(std::initializer_list<int> values) {
    std::string s;
    // The mask keeps the two's complement bits of a negative value: -32768 becomes 0x8000, stored
    // as 00 80.
    for (int v : values) put16(s, static_cast<unsigned>(v) & 0xFFFF);
    return s;
}

TEST(AudioDecoder, DecodesEveryWaveSampleFormat) {
    std::string f32;
    // The float's bits are copied into an integer so that they can be written low byte first; 0.5f
    // is 0x3F000000 and ends up as 00 00 00 3F.
    for (float v : {0.5f, -0.25f}) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        put32(f32, u);
    }
    struct Case {
        const char* name;
        std::string file;
        unsigned channels;
        std::vector<float> expect;
    };
    // Each format is scaled to -1..1 by its own half range. 8-bit samples are unsigned around 128,
    // so 0xC0 gives (192 - 128) / 128 = 0.5; the 24-bit bytes 00 00 40 are 0x400000 / 0x800000 =
    // 0.5. Literals with zero bytes need an explicit length, or they would end at the first zero.
    const std::vector<Case> cases = {
        {"16-bit stereo", wav(1, 2, 8000, 16, samples16({16384, -32768, 0, 32767})), 2, {0.5f, -1.0f, 0.0f, 32767 / 32768.0f}},
        {"8-bit mono", wav(1, 1, 8000, 8, std::string("\x80\x00\xC0", 3)), 1, {0.0f, -1.0f, 0.5f}},
        {"24-bit mono", wav(1, 1, 8000, 24, std::string("\x00\x00\x40\x00\x00\x80", 6)), 1, {0.5f, -1.0f}},
        {"float mono", wav(3, 1, 8000, 32, f32), 1, {0.5f, -0.25f}},
        {"extensible 16-bit", wav(1, 1, 8000, 16, samples16({-16384}), true), 1, {-0.5f}},
    };
    for (const auto& c : cases) {
        const auto r = decodeAudio(c.file);
        ASSERT_TRUE(r.audio) << c.name << ": " << r.error;
        EXPECT_EQ(r.audio->channels, c.channels) << c.name;
        EXPECT_EQ(r.audio->sampleRate, 8000u) << c.name;
        ASSERT_EQ(r.audio->samples.size(), c.expect.size()) << c.name;
        for (std::size_t i = 0; i < c.expect.size(); ++i) EXPECT_NEAR(r.audio->samples[i], c.expect[i], 1e-6) << c.name << i;
        // `samples` is interleaved, so the duration counts samples per channel: 4 stereo values
        // are 2 frames, or 0.00025 s.
        EXPECT_DOUBLE_EQ(r.audio->duration(), static_cast<double>(c.expect.size() / c.channels) / 8000) << c.name;
    }
}

// MPEG-1 layer III frames at 128 kbit/s, 44.1 kHz: 417 bytes and 1152 samples each.
std::string mp3(int frames, bool id3 = true) {
    std::string out;
    // The last byte of the 10-byte tag header gives the 5 bytes that follow it, so the first frame
    // starts at offset 15.
    if (id3) out += std::string("ID3\x03\x00\x00\x00\x00\x00\x05", 10) + "12345";
    for (int i = 0; i < frames; ++i) {
        std::string frame("\xFF\xFB\x90\x00", 4);
        // The rest of the frame is zeros; the 4 header bytes are enough to find the next frame and
        // to time this one.
        frame.resize(417, '\0');
        out += frame;
    }
    return out;
}

TEST(AudioDecoder, TimesMp3FramesAfterAnId3Tag) {
    const auto r = decodeAudio(mp3(100));
    ASSERT_TRUE(r.audio) << r.error;
    EXPECT_EQ(r.audio->format, DecodedAudio::Format::Mp3);
    EXPECT_EQ(r.audio->sampleRate, 44100u);
    EXPECT_EQ(r.audio->channels, 2u);
    // 100 frames of 1152 samples are 115200 samples, about 2.612 s; the tag adds no time.
    EXPECT_NEAR(r.audio->duration(), 100 * 1152 / 44100.0, 1e-9);
}

TEST(AudioDecoder, RejectsBrokenFiles) {
    std::string cutWav = wav(1, 1, 8000, 16, samples16({1, 2, 3}));
    // The data chunk still announces 6 bytes, but 4 are left.
    cutWav.resize(cutWav.size() - 2);
    std::string cutMp3 = mp3(3);
    cutMp3.resize(cutMp3.size() - 10);
    std::string badSync = mp3(2);
    // Skips the tag header, the tag and one whole frame, and so lands on the first sync byte of
    // the second frame.
    badSync[10 + 5 + 417] = 0x12;
    // Each input has to come back without audio and with a reason. Tag lengths hold 7 bits a byte,
    // so 7F 7F claims 127 * 128 + 127 = 16383 bytes in a file of 10.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"text", "hello world"},
        {"RIFF without WAVE", std::string("RIFF\x04\x00\x00\x00AVI ", 12)},
        {"data cut short", cutWav},
        {"no channels", wav(1, 0, 8000, 16, "")},
        {"zero rate", wav(1, 1, 0, 16, "")},
        {"12-bit samples", wav(1, 1, 8000, 12, "")},
        {"A-law", wav(6, 1, 8000, 8, "x")},
        {"last frame cut", cutMp3},
        {"lost sync", badSync},
        {"only a tag", std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10)},
        {"tag past the end", std::string("ID3\x03\x00\x00\x00\x00\x7F\x7F", 10)},
    };
    for (const auto& [name, bytes] : cases) {
        const auto r = decodeAudio(bytes);
        EXPECT_FALSE(r.audio) << name;
        EXPECT_FALSE(r.error.empty()) << name;
    }
}

struct FinishLog : AVAudioPlayerDelegate {
    // The pointers are for comparing identity and own nothing; the tests keep the players alive
    // while they look at them.
    std::vector<std::pair<AVAudioPlayer*, bool>> finished;
    void audioPlayerDidFinishPlaying(AVAudioPlayer& p, bool ok) override { finished.emplace_back(&p, ok); }
};

class SoundPlayer : public testing::ClockTest {
protected:
    // One second of silence at 8 kHz.
    std::shared_ptr<AVAudioPlayer> second() {
        // 16000 bytes at 2 bytes a sample are 8000 samples.
        auto p = AVAudioPlayer::initWithData(wav(1, 1, 8000, 16, std::string(16000, '\0')));
        p->setDelegate(log_);
        return p;
    }
    std::shared_ptr<FinishLog> log_ = std::make_shared<FinishLog>();
};

TEST_F(SoundPlayer, FinishesAfterItsDurationTimesItsLoops) {
    auto once = second();
    auto twice = second();
    // The count is of repeats after the first pass, so 1 means two passes, or 2 s in all.
    twice->setNumberOfLoops(1);
    ASSERT_TRUE(once->play());
    ASSERT_TRUE(twice->play());
    advance(0.25);
    EXPECT_NEAR(once->currentTime(), 0.25, 1e-9);
    advance(0.75);
    // At 1.0 s in total the single pass is over, while the repeated one starts again without a
    // callback.
    ASSERT_EQ(log_->finished.size(), 1u);
    EXPECT_EQ(log_->finished[0].first, once.get());
    EXPECT_TRUE(log_->finished[0].second);
    EXPECT_FALSE(once->isPlaying());
    EXPECT_TRUE(twice->isPlaying());
    advance(1);
    ASSERT_EQ(log_->finished.size(), 2u);
    EXPECT_EQ(log_->finished[1].first, twice.get());
}

TEST_F(SoundPlayer, PauseKeepsThePlaceStopForgetsItAndTellsNobody) {
    auto p = second();
    p->play();
    advance(0.4);
    p->pause();
    advance(5);
    EXPECT_TRUE(log_->finished.empty());
    EXPECT_NEAR(p->currentTime(), 0.4, 1e-9);
    // Resumes from 0.4 s: 0.59 more reaches 0.99, still short of the end, and the last 0.01
    // completes the second. The 5 s spent paused do not count.
    p->play();
    advance(0.59);
    EXPECT_TRUE(log_->finished.empty());
    advance(0.01);
    EXPECT_EQ(log_->finished.size(), 1u);

    auto q = second();
    q->play();
    advance(0.5);
    q->stop();
    advance(2);
    // Still the one entry from `p`: a stopped player reports no finish, however much time passes.
    EXPECT_EQ(log_->finished.size(), 1u);
    EXPECT_EQ(q->currentTime(), 0);
}

TEST_F(SoundPlayer, LoadsBundledFilesAndRefusesMissingOrBrokenOnes) {
    testing::TempDir dir;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the player opens it. Its 800 bytes are 400 samples, or 0.05 s.
    std::ofstream(dir.path() / "ding.wav", std::ios::binary) << wav(1, 1, 8000, 16, std::string(800, '\0'));
    std::ofstream(dir.path() / "bad.mp3", std::ios::binary) << "not audio";
    auto p = AVAudioPlayer::initWithContentsOfURL(dir.path() / "ding.wav");
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->duration(), 0.05);
    std::string error;
    EXPECT_FALSE(AVAudioPlayer::initWithContentsOfURL(dir.path() / "bad.mp3", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(AVAudioPlayer::initWithContentsOfURL(dir.path() / "none.wav"));
}

class Capture : public testing::ClockTest {
protected:
    // Statuses and scripted answers belong to no object, so they are cleared on both sides of a
    // test to keep one from deciding the next.
    Capture() { AVCaptureDevice::reset(); }
    ~Capture() override { AVCaptureDevice::reset(); }
};

TEST_F(Capture, RequestsTakeTheScriptedAnswerOnceAndPostTheChange) {
    std::vector<std::pair<std::string, int>> changes;
    auto observer = NotificationCenter::defaultCenter().addObserverForName(
        std::string(QVTCaptureAuthorizationStatusDidChangeNotification), nullptr, [&](const Notification& n) {
            changes.emplace_back(n.userInfo.at("mediaType").as_string().c_str(), static_cast<int>(n.userInfo.at("status").as_int64()));
        });
    EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaType::Video), AVAuthorizationStatus::NotDetermined);
    AVCaptureDevice::setAccessAnswer(AVMediaType::Audio, CaptureAccessAnswer::Deny);
    std::vector<std::string> answers;
    auto ask = [&](AVMediaType type, std::string name) {
        // The callback runs after `ask` has returned, so it takes its own copy of `name`;
        // `answers` outlives it and can be referred to.
        AVCaptureDevice::requestAccessForMediaType(type, [&answers, name](bool granted) { answers.push_back(name + (granted ? "+" : "-")); });
    };
    // Video has no scripted answer and is granted; audio takes the scripted denial.
    ask(AVMediaType::Video, "video");
    ask(AVMediaType::Audio, "audio");
    EXPECT_TRUE(answers.empty());  // never inside the call
    MainQueue::shared()->poll();
    EXPECT_EQ(answers, (std::vector<std::string>{"video+", "audio-"}));
    EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaType::Video), AVAuthorizationStatus::Authorized);
    EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaType::Audio), AVAuthorizationStatus::Denied);

    // Decided statuses answer without asking again; restricted is not granted.
    AVCaptureDevice::setAccessAnswer(AVMediaType::Audio, CaptureAccessAnswer::Grant);
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Restricted);
    ask(AVMediaType::Audio, "audio");
    ask(AVMediaType::Video, "video");
    MainQueue::shared()->poll();
    EXPECT_EQ(answers, (std::vector<std::string>{"video+", "audio-", "audio-", "video-"}));
    // One entry for each change of status, in order, including the one set directly. The repeated
    // requests add none.
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, int>>{{"vide", 3}, {"soun", 2}, {"vide", 1}}));
    // The block writes to the local `changes`, so its registration has to end before this scope
    // does.
    observer.dispose();
}

TEST_F(Capture, AWaitingRequestIsAnsweredWhenTheUserDecides) {
    AVCaptureDevice::setAccessAnswer(AVMediaType::Video, CaptureAccessAnswer::Wait);
    int granted = 0;
    // Adds 1 for a grant and 0 for a denial, so 2 at the end proves that both callbacks were
    // called with true.
    AVCaptureDevice::requestAccessForMediaType(AVMediaType::Video, [&](bool g) { granted += g; });
    AVCaptureDevice::requestAccessForMediaType(AVMediaType::Video, [&](bool g) { granted += g; });
    MainQueue::shared()->poll();
    EXPECT_EQ(AVCaptureDevice::pendingRequestCount(AVMediaType::Video), 2u);
    EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaType::Video), AVAuthorizationStatus::NotDetermined);
    // Settles both waiting requests with one decision, but the callbacks still need the poll that
    // follows.
    AVCaptureDevice::answerPendingRequests(AVMediaType::Video, true);
    MainQueue::shared()->poll();
    EXPECT_EQ(granted, 2);
    EXPECT_EQ(AVCaptureDevice::pendingRequestCount(AVMediaType::Video), 0u);
    EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaType::Video), AVAuthorizationStatus::Authorized);
}

TEST_F(Capture, RouteChangeCarriesItsReason) {
    unsigned reason = 0;
    auto observer = NotificationCenter::defaultCenter().addObserverForName(
        std::string(AVAudioSessionRouteChangeNotification), nullptr,
        [&](const Notification& n) { reason = static_cast<unsigned>(n.userInfo.at(AVAudioSessionRouteChangeReasonKey).as_int64()); });
    postAudioRouteChange(AVAudioSessionRouteChangeReasonOldDeviceUnavailable);
    // No poll is needed here: the observer has run by the time the post returns.
    EXPECT_EQ(reason, 2u);
    observer.dispose();
}

}  // namespace
}  // namespace qvt
