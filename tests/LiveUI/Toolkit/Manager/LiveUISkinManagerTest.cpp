// The skin manager: each family's slots, picture fallbacks, what a gone room leaves, pen colours.

#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"

#include "support/TestSupport.h"

#include <functional>

namespace qvt {
namespace {

// Name and size are the same for all these pictures, so the tests compare pointers to see which
// model a slot was filled from.
UIImagePtr skinPicture() { return UIImage::placeholderNamed("skin", {4, 4}); }

class SkinManagerTest : public testing::ClockTest {
protected:
    // Fills a chosen part of each model and leaves the other pictures null. The gaps matter: a
    // family that writes a slot from a null field has to empty it, which differs from not writing
    // the slot.
    SkinManagerTest() {
        for (auto* f : {&sc_.backgroundImage, &sc_.backgroundImageAfterClass, &sc_.backgroundCenterLogo,
                        &sc_.backButtonImageNormal, &sc_.backButtonImagePress, &sc_.videoBackgroundImage,
                        &sc_.studentBackgroundImage, &sc_.videoDisableImage, &sc_.audioLogo, &sc_.audioMuteLogo,
                        &sc_.answeredLogo, &sc_.authorizedLogo, &sc_.awardLogo, &sc_.voiceLevel0, &sc_.voiceLevel4,
                        &sc_.networkQualityLevel0, &sc_.networkQualityLevel4, &sc_.videoNameBackground,
                        &sc_.studentNameBackground})
            *f = skinPicture();
        for (auto* f : {&lc_.backgroundImage, &lc_.backButtonImageNormal, &lc_.videoBackgroundImage,
                        &lc_.studentBackgroundImage, &lc_.offLianMaiLogo, &lc_.answeredLogo, &lc_.authorizedLogo,
                        &lc_.voiceLevel2, &lc_.networkQualityLevel2, &lc_.videoNameBackground})
            *f = skinPicture();
        for (auto* f : {&oo_.backgroundImage, &oo_.backButtonImagePress, &oo_.videoBackgroundImage,
                        &oo_.videoScreenSharingImage, &oo_.audioLogo, &oo_.voiceLevel1, &oo_.networkQualityLevel1,
                        &oo_.networkQualityLevel3, &oo_.awardImage})
            *f = skinPicture();
        oo_.isDrawToolHidden = true;
    }
    QVTSmallClassSkinModel sc_;
    QVTLargeClassSkinModel lc_;
    QVTOOClassSkinModel oo_;
    QVTLiveUISkinManager skins_;
};

// Checks slot by slot what each of the three families writes. A slot a family handles takes that
// model's picture, or becomes empty when the model has none; a slot it does not handle keeps what
// an earlier family left.
TEST_F(SkinManagerTest, EachFamilyWritesItsColumnOfSlots) {
    struct Slot {
        const char* name;
        std::function<UIImagePtr(const QVTLiveUISkinManager&)> read;
        // A null picture has two meanings, and the flags below decide between them: with a true
        // flag the slot must end up empty, with a false one it must keep its old content and the
        // picture is not looked at.
        UIImagePtr sc, lc, oo;  // what each family's model puts there (nullptr: empties or untouched)
        // The order is OO, SC, LC, unlike the pictures above. A row that ends in a single false
        // changes only the OO flag, and the other two stay true.
        bool ooTouches = true, scTouches = true, lcTouches = true;
    };
    // Turns a pointer to a member into a reader that fetches the context when called, so one row
    // can be used on each new manager.
    const auto bg = [](auto member) {
        return [member](const QVTLiveUISkinManager& m) { return (*m.backgroundContext()).*member; };
    };
    const auto video = [](auto member) {
        return [member](const QVTLiveUISkinManager& m) { return (*m.videoContext()).*member; };
    };
    // In the voiceLevel1 row only the OO model has a picture, but the other two families still
    // write the slot and therefore empty it. In the offLianMaiImage row those flags are false for
    // SC and OO, so the LC picture has to survive both.
    const std::vector<Slot> slots = {
        {"backgroundImage", bg(&QVTBackgroundContext::backgroundImage), sc_.backgroundImage, lc_.backgroundImage,
         oo_.backgroundImage},
        {"imagePress", [](const QVTLiveUISkinManager& m) { return m.backButtonContext()->imagePress; },
         sc_.backButtonImagePress, nullptr, oo_.backButtonImagePress},
        {"studentBackgroundImage", video(&QVTVideoContext::studentBackgroundImage), sc_.studentBackgroundImage,
         lc_.studentBackgroundImage, nullptr, false},
        {"videoScreenSharingImage", video(&QVTVideoContext::videoScreenSharingImage), nullptr, nullptr,
         oo_.videoScreenSharingImage, true, false, false},
        {"offLianMaiImage", video(&QVTVideoContext::offLianMaiImage), nullptr, lc_.offLianMaiLogo, nullptr, false,
         false, true},
        {"answeredLogo", video(&QVTVideoContext::answeredLogo), nullptr, lc_.answeredLogo, nullptr, false, false, true},
        {"authorizedLogo", video(&QVTVideoContext::authorizedLogo), sc_.authorizedLogo, lc_.authorizedLogo, nullptr,
         false},
        {"voiceLevel1", video(&QVTVideoContext::voiceLevel1), nullptr, nullptr, oo_.voiceLevel1},
        {"networkQualityLevel3", video(&QVTVideoContext::networkQualityLevel3), nullptr, nullptr,
         oo_.networkQualityLevel3},
        {"videoNameBackground", video(&QVTVideoContext::videoNameBackground), sc_.videoNameBackground,
         lc_.videoNameBackground, nullptr, false},
    };
    const UIImagePtr marker = skinPicture();
    for (const Slot& s : slots) {
        // Start every family from a store whose untouched slots would show.
        for (int family = 0; family < 3; ++family) {
            // A new manager for each pair of slot and family keeps one result from leaking into
            // the next. All three families are applied first, so that an untouched slot holds
            // something recognisable.
            QVTLiveUISkinManager m;
            m.configSkinWithSCSkinModel(&sc_);
            m.configSkinWithLCSkinModel(&lc_);
            m.configSkinWithOOSkinModel(&oo_);
            // For studentBackgroundImage this is the LC picture, as OO came last but does not
            // write that slot. Applying OO again must leave it there, while applying SC must
            // replace it.
            const UIImagePtr before = s.read(m);
            bool touches = false;
            UIImagePtr expected;
            // The three lines run at most one branch per pass. Each applies its family a second
            // time and notes whether the slot should follow the model.
            if (family == 0) m.configSkinWithSCSkinModel(&sc_), touches = s.scTouches, expected = s.sc;
            if (family == 1) m.configSkinWithLCSkinModel(&lc_), touches = s.lcTouches, expected = s.lc;
            if (family == 2) m.configSkinWithOOSkinModel(&oo_), touches = s.ooTouches, expected = s.oo;
            EXPECT_EQ(s.read(m), touches ? expected : before) << s.name << " family " << family;
        }
    }
    skins_.configSkinWithOOSkinModel(&oo_);
    EXPECT_TRUE(skins_.drawToolContext()->isHidden);
    // Applying the OO model alone does not create an award area.
    EXPECT_FALSE(skins_.awardAreaContext());
    // A missing model empties its column.
    skins_.configSkinWithOOSkinModel(nullptr);
    EXPECT_FALSE(skins_.backgroundContext()->backgroundImage);
    EXPECT_FALSE(skins_.videoContext()->videoScreenSharingImage);
}

TEST_F(SkinManagerTest, LookupFallsBackToTheBundlePictureThenAnEmptyOne) {
    skins_.configSkinWithLCSkinModel(&lc_);
    // The slot's own picture wins over the bundle name while the model supplies one.
    EXPECT_EQ(skins_.qvtSkinImage(skins_.videoContext()->offLianMaiImage, "lc_offLianMai"), lc_.offLianMaiLogo);
    // A null model empties the slot, which forces the next lookup to load the picture by its name.
    skins_.configSkinWithLCSkinModel(nullptr);
    const auto fallback = skins_.qvtSkinImage(skins_.videoContext()->offLianMaiImage, "lc_offLianMai");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->name(), "lc_offLianMai");
    const auto back = skins_.qvtSkinImage(skins_.backButtonContext()->imageNormal, "toolbar_back");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isEmpty());
    // An empty name, a blank name and an unknown one all give a picture object that is empty, not
    // null, so a view can take the result without a check.
    for (const char* name : {"", " \t", "no_such_picture"}) {
        const auto empty = skins_.qvtSkinImage(nullptr, name);
        ASSERT_TRUE(empty) << name;
        EXPECT_TRUE(empty->isEmpty()) << name;
    }
    // The loaders underneath do report failure: a blank or unknown name gives null here, and it is
    // qvtSkinImage() that turns this into an empty picture.
    EXPECT_FALSE(QVTLiveUISkinManager::loadLocalBundleImage(" ", skins_.bundle()));
    EXPECT_FALSE(skins_.loadLocalBundleImage("no_such_picture"));
    EXPECT_TRUE(skins_.loadLocalBundleImage("toolbar_back"));
    // Colours follow the same pattern as pictures: without a value the given default is used. For
    // numbers, the present 7 wins over the default 3.
    EXPECT_EQ(QVTLiveUISkinManager::qvtSkinColor(std::nullopt, UIColor::redColor()), UIColor::redColor());
    EXPECT_EQ(QVTLiveUISkinManager::qvtSkinNumber<std::int64_t>(7, 3), 7);
}

