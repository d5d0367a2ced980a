/*
 * Checks how an engine's configuration is made from a common base, what its description gives
 * away, and how a factory turns a type and a configuration into a stream. The static operations on
 * the stream class work on one shared factory that outlives a test, so makers registered there are
 * removed again by registering null. Factories built directly hold the makers passed to them, and
 * the last test sets two of those beside the shared one.
 */
#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "LiveStreamSDK/Core/QVTLiveStreamConfig.h"
#include "LiveStreamSDK/Core/QVTLiveStreamFactory.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvt {
namespace {

// Gives the fields non-zero values and turns the switches on, so a field skipped by an engine's
// copy stands out in the comparison.
QVTLiveStreamConfig filledBase() {
    QVTLiveStreamConfig c;
    c.fps = 15;
    c.appId = "sdk-app";
    c.captureResolution = {640, 480};
    c.encodeResolution = {320, 240};
    c.gatherCaptureFps = 10;
    c.gatherCaptureBitrate = 300000;
    c.gatherResolution = {160, 120};
    c.enableSoftAEC = true;
    c.rtmpRecordUrl = "rtmp://record";
    c.enablePreviewMirror = true;
    c.bitRate = 500000;
    c.streamCount = 6;
    c.musicmodel = true;
    c.enableCaptureMirror = true;
    return c;
}

TEST(LiveStreamConfigTest, EngineConfigurationsCopyEveryBaseFieldAndStartTheirOwnEmpty) {
    const QVTLiveStreamConfig base = filledBase();

    auto zundra = QVTZundraLiveStreamConfig::configWithLiveStreamConfig(base);
    auto trtc = QVTTRTCLiveStreamConfig::configWithLiveStreamConfig(base);
    auto zego = QVTZegoLiveStreamConfig::configWithLiveStreamConfig(base);

    // The cast picks the base comparison, so the engine's own fields stay out of it.
    EXPECT_EQ(static_cast<const QVTLiveStreamConfig&>(*zundra), base);
    // The TRTC record takes every field but the stream count.
    auto baseWithoutCount = base;
    // The base has 6 here, and the TRTC record is expected to hold 0 instead.
    baseWithoutCount.streamCount = 0;
    EXPECT_EQ(static_cast<const QVTLiveStreamConfig&>(*trtc), baseWithoutCount);
    EXPECT_EQ(static_cast<const QVTLiveStreamConfig&>(*zego), base);
    // The base has nothing to fill these with, so the caller sets them after the conversion.
    EXPECT_TRUE(zundra->streamId.empty() && zundra->roomId.empty());
    EXPECT_TRUE(trtc->appSignKey.empty());
    EXPECT_FALSE(zego->hardwareDecoder);

    // The engine record is its own: changing it leaves the base alone, and copies keep the kind.
    trtc->bitRate = 500;
    EXPECT_EQ(base.bitRate, 500000u);
    auto copy = trtc->copy();
    // Copied through the base interface, so the cast shows that the engine's kind was not cut down
    // to the base.
    ASSERT_NE(dynamic_cast<QVTTRTCLiveStreamConfig*>(copy.get()), nullptr);
    EXPECT_EQ(copy->bitRate, 500u);
}

TEST(LiveStreamConfigTest, DescriptionsNeverCarryTheSignature) {
    auto trtc = QVTTRTCLiveStreamConfig::configWithLiveStreamConfig(filledBase());
    trtc->appSignKey = "eJyrVkrOSS0qUbJSKkotSs7PSylRsjIyMDCwMDAxNDMyNjPRM7Y0sQBpSExJzUvPzC";
    auto zego = QVTZegoLiveStreamConfig::configWithLiveStreamConfig(filledBase());
    zego->appSignKey = "0x1f,0x2e,0x3d-zego-secret";

    // Both texts are searched for a piece of each signature, so a shortened one would be caught
    // too. The mask shows that the field is still listed, and the app id stays readable for logs.
    for (const std::string& text : {trtc->description(), zego->description()}) {
        EXPECT_EQ(text.find("eJyrVkrOSS0q"), std::string::npos) << text;
        EXPECT_EQ(text.find("zego-secret"), std::string::npos) << text;
        EXPECT_NE(text.find("appSignKey:***"), std::string::npos) << text;
        EXPECT_NE(text.find("appId:sdk-app"), std::string::npos) << text;
    }
}

// Records what a back-end tells its owner.
TEST(LiveStreamFactoryTest, UnknownOrUnregisteredTypesGetNoBackEndAndRegisteredMakersAreUsed) {
    // This operation gives null when no maker is registered; liveStreamWithLiveStreamType gives an
    // inert base object instead. Callers of this one have to check.
    EXPECT_EQ(QVTLiveStream::liveStreamWithType(0, nullptr), nullptr);
    EXPECT_EQ(QVTLiveStream::liveStreamWithType(4, nullptr), nullptr);
    EXPECT_EQ(QVTLiveStream::liveStreamWithType(1, nullptr), nullptr);

    struct Made : QVTLiveStream {
        explicit Made(std::shared_ptr<QVTLiveStreamConfig> config) : QVTLiveStream(std::move(config)) {}
    };
    std::shared_ptr<QVTLiveStream> made;
    // The maker writes to a local of this test, so it must not stay registered after the test
    // returns.
    QVTLiveStream::registerBackEnd(1, [&](std::uint64_t, std::shared_ptr<QVTLiveStreamConfig> config) {
        made = std::make_shared<Made>(std::move(config));
        return made;
    });
    auto config = std::make_shared<QVTZegoLiveStreamConfig>();
    auto stream = QVTLiveStream::liveStreamWithType(1, config);
    QVTLiveStream::registerBackEnd(1, nullptr);
    EXPECT_EQ(stream, made);
    // The same configuration object reaches the stream, not a copy, so later changes by its owner
    // are seen there.
    EXPECT_EQ(stream->config(), config);
    EXPECT_EQ(stream->liveStreamType(), 1u);
}

// Each factory makes only from its own makers: two rooms' factories and the shared one never mix.
TEST(LiveStreamFactoryTest, MakesFromItsOwnMakersOnly) {
    struct Made : QVTLiveStream {
        explicit Made(std::shared_ptr<QVTLiveStreamConfig> config) : QVTLiveStream(std::move(config)) {}
    };
    std::vector<std::string> calls;
    // Builds a maker that logs its owner and the requested type, such as "a:2". The name is
    // captured by value because this function's parameter is gone when the maker runs.
    auto maker = [&](const char* who) {
        return [&calls, who](std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config) -> std::shared_ptr<QVTLiveStream> {
            calls.push_back(std::string(who) + ":" + std::to_string(type));
            return std::make_shared<Made>(std::move(config));
        };
    };
    // Registered but makes nothing: the factory has to pass the null on without setting a type on
    // it.
    auto none = [](std::uint64_t, std::shared_ptr<QVTLiveStreamConfig>) -> std::shared_ptr<QVTLiveStream> { return nullptr; };
    QVTLiveStreamFactory a({{1, maker("a")}, {2, maker("a")}});
    // Type 2 is in both factories under different names, so the log tells whose maker ran.
    QVTLiveStreamFactory b({{2, maker("b")}, {3, none}});

    struct Case {
        const char* name;
        const QVTLiveStreamFactory& factory;
        std::uint64_t type;
        bool made;
        const char* call;  // the maker that ran, "" for none
    };
    const Case cases[] = {
        {"a's own line", a, 1, true, "a:1"},
        {"the same line in each factory", a, 2, true, "a:2"},
        {"the other factory's maker", b, 2, true, "b:2"},
        {"a line a has no maker for", a, 3, false, ""},
        {"a maker that makes nothing", b, 3, false, ""},
        {"a line b has no maker for", b, 1, false, ""},
    };
    // Present on purpose while the cases run. If b fell back to the shared factory for type 1, the
    // log would show "shared:1" instead of staying empty.
    QVTLiveStream::registerBackEnd(1, maker("shared"));
    for (const auto& c : cases) {
        calls.clear();
        auto config = std::make_shared<QVTLiveStreamConfig>();
        auto stream = c.factory.make(c.type, config);
        EXPECT_EQ(stream != nullptr, c.made) << c.name;
        if (stream) {
            EXPECT_EQ(stream->liveStreamType(), c.type) << c.name;
            EXPECT_EQ(stream->config(), config) << c.name;
        }
        // Looks at the first character: an empty name ends at once and gives an empty list, so no
        // maker may have run.
        const std::vector<std::string> expected = *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{};
        EXPECT_EQ(calls, expected) << c.name;
    }
    // The shared factory (the static operations) has only what was registered there.
    calls.clear();
    EXPECT_TRUE(QVTLiveStream::hasBackEnd(1));
    // Types 2 and 3 were given to a and b alone, so the shared factory has gained nothing from
    // them.
    EXPECT_FALSE(QVTLiveStream::hasBackEnd(2));
    // The stream is not kept; the log of which maker ran is what counts.
    QVTLiveStream::liveStreamWithLiveStreamType(1, nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"shared:1"});
    // This maker refers to the local log, so it goes before the test ends. The check through
    // shared() shows that the static operations use that same factory.
    QVTLiveStream::registerBackEnd(1, nullptr);
    EXPECT_FALSE(QVTLiveStreamFactory::shared()->has(1));
}

}  // namespace
}  // namespace qvt
