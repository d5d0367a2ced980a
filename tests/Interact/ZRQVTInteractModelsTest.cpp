/*
 * Pins down how interaction commands turn from JSON into models and back. The command and
 * red-packet models read a parsed object with initWithDictionary and write with toDictionary,
 * while the voice-light model goes through the generic readRecordText and writeRecord pair. Each
 * test feeds literal JSON in, checks the fields, then compares what is written out as a whole
 * object.
 */
#include "Interact/Model/ZRQVTInteractModels.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;

TEST(InteractModelsTest, CommandReadsTolerantlyAndWritesBack) {
    const auto command = ZRQVTCommandModel::initWithDictionary(json::parse(R"({
        "cmd": "startRP", "mode": 1, "targetid": "t-1",
        "args": {"interactionId": "17", "score": 3, "type": "avg", "toast": "Well done",
                 "studentDiamondList": [{"studentId": "42", "diamond": 5}, {"studentId": 43, "diamond": "2"}]}})")
                                                         .as_object());
    ASSERT_TRUE(command.args);
    EXPECT_EQ(command.mode, 1);
    EXPECT_EQ(command.args->interactionId, 17);
    EXPECT_EQ(command.args->score, 3);
    EXPECT_EQ(command.args->type, "avg");
    ASSERT_TRUE(command.args->studentDiamondList);
    ASSERT_EQ(command.args->studentDiamondList->size(), 2u);
    EXPECT_EQ((*command.args->studentDiamondList)[0].studentId, "42");
    EXPECT_EQ((*command.args->studentDiamondList)[0].diamond, 5);
    EXPECT_EQ((*command.args->studentDiamondList)[1].studentId, "43");  // a number compares as its text
    EXPECT_EQ((*command.args->studentDiamondList)[1].diamond, 2);
    // Reading the written form again must give the same dictionary, so a value that changes shape
    // on a second pass shows up here.
    EXPECT_EQ(ZRQVTCommandModel::initWithDictionary(command.toDictionary()).toDictionary(), command.toDictionary());
}

TEST(InteractModelsTest, NullsMissingKeysAndWrongShapes) {
    // An explicit null for "args" gives no args model, but a missing "args" key still gives one.
    // In the same way a list given as an object is dropped, while an array whose items are not
    // objects still counts as a list.
    struct Case {
        const char* json;
        bool hasArgs;
        bool hasList;
        // Out-of-range and fractional numbers are converted, not refused: 1e300 is held at
        // INT64_MAX, -1.5 is cut toward zero to -1, and the text "2" reads as 2.
        std::int64_t mode;
    } cases[] = {
        {R"({"args": null})", false, false, 0},
        {R"({})", true, false, 0},
        {R"({"args": {"studentDiamondList": {"studentId": "42"}}})", true, false, 0},
        {R"({"args": {"studentDiamondList": [1, "x", null]}, "mode": 1e300})", true, true, INT64_MAX},
        {R"({"mode": "2"})", true, false, 2},
        {R"({"mode": -1.5, "args": {"interactionId": 99999999999999999999999}})", true, false, -1},
    };
    for (const auto& c : cases) {
        const auto model = ZRQVTCommandModel::initWithDictionary(json::parse(c.json).as_object());
        EXPECT_EQ(model.args.has_value(), c.hasArgs) << c.json;
        EXPECT_EQ(model.args && model.args->studentDiamondList.has_value(), c.hasList) << c.json;
        EXPECT_EQ(model.mode, c.mode) << c.json;
    }
    // The three number fields are written even at zero; unset text and list fields are left out.
    EXPECT_EQ(ZRQVTArgModel{}.toDictionary(), (json::object{{"interactionId", 0}, {"score", 0}, {"userTime", 0}}));

    const auto wrapper = ZRQVTNormalRedPacketModel::initWithDictionary(
        json::parse(R"({"message": {"api": "redPacket", "version": "2", "command": {"cmd": "closeRP"}}})").as_object());
    ASSERT_TRUE(wrapper.message && wrapper.message->command);
    EXPECT_EQ(wrapper.message->command->cmd, "closeRP");
    EXPECT_EQ(wrapper.toDictionary().at("message").at("api"), "redPacket");
}

TEST(ZRQVTInteractModels, VoiceLightModelsMapTheirTwoRenamedKeys) {
    const auto model = readRecordText<ZRQVTVoiceLightModel>(
        R"({"cmd":"start","id":"vl-9","args":{"content":"Read aloud","time":"30"},"interactionId":"ignored"})");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->cmd, "start");
    // The id comes from the key "id", so the "interactionId" key in the same text has no effect.
    EXPECT_EQ(model->interactionId, "vl-9");
    ASSERT_TRUE(model->argsModel);
    EXPECT_EQ(model->argsModel->content, "Read aloud");
    EXPECT_EQ(model->argsModel->time, "30");
    const auto written = writeRecord(*model);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (json::object{{"cmd", "start"}, {"id", "vl-9"}, {"args", {{"content", "Read aloud"}, {"time", "30"}}}}));
    // Nothing given: nothing set, nothing written.
    const auto empty = readRecordText<ZRQVTVoiceLightModel>("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->argsModel);
    EXPECT_TRUE(writeRecord(*empty)->empty());
    EXPECT_FALSE(readRecordText<ZRQVTVoiceLightModel>("[1]"));
}

}  // namespace
}  // namespace qvt
