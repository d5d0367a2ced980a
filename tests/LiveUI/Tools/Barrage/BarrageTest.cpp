// The barrage settings: the stored file checked and corrected, and the settings panel.

#include "LiveUI/Tools/Barrage/QVTBarrageSettingModel.h"
#include "LiveUI/Tools/Barrage/QVTBarrageView.h"

#include "LiveUI/Toolkit/View/QVTSlider.h"
#include "LiveUI/support/ScreenTest.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace qvt {
namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which decode
// refuses as not JSON.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BarrageSettings, FileValuesAreCheckedOneByOne) {
    using V = QVTBarrageSettingModel::Values;
    struct Case {
        const char* text;
        // Empty when decoding must fail as a whole; a wrong single value never causes that, it is
        // replaced.
        std::optional<V> expected;
        std::int64_t code = 0;  // the error's code when there is no value
    };
    // Values read as switch, type, font size, alpha. In the second case type 0 becomes 1, font 14
    // becomes 16 and alpha 20 rises to 30. In the third, alpha 400 drops to 100 and font 12 is
    // kept. Values of the wrong JSON type, or too large for the integer, fall back to the defaults
    // one by one.
    const std::vector<Case> cases = {
        {R"({"type":3,"fontSize":20,"alphaSize":55.5,"switchOn":false})", V{false, 3, 20, 55.5}},
        {R"({"type":0,"fontSize":14,"alphaSize":20,"switchOn":true})", V{true, 1, 16, 30}},
        {R"({"type":4,"fontSize":12,"alphaSize":400})", V{true, 1, 12, 100}},
        {R"({"type":"2","fontSize":16.5,"alphaSize":"x","switchOn":1})", V{}},
        {R"({"type":18446744073709551615,"fontSize":-12})", V{}},
        {R"({})", V{}},
        {R"([1,2,3])", std::nullopt, QVTBarrageSettingsErrorNotAnObject},
        {R"("text")", std::nullopt, QVTBarrageSettingsErrorNotAnObject},
        {"not json", std::nullopt, QVTBarrageSettingsErrorNotJSON},
        {"", std::nullopt, QVTBarrageSettingsErrorNotJSON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = QVTBarrageSettingModel::decode(c.text);
        // The error is examined first, because the comparison after this block moves the result
        // away.
        if (!c.expected) {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error()->domain(), kQVTBarrageSettingsErrorDomain);
            EXPECT_EQ(decoded.error()->code(), c.code);
        }
        EXPECT_EQ(std::move(decoded).toOptional(), c.expected);
    }
    // Blanks followed by {} would be valid JSON, so the length alone is what gets this text
    // refused.
    auto large = QVTBarrageSettingModel::decode(std::string(5000, ' ') + "{}");
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error()->domain(), kQVTBarrageSettingsErrorDomain);
    EXPECT_EQ(large.error()->code(), QVTBarrageSettingsErrorTooLarge);
}