// Leaving a room empties most slots but keeps a few, and a later room that configures nothing will
// show those. Whoever adds a slot has to decide on which side it belongs.
TEST_F(SkinManagerTest, DestroyedRoomLeavesOnlyTheKeptSlots) {
    // Both families are applied so that the slots of each are filled. Without that, a null after
    // the clean-up would prove nothing.
    skins_.configSkinWithSCSkinModel(&sc_);
    skins_.configSkinWithOOSkinModel(&oo_);
    // The list has eight entries because another length would be ignored, and the size check
    // further down would have nothing to find.
    skins_.configDoodleWithColorArray(std::vector<std::int32_t>(8, 0x11223344));
    skins_.cleanAllSkinImage();
    // A later room of type 4, 5 or 6 configures nothing: only these still hold the old pictures.
    const auto& v = *skins_.videoContext();
    // These three video pictures outlive the clean-up, as do the hidden flag and the pen colours.
    // voiceLevel1 came from the same OO model and yet is cleared, so the origin of a picture does
    // not decide.
    EXPECT_EQ(v.videoScreenSharingImage, oo_.videoScreenSharingImage);
    EXPECT_EQ(v.networkQualityLevel1, oo_.networkQualityLevel1);
    EXPECT_EQ(v.networkQualityLevel3, oo_.networkQualityLevel3);
    EXPECT_TRUE(skins_.drawToolContext()->isHidden);
    EXPECT_EQ(skins_.drawToolContext()->colorArray->size(), 8u);
    for (const UIImagePtr& p : {v.videoBackgroundImage, v.audioLogo, v.voiceLevel1, v.studentNameBackground,
                                v.videoNameBackground, v.authorizedLogo, skins_.backgroundContext()->backgroundImage,
                                skins_.backButtonContext()->imagePress})
        EXPECT_FALSE(p);
}

TEST_F(SkinManagerTest, PenColoursNeedExactlyEight) {
    // 0xFF000000 is above the largest signed 32-bit number, so the cast stores it as a negative
    // value with the same bits.
    const std::vector<std::int32_t> eight{1, 2, 3, 4, 5, 6, 7, static_cast<std::int32_t>(0xFF000000u)};
    skins_.configDoodleWithColorArray(eight);
    struct Case {
        std::optional<std::vector<std::int32_t>> colors;
        std::vector<std::int32_t> kept;
    };
    const std::vector<std::int32_t> other(8, 9);
    // The order carries the meaning. Seven, nine and no colours come first and must each leave the
    // original eight in place; the valid list comes last because it replaces them.
    const Case cases[] = {{std::vector<std::int32_t>(7, 1), eight},
                          {std::vector<std::int32_t>(9, 1), eight},
                          {std::nullopt, eight},
                          {other, other}};
    for (const Case& c : cases) {
        skins_.configDoodleWithColorArray(c.colors);
        EXPECT_EQ(*skins_.drawToolContext()->colorArray, c.kept);
    }
}

}  // namespace
}  // namespace qvt
