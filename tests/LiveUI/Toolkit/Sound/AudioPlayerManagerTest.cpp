// The short-sound player: overlapping sounds, stop, and files that give no sound.

#include "LiveUI/Toolkit/Sound/QVTAudioPlayerManager.h"

#include "support/TestSupport.h"

#include <fstream>

namespace qvt {
namespace {

// An 8-bit mono PCM WAVE file of `seconds` at 8000 Hz.
void writeSound(const std::filesystem::path& path, double seconds) {
    // One byte per sample at 8000 samples a second, so 2.0 seconds make 16000 bytes of sound.
    const auto samples = static_cast<std::uint32_t>(seconds * 8000);
    // Writes a number with its lowest byte first, as WAVE files need: 8000 is 0x1F40 and becomes
    // 40 1F 00 00.
    auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return out;
    };
    // The fields are PCM, one channel, the sample rate, bytes per second, bytes per frame and bits
    // per sample. Their widths add up to 16 bytes, the length written before them; a changed field
    // must keep that sum.
    std::string fmt = le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2);
    // 0x80 is the middle of the unsigned 8-bit range, so the file is silent but has a real length.
    std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(samples, 4) + std::string(samples, '\x80');
    std::ofstream(path, std::ios::binary) << "RIFF" << le(static_cast<std::uint32_t>(body.size()), 4) << body;
}

class ShortSoundTest : public testing::ClockTest {
protected:
    ShortSoundTest() {
        writeSound(dir_.path() / "long.wav", 2.0);
        writeSound(dir_.path() / "short.wav", 0.5);
        // The header is valid but no samples follow, which is a different failure from the broken
        // file below.
        writeSound(dir_.path() / "empty.wav", 0);
        std::ofstream(dir_.path() / "broken.mp3") << "not a sound";
    }
    std::filesystem::path file(const char* name) const { return dir_.path() / name; }
    testing::TempDir dir_;
    std::shared_ptr<QVTAudioPlayerManager> player_ = QVTAudioPlayerManager::create();
};

TEST_F(ShortSoundTest, OverlappingSoundsLeaveTheListWhenEachEnds) {
    // These are assertions because the indexed reads below would run past the list if a sound had
    // not started.
    ASSERT_TRUE(player_->playShortAudio(file("long.wav")));
    ASSERT_TRUE(player_->playShortAudio(file("short.wav")));
    ASSERT_EQ(player_->players().size(), 2u);
    EXPECT_TRUE(player_->players()[0]->isPlaying());
    EXPECT_TRUE(player_->players()[1]->isPlaying());
    EXPECT_EQ(player_->players()[1]->volume(), 1.0f);
    EXPECT_EQ(player_->players()[1]->numberOfLoops(), 0);

    // 0.6 is past the 0.5 second sound but not the 2 second one. The next step brings the total to
    // 2.1, which ends the long one too.
    advance(0.6);
    ASSERT_EQ(player_->players().size(), 1u);
    EXPECT_EQ(player_->players()[0]->url(), file("long.wav"));
    advance(1.5);
    EXPECT_TRUE(player_->players().empty());
}

TEST_F(ShortSoundTest, StopEndsTheNewestSoundWhateverItNames) {
    player_->stopShortAudio(file("long.wav"));  // nothing plays: nothing happens
    ASSERT_TRUE(player_->playShortAudio(file("long.wav")));
    ASSERT_TRUE(player_->playShortAudio(file("short.wav")));
    // Holding the player keeps it alive after it leaves the list, so its state can still be read.
    auto newest = player_->players().back();
    // The call names the long sound, but the short one stops because it started last.
    player_->stopShortAudio(file("long.wav"));
    EXPECT_FALSE(newest->isPlaying());
    ASSERT_EQ(player_->players().size(), 1u);
    EXPECT_EQ(player_->players()[0]->url(), file("long.wav"));
    EXPECT_TRUE(player_->players()[0]->isPlaying());
}

TEST_F(ShortSoundTest, FilesThatYieldNoSoundAnswerFalseAndKeepNothing) {
    // With one sound already playing, a count that stays at 1 shows that a failed start neither
    // adds an entry nor disturbs the existing one.
    ASSERT_TRUE(player_->playShortAudio(file("long.wav")));
    for (const char* name : {"missing.mp3", "broken.mp3", "empty.wav", ""}) {
        // The empty name has to become an empty path. Passing it to file() would name the
        // temporary directory instead.
        EXPECT_FALSE(player_->playShortAudio(name[0] ? file(name) : std::filesystem::path())) << name;
        EXPECT_EQ(player_->players().size(), 1u) << name;
    }
}

}  // namespace
}  // namespace qvt
