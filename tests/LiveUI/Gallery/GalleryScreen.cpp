// The gallery's fixture: opens each family's room screen and makes one registered test per state.

#include "LiveUI/Gallery/Gallery.h"

#include "Base/Core/Settings.h"
#include "LiveUI/Chat/QVTChatViewController.h"
#include "LiveUI/Courseware/QVTDocumentViewController.h"
#include "LiveUI/Grouped/QVTGCLiveRoomViewController.h"
#include "LiveUI/Grouped/QVTTTCLiveRoomViewController.h"
#include "LiveUI/LargeClass/Controller/QVTLCRoomLayouts.h"
#include "LiveUI/OneToOne/Controller/QVTOOLiveRoomViewController.h"
#include "LiveUI/Shell/View/QVTClassRoomCoverView.h"
#include "LiveUI/Shell/View/QVTToolBarView.h"
#include "LiveUI/SmallClass/QVTSCLiveRoomViewController.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/WebKit/WKWebView.h"
#include "support/WebTestServer.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

namespace qvt::testing {
namespace {

// Registers one test for each family, device and state that go together, before main runs, and
// gives each its own room screen. The constructor prepares the class facts and the canned HTTP
// answers. TestBody then opens the room, brings it into the state, lets pages settle, writes the
// picture if a folder is named and runs the layout check. Constraint conflicts are gathered from
// the constructor on and judged in that check. The pages' host is a global setting, so it has to
// be in place before the base fixture builds its services and is reset afterwards.
std::string groupReply(const std::vector<std::string>& members) {
    boost::json::array users;
    for (const auto& m : members) users.push_back(boost::json::object{{"user_id", m}, {"name", "n" + m}});
    boost::json::object group{{"group_id", "7"}, {"group_name", "Lions"}, {"flag", 1}, {"inner_seq_id", 2}, {"group_users", users}};
    return boost::json::serialize(boost::json::object{{"status", "ok"}, {"data", boost::json::object{{"group", group}}}});
}

// Stands in for the configuration that openRoom hands to the large class rooms once they have
// joined. Its stream addresses point at loopback, so no outside server is contacted for them.
boost::json::object largeClassConfig() {
    return boost::json::parse(R"({
        "lianMaiStreamSdkAppId": "app", "lianMaiStreamSdkSignKey": "secret-sign", "lianMaiStreamServiceNew": "zego",
        "liveStreamUrls": ["rtmp://127.0.0.1:9/live/a", "rtmp://127.0.0.1:9/live/b"]})")
        .as_object();
}

// These two families ask for their group while joining, so the constructor prepares a group answer
// for them.
bool grouped(GalleryFamily f) { return f == GalleryFamily::Grouped || f == GalleryFamily::TwoTeacher; }

// An empty variable counts as unset, the same test TestBody makes before it writes a picture.
bool keepsPictures() {
    const char* dir = std::getenv("QVT_GALLERY_DIR");
    return dir && *dir;
}

// Small pages in place of the service's, so the pictures show a page where the room shows one.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=utf-8><meta name=viewport content=\"width=device-width\">"
           "<style>body{margin:0;padding:20px 24px;font:16px sans-serif;background:#fff;color:#222}"
           "h1{font-size:22px;margin:0 0 14px}li{margin:8px 0}button{font-size:16px;padding:6px 18px}</style></head><body><h1>" +
           title + "</h1>" + body + "</body></html>";
}

// Declared ahead because galleryPages calls it and its definition comes after the helpers that
// build on the server.
void servePages(WebTestServer& server);

// One page server for the program, made when the pictures are kept.
WebTestServer* galleryPages() {
    // The choice is made once, at the first call, and a null result is kept as well. Changing the
    // environment later in the program neither starts nor stops the server, and every gallery test
    // shares the same one.
    static std::unique_ptr<WebTestServer> server = [] {
        std::unique_ptr<WebTestServer> made;
        if (keepsPictures()) {
            made = std::make_unique<WebTestServer>();
            servePages(*made);
        }
        return made;
    }();
    return server.get();
}

std::string galleryPageHost() {
    auto* pages = galleryPages();
    // Both forms end with a slash, and pageUrl relies on that when it cuts off the last character.
    return pages ? pages->url("/") : std::string("http://127.0.0.1:9/");
}

// The device, with the pages' host set before the room's services read their addresses.
DeviceFacts galleryDevice(bool phone) {
    // The pages' server is on loopback: no page leaves the machine.
    Settings::set("UIClientPageHost_3", galleryPageHost());
    return phone ? phoneDevice() : padDevice();
}

