#pragma once

// What a student would check in a picture of a room: no stand-in artwork on show (a crossed box where
// a drawing is missing), controls inside the screen and clear of each other, and the picture kept
// for people to look at (<build>/pictures/<name>.png).

#include "LiveUI/support/ScreenTest.h"

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qvt::testing {

// Whether the view shows: not hidden and not transparent, nor any view it lies in.
inline bool showsOnScreen(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview().get())
        if (v->isHidden() || v->alpha() <= 0) return false;
    return true;
}

// The names of the stand-in pictures that the shown views under `root` (a window) show.
inline std::vector<std::string> standInsOnShow(const std::shared_ptr<UIView>& root) {
    std::vector<std::string> names;
    const auto note = [&](const std::shared_ptr<UIImage>& image) {
        if (image && image->isPlaceholder()) names.push_back(image->name());
    };
    std::vector<std::shared_ptr<UIView>> pending{root};
    while (!pending.empty()) {
        auto v = pending.back();
        pending.pop_back();
        if (!v || v->isHidden() || v->alpha() <= 0) continue;
        if (const auto* image = dynamic_cast<const UIImageView*>(v.get())) note(image->image());
        if (const auto* button = dynamic_cast<const UIButton*>(v.get())) {
            note(button->currentImage());
            note(button->currentBackgroundImage());
        }
        for (const auto& sub : v->subviews()) pending.push_back(sub);
    }
    return names;
}

inline CGRect frameInWindow(const std::shared_ptr<UIView>& v) { return v->convertRectToView(v->bounds(), nullptr); }

// Whether two views' frames overlap by more than half a point (touching edges do not).
inline bool overlap(const std::shared_ptr<UIView>& a, const std::shared_ptr<UIView>& b) {
    const CGRect r = frameInWindow(a), s = frameInWindow(b);
    constexpr CGFloat slack = 0.5;
    return r.minX() < s.maxX() - slack && s.minX() < r.maxX() - slack && r.minY() < s.maxY() - slack &&
           s.minY() < r.maxY() - slack;
}

// Whether `inner` lies within `outer` (half a point of rounding allowed).
inline bool inside(const CGRect& inner, const CGRect& outer) {
    return inner.minX() >= outer.minX() - 0.5 && inner.maxX() <= outer.maxX() + 0.5 && inner.minY() >= outer.minY() - 0.5 &&
           inner.maxY() <= outer.maxY() + 0.5;
}

// Where pictures are kept for people to look at: <build>/pictures/<name>.png (made when missing).
inline std::filesystem::path picturePath(const std::string& name) {
#ifdef QVT_BINARY_DIR
    const std::filesystem::path folder = std::filesystem::path(QVT_BINARY_DIR) / "pictures";
#else
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qvt-pictures";
#endif
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder / (name + ".png");
}

}  // namespace qvt::testing
