// The document record, its container view, the page-turn permission value, the error table and the
// Base64 of recorded animations.

#include "DocumentFakes.h"
#include "LiveCore/ViewModel/Document/QVTDocumentScript.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Each row is decoded on its own, and a refusal must name the first rule the text breaks. "YWJ"
// has three characters, not a multiple of four, so its length is at fault. "YW J" has four, so the
// space is what is refused, as are the URL alphabet's "-" and "_". In "YW=j" the text is long
// enough and the padding starts in an allowed place, but a letter follows it, which has a code of
// its own.
TEST(DocumentModelTest, AnimationBase64IsStrict) {
    struct Case {
        const char* text;
        const char* bytes;  // null: refused with `code`
        std::int64_t code;
    };
    const Case cases[] = {
        {"", "", 0},
        {"eyJhIjoxfQ==", "{\"a\":1}", 0},
        {"YWI=", "ab", 0},
        {"YWJj", "abc", 0},
        {"YWJ", nullptr, QVTDocumentBase64ErrorLength},
        {"YW J", nullptr, QVTDocumentBase64ErrorCharacter},
        {"YW-_", nullptr, QVTDocumentBase64ErrorCharacter},
        {"=YWJ", nullptr, QVTDocumentBase64ErrorCharacter},
        {"YW==YWJj", nullptr, QVTDocumentBase64ErrorCharacter},  // padding only at the end
        {"YW=j", nullptr, QVTDocumentBase64ErrorAfterPadding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto bytes = qvt_base64Decode(c.text);
        // Stops the test on a mismatch, because the lines below read either the value or the
        // error, and only one of them is there.
        ASSERT_EQ(static_cast<bool>(bytes), c.bytes != nullptr);
        if (c.bytes) {
            EXPECT_EQ(*bytes, c.bytes);
            continue;
        }
        EXPECT_EQ(bytes.error()->domain(), kQVTDocumentBase64ErrorDomain);
        EXPECT_EQ(bytes.error()->code(), c.code);
    }
}

// Kinds 1, 2, 3 and 5 begin on page 1, and the other kinds listed on page 0. The web kinds are a
// different set: 6 and 9 are web documents without starting on page 1, while 3 starts there and is
// no web document.
TEST(DocumentModelTest, PagedKindsStartOnPageOne) {
    struct Row {
        std::uint64_t type;
        std::int64_t page;
    };
    for (const Row& r : {Row{0, 0}, Row{1, 1}, Row{2, 1}, Row{3, 1}, Row{4, 0}, Row{5, 1}, Row{6, 0}, Row{7, 0},
                         Row{8, 0}, Row{9, 0}, Row{10, 0}}) {
        EXPECT_EQ(QVTDocumentModel::initWithDocumentId("d", "n", r.type)->pageIndex, r.page) << r.type;
    }
    // Runs to 11, one past the last kind in the table above, so a number beyond the known kinds
    // must also be answered with false.
    for (std::uint64_t t = 0; t < 12; ++t)
        EXPECT_EQ(QVTIsWebDocumentType(t), t == 1 || t == 2 || t == 5 || t == 6 || t == 9) << t;
}

TEST(DocumentModelTest, TheCoursewareLiesUnderTheWhiteboardHostWhicheverCameFirst) {
    auto log = std::make_shared<std::vector<std::string>>();
    // The container can be asked for before or after the courseware is set, and both orders must
    // end with the same two layers.
    for (bool viewFirst : {true, false}) {
        auto model = QVTDocumentModel::initWithDocumentId("d", "n", 1);
        if (viewFirst) {
            ASSERT_TRUE(model->documentModelView());
        }
        auto ware = std::make_shared<testing::FakeWare>(QVTCourseWareKind::web, log);
        model->setCourseWare(ware);
        auto container = model->documentModelView();
        // Asking again must give the same container, since a screen may already hold the first
        // one.
        EXPECT_EQ(container, model->documentModelView());
        EXPECT_TRUE(container->isUserInteractionEnabled());
        ASSERT_EQ(container->subviews().size(), 2u);
        EXPECT_EQ(container->subviews()[0], ware->view());
        EXPECT_EQ(container->subviews()[1], container->doodleView());
        // A new courseware replaces the old view, still underneath.
        auto other = std::make_shared<testing::FakeWare>(QVTCourseWareKind::image, log);
        model->setCourseWare(other);
        // Still two views: the earlier courseware's view has to leave the container, not merely be
        // covered.
        ASSERT_EQ(container->subviews().size(), 2u);
        EXPECT_EQ(container->subviews()[0], other->view());
    }
}

TEST(DocumentModelTest, PageTurnPermissionAndErrorTexts) {
    EXPECT_TRUE(QVTAuthorizeChangePageModel::initWithStatus("start", 5, 2).isDocAuthorize());
    // The comparison is exact, so "Start" with a capital is refused. The two numbers stay the same
    // throughout, which leaves the status text alone to decide.
    for (const char* s : {"stop", "", "Start"}) EXPECT_FALSE(QVTAuthorizeChangePageModel::initWithStatus(s, 5, 2).isDocAuthorize());
    const auto e = documentErrorWithCode(6);
    EXPECT_EQ(e.domain(), "com.nimbo.QVTLiveCore.DocumentViewModel");
    EXPECT_EQ(e.localizedDescription(), "无此id的文档");
    // Codes 0 and 8 have no text, yet the error made from them keeps its number.
    for (std::uint64_t code : {0u, 8u}) {
        EXPECT_EQ(doc_errorDescriptionWithCode(code), "");
        EXPECT_EQ(documentErrorWithCode(code).code(), static_cast<std::int64_t>(code));
    }
}

}  // namespace
}  // namespace qvt
