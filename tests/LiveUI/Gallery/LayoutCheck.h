#pragma once

// The layout check a person would make on a picture of a screen, done on the view tree: what a person
// reads or taps does not lie on other such chrome, nothing of it is cut by the screen edge, the safe
// area or a clipping parent, a label's text fits, every button shows a picture or a title, and the
// layout logged no conflict. A finding names both views and their frames in window points.

#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/UIWindow.h"

#include <memory>
#include <string>
#include <vector>

namespace qvt::testing {

// A region of the screen the check knows by name: a pane, the tool bar, a panel. Content regions
// (panes, strips, the tool bar) share the screen side by side; overlay regions (toasts, cards, the
// award animation, panels over the room) may lie on content but not on each other.
struct LayoutRegion {
    enum class Kind { Content, Overlay };
    std::string name;
    std::shared_ptr<UIView> view;
    Kind kind = Kind::Content;
};

// One allowed finding: the state (a substring of its name, "" for every state), the two views (substrings
// of their descriptions; for a single-view finding `b` is ""), and why the screen stacks them so.
struct LayoutAllowance {
    std::string state, a, b, why;
};

struct LayoutCheckInput {
    std::string state;
    std::shared_ptr<UIWindow> window;
    std::vector<LayoutRegion> regions;
    // Auto Layout conflicts logged while the state was made.
    std::vector<std::string> conflicts;
    std::vector<LayoutAllowance> allowed;
};

// One line per finding; empty when the screen passes.
std::vector<std::string> checkLayout(const LayoutCheckInput& input);

// The description the findings use for a view: its class, its text, the classes it lies in, its frame.
std::string describeView(const std::shared_ptr<UIView>& view);

}  // namespace qvt::testing
