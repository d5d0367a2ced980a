#pragma once

// How the Zego and Zundra stand-ins show remote video: a received frame stays as it arrived (a picture made
// only when its view is drawn) and reaches the render view the kit puts into the user's view on the main
// queue, the latest one winning, together with the other frames of its read batch when it has one.

#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/Zego/ZegoMediaLink.h"

#include <functional>
#include <memory>
#include <optional>
#include <mutex>

namespace qvt {

// Frames for one played stream in one view. Any thread hands frames in; the main queue shows the latest
// through `show`, which checks then that the kit still shows the stream there (as it would for each frame).
class KitFrameSink final : public VideoFrameSink, public std::enable_shared_from_this<KitFrameSink> {
public:
    using Show = std::function<void(VideoFrameMaker frame)>;
    explicit KitFrameSink(Show show) : show_(std::move(show)) {}

    void pushFrame(std::shared_ptr<UIImage> frame) override;
    void pushFrame(VideoFrameMaker frame) override;
    bool stageFrame(VideoFrameMaker frame) override;
    void deliver() override;

    // Hands in the frame's picture: into the frame's read batch when it has one, else on its own.
    void take(const ZegoMediaVideoFrame& frame);

private:
    std::mutex mutex_;
    VideoFrameMaker pending_;
    bool posted_ = false;
    const Show show_;
};

// The frame's picture, made into an image only when a view needs it; none for a frame without one.
VideoFrameMaker pictureOf(const ZegoMediaVideoFrame& frame);

// Main queue: shows `frame` in `view` through `render`, the one view the kit puts there (made on first use
// and put back into the view if it was taken out), over the whole view as it is now. `viewMode` is the
// kit's view mode (0 aspect fit, 1 aspect fill, 2 stretched); none: stretched.
void showKitFrame(const std::shared_ptr<UIView>& view, std::shared_ptr<VideoFrameView>& render, VideoFrameMaker frame,
                  std::optional<int> viewMode = std::nullopt);

}  // namespace qvt
