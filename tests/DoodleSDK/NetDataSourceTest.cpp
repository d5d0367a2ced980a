#include "DoodleSDK/Controller/QVTDoodleNetDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "DoodleSDK/MessageRef/DoodleMessages.h"
#include "DoodleTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace qvt {
namespace {

class NetDataSourceTest : public testing::ClockTest {
protected:
    static constexpr std::int32_t kMe = 200;
    static constexpr std::int32_t kTeacher = 100;

    NetDataSourceTest() {
        area->setCurrentDocumentID("d1", 1);
        source.registerDelegate(area);
    }
    void show(std::int32_t userId, std::int32_t strokeId) {
        area->dataSourceAddLineModel(source, testing::makeLine(userId, strokeId, 1, "d1", 1));
    }
    void answer(std::vector<QVTLinePtr> lines, std::int32_t count) {
        DoodleStaticMessageReceive m;
        m.pageTypeId = "d1";
        m.pageId = 1;
        m.msgCount = count;
        m.dynamicMessageAry = std::move(lines);
        source.doodleStaticDataMessageReceive(m);
    }
    bool shows(std::int32_t userId, std::int32_t strokeId) const {
        return area->viewModel.lineObjectForKey(QVTLineObject::keyNameWithUID(userId, "d1", 1, strokeId)) != nullptr;
    }

    QVTDoodleNetDataSource source{kMe, "me", {}};
    std::shared_ptr<QVTDoodleViewController> area =
        QVTDoodleViewController::initWithManager(nullptr, kQVTDoodleSourceNetwork);
};

TEST_F(NetDataSourceTest, PageAnswerReplacesThePageButKeepsOwnStrokesDrawnWhileItWasOnItsWay) {
    show(kMe, 1);       // drawn before the page was asked for: the answer covers it
    show(kTeacher, 5);  // undone on the server while we were away
    source.expectFullPage("d1", 1);
    show(kMe, 2);       // reached the server after it answered
    show(kTeacher, 7);  // a relayed stroke is covered by the answer or comes again

    answer({testing::makeLine(kTeacher, 6, 1, "d1", 1)}, 2);
    EXPECT_TRUE(source.awaitsFullPage());
    EXPECT_FALSE(shows(kMe, 1));
    EXPECT_FALSE(shows(kTeacher, 5));
    EXPECT_FALSE(shows(kTeacher, 7));
    EXPECT_TRUE(shows(kTeacher, 6));
    EXPECT_TRUE(shows(kMe, 2));

    // The answer's second packet adds to the page instead of clearing it again.
    answer({testing::makeLine(kMe, 1, 1, "d1", 1)}, 2);
    EXPECT_FALSE(source.awaitsFullPage());
    EXPECT_TRUE(shows(kMe, 1));
    EXPECT_TRUE(shows(kMe, 2));
    EXPECT_TRUE(shows(kTeacher, 6));
}

// The draw-flag commands by their bits: set draw flag (1), delete (4) with and without bit 1, and clear page
// (5) with and without bit 2, on lines of the shown page and of another page.
TEST_F(NetDataSourceTest, DrawFlagCommandsChangeTheNamedLinesByTheirBits) {
    struct Case {
        const char* name;
        std::int32_t cmd;
        std::uint8_t flag;
        std::uint8_t before;  // stroke 1 (named), stroke 2 (not named), both page 1; stroke 3 on page 2
        std::optional<std::uint8_t> named, other, otherPage;  // none: removed
    };
    const Case cases[] = {
        {"set draw flag", 1, 0, 1, 0, 1, 1},
        {"delete without bit 1 sets bit 0 and keeps bits 1 and 2", 4, 0, 6, 7, 6, 6},
        {"delete with bit 1 clears the flag", 4, 2, 7, 0, 7, 7},
        {"clear page with bit 2 hides the page", 5, 4, 1, 5, 5, 1},
        {"clear page with bit 2 drops what it hid before", 5, 4, 5, std::nullopt, std::nullopt, 5},
        {"clear page without bit 2 shows the page again", 5, 0, 5, 1, 1, 5},
    };
    // The class-wide commands are the teacher's.
    struct Roles final : QVTDoodleRoleProvider {
        bool isTeacherOrAssistant(std::int64_t userId) const override { return userId == kTeacher; }
    };
    QVTDoodleNetDataSource source{kMe, "me", {}, std::make_shared<Roles>()};
    source.registerDelegate(area);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::int32_t stroke : {1, 2})
            area->dataSourceAddLineModel(source, testing::makeLine(kTeacher, stroke, c.before, "d1", 1));
        area->dataSourceAddLineModel(source, testing::makeLine(kTeacher, 3, c.before, "d1", 2));
        DoodleDynamicMessageNoti m;
        m.doodleCmd = c.cmd;
        m.destinationUserId = kTeacher;
        m.pageTypeId = "d1";
        m.pageId = 1;
        m.drawFlag = c.flag;
        m.strokeIdList = {"1"};
        source.doodleDynamicNoti(m);
        const auto flagOf = [&](std::int32_t stroke, std::int32_t page) -> std::optional<std::uint8_t> {
            const auto line = area->viewModel.lineObjectForKey(QVTLineObject::keyNameWithUID(kTeacher, "d1", page, stroke));
            if (!line) return std::nullopt;
            return line->drawFlag;
        };
        EXPECT_EQ(flagOf(1, 1), c.named);
        EXPECT_EQ(flagOf(2, 1), c.other);
        EXPECT_EQ(flagOf(3, 2), c.otherPage);
        for (const auto& [stroke, page] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}})
            if (auto line = area->viewModel.lineObjectForKey(QVTLineObject::keyNameWithUID(kTeacher, "d1", page, stroke)))
                area->dataSourceRemoveLineModel(source, line);
    }
}

