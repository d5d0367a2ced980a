// The draw tool's shared rule as a table: class status, the family's before-class drawing, a covering
// full screen and the seat's document permission in; shown, hidden or left as it is out.

#include "LiveUI/Shell/Model/QVTDrawToolVisibility.h"

#include <gtest/gtest.h>

#include <string>

namespace qvt {
namespace {

TEST(DrawToolVisibilityTest, ByStatusCoverAndPermission) {
    struct Case {
        std::uint64_t status;
        bool drawsBeforeClass, covered, permission;
        QVTDrawToolEffects effects;
    };
    const QVTDrawToolEffects shown{false, false}, hidden{true, false}, drawing{false, true}, asItIs{};
    const Case cases[] = {
        {2, true, false, true, shown},  {2, false, false, true, shown},   {2, true, true, true, hidden},
        {2, false, true, true, hidden}, {2, true, false, false, hidden},  {2, false, true, false, hidden},
        {1, true, false, false, drawing}, {1, true, true, false, drawing}, {1, false, false, true, asItIs},
        {3, true, false, true, asItIs}, {3, false, true, false, asItIs},  {0, true, false, true, asItIs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.drawsBeforeClass ? " draws" : "") + (c.covered ? " covered" : "") +
                     (c.permission ? " permitted" : ""));
        EXPECT_EQ(QVTDrawToolVisibility(c.status, c.drawsBeforeClass, c.covered, c.permission), c.effects);
    }
}

}  // namespace
}  // namespace qvt
