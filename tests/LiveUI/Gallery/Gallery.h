#pragma once

// The gallery: every screen state, for every room family on the pad and the phone, made from the real
// screens over the screen-test fakes. Each state is one entry of a table (GalleryStates.cpp): a name,
// the families it applies to and what a person or the teacher does to reach it. Each (family, device,
// state) is one test: it makes the state, runs the layout check over the window and, when the
// environment names a folder (QVT_GALLERY_DIR), keeps the picture there as <family>-<device>-<state>.png.

#include "LiveUI/Gallery/LayoutCheck.h"
#include "LiveUI/support/LiveRoomTestSupport.h"
#include "LiveUI/support/LCTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvt::testing {

enum class GalleryFamily { Small, Large, LargeCode, OneToOne, Grouped, TwoTeacher };
const char* galleryFamilyName(GalleryFamily family);

class GalleryScreen;

struct GalleryState {
    std::string name;
    // The families the state applies to (none listed: every family).
    std::vector<GalleryFamily> families;
    // What happens after the room has joined.
    std::function<void(GalleryScreen&)> make;
    // Opened as an ended class (class status 3) instead of one in progress.
    bool ended = false;
    // The class is still joining when the state is made (the join is held).
    bool holdJoin = false;
    // The room opens the teacher's quiz page (from the gallery's pages).
    bool quizPage = false;
};

const std::vector<GalleryState>& galleryStates();
// Overlays the check allows, each with the reason the screen stacks them so.
const std::vector<LayoutAllowance>& galleryAllowances();

class GalleryScreen : public LiveRoomTest {
public:
    GalleryScreen(GalleryFamily family, bool phone, const GalleryState& state);
    ~GalleryScreen() override;
    void TestBody() override;

    // ---- what states use ----
    std::shared_ptr<QVTLiveRoomViewController> room;
    GalleryFamily family;
    bool phone;
    const GalleryState& state;
    std::string stateName() const;

    void teacherOnline();
    // Now on the manual clock, in Unix seconds.
    double clockNow() const { return clock_->wallNow(); }
    bool tapView(const std::shared_ptr<UIView>& view) { return tap(view); }
    using LiveRoomTest::injectMessage;
    using LiveRoomTest::passTime;
    using LiveRoomTest::passUntil;
    using LiveRoomTest::pump;
    using LiveRoomTest::text;
    using LiveRoomTest::viewWithText;
    using LiveRoomTest::viewWithTag;
    using LiveRoomTest::findViews;
    using LiveRoomTest::isVisible;
    using LiveRoomTest::online;
    using LiveRoomTest::context;
    using LiveRoomTest::roomServices;
    using LiveRoomTest::window;

    // Regions the layout check knows by name (panes, tool bar, panels, toasts, cards).
    std::vector<LayoutRegion> regions();

    // Where the room's web pages (help, leaderboard, exercise, default page) come from: a loopback
    // server with small pages of our own while pictures are kept, else a loopback port where nothing
    // answers. `pageHost()` ends with "/".
    std::string pageHost() const;
    std::string pageUrl(const std::string& path) const;

private:
    void openRoom();
    void waitForPages();
    LCPlayerFactory players_;
    std::vector<std::string> conflicts_;
};

}  // namespace qvt::testing
