#pragma once

// One seat of the small class (also the grouped class): the shell's seat state plus hand-up, answer,
// stage and full-screen marks, the group number and the stream that plays there. The video pane makes
// one per user; tiles and avatar views observe it. Main thread only.

#include "LiveUI/Shell/Video/QVTPlayerStatusModel.h"
#include "Platform/Reactive/Property.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qvt {

class QVTLiveStreamUser;

class QVTSCPlayerStatusModel : public QVTPlayerStatusModel {
public:
    QVTSCPlayerStatusModel() = default;

    Property<bool> isAnswered{false};
    Property<bool> isHandup{false};
    // The tile is away from its strip seat, on the stage.
    Property<bool> isOnPlatform{false};
    // Some video is full screen on the stage (the pane writes every seat at once).
    Property<bool> existFullScreen{false};
    // The group number (the group id's leading digits); 0 without a group.
    Property<std::uint64_t> gourpIndex{0};
    // The host room type; set on the teacher's seat only.
    Property<std::uint64_t> roomType{0};

    // The user's remote stream. The playing view model owns it; the seat only points at it, so it
    // reads as none once the stream is gone.
    std::shared_ptr<QVTLiveStreamUser> streamUser() const { return streamUser_.lock(); }
    void setStreamUser(const std::shared_ptr<QVTLiveStreamUser>& user) { streamUser_ = user; }

private:
    std::weak_ptr<QVTLiveStreamUser> streamUser_;
};

using QVTSCPlayerStatusModelPtr = std::shared_ptr<QVTSCPlayerStatusModel>;
// Seats by user id, shared by the video pane and the strip's layout model.
using QVTSCStatusModelMap = std::map<std::string, QVTSCPlayerStatusModelPtr>;

}  // namespace qvt
