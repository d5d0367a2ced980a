#include "DoodleSDK/Controller/QVTDoodleNetDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "DoodleSDK/MessageRef/DoodleMessages.h"
#include "DoodleTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qvt
