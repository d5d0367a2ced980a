#pragma once

#include "Platform/Media/AVAudioPlayer.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace qvt {

// Plays the classroom's short sounds (countdown, reward, co-mic authorisation, background reminder):
// one player per sound, so sounds overlap, each released when it ends. Leaves the audio set-up of the
// app and the media engines alone. Main thread only.
class QVTAudioPlayerManager : public AVAudioPlayerDelegate,
                              public std::enable_shared_from_this<QVTAudioPlayerManager> {
public:
    static std::shared_ptr<QVTAudioPlayerManager> create();
    // The default instance for the host façade; library code receives its player.
    static const std::shared_ptr<QVTAudioPlayerManager>& sharedInstance();

    // Plays the file once at full volume; false when it cannot be decoded or does not start (then
    // nothing is kept).
    bool playShortAudio(const std::filesystem::path& url);
    // Stops the most recently started sound that still plays, whichever `url` names.
    void stopShortAudio(const std::filesystem::path& url);

    // Started and not yet finished, oldest first.
    const std::vector<std::shared_ptr<AVAudioPlayer>>& players() const { return players_; }

    void audioPlayerDidFinishPlaying(AVAudioPlayer& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(AVAudioPlayer& player, const std::string& error) override;

private:
    QVTAudioPlayerManager() = default;
    void drop(const AVAudioPlayer& player);

    std::vector<std::shared_ptr<AVAudioPlayer>> players_;
};

using QVTAudioPlayerManagerPtr = std::shared_ptr<QVTAudioPlayerManager>;

}  // namespace qvt
