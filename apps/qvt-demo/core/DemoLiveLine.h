#pragma once

// The large class's live line in the demo: the class configuration's line list ("new_pull_list") and
// the teacher's stream id (announced by "addStream") make the lines; a live-line player plays them into
// a view of its own, and the demo prints the line events (lines, line chosen, playing, line change) and
// the frames shown every two seconds. The player's logs go to the service's object storage when it ends.

#include "LivePlayerSDK/Player/QVTLivePlayer.h"
#include "Platform/Reactive/DisposeBag.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {
class QVTLiveRoom;
class Timer;
}

namespace qvt::demo {

// The lines of a stream from the line list: each entry's "url" template ("url_one" for a stream id
// ending "_1", "url_four" for "_4", when the entry has one) with every "{sid}" replaced by the id.
std::vector<QVTLiveStreamInfoPtr> demoLinesForStream(const boost::json::array& list, const std::string& streamId);

// The host room type a scenario file's "class" names (none when it names none or cannot be read).
std::optional<std::int64_t> demoScenarioRoomType(const std::filesystem::path& scenarioFile);

class DemoLiveLine final : public QVTLivePlayerDelegate, public std::enable_shared_from_this<DemoLiveLine> {
public:
    using Printer = std::function<void(const std::string&)>;
    DemoLiveLine(Printer printer, std::string userId, std::string teacherId);
    ~DemoLiveLine() override;

    // The class configuration as the room passes it on.
    void classInfoLoaded(const boost::json::object& info);
    // Listens for the teacher's stream on the room's message center.
    void watch(const std::shared_ptr<QVTLiveRoom>& room);
    void teacherStream(const std::string& streamId);
    // Ends the play (the player's logs are uploaded).
    void stop();

    void onLivePlayerStatusChanged(QVTLivePlayer&, std::int64_t status) override;
    void onLivePlayerError(QVTLivePlayer&, std::int64_t error) override;
    void onLivePlayerEvent(QVTLivePlayer&, std::int64_t event, const QVTLiveStreamInfoPtr& current,
                           std::int64_t currentIndex) override;
    void onLivePlayerAutoChangeLine(QVTLivePlayer&, std::int64_t reason, const QVTLiveStreamInfoPtr& current,
                                    std::int64_t currentIndex, const QVTLiveStreamInfoPtr& last,
                                    std::int64_t lastIndex) override;

private:
    void startWhenReady();
    void report();
    std::size_t framesShown() const;

    Printer print_;
    std::string userId_, teacherId_;
    std::optional<boost::json::array> pullList_;
    std::string service_, appId_, appSign_;
    std::string streamId_;
    std::shared_ptr<UIView> view_;
    std::shared_ptr<QVTLivePlayer> player_;
    std::shared_ptr<Timer> timer_;
    std::size_t lastShown_ = 0;
    DisposeBag bag_;
};

}  // namespace qvt::demo
