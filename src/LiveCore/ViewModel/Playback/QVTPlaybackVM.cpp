#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/ViewModel/QVTRoomSources.h"

namespace qvt {

namespace {
}  // namespace

std::shared_ptr<QVTPlaybackVM> QVTPlaybackVM::initWithRoom(const std::shared_ptr<QVTRoomInformationSource>& room) {
    QVT_ASSERT_MAIN_QUEUE();
    return std::make_shared<QVTPlaybackVM>(Token{}, room);
}

QVTPlaybackVM::QVTPlaybackVM(Token, const std::shared_ptr<QVTRoomInformationSource>& room) : room_(room) {}

void QVTPlaybackVM::setupPlayback() {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = room_.lock();
    if (!room || !room->classConfig()) {
        QVT_LOG_ERROR(logger(), "QVTPlaybackVM setupPlayback: no class configuration");
        return;
    }
    setupPlayback(*room->classConfig());
}

void QVTPlaybackVM::setupPlayback(const QVTClassCloudConfig& config) {
    QVT_ASSERT_MAIN_QUEUE();
    replayServerUrls_.clear();
    if (!qvt_isBlankString(config.replayServerUrl)) replayServerUrls_.push_back(config.replayServerUrl);
    if (config.replayBackUpUrls)
        for (const auto& url : *config.replayBackUpUrls)
            if (!qvt_isBlankString(url)) replayServerUrls_.push_back(url);
    QVT_LOG_INFO(logger(), "QVTPlaybackVM setupPlayback with {} hosts", replayServerUrls_.size());
    setState(QVTPlaybackStatePlaying);
}

void QVTPlaybackVM::pause() {
    QVT_ASSERT_MAIN_QUEUE();
    if (state_ == QVTPlaybackStatePlaying) setState(QVTPlaybackStatePaused);
}

void QVTPlaybackVM::setState(std::uint64_t state) {
    QVT_ASSERT_MAIN_QUEUE();
    state_ = state;
    if (auto d = delegate_.lock()) d->playbackStateChanged(state);
}

std::vector<std::string> QVTPlaybackVM::recordedFileUrls(const std::string& fileName) const {
    QVT_ASSERT_MAIN_QUEUE();
    std::vector<std::string> out;
    for (std::string host : replayServerUrls_) {
        if (!host.empty() && host.back() == '/') host.pop_back();
        out.push_back(host + "/" + fileName);
    }
    return out;
}

}  // namespace qvt