// The paths have to match what the room asks for. "/question/answer", for one, is the address
// openRoom puts in the class configuration for states with a quiz page.
void servePages(WebTestServer& server) {
    server.setHTML("/help/mobileNew", page("课堂帮助", "<ol><li>听不到老师的声音：请检查设备音量</li><li>看不到课件：请点击刷新</li>"
                                                     "<li>画面卡顿：请切换网络后重试</li></ol><button>关闭</button>"));
    server.setHTML("/embedded/grouprank",
                   "<!DOCTYPE html><html><head><meta charset=utf-8><style>body{margin:0;padding:24px 28px;background:#2b2f45;"
                   "color:#fff;font:18px sans-serif}h1{font-size:24px;margin:0 0 20px}ol{padding-left:24px}"
                   "li{padding:12px 14px;margin-bottom:10px;border-radius:10px;background:#3c4160}</style></head><body>"
                   "<h1>小组排行</h1><ol><li>Lions: 6</li><li>Tigers: 4</li><li>Pandas: 1</li></ol></body></html>");
    server.setHTML("/exercise.html", page("练习 1", "<p>3/4 + 1/8 = ? <input size=6 placeholder=\"答案\"> <button>提交</button></p>"));
    server.setHTML("/away.html", page("老师马上回来", "<p>请稍候，课程即将继续。</p>"));
    server.setHTML("/question/answer", page("Which fraction is the largest?",
                                            "<p><button>1/2</button> <button>1/3</button> <button>2/3</button></p>"
                                            "<p>60 s</p><button disabled>Submit</button>"));
}

}  // namespace

const char* galleryFamilyName(GalleryFamily family) {
    switch (family) {
        case GalleryFamily::Small: return "small";
        case GalleryFamily::Large: return "large";
        case GalleryFamily::LargeCode: return "large-code";
        case GalleryFamily::OneToOne: return "one-to-one";
        case GalleryFamily::Grouped: return "grouped";
        case GalleryFamily::TwoTeacher: return "two-teacher";
    }
    return "?";
}

// The base class is initialised from galleryDevice, whose side effect is to store the pages' host.
// Doing that in the constructor's body would be too late, since the room's services exist by then.
GalleryScreen::GalleryScreen(GalleryFamily f, bool onPhone, const GalleryState& s)
    : LiveRoomTest(galleryDevice(onPhone)), family(f), phone(onPhone), state(s) {
    // The logger is global and holds `this`, so the destructor must take it away before the next
    // test or any later layout uses it. It is set here, ahead of the room, to catch conflicts from
    // the very first layout.
    NSLayoutConstraint::setConflictLogger([this](const std::string& m) { conflicts_.push_back(m); });
    auto& info = *context->classInfo;
    info.classTitle = "Fractions";
    info.students = {
        QVTUserInfo::initWithUID("U2", std::nullopt, "Bo", std::nullopt, std::nullopt, QVTHostUserRoleStudent, std::nullopt),
        QVTUserInfo::initWithUID("U5", std::nullopt, "Cy", std::nullopt, std::nullopt, QVTHostUserRoleStudent, std::nullopt)};
    switch (family) {
        case GalleryFamily::Small: info.roomType = QVTHostRoomTypeSmallClass; break;
        case GalleryFamily::Large: info.roomType = QVTHostRoomTypeLargeClass; break;
        case GalleryFamily::LargeCode: info.roomType = QVTHostRoomTypeLargeCodeClass; break;
        case GalleryFamily::OneToOne: info.roomType = QVTHostRoomTypeOneToOne; break;
        case GalleryFamily::Grouped: info.roomType = QVTHostRoomTypeGroupedClass; break;
        case GalleryFamily::TwoTeacher: info.roomType = QVTHostRoomTypeTwoTeacher; break;
    }
    // The answer must be registered before openRoom starts the join. The group holds U1 and U2,
    // which leaves U5 as a classmate outside it.
    if (grouped(family)) roomServices.http->onJSON("/lesson/group/join/R1", groupReply({"U1", "U2"}));
    // A class that started ten minutes ago, as the host hands it in.
    info.actualStartTime = clock_->wallNow() - 642;
    if (state.ended) {
        // An ended class stopped a minute ago, which makes it 642 - 60 = 582 s long.
        info.classStatus = QVTHostClassStatusEnded;
        info.actualEndTime = clock_->wallNow() - 60;
    }
}

// Undoes both global changes, the conflict logger and the pages' host, so that tests which follow
// in the same program start without them.
GalleryScreen::~GalleryScreen() {
    NSLayoutConstraint::setConflictLogger(nullptr);
    Settings::reset("UIClientPageHost_3");
}

std::string GalleryScreen::pageHost() const { return galleryPageHost(); }

std::string GalleryScreen::pageUrl(const std::string& path) const {
    std::string host = pageHost();
    // The host ends with a slash and `path` must begin with one. Dropping the host's keeps
    // "/question/answer" from getting a double slash, which the page server would have to match as
    // another path.
    host.pop_back();
    return host + path;
}

