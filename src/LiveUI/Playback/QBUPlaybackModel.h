#pragma once

// The observable state of one playback screen. The playback view model writes it; the views and the
// record player read it or observe it. Times are whole seconds. Main thread only.

#include "Platform/Graphics/Geometry.h"
#include "Platform/Reactive/Property.h"
#include "Platform/Runtime/Clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvt {

struct QBUPlaybackModel {
    // The path of the play address given at creation (lines are offered only when it has one).
    Property<std::string> suffixUrl;
    // The line addresses (the backup addresses of an ended class; none for the record player).
    Property<std::vector<std::string>> vodUrlList;
    // What the player plays now.
    Property<std::string> currentUrl;
    Property<std::size_t> currentLine{0};
    // The view model's own playing state (its play and pause), not the player's.
    Property<bool> playing{false};
    Property<std::int64_t> lineSelectedIndex{0};
    // Where to go once the next load is ready (after a player switch or a line change); 0 for none.
    Property<std::uint64_t> changeSeconds{0};
    Property<std::uint64_t> currentSeconds{0};
    Property<std::uint64_t> bufferSeconds{0};
    Property<std::uint64_t> totalSeconds{0};
    // When the current load began, on the clock.
    Property<TimeInterval> beginPrepareTime{0};
    Property<CGRect> frame{CGRectZero};
    Property<double> fontSize{12};
    // 0 the system player, 3 the Tencent VOD player.
    Property<unsigned> playerType{0};
    // 1 to 4: 1.0x, 1.25x, 1.5x, 2.0x.
    Property<int> playbackSpeed{1};
    Property<std::uint64_t> panCurSeconds{0};

    bool isPlaying() const { return playing.get(); }
};

}  // namespace qvt
