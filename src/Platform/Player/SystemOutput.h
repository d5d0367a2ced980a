#pragma once

#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UIView.h"

#include <memory>

namespace qvt {

// The screen's brightness and the audio output volume, as the system keeps them for the whole process
// (both 0 … 1; brightness 0.5 and volume 0.5 at first). Any thread.
struct SystemOutput {
    static float screenBrightness();
    static void setScreenBrightness(float value);
    static float outputVolume();
    static void setOutputVolume(float value);
};

// The system volume view: a slider whose value is the output volume. Moving the slider (setValue, or a
// user's drag) sets the volume.
class MPVolumeView : public UIView {
public:
    MPVolumeView();
    const std::shared_ptr<UISlider>& volumeSlider() const { return slider_; }
    // The slider's value from the system's volume, and the volume from a value.
    float volume() const;
    void setVolume(float value);

private:
    std::shared_ptr<UISlider> slider_;
};

}  // namespace qvt