void GalleryScreen::waitForPages() {
    // Only for the pictures: the layout check reads the view tree, not the pages.
    if (!galleryPages()) return;
    // Collects the web views visible at this moment. Hidden ones are left out because they do not
    // appear in the picture and could hold up the wait.
    std::vector<std::shared_ptr<WKWebView>> shown;
    for (const auto& v : findViews([](const UIView& view) { return dynamic_cast<const WKWebView*>(&view) != nullptr; }))
        if (isVisible(*v)) shown.push_back(std::static_pointer_cast<WKWebView>(v));
    // The result is ignored on purpose of the flow: after ten seconds the test goes on, and a slow
    // page costs picture quality but does not fail the layout check.
    runUntil([&] {
        pump();
        return std::none_of(shown.begin(), shown.end(), [](const auto& w) { return w->isLoading(); });
    }, 10);
    // The picture draws each page's latest snapshot.
    auto pending = std::make_shared<std::size_t>(shown.size());
    // The counter is shared with each callback, so one that arrives after the wait below has given
    // up still has a live number to decrease. A failed snapshot counts down too, and with no web
    // views the count starts at 0 and the wait ends at once.
    for (const auto& w : shown) w->takeSnapshot([pending](UIImagePtr, std::optional<NSError>) { --*pending; });
    runUntil([&] {
        pump();
        return *pending == 0;
    }, 10);
    pump();
}

std::string GalleryScreen::stateName() const {
    // Gives, for example, "large-code-phone-" followed by the state's name. It names both the
    // picture and the layout check's findings.
    return std::string(galleryFamilyName(family)) + "-" + (phone ? "phone" : "pad") + "-" + state.name;
}

void GalleryScreen::openRoom() {
    auto& services = context->services;
    // The flag and the answer must be in place before the room is made and joins, because the quiz
    // address reaches the room through this configuration.
    if (state.quizPage) {
        // The class's quiz page (the grouped class's comes with the teacher's command) from the gallery's pages.
        services.quizAndInteractionPages = true;
        roomServices.http->onJSON("/service/ini/class",
                                  R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240",)"
                                  R"("encodedResolution":"640*480","onlinetestUrl":")" + pageUrl("/question/answer") + "\"}}");
    }
    switch (family) {
        case GalleryFamily::Small: room = std::make_shared<QVTSCLiveRoomViewController>(services); break;
        case GalleryFamily::Large:
        // Both large families use the same controllers, and the device picks which. They differ
        // through the room type set in the constructor.
        case GalleryFamily::LargeCode:
            if (phone)
                room = std::make_shared<QVTLCRoomViewController_iPhone>(services, QVTBaseRoomViewController::Options{},
                                                                         players_.maker());
            else
                room = std::make_shared<QVTLCRoomViewController_iPad>(services, QVTBaseRoomViewController::Options{},
                                                                       players_.maker());
            break;
        case GalleryFamily::OneToOne:
            if (phone) room = std::make_shared<QVTOOLiveRoomViewController_iPhone>(services);
            else room = std::make_shared<QVTOOLiveRoomViewController_iPad>(services);
            break;
        case GalleryFamily::Grouped: room = std::make_shared<QVTGCLiveRoomViewController>(services); break;
        case GalleryFamily::TwoTeacher: room = std::make_shared<QVTTTCLiveRoomViewController>(services); break;
    }
    room->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
    present(room);
    // With the join held, the status awaited below would never come, so the state starts from the
    // joining screen and the large class configuration is not delivered.
    if (state.holdJoin) return;
    // A failure here leaves openRoom alone. TestBody notices it through ASSERT_NO_FATAL_FAILURE
    // and stops before the state touches a room that has not joined.
    ASSERT_TRUE(runUntil([&] { return room->roomStatus() == QVTRoomScreenStatusJoinFinished; })) << requestLog();
    pump();
    // The configuration is handed over directly after the join, followed by another pump so that
    // the views it brings are laid out before the state begins.
    if (family == GalleryFamily::Large || family == GalleryFamily::LargeCode) room->onLoadClassInfo(largeClassConfig());
    pump();
}

void GalleryScreen::teacherOnline() {
    room->onUserJoined(online("T1"), false);
    pump();
}

