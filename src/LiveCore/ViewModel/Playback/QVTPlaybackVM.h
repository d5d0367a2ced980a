#pragma once

// The replay of an ended class inside the room: where its recorded files are, whether it plays,
// and the playback message center it drives.

#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/Model/ClassCloudConfig.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTRoomInformationSource;
class QVTMessageCenter;

enum QVTPlaybackState : std::uint64_t {
    QVTPlaybackStateIdle = 0,
    QVTPlaybackStatePlaying = 1,
    QVTPlaybackStatePaused = 2,
};

class QVTPlaybackVMDelegate {
public:
    virtual ~QVTPlaybackVMDelegate() = default;
    virtual void playbackStateChanged(std::uint64_t state) { (void)state; }
};

class QVTPlaybackVM : public std::enable_shared_from_this<QVTPlaybackVM> {
    struct Token {};

public:
    // The logger the room hands down; the process's shared one until then.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

    static std::shared_ptr<QVTPlaybackVM> initWithRoom(const std::shared_ptr<QVTRoomInformationSource>& room);
    QVTPlaybackVM(Token, const std::shared_ptr<QVTRoomInformationSource>& room);

    std::shared_ptr<QVTRoomInformationSource> room() const { return room_.lock(); }
    std::weak_ptr<QVTPlaybackVMDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTPlaybackVMDelegate> delegate) { delegate_ = std::move(delegate); }
    void setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center) { messageCenter_ = std::move(center); }
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }

    // After the class information has loaded: takes the recorded-file hosts from the room's class
    // configuration and starts the replay.
    void setupPlayback();
    // The same with a configuration given directly.
    void setupPlayback(const QVTClassCloudConfig& config);
    void pause();
    std::uint64_t state() const { return state_; }

    // The hosts the recorded files come from: the replay server first, then the non-blank backups.
    const std::vector<std::string>& replayServerUrls() const { return replayServerUrls_; }
    // The address of one recorded file on each host, in the same order.
    std::vector<std::string> recordedFileUrls(const std::string& fileName) const;

private:
    std::shared_ptr<QVTLiveCoreLogger> logger_ = QVTLiveServices::defaultLogger();
    void setState(std::uint64_t state);

    std::weak_ptr<QVTRoomInformationSource> room_;
    std::weak_ptr<QVTPlaybackVMDelegate> delegate_;
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    std::uint64_t state_ = QVTPlaybackStateIdle;
    std::vector<std::string> replayServerUrls_;
};

}  // namespace qvt
