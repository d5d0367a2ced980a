// The gallery's fixture: opens each family's room screen and makes one registered test per state.

#include "LiveUI/Gallery/Gallery.h"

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

#include <boost/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

namespace qvt::testing {
namespace {

std::string groupReply(const std::vector<std::string>& members) {
    boost::json::array users;
    for (const auto& m : members) users.push_back(boost::json::object{{"user_id", m}, {"name", "n" + m}});
    boost::json::object group{{"group_id", "7"}, {"group_name", "Lions"}, {"flag", 1}, {"inner_seq_id", 2}, {"group_users", users}};
    return boost::json::serialize(boost::json::object{{"status", "ok"}, {"data", boost::json::object{{"group", group}}}});
}

boost::json::object largeClassConfig() {
    return boost::json::parse(R"({
        "lianMaiStreamSdkAppId": "app", "lianMaiStreamSdkSignKey": "secret-sign", "lianMaiStreamServiceNew": "zego",
        "liveStreamUrls": ["rtmp://127.0.0.1:9/live/a", "rtmp://127.0.0.1:9/live/b"]})")
        .as_object();
}

bool grouped(GalleryFamily f) { return f == GalleryFamily::Grouped || f == GalleryFamily::TwoTeacher; }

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

GalleryScreen::GalleryScreen(GalleryFamily f, bool onPhone, const GalleryState& s)
    : LiveRoomTest(onPhone ? phoneDevice() : padDevice()), family(f), phone(onPhone), state(s) {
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
    if (grouped(family)) {
        // The pages' server is on loopback (nothing answers there): no page leaves the machine.
        setSetting("UIClientPageHost_3", "http://127.0.0.1:9/");
        roomServices.http->onJSON("/lesson/group/join/R1", groupReply({"U1", "U2"}));
    }
    // A class that started ten minutes ago, as the host hands it in.
    info.actualStartTime = clock_->wallNow() - 642;
    if (state.ended) {
        info.classStatus = QVTHostClassStatusEnded;
        info.actualEndTime = clock_->wallNow() - 60;
    }
}

GalleryScreen::~GalleryScreen() { NSLayoutConstraint::setConflictLogger(nullptr); }

std::string GalleryScreen::stateName() const {
    return std::string(galleryFamilyName(family)) + "-" + (phone ? "phone" : "pad") + "-" + state.name;
}

void GalleryScreen::openRoom() {
    auto& services = context->services;
    switch (family) {
        case GalleryFamily::Small: room = std::make_shared<QVTSCLiveRoomViewController>(services); break;
        case GalleryFamily::Large:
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
    if (state.holdJoin) return;
    ASSERT_TRUE(runUntil([&] { return room->roomStatus() == QVTRoomScreenStatusJoinFinished; })) << requestLog();
    pump();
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
    if (!room) return out;
    out.push_back({"tool bar", room->toolBarView(), K::Content});
    if (room->hasDocumentViewController()) out.push_back({"courseware pane", room->documentViewController()->view(), K::Content});
    // Seat tiles: the views that show one person each.
    for (const auto& v : findViews([](const UIView& view) {
             const std::string n = typeid(view).name();
             return n.find("PlayerView") != std::string::npos || n.find("QVTPlayerVideoView") != std::string::npos;
         }))
        out.push_back({"seat " + describeView(v), v, K::Content});
    if (room->hasChatViewController()) out.push_back({"chat pane", room->chatViewController()->view(), K::Content});
    // Overlays: toasts, alerts, the award animation.
    for (const auto& v : findViews([](const UIView& view) { return dynamic_cast<const MBProgressHUD*>(&view) != nullptr; })) {
        auto hud = std::static_pointer_cast<MBProgressHUD>(v);
        std::string said = hud->label()->text().value_or("");
        if (said.empty()) said = hud->detailsLabel()->text().value_or("");
        out.push_back({"toast " + (said.empty() ? std::string() : "\"" + said + "\" ") + describeView(v), hud->bezelView(), K::Overlay});
    }
    for (const auto& v : findViews([](const UIView& view) {
             const auto* i = dynamic_cast<const UIImageView*>(&view);
             return i && i->isAnimating() && i->animationImages().size() > 1 && i->bounds().size.width > 100;
         }))
        out.push_back({"award animation", v, K::Overlay});
    return out;
}

void GalleryScreen::TestBody() {
    ASSERT_NO_FATAL_FAILURE(openRoom());
    if (state.make) {
        ASSERT_NO_FATAL_FAILURE(state.make(*this));
    }
    pump();
    if (const char* dir = std::getenv("QVT_GALLERY_DIR"); dir && *dir) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        EXPECT_TRUE(writePNG(std::filesystem::path(dir) / (stateName() + ".png")));
    }
    LayoutCheckInput check;
    check.state = stateName();
    check.window = window;
    check.regions = regions();
    check.conflicts = conflicts_;
    check.allowed = galleryAllowances();
    for (const auto& finding : checkLayout(check)) ADD_FAILURE() << finding;
}

namespace {

// One test per (family, device, state), in one suite per family and device.
struct Registrar {
    Registrar() {
        const GalleryFamily families[] = {GalleryFamily::Small,    GalleryFamily::Large,   GalleryFamily::LargeCode,
                                          GalleryFamily::OneToOne, GalleryFamily::Grouped, GalleryFamily::TwoTeacher};
        for (const auto family : families)
            for (const bool phone : {false, true}) {
                std::string suite = std::string("Gallery_") + galleryFamilyName(family) + (phone ? "_phone" : "_pad");
                std::replace(suite.begin(), suite.end(), '-', '_');
                for (const auto& state : galleryStates()) {
                    if (!state.families.empty() &&
                        std::find(state.families.begin(), state.families.end(), family) == state.families.end())
                        continue;
                    std::string name = state.name;
                    std::replace(name.begin(), name.end(), '-', '_');
                    ::testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                            [family, phone, &state]() -> ::testing::Test* {
                                                return new GalleryScreen(family, phone, state);
                                            });
                }
            }
    }
};
const Registrar registrar;

}  // namespace

}  // namespace qvt::testing
