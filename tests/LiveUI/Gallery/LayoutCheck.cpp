// The layout check over a window's view tree (LayoutCheck.h).

#include "LiveUI/Gallery/LayoutCheck.h"

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIScrollView.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <typeinfo>

namespace qvt::testing {
namespace {

// Walks a window's view tree once into a flat list of nodes in paint order, each with its frame
// and the part that clipping leaves visible, then judges that list. Uncovered buttons and labels
// with text are the leaves, tested singly for cuts, safe area, content and text fit, and then in
// pairs for overlap. The caller's named regions are looked up in the same list and compared with
// others of their kind. Every finding about views, regions or logged conflicts goes through one
// reporting step, which drops what the caller's allowances match by substring.
constexpr CGFloat kSlack = 0.5;

// Demangles the dynamic type's name, falling back to the raw name when that fails. The demangler
// allocates its result with malloc, so it is released with free, which also accepts null. Dropping
// the leading "qvt::" is what lets describeView compare against plain "UIView".
std::string className(const UIView& v) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(v).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(v).name();
    std::free(name);
    if (out.starts_with("qvt::")) out = out.substr(5);
    return out;
}

CGRect inWindow(const UIView& v) { return v.convertRectToView(v.bounds(), nullptr).standardized(); }

// Rounds to tenths and lets %g drop trailing zeros, so a width of 12.34 prints as 12.3 and 100 as
// 100.
std::string rectText(const CGRect& r) {
    char b[96];
    std::snprintf(b, sizeof b, "{%g,%g %gx%g}", std::round(r.minX() * 10) / 10, std::round(r.minY() * 10) / 10,
                  std::round(r.width() * 10) / 10, std::round(r.height() * 10) / 10);
    return b;
}

// A missing string and an empty one both count as blank, since all_of holds on an empty range.
bool blank(const std::optional<std::string>& s) {
    return !s || std::all_of(s->begin(), s->end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

std::optional<std::string> textOf(const UIView& v) {
    if (const auto* l = dynamic_cast<const UILabel*>(&v)) return l->text();
    if (const auto* b = dynamic_cast<const UIButton*>(&v)) return b->currentTitle();
    return std::nullopt;
}

// The rectangles must intrude by more than kSlack on both axes. Spans 0 to 100 and 99.5 to 200 do
// not overlap, because 99.5 is not below 100 - 0.5; starting the second at 99 makes them overlap.
bool overlaps(const CGRect& r, const CGRect& s) {
    return r.minX() < s.maxX() - kSlack && s.minX() < r.maxX() - kSlack && r.minY() < s.maxY() - kSlack &&
           s.minY() < r.maxY() - kSlack;
}

// Here the slack works in the other direction: inner may stick out by up to half a point on each
// side and still count as held.
bool within(const CGRect& inner, const CGRect& outer) {
    return inner.minX() >= outer.minX() - kSlack && inner.maxX() <= outer.maxX() + kSlack &&
           inner.minY() >= outer.minY() - kSlack && inner.maxY() <= outer.maxY() + kSlack;
}

// Strict: a view is not its own ancestor, which is why related tests equality separately.
bool isAncestor(const UIView* a, const UIView* v) {
    for (auto s = v->superview(); s; s = s->superview())
        if (s.get() == a) return true;
    return false;
}

bool related(const UIView* a, const UIView* b) { return a == b || isAncestor(a, b) || isAncestor(b, a); }

// Drawn at all: shown along its chain, and not fully transparent.
bool shows(const UIView& view) {
    CGFloat alpha = 1;
    for (const UIView* v = &view; v; v = v->superview().get()) {
        if (v->isHidden()) return false;
        alpha *= v->alpha();
    }
    return alpha > 0.01;
}

// Paints an opaque surface: a background of full alpha on a fully opaque chain, or an opaque picture.
bool opaque(const UIView& view) {
    CGFloat alpha = 1;
    for (const UIView* v = &view; v; v = v->superview().get()) alpha *= v->alpha();
    // The product is tested, so three layers at 0.995 give about 0.985 and fail, though each alone
    // would pass. Hidden views need no test here because covered passes only views that collect
    // kept.
    if (alpha < 0.99) return false;
    if (const auto bg = view.backgroundColor(); bg && bg->alpha() >= 0.99) return true;
    return false;
}

// Holds the view by shared pointer, so the raw pointers used as keys in checkLayout stay valid
// while the list lives.
struct Node {
    std::shared_ptr<UIView> view;
    CGRect frame;
    std::size_t order;  // paint order: later paints above
    CGRect visible;     // the frame as the clipping parents and the window let it show
};

// Visits a parent before its children and finishes one sibling's subtree before the next, so the
// list size at insertion is the paint order: A, its child A1, then sibling B get 0, 1, 2. A hidden
// or nearly transparent view drops its whole subtree.
void collect(const std::shared_ptr<UIView>& v, CGRect clip, std::vector<Node>& out) {
    if (!v || v->isHidden() || v->alpha() <= 0.01) return;
    const CGRect f = inWindow(*v);
    const CGRect shown = f.intersection(clip);
    out.push_back({v, f, out.size(), shown});
    // Only a clipping view narrows the area for its children; otherwise a child may show outside
    // its parent. A clipping view with nothing visible hands down an empty rectangle in place of a
    // null one.
    const CGRect inner = v->clipsToBounds() ? (shown.isNull() ? CGRect{{0, 0}, {0, 0}} : shown) : clip;
    for (const auto& sub : v->subviews()) collect(sub, inner, out);
}

bool hasPicture(const UIView& v) {
    if (const auto* i = dynamic_cast<const UIImageView*>(&v)) return i->image() && !i->image()->isPlaceholder();
    if (const auto* l = dynamic_cast<const UILabel*>(&v)) return !blank(l->text());
    return false;
}

// Tries the cheap sources first, then searches the subviews for a real picture or text.
// Placeholder images do not count, nor does a background of alpha 0.05 or less.
bool buttonShowsSomething(const UIButton& b) {
    if (!blank(b.currentTitle())) return true;
    if (const auto i = b.currentImage(); i && !i->isPlaceholder()) return true;
    if (const auto i = b.currentBackgroundImage(); i && !i->isPlaceholder()) return true;
    if (const auto bg = b.backgroundColor(); bg && bg->alpha() > 0.05) return true;
    std::vector<std::shared_ptr<UIView>> pending(b.subviews().begin(), b.subviews().end());
    while (!pending.empty()) {
        auto v = pending.back();
        pending.pop_back();
        // Skipping here also leaves out everything below the view, as its children are never
        // pushed.
        if (!v || v->isHidden() || v->alpha() <= 0.01) continue;
        if (hasPicture(*v)) return true;
        for (const auto& s : v->subviews()) pending.push_back(s);
    }
    return false;
}

// A button counts even with nothing on it, otherwise the empty-button finding could not be
// reached. A blank label has nothing to read and is left out.
bool isLeaf(const UIView& v) {
    if (dynamic_cast<const UIButton*>(&v)) return true;
    if (const auto* l = dynamic_cast<const UILabel*>(&v)) return !blank(l->text());
    return false;
}

// A label inside a button (its title) belongs to the button.
bool insideButton(const UIView& v) {
    for (auto s = v.superview(); s; s = s->superview())
        if (dynamic_cast<const UIButton*>(s.get())) return true;
    return false;
}

// Looks strictly between the view and upTo, so a caller that cares whether upTo itself scrolls
// must test that separately.
bool insideScroll(const UIView& v, const UIView* upTo) {
    for (auto s = v.superview(); s && s.get() != upTo; s = s->superview())
        if (dynamic_cast<const UIScrollView*>(s.get())) return true;
    return false;
}

}  // namespace

// Builds text such as: UILabel "Hi" tag 7 in Panel/Room {10,20 30x12}. Allowances match substrings
// of this text, so changing its format can change which findings are dropped.
std::string describeView(const std::shared_ptr<UIView>& view) {
    if (!view) return "(none)";
    std::string out = className(*view);
    if (const auto t = textOf(*view); !blank(t)) out += " \"" + *t + "\"";
    if (view->tag()) out += " tag " + std::to_string(view->tag());
    std::string chain;
    int named = 0;
    for (auto s = view->superview(); s && named < 3; s = s->superview()) {
        const std::string n = className(*s);
        // Plain containers are passed over without using up one of the three places in the chain.
        if (n == "UIView" || n == "UIWindow") continue;
        chain += (chain.empty() ? "" : "/") + n;
        ++named;
    }
    if (!chain.empty()) out += " in " + chain;
    return out + " " + rectText(inWindow(*view));
}

std::vector<std::string> checkLayout(const LayoutCheckInput& in) {
    std::vector<std::string> findings;
    if (!in.window) return {"no window"};
    const CGRect screen = in.window->bounds();
    const UIEdgeInsets safe = in.window->safeAreaInsets();
    const CGRect safeRect{{screen.minX() + safe.left, screen.minY() + safe.top},
                          {screen.width() - safe.left - safe.right, screen.height() - safe.top - safe.bottom}};

    std::vector<Node> nodes;
    collect(in.window, screen, nodes);
    // Points into nodes, so nothing may be added to that vector from here on.
    std::map<const UIView*, const Node*> byView;
    for (const auto& n : nodes) byView[n.view.get()] = &n;

    // Decides whether an allowance applies. Its state must be a substring of the current one, and
    // an empty state fits all.
    const auto allowed = [&](const std::string& a, const std::string& b) {
        for (const auto& w : in.allowed) {
            if (!w.state.empty() && in.state.find(w.state) == std::string::npos) continue;
            const bool single = w.b.empty();
            if (single && b.empty() && a.find(w.a) != std::string::npos) return true;
            // One named view against another: a pair of two such views (inside one widget) is not allowed by it.
            if (single && !b.empty() && ((a.find(w.a) != std::string::npos) != (b.find(w.a) != std::string::npos)) &&
                w.a.find("outside") == std::string::npos && w.a.find("conflict") == std::string::npos)
                return true;
            // A pair allowance matches in either order, since which view comes first depends on
            // paint order.
            if (!single && !b.empty() &&
                ((a.find(w.a) != std::string::npos && b.find(w.b) != std::string::npos) ||
                 (a.find(w.b) != std::string::npos && b.find(w.a) != std::string::npos)))
                return true;
        }
        return false;
    };
    const auto report = [&](const std::string& what, const std::string& a, const std::string& b = {}) {
        // Tries the bare description and then the one prefixed with the kind of finding, so an
        // allowance can name either a view or a kind such as "outside the safe area".
        if (allowed(a, b) || allowed(what + ": " + a, b)) return;
        findings.push_back(in.state + ": " + what + ": " + a + (b.empty() ? "" : " and " + b));
    };

    // Covered: an opaque view painted later that is not its own holds the whole visible frame.
    const auto covered = [&](const Node& n) {
        for (const auto& o : nodes) {
            // A view's own descendants paint above it but are part of it, so they cannot cover it.
            if (o.order <= n.order || isAncestor(n.view.get(), o.view.get())) continue;
            if (o.visible.isNull() || !opaque(*o.view)) continue;
            // One view must hold the whole visible part; two that cover half each do not count.
            if (within(n.visible, o.visible)) return true;
        }
        return false;
    };

    // ---- the readable and tappable views ----
    std::vector<const Node*> leaves;
    for (const auto& n : nodes) {
        // A button's title label is judged only through its button.
        if (!isLeaf(*n.view) || insideButton(*n.view)) continue;
        if (n.frame.width() < 1 || n.frame.height() < 1) continue;
        if (n.visible.isNull() || n.visible.width() < 1 || n.visible.height() < 1) continue;  // clipped away
        if (covered(n)) continue;
        leaves.push_back(&n);
    }

    for (const auto* n : leaves) {
        const auto& v = n->view;
        const std::string d = describeView(v);
        // Cut by a clipping parent (scrolled content aside) or by the screen.
        if (!within(n->frame, n->visible)) {
            bool scrolled = false;
            // Climbs to the nearest clipping ancestor that really cuts the leaf; that one alone
            // decides, and the loop stops there.
            for (auto s = v->superview(); s; s = s->superview())
                if (s->clipsToBounds() && !within(n->frame, inWindow(*s))) {
                    // Scrolled content is excused whether the scroll view does the clipping or
                    // lies between the leaf and the clipper.
                    scrolled = insideScroll(*v, s.get()) || dynamic_cast<const UIScrollView*>(s.get());
                    if (!scrolled) report("cut by its clipping parent " + describeView(s), d);
                    break;
                }
            if (!scrolled && !within(n->frame, screen)) report("cut by the screen edge", d);
        } else if (!within(n->frame, safeRect)) {
            // Reached only by leaves that are shown whole, so a cut leaf is not reported a second
            // time for the safe area.
            report("outside the safe area " + rectText(safeRect), d);
        }
        // Every button shows something.
        if (const auto* b = dynamic_cast<const UIButton*>(v.get()); b && !buttonShowsSomething(*b))
            report("button shows neither picture nor title", d);
        // Label text fits.
        if (auto* l = dynamic_cast<UILabel*>(v.get()); l && !l->adjustsFontSizeToFitWidth()) {
            // Labels that shrink their font are exempt. The rest get one point of tolerance: a
            // width of 80 passes with a need of 81 but not 81.2.
            const CGRect b = l->bounds();
            if (l->numberOfLines() == 1) {
                const CGSize need = l->intrinsicContentSize();
                if (need.width > b.size.width + 1 || need.height > b.size.height + 1)
                    report("text does not fit (needs " + rectText({{0, 0}, need}) + ")", d);
            } else {
                // Keeps the width and offers practically unlimited height, so only the height can
                // fail.
                const CGSize need = l->sizeThatFits({b.size.width, 100000});
                if (need.height > b.size.height + 1) report("text does not fit (needs " + rectText({{0, 0}, need}) + ")", d);
            }
        }
    }
    // Chrome on chrome.
    for (std::size_t i = 0; i < leaves.size(); ++i)
        for (std::size_t j = i + 1; j < leaves.size(); ++j) {
            const auto *a = leaves[i], *b = leaves[j];
            if (related(a->view.get(), b->view.get())) continue;
            // Compares visible parts, so content scrolled or clipped out of sight cannot collide.
            if (!overlaps(a->visible, b->visible)) continue;
            report("overlap", describeView(a->view), describeView(b->view));
        }

    // ---- regions ----
    std::vector<std::pair<const LayoutRegion*, CGRect>> regions;
    for (const auto& r : in.regions) {
        if (!r.view || !r.view->window() || !shows(*r.view)) continue;
        const auto it = byView.find(r.view.get());
        // A view outside this window's tree, or below something collect skipped, has no node and
        // is left out.
        if (it == byView.end() || it->second->visible.isNull()) continue;
        if (covered(*it->second)) continue;
        regions.push_back({&r, it->second->visible});
    }
    for (std::size_t i = 0; i < regions.size(); ++i)
        for (std::size_t j = i + 1; j < regions.size(); ++j) {
            const auto &[a, ra] = regions[i];
            const auto &[b, rb] = regions[j];
            // Regions of different kinds may lie on each other.
            if (a->kind != b->kind) continue;
            if (related(a->view.get(), b->view.get())) continue;
            if (!overlaps(ra, rb)) continue;
            // Uses region names, so an allowance for this finding must match the name, not the
            // view's class.
            report("overlap", a->name + " " + rectText(ra), b->name + " " + rectText(rb));
        }
    for (const auto& c : in.conflicts) report("layout conflict", c);
    return findings;
}

}  // namespace qvt::testing
