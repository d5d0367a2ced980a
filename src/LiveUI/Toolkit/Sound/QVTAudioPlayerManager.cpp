/*
 * Keeps one player per sound in a list from its start until a finish, a decode error or a stop
 * removes it. The list owns the players, while each player is handed only a weak reference back as
 * its delegate.
 */
#include "LiveUI/Toolkit/Sound/QVTAudioPlayerManager.h"

#include "Platform/Runtime/MainQueueCheck.h"

#include <algorithm>

namespace qvt {

std::shared_ptr<QVTAudioPlayerManager> QVTAudioPlayerManager::create() {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required:
    // without it weak_from_this() would be empty and finished players would stay listed.
    return std::shared_ptr<QVTAudioPlayerManager>(new QVTAudioPlayerManager());
}

bool QVTAudioPlayerManager::playShortAudio(const std::filesystem::path& url) {
    QVT_ASSERT_MAIN_QUEUE();
    if (url.empty()) return false;
    auto player = AVAudioPlayer::initWithContentsOfURL(url);
    if (!player) return false;
    // Listed before play(), so a callback that arrives during the start already finds its entry.
    players_.push_back(player);
    player->setDelegate(weak_from_this());
    player->setNumberOfLoops(0);
    player->setVolume(1.0f);
    if (player->play()) return true;
    // A sound that does not start would never finish: it must not stay in the list.
    drop(*player);
    return false;
}

void QVTAudioPlayerManager::stopShortAudio(const std::filesystem::path&) {
    QVT_ASSERT_MAIN_QUEUE();
    if (players_.empty()) return;
    // A copy of the pointer, which keeps the player alive while drop erases the list's own.
    auto last = players_.back();
    last->stop();
    drop(*last);
}

void QVTAudioPlayerManager::audioPlayerDidFinishPlaying(AVAudioPlayer& player, bool) { drop(player); }

void QVTAudioPlayerManager::audioPlayerDecodeErrorDidOccur(AVAudioPlayer& player, const std::string&) { drop(player); }

// Matches by address, so two players of the same file stay distinct; a player no longer listed
// changes nothing.
void QVTAudioPlayerManager::drop(const AVAudioPlayer& player) {
    players_.erase(std::remove_if(players_.begin(), players_.end(),
                                  [&](const std::shared_ptr<AVAudioPlayer>& p) { return p.get() == &player; }),
                   players_.end());
}

}  // namespace qvt
