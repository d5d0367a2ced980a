// The courseware pane the live room makes for each kind of class (a family screen may still make its
// own): the family's pane places the quiz window its own way.

#include "LiveUI/Courseware/Family/QVTFamilyDocumentViewControllers.h"
#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"
#include "LiveUI/support/ScreenTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

namespace qvt {
namespace {

// Builds a live room for one class kind at a time and asks it for its document pane, then checks
// the pane's exact class, whether it takes touches, and that a second request returns the same
// object. The room type is written into the shared class info before the screen is made, because
// setup is handed that same object.
class LiveRoomPaneFamilies : public testing::ScreenTest {};

TEST_F(LiveRoomPaneFamilies, EachKindOfClassGetsItsFamilysPane) {
    struct Case {
        const char* name;
        std::uint64_t roomType;
        // Compares the dynamic type exactly, so a derived pane does not pass for its base: the
        // one-to-one case fails if the room hands out a family subclass.
        std::function<bool(QVTDocumentViewController&)> isFamilys;
        bool takesTouches;
    };
    const Case cases[] = {
        {"one-to-one", QVTHostRoomTypeOneToOne,
         [](auto& p) { return typeid(p) == typeid(QVTDocumentViewController); }, true},
        {"small class", QVTHostRoomTypeSmallClass,
         [](auto& p) { return typeid(p) == typeid(QVTSCDocumentViewController); }, true},
        {"grouped", QVTHostRoomTypeGroupedClass,
         [](auto& p) { return typeid(p) == typeid(QVTGCDocumentViewController); }, true},
        {"two teachers", QVTHostRoomTypeTwoTeacher,
         [](auto& p) { return typeid(p) == typeid(QVTGCDocumentViewController); }, true},
        {"large class on a pad", QVTHostRoomTypeLargeClass,
         [](auto& p) { return typeid(p) == typeid(QVTLCDocumentViewController_iPad); }, false},
        {"large code class on a pad", QVTHostRoomTypeLargeCodeClass,
         [](auto& p) { return typeid(p) == typeid(QVTLCDocumentViewController_iPad); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->classInfo->roomType = c.roomType;
        // A new screen for each case, so a pane already made for the previous room type cannot be
        // the one returned.
        auto screen = std::make_shared<QVTLiveRoomViewController>(context->services);
        screen->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        auto pane = screen->documentViewController();
        // Fatal because the next lines dereference the pane.
        ASSERT_TRUE(pane);
        EXPECT_TRUE(c.isFamilys(*pane));
        EXPECT_EQ(pane->view()->isUserInteractionEnabled(), c.takesTouches);
        EXPECT_EQ(pane, screen->documentViewController());
    }
}

}  // namespace
}  // namespace qvt
