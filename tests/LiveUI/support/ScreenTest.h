#pragma once

// The fixture screen tests share: a window on the device of the test (phone or pad), the manual
// clock, and a classroom context whose services are in-process (fake HTTP, fake control channels,
// a private notification centre and defaults). Tests drive the screen as a student would: taps
// through the window, keys into the focused text input, signalling messages through the control
// channel, time on the manual clock, and pixels of the rendered window.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIViewController.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/FakeControlChannel.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include <boost/json/object.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qvt::testing {

// A phone held in landscape (812 x 375 at scale 3, 44-point side insets) and a pad (1024 x 768 at
// scale 2, no insets): the two columns of every layout value.
DeviceFacts phoneDevice();
DeviceFacts padDevice();

class ScreenTest : public ClockTest {
protected:
    explicit ScreenTest(DeviceFacts device = padDevice());
    ~ScreenTest() override;

    // ---- The window ----
    // Makes `controller` the window's root and runs its first layout.
    void show(const std::shared_ptr<UIViewController>& controller);
    // Puts `view` into the window, filling it unless it has a size already.
    void showView(const std::shared_ptr<UIView>& view);

    // ---- What the test shows, and its end ----
    // Shows `screen`, a member of the fixture, and ends it after the test body, before the fixture's
    // destructor runs: the window lets go of what it shows, the member is reset and the main queue
    // runs. A controller becomes the window's root; a view goes into the window as showView puts it.
    template <class T>
    void present(std::shared_ptr<T>& screen) {
        static_assert(std::is_base_of_v<UIViewController, T> || std::is_base_of_v<UIView, T>);
        endAfterTest(screen);
        if constexpr (std::is_base_of_v<UIViewController, T>) show(screen);
        else showView(screen);
    }
    // A pane (a controller whose view lies in the screen): its view goes into `parent` (into the
    // window as showView puts it when `parent` is none or the window); the pane ends as above.
    template <class T>
    void present(std::shared_ptr<T>& pane, const std::shared_ptr<UIView>& parent) {
        static_assert(std::is_base_of_v<UIViewController, T>);
        endAfterTest(pane);
        placeView(pane->view(), parent);
    }
    // What the shown screens run on (their rooms, view models, players), a member of the fixture:
    // reset after the test body with them. Members end in the reverse order of their first mention
    // (a room named in the constructor ends after the pane presented on it).
    template <class T>
    void endAfterTest(T& member) {
        if (!endsAfterTest(&member)) return;
        ends_.push_back({&member, [&member] { member = T(); }});
    }
    // A process-wide setting (a service address) for this test only: set now, reset after it.
    void setSetting(const std::string& name, std::string value);
    // Runs what is queued on the main queue and the window's pending layout.
    void pump();
    // Moves the manual clock by `seconds` in steps of at most `step` (animation frames, timers),
    // running the main queue and the layout after each.
    void passTime(TimeInterval seconds, TimeInterval step = 1.0 / 30);

    // ---- Finding views (depth first, front-most last) ----
    std::shared_ptr<UIView> viewWithTag(long tag) const;
    // The first visible view whose label text or current button title is `text`.
    std::shared_ptr<UIView> viewWithText(std::string_view text) const;
    std::vector<std::shared_ptr<UIView>> findViews(const std::function<bool(const UIView&)>& match) const;
    template <class T>
    std::shared_ptr<T> findView(const std::function<bool(const T&)>& match = nullptr) const {
        for (const auto& v : findViews([&](const UIView& view) {
                 const auto* t = dynamic_cast<const T*>(&view);
                 return t && (!match || match(*t));
             }))
            return std::dynamic_pointer_cast<T>(v);
        return nullptr;
    }
    // Whether the view is in the window, not hidden along its chain and not fully transparent.
    static bool isVisible(const UIView& view);

    // ---- Input ----
    // Taps the view's centre through the window. Fails the test (and answers false) when the view is
    // not in the window, hidden, or covered there by a view in front of it. A view that takes no
    // touches (a row's title label) passes the tap to what lies behind it, as a finger would.
    bool tap(const std::shared_ptr<UIView>& view);
    void tapAt(CGPoint windowPoint);
    // Keys into the text input that is first responder; false when none is.
    bool typeText(std::string_view text);
    bool pressReturn();

    // ---- Signalling ----
    // The control channel the room made last (none before the room asked for one).
    std::shared_ptr<FakeControlChannel> controlChannel() const { return channels.empty() ? nullptr : channels.back(); }
    // Delivers `payload` from `sender` as the channel would ("stream" messages carry the api
    // commands, "class" messages the class state), with a fresh uuid, then pumps. False when there
    // is no channel or no one listens to it.
    bool injectMessage(const boost::json::object& payload, const std::string& sender = "T1",
                       std::uint64_t type = QVTMessageChannelMessageStream);

    // ---- Network ----
    // The UI network monitor's next report (0 none, 1 cellular, 2 Wi-Fi).
    void reportNetwork(std::int64_t status);

    // ---- Pictures ----
    // The window as drawn, at the device's scale.
    std::shared_ptr<UIImage> render() const;
    // The colour at a window point of a fresh rendering.
    UIImage::Pixel pixelAt(CGPoint windowPoint) const;
    bool writePNG(const std::filesystem::path& path) const;

    DeviceFacts device;
    TempDir dir;
    TestRoomServices roomServices;
    // Every control channel the room asked for, oldest first.
    std::vector<std::shared_ptr<FakeControlChannel>> channels;
    // Lines the UI reporter would have logged.
    std::vector<std::string> reporterLog;
    // The services the context was made with (the context holds a copy of this value: change
    // `context->services` to change what a screen gets).
    QVTUIServices services;
    // A small class in progress with teacher "T1" and student "U1" (token "tok"); tests change it
    // before they build their screen.
    QVTClassRoomContextPtr context;
    std::shared_ptr<UIWindow> window;

    // Ends what the test presented (see present); a fixture that overrides it calls it last.
    void TearDown() override;

private:
    struct End {
        const void* member;
        std::function<void()> reset;
    };
    void placeView(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& parent);
    // False (and a failure) for what cannot be ended after the test: a local of the test body.
    bool endsAfterTest(const void* member);

    std::vector<End> ends_;
    std::vector<std::string> settings_;
    DeviceScope deviceScope_;
    DeterministicTextScope text_;
    std::uint64_t uuid_ = 0;
};

}  // namespace qvt::testing