TEST(BarrageSettings, FirstLoadWritesTheDefaultsAndEveryChangeIsOneWholeFile) {
    testing::TempDir dir;
    // The test does not create this folder. The first load has to, since the file is read back
    // from it below.
    const auto docs = dir.path() / "Documents";
    auto model = QVTBarrageSettingModel::getData(docs);
    EXPECT_EQ(model->values(), QVTBarrageSettingModel::Values{});
    const auto file = docs / QVTBarrageSettingModel::kFileName;
    EXPECT_EQ(model->cachePath(), file);
    EXPECT_EQ(QVTBarrageSettingModel::decode(readFile(file)).toOptional(), QVTBarrageSettingModel::Values{});
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask keeps the permission bits alone: the owner may read and write, and nobody else has
    // access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(model->setType(3));
    EXPECT_TRUE(model->setFontSize(20));
    EXPECT_TRUE(model->setAlphaSize(12));  // kept in range
    EXPECT_TRUE(model->setSwitchOn(false));
    const QVTBarrageSettingModel::Values expected{false, 3, 20, 30};
    EXPECT_EQ(model->values(), expected);
    // A second load reads from disk, which shows that the setters stored all four values and not
    // just the last.
    EXPECT_EQ(QVTBarrageSettingModel::getData(docs)->values(), expected);
    // Nothing but the file itself is left in the folder (no temporaries).
    std::size_t entries = 0;
    // A leftover temporary file from any of the five writes would raise this count.
    for (auto it = std::filesystem::directory_iterator(docs); it != std::filesystem::directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(BarrageSettings, AFileOutOfRangeIsCorrectedOnDisk) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before getData reads it.
    std::ofstream(dir.path() / QVTBarrageSettingModel::kFileName) << R"({"type":9,"fontSize":99,"alphaSize":-5,"switchOn":false})";
    auto model = QVTBarrageSettingModel::getData(dir.path());
    // Type 9 and font 99 fall back to 1 and 16, while alpha -5 is moved to the nearest bound, 30.
    // The valid switch value is kept.
    const QVTBarrageSettingModel::Values expected{false, 1, 16, 30};
    EXPECT_EQ(model->values(), expected);
    // Checks the file again, not just the model: loading must also write the corrected values
    // back.
    EXPECT_EQ(QVTBarrageSettingModel::decode(readFile(model->cachePath())).toOptional(), expected);
}

TEST(BarrageSettings, AFailedWriteKeepsTheValueInMemory) {
    testing::TempDir dir;
    std::ofstream(dir.path() / "blocker") << "x";
    // The path runs through "blocker", a regular file, so no folder can be made there and the
    // write must fail whatever the user's rights.
    QVTBarrageSettingModel model(dir.path() / "blocker" / QVTBarrageSettingModel::kFileName);
    // The setter reports the failed write by returning false, yet the new value stays in use for
    // this run.
    EXPECT_FALSE(model.setFontSize(12));
    EXPECT_EQ(model.fontSize(), 12);
}

// All callbacks go into one list, so a comparison covers their order as well as their values.
class BarrageRecorder : public QVTBarrageViewDelegate {
public:
    std::vector<std::string> calls;
    void QVTBarrageViewDelegateClose() override { calls.push_back("close"); }
    // The fraction is cut off, so alpha 100.0 is recorded as "alpha 100".
    void QVTBarrageViewDelegateSetAlpha(double a) override { calls.push_back("alpha " + std::to_string(static_cast<int>(a))); }
    void QVTBarrageViewDelegateSetArea(std::int64_t a) override { calls.push_back("area " + std::to_string(a)); }
    void QVTBarrageViewDelegateSetFont(std::int32_t f) override { calls.push_back("font " + std::to_string(f)); }
};

class BarragePanelTest : public testing::ScreenTest {
protected:
    // The recorder is created but not attached; each test sets the delegate at the point where it
    // wants reports to start.
    BarragePanelTest() {
        panel = std::make_shared<QVTBarrageView>(context, window->bounds());
        panel->build();
        showView(panel);
        recorder = std::make_shared<BarrageRecorder>();
    }
    std::shared_ptr<QVTBarrageView> panel;
    std::shared_ptr<BarrageRecorder> recorder;
};

TEST_F(BarragePanelTest, StoredSettingsShowAndSegmentsReportOnlyChanges) {
    // Out-of-range settings are corrected here as well: area 0 selects button 1, font 14 selects
    // button 5 (font 16), and alpha 20 shows as 30%.
    panel->loadCache({true, 0, 14, 20});
    EXPECT_EQ(panel->areaSelectButton(), panel->button(1).get());
    EXPECT_EQ(panel->fontSelectButton(), panel->button(5).get());
    EXPECT_EQ(panel->alphaValueLabel()->text(), "30%");
    EXPECT_TRUE(panel->lines()[0]->isHidden());
    EXPECT_FALSE(panel->lines()[1]->isHidden());

    // Attached after loading, so the list below holds nothing but what the taps and the reset
    // report.
    panel->delegate = recorder;
    ASSERT_TRUE(tap(panel->button(1)));  // already chosen: nothing
    ASSERT_TRUE(tap(panel->button(3)));
    ASSERT_TRUE(tap(panel->button(6)));
    // The two lines swap: the one hidden for the loaded choices now shows, and the other is
    // hidden.
    EXPECT_FALSE(panel->lines()[0]->isHidden());
    EXPECT_TRUE(panel->lines()[1]->isHidden());
    panel->resetSetting();
    // The tap on the chosen button 1 leaves no entry. The reset then reports alpha, area and font
    // in that order.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"area 3", "font 20", "alpha 100", "area 1", "font 16"}));
    EXPECT_EQ(panel->alphaValueLabel()->text(), "100%");
}

TEST_F(BarragePanelTest, CloseTellsTheDelegateButATapAroundTheCardOnlyHides) {
    panel->delegate = recorder;
    // This corner lies outside the card. The panel hides itself there without a word to the
    // delegate.
    tapAt({5, 5});
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(recorder->calls.empty());
    panel->setHidden(false);
    // Lets the panel come back on screen before the button is tapped.
    pump();
    ASSERT_TRUE(tap(panel->closeBtn()));
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"close"});
}

}  // namespace
}  // namespace qvt
