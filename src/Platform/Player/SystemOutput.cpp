/*
 * Holds brightness and volume as process-wide atomics, limited to 0 … 1 on every write, and links
 * a slider to the volume: it takes the stored value at construction and writes its own back on
 * each change event.
 */
#include "Platform/Player/SystemOutput.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qvt {

namespace {
std::atomic<float> gBrightness{0.5f};
std::atomic<float> gVolume{0.5f};
// Infinities and NaN become 0, so 1.7 gives 1 but +infinity gives 0; clamp alone would let NaN
// through.
float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
}  // namespace

float SystemOutput::screenBrightness() { return gBrightness.load(); }
void SystemOutput::setScreenBrightness(float value) { gBrightness = unit(value); }
float SystemOutput::outputVolume() { return gVolume.load(); }
void SystemOutput::setOutputVolume(float value) { gVolume = unit(value); }

MPVolumeView::MPVolumeView() : slider_(std::make_shared<UISlider>()) {
    slider_->setValue(SystemOutput::outputVolume());
    addSubview(slider_);
    // Weak, because a strong pointer inside the slider's own handler would keep the slider alive.
    std::weak_ptr<UISlider> weak = slider_;
    slider_->addTarget(
        [weak](UIControl&) {
            if (auto s = weak.lock()) SystemOutput::setOutputVolume(s->value());
        },
        UIControlEventValueChanged);
}

float MPVolumeView::volume() const { return SystemOutput::outputVolume(); }

void MPVolumeView::setVolume(float value) {
    slider_->setValue(unit(value));
    // Reads the value back so the stored volume matches what the slider actually holds.
    SystemOutput::setOutputVolume(slider_->value());
}

}  // namespace qvt