std::vector<LayoutRegion> GalleryScreen::regions() {
    using K = LayoutRegion::Kind;
    std::vector<LayoutRegion> out;
    // Without a room there is nothing to name, so the list is empty.
    if (!room) return out;
    out.push_back({"tool bar", room->toolBarView(), K::Content});
    // The courseware pane, like the chat pane below, is asked for after a check that the room has
    // one, since not every room screen needs to.
    if (room->hasDocumentViewController()) out.push_back({"courseware pane", room->documentViewController()->view(), K::Content});
    // Seat tiles: the views that show one person each.
    for (const auto& v : findViews([](const UIView& view) {
             // The families use different classes for a seat, so tiles are found by a piece of the
             // type's name, which the mangled form still contains. "QVTPlayerVideoView" needs its
             // own test because "PlayerView" does not occur in it.
             const std::string n = typeid(view).name();
             return n.find("PlayerView") != std::string::npos || n.find("QVTPlayerVideoView") != std::string::npos;
         }))
        out.push_back({"seat " + describeView(v), v, K::Content});
    if (room->hasChatViewController()) out.push_back({"chat pane", room->chatViewController()->view(), K::Content});
    // Overlays: toasts, alerts, the award animation.
    for (const auto& v : findViews([](const UIView& view) { return dynamic_cast<const MBProgressHUD*>(&view) != nullptr; })) {
        auto hud = std::static_pointer_cast<MBProgressHUD>(v);
        std::string said = hud->label()->text().value_or("");
        // A toast may carry its words in the details line alone, so that is tried second. If both
        // are empty, the region is named by the view's description.
        if (said.empty()) said = hud->detailsLabel()->text().value_or("");
        // The region is the bezel, the box a person sees. The HUD view itself normally spans
        // everything beneath it and would count as covering the whole screen.
        out.push_back({"toast " + (said.empty() ? std::string() : "\"" + said + "\" ") + describeView(v), hud->bezelView(), K::Overlay});
    }
    for (const auto& v : findViews([](const UIView& view) {
             // Running, with more than one frame and wider than 100 points: this tells the award
             // from still pictures and from small animated icons.
             const auto* i = dynamic_cast<const UIImageView*>(&view);
             return i && i->isAnimating() && i->animationImages().size() > 1 && i->bounds().size.width > 100;
         }))
        out.push_back({"award animation", v, K::Overlay});
    return out;
}

void GalleryScreen::TestBody() {
    // An ASSERT inside a called function ends that function and not the test, so the wrapper is
    // needed here and around the state to stop a half-made screen from being judged.
    ASSERT_NO_FATAL_FAILURE(openRoom());
    if (state.make) {
        ASSERT_NO_FATAL_FAILURE(state.make(*this));
    }
    pump();
    waitForPages();
    if (const char* dir = std::getenv("QVT_GALLERY_DIR"); dir && *dir) {
        // With an error code the call does not throw. If the folder cannot be made, the failure
        // shows up in writePNG on the next line.
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        EXPECT_TRUE(writePNG(std::filesystem::path(dir) / (stateName() + ".png")));
    }
    LayoutCheckInput check;
    check.state = stateName();
    check.window = window;
    // Regions are read after the state has been made and has settled, since toasts and panes exist
    // only from then on.
    check.regions = regions();
    check.conflicts = conflicts_;
    check.allowed = galleryAllowances();
    // Each finding is a non-fatal failure of its own, so one run reports them all.
    for (const auto& finding : checkLayout(check)) ADD_FAILURE() << finding;
}

namespace {

// One test per (family, device, state), in one suite per family and device.
struct Registrar {
    // Runs during static initialisation, because GoogleTest needs every test registered before
    // RUN_ALL_TESTS.
    Registrar() {
        const GalleryFamily families[] = {GalleryFamily::Small,    GalleryFamily::Large,   GalleryFamily::LargeCode,
                                          GalleryFamily::OneToOne, GalleryFamily::Grouped, GalleryFamily::TwoTeacher};
        for (const auto family : families)
            for (const bool phone : {false, true}) {
                std::string suite = std::string("Gallery_") + galleryFamilyName(family) + (phone ? "_phone" : "_pad");
                // Dashes become underscores since a dash has a meaning in GoogleTest filters:
                // "large-code" on the phone gives the suite "Gallery_large_code_phone".
                std::replace(suite.begin(), suite.end(), '-', '_');
                for (const auto& state : galleryStates()) {
                    // An empty list means the state applies everywhere. Otherwise a family that is
                    // not listed gets no test at all, so it does not show up as skipped.
                    if (!state.families.empty() &&
                        std::find(state.families.begin(), state.families.end(), family) == state.families.end())
                        continue;
                    std::string name = state.name;
                    std::replace(name.begin(), name.end(), '-', '_');
                    ::testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                            [family, phone, &state]() -> ::testing::Test* {
                                                // GoogleTest owns and deletes the screen. The state
                                                // is held by reference until the test runs, so
                                                // galleryStates must keep returning the same lasting
                                                // table.
                                                return new GalleryScreen(family, phone, state);
                                            });
                }
            }
    }
};
const Registrar registrar;

}  // namespace

}  // namespace qvt::testing