// A laser shows only at a point: one with a coordinate that is not a number hides it, shown or not
// (the wire carries whole numbers; such a point comes from a record made in the process).
TEST_F(NetDataSourceTest, ALaserAtAPointThatIsNotANumberIsHidden) {
    struct Label final : QVTDoodleDataSourceDelegate {
        std::vector<std::uint64_t> statuses;
        void dataSourceAddLineModel(QVTDoodleDataSource&, const QVTLinePtr&) override {}
        void dataSourceUpdateLineModel(QVTDoodleDataSource&, const QVTLinePtr&, std::uint32_t) override {}
        void dataSourceRemoveLineModel(QVTDoodleDataSource&, const QVTLinePtr&) override {}
        void dataSourceUpdateDoodle(QVTDoodleDataSource&, const QVTDoodleObject& o) override { statuses.push_back(o.status); }
        void dataSourceAddSquare(QVTDoodleDataSource&, const QVTLinePtr&) override {}
        void dataSourceAddCompass(QVTDoodleDataSource&, const QVTLinePtr&) override {}
        void dataSourceDidSync(QVTDoodleDataSource&) override {}
        QVTLinePtr lineObjectForKey(const std::string&) const override { return nullptr; }
        std::vector<QVTLinePtr> allLines() const override { return {}; }
        void clearLinesOfDocument(const std::string&, std::int32_t) override {}
        bool containDocument(const std::string& d) const override { return d == "d1"; }
        std::string currentDocument() const override { return "d1"; }
        std::int32_t currentPage() const override { return 1; }
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        CGPoint point;
        bool show;
        std::uint64_t status;
    };
    const Case cases[] = {
        {"shown at a point", {40, 30}, true, kQVTDoodleObjectPointerShown},
        {"shown at x not a number", {nan, 30}, true, kQVTDoodleObjectPointerHidden},
        {"shown at y not a number", {40, nan}, true, kQVTDoodleObjectPointerHidden},
        {"hidden at a point", {40, 30}, false, kQVTDoodleObjectPointerHidden},
    };
    auto label = std::make_shared<Label>();
    source.registerDelegate(label);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        label->statuses.clear();
        DoodleLaserMessageNoti m;
        m.pageTypeId = "d1";
        m.mouseMoveData = QVTMouseMoveData::initWithPointMode(c.point, 1024, 768, "300", "Ann", false, 2, c.show);
        source.doodleLaserNoti(m);
        EXPECT_EQ(label->statuses, std::vector<std::uint64_t>{c.status});
    }
}

}  // namespace
}  // namespace qvt
