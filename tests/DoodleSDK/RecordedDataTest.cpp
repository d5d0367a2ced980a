/*
 * Feeds serialised stroke packets into a recorded-source doodle area and checks which strokes
 * reach its page. The packets are joined, cut at an arbitrary byte or given another number before
 * showDoodleWithData receives them. The outcome is read back from the view model as the number of
 * lines on the current page.
 */
#include "DoodleSDK/Controller/QVTDoodleLocalDataDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "DoodleSDK/MessageRef/DoodleMessages.h"
#include "DoodleTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// A recorded stroke as the recorded client sent it (request 5), with `points` points.
DoodleBytes strokePacket(std::int32_t strokeId, int points) {
    auto line = testing::makeLine(12, strokeId, 1, "d1", 3);
    line->status = kQVTLineStatusWhole;
    for (int i = 0; i < points; ++i) line->addWePointModel(QVTPointModel::initWithDoodlePoint({10.0 + i, 20.0 + i}, i));
    return DoodleDynamicMessageSend::initWithDestinationUserId(-1, 0, "d1", *line).sendData;
}

class RecordedDataTest : public testing::ClockTest {
protected:
    // Document "d1" and page 3 must match what strokePacket writes, because lines() reads the
    // lines of the current page.
    RecordedDataTest() { area->setCurrentDocumentID("d1", 3); }
    std::size_t lines() const { return area->viewModel.currentDocumentPageLines().size(); }
    std::shared_ptr<QVTDoodleViewController> area =
        QVTDoodleViewController::initWithManager(nullptr, kQVTDoodleSourceRecorded);
};

TEST_F(RecordedDataTest, PacketsCutAnywhereAreAppliedOnceWhenWhole) {
    DoodleBytes data = strokePacket(1, 30);
    const std::size_t first = data.size();
    const auto second = strokePacket(2, 40);
    data.insert(data.end(), second.begin(), second.end());
    ASSERT_GT(data.size(), 400u);  // fed as pieces of 200 with a packet straddling them
    // The first call ends halfway through the second packet, so one stroke is complete and the
    // rest has to be kept until the next call brings the remainder.
    const std::size_t cut = first + second.size() / 2;
    area->showDoodleWithData(DoodleByteView(data.data(), cut));
    EXPECT_EQ(lines(), 1u);
    area->showDoodleWithData(DoodleByteView(data.data() + cut, data.size() - cut));
    EXPECT_EQ(lines(), 2u);
    auto line = area->viewModel.lineObjectForKey("12_d1_3_2");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->pointList.size(), 40u);
}

TEST_F(RecordedDataTest, ResyncRequestsAndOtherNumbersChangeNothing) {
    DoodleBytes packet = strokePacket(1, 3);
    for (std::int32_t number : {10013, 7, 1005}) {
        // Bytes 4 to 7 take the number, high byte first: 10013 is 0x271D and becomes 00 00 27 1D.
        // The other bytes remain those of a stroke packet, so the number alone decides that
        // nothing is added.
        packet[4] = static_cast<std::uint8_t>(number >> 24);
        packet[5] = static_cast<std::uint8_t>(number >> 16);
        packet[6] = static_cast<std::uint8_t>(number >> 8);
        packet[7] = static_cast<std::uint8_t>(number);
        area->showDoodleWithData(packet);
    }
    EXPECT_EQ(lines(), 0u);
    // Garbage that cannot be framed is dropped and later packets still apply.
    const DoodleBytes junk(16, 0xFF);
    area->showDoodleWithData(junk);
    area->showDoodleWithData(strokePacket(5, 2));
    EXPECT_EQ(lines(), 1u);
}

}  // namespace
}  // namespace qvt
