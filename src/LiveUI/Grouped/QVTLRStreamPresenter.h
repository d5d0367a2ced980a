#pragma once

// The two-teacher class's lecturer stream: on the teacher's "on" it asks the service for the lesson's
// lecturer stream and plays its RTMP lines through the room's RTC playing view model into the
// courseware's stream player view; on "off" it stops. A mask picture covers the stream view while the
// lecturer's picture is not showing. Main thread only.

#include "Base/Core/Result.h"
#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "Platform/UIKit/UIView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTError;
class QVTLiveRoom;
class UIImageView;
class XOLLogs;

class QVTLRStreamPresenter : public std::enable_shared_from_this<QVTLRStreamPresenter> {
public:
    static constexpr long kMaskTag = 1000;
    using User = std::shared_ptr<QVTLiveStreamUser>;
    using InfoCompletion = std::function<void(Result<QVTLivePullStreamInfo>)>;

    // What the presenter uses of the room: the stream-information request and the playing view
    // model. `fromRoom` wires them to a room.
    struct Backend {
        std::function<void(const std::string& lessonId, InfoCompletion completion)> requestStreamInfo;
        std::function<void(std::optional<std::map<std::string, std::vector<std::string>>>)> setExtraInfo;
        std::function<void(const User&, const std::shared_ptr<UIView>&, std::uint64_t contentMode)> addUserAndPlaying;
        std::function<void(const User&)> removeUserAndStopPlaying;
        static Backend fromRoom(const std::shared_ptr<QVTLiveRoom>& room);
    };

    QVTLRStreamPresenter(Backend backend, std::shared_ptr<UIView> playerView);
    ~QVTLRStreamPresenter();

    // Where the presenter's lines go (the room UI's log); none: no lines.
    std::shared_ptr<XOLLogs> logs;

    // The teacher switched the lecturer stream on or off for the lesson.
    void updatePlayerWithLessionId(const std::string& lessonId, bool on);
    // The lecturer's picture shows (true) or not (false).
    void updateStreamWithStatusOpen(bool open);
    // Stops playing, takes the mask away and the player view off the screen.
    void releasePresenter();

    bool status() const { return status_; }
    bool requestAPI() const { return requestAPI_; }
    const std::optional<QVTStreamInfo>& streamInfo() const { return streamInfo_; }
    const User& user() const { return user_; }
    const std::shared_ptr<UIView>& playerView() const { return playerView_; }
    bool isPlayerContainMaskView() const;

    // The non-empty RTMP addresses of the stream's records, in order.
    static std::vector<std::string> rtmpUrlsWithStreamInfo(const QVTStreamInfo& info);

private:
    void playStreamWithLessionId(const std::string& lessonId);
    void answer(Result<QVTLivePullStreamInfo> info);
    void playStream();
    void stopStream();
    void addPlayerMaskView();
    void removePlayerMaskView();

    Backend backend_;
    std::shared_ptr<UIView> playerView_;
    bool status_ = false;
    bool requestAPI_ = false;
    // The teacher's last word: an answer that arrives after an "off" plays nothing.
    bool wanted_ = false;
    std::optional<QVTStreamInfo> streamInfo_;
    User user_;
};

}  // namespace qvt
