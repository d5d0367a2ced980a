/*
 * Exercises picture decoding, encoding, lookup by name, resizing, cropping and drawing contexts by
 * making small pictures in memory and reading back single pixels. Most tests draw a source with
 * `drawn` or `solid`, pass it through the call under test and compare colours, exactly or within a
 * tolerance where rounding or JPEG loss is expected. Sizes are in points but `pixelAt` counts
 * pixels, so the two differ as soon as the scale is not 1. The bundle folders and the stack of
 * graphics contexts are shared by the whole process, so a test that changes them has to put them
 * back.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/Graphics/UIImage.h"
#include "Probe.h"
#include "support/TestSupport.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>

namespace qvt {
namespace {

using testing::drawn;
using testing::kBlue;
using testing::kClear;
using testing::kGreen;
using testing::kRed;
using testing::near;

// Binary mode keeps newline bytes inside the picture data from being translated on some platforms.
// The stream closes at the end of the function, so callers can read the file straight away.
void writeFile(const std::filesystem::path& path, const ImageData& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The callers here keep the default scale of 1, so the size they give is also the pixel size:
// `solid(20, 20, ...)` is a 20 × 20 pixel picture whatever file name it is later stored under.
std::shared_ptr<UIImage> solid(CGFloat w, CGFloat h, CGColor color, CGFloat scale = 1) {
    return drawn(w, h, [&](CGContext& ctx) {
        ctx.setFillColorWithColor(color);
        ctx.fillRect(CGRectMake(0, 0, w, h));
    }, scale);
}

// ---- GIF fixtures, written with giflib ----

int appendGif(GifFileType* gif, const GifByteType* data, int length) {
    // giflib hands back as `UserData` the pointer given to `EGifOpen`. The full length must be
    // returned, because giflib takes a smaller count as a failed write.
    auto* out = static_cast<ImageData*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Size of the logical screen and place of the first frame on it. The frame itself is always 4 × 4,
// so a shifted frame needs a screen of at least left + 4 by top + 4 to fit.
struct GifSpec {
    int screenW = 4, screenH = 4;
    int left = 0, top = 0;
    bool interlace = false;
};

// A two-frame GIF: the first frame is red red blue blue / green green clear clear / red × 4 / blue × 4,
// the second is all green.
ImageData makeGif(const GifSpec& spec) {
    // giflib keeps the address of this buffer until the file is closed, so it has to outlive
    // `gif`.
    ImageData out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGif, &error);
    // Selects the GIF89a header, the version that has graphics control extensions. It must come
    // before the screen descriptor, since the header is written along with that.
    EGifSetGifVersion(gif, true);
    // Index 0 is red, 1 blue, 2 green. Index 3 is black in the table but marked transparent below,
    // so a decoder that ignored the transparency would give opaque black instead of clear.
    GifColorType colours[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, spec.screenW, spec.screenH, 2, 0, map);
    const GifPixelType rows[4][4] = {{0, 0, 1, 1}, {2, 2, 3, 3}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    // The last field names palette index 3 as the transparent one; the delay of 10 is in
    // hundredths of a second.
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 10, 3};
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    // A graphics control extension applies to the image that follows it, so it has to be written
    // before the first image descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    EGifPutImageDesc(gif, spec.left, spec.top, 4, 4, spec.interlace, nullptr);
    const int order[4] = {0, 2, 1, 3};  // the interlaced passes of four rows
    for (int i = 0; i < 4; ++i) {
        GifPixelType line[4];
        // giflib only sets the interlace flag and leaves the row order to the caller. With
        // interlacing, the second line written (i = 1) is picture row 2, the all-red one. The row
        // is copied because `EGifPutLine` wants a writable buffer.
        std::copy(rows[spec.interlace ? order[i] : i], rows[spec.interlace ? order[i] : i] + 4, line);
        EGifPutLine(gif, line, 4);
    }
    // Covers the same 4 × 4 area at the origin in green, so decoding the wrong frame, or drawing
    // both, would show up in the pixel checks.
    EGifPutImageDesc(gif, 0, 0, 4, 4, false, nullptr);
    for (int y = 0; y < 4; ++y) {
        GifPixelType green[4] = {2, 2, 2, 2};
        EGifPutLine(gif, green, 4);
    }
    // Closing writes the GIF trailer through `appendGif`, so `out` is complete only after this
    // call. giflib made its own copy of the colour map, which is why `map` is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// The parameter is the interlace flag; both runs must give the same pixels.
class GifFirstFrame : public ::testing::TestWithParam<bool> {};

// Rows 1 and 2 tell whether interlacing is undone: if the rows stayed in stored order, row 1 would
// be all red and the green expected at (1, 1) would be missing.
TEST_P(GifFirstFrame, DecodesColoursTransparencyAndRowOrder) {
    GifSpec spec;
    spec.interlace = GetParam();
    std::string error;
    auto image = UIImage::imageWithData(makeGif(spec), 1, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->size(), CGSizeMake(4, 4));
    EXPECT_EQ(image->pixelAt(0, 0), kRed);
    EXPECT_EQ(image->pixelAt(3, 0), kBlue);
    EXPECT_EQ(image->pixelAt(1, 1), kGreen);
    EXPECT_EQ(image->pixelAt(2, 1), kClear) << "transparent index";
    EXPECT_EQ(image->pixelAt(2, 2), kRed);
    EXPECT_EQ(image->pixelAt(0, 3), kBlue);
}

INSTANTIATE_TEST_SUITE_P(Interlace, GifFirstFrame, ::testing::Bool());

// The screen is 6 × 5 with the frame at (1, 1), so the frame covers columns 1 to 4 and rows 1 to
// 4. Pixel (4, 1) is the frame's own (3, 0), blue, while (0, 0) and (5, 4) lie outside it and stay
// clear.
TEST(GifDecoding, PlacesTheFrameOnItsLogicalScreen) {
    auto image = UIImage::imageWithData(makeGif({6, 5, 1, 1, false}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(6, 5));
    EXPECT_EQ(image->pixelAt(0, 0), kClear);
    EXPECT_EQ(image->pixelAt(1, 1), kRed);
    EXPECT_EQ(image->pixelAt(4, 1), kBlue);
    EXPECT_EQ(image->pixelAt(5, 4), kClear);
}

// Half-transparent red must come back as 255, 0, 0, 128; colour left multiplied by its alpha would
// read about 128 in red instead.
TEST(PngCoding, RoundTripKeepsStraightColourAndAlpha) {
    auto source = drawn(8, 4, [](CGContext& ctx) {
        ctx.setFillColorWithColor(CGColor(1, 0, 0, 0.5));
        ctx.fillRect(CGRectMake(0, 0, 4, 4));
        ctx.setFillColorWithColor(CGColor(0.2, 0.4, 0.6, 1));
        ctx.fillRect(CGRectMake(4, 0, 4, 4));
    });
    const ImageData png = UIImagePNGRepresentation(source);
    ASSERT_FALSE(png.empty());
    // The scale only changes how the pixels are measured: 8 × 4 pixels at scale 2 are 4 × 2
    // points, and pixel (6, 1) can still be read.
    auto back = UIImage::imageWithData(png, 2);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->scale(), 2);
    EXPECT_EQ(back->size(), CGSizeMake(4, 2));
    EXPECT_TRUE(near(back->pixelAt(1, 1), {255, 0, 0, 128}, 2));
    EXPECT_TRUE(near(back->pixelAt(6, 1), {51, 102, 153, 255}, 1));
}

TEST(JpegCoding, SmallerAtLowerQualityAndDecodesBack) {
    // The fixed seed keeps the noise repeatable for a given build. The language does not fix the
    // order in which the three `rng()` arguments below are evaluated, so the exact colours may
    // differ between compilers; the test needs only that the picture is hard to compress.
    std::mt19937 rng(7);
    auto noisy = drawn(64, 64, [&](CGContext& ctx) {
        for (int y = 0; y < 64; y += 4) {
            for (int x = 0; x < 64; x += 4) {
                ctx.setFillColorWithColor(CGColor(rng() % 256 / 255.0, rng() % 256 / 255.0, rng() % 256 / 255.0));
                ctx.fillRect(CGRectMake(x, y, 4, 4));
            }
        }
        // A flat red corner painted over the noise. Pixel (12, 12) is 20 pixels from the nearest
        // noise, so JPEG blocks around it hold nothing but red and the colour can be checked.
        ctx.setFillColorWithColor(CGColor(1, 0, 0));
        ctx.fillRect(CGRectMake(0, 0, 32, 32));
    });
    std::size_t previous = 0;
    // The qualities must stay in rising order, since each size is compared with the one before.
    for (CGFloat q : {0.1, 0.5, 0.9, 1.0}) {
        const ImageData jpeg = UIImageJPEGRepresentation(noisy, q);
        ASSERT_FALSE(jpeg.empty());
        EXPECT_GT(jpeg.size(), previous) << "quality " << q;
        previous = jpeg.size();
    }
    auto back = UIImage::imageWithData(UIImageJPEGRepresentation(noisy, 0.9));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), CGSizeMake(64, 64));
    EXPECT_TRUE(near(back->pixelAt(12, 12), kRed, 24));
}

TEST(JpegCoding, TransparentPartsComeOutBlack) {
    // A default-made image holds no picture; encoding and then decoding it has to end in a null
    // image, without a crash on the way.
    auto back = UIImage::imageWithData(UIImageJPEGRepresentation(std::make_shared<UIImage>(), 0.5));
    EXPECT_FALSE(back) << "no picture, no data";
    // Only the upper 8 rows are painted and the rest stays transparent. JPEG has no alpha, so
    // those rows must come back as opaque black. The edge at row 8 falls between two 8 × 8 blocks,
    // which keeps the checked pixels clear of ringing.
    auto half = drawn(16, 16, [](CGContext& ctx) {
        ctx.setFillColorWithColor(CGColor(1, 1, 1));
        ctx.fillRect(CGRectMake(0, 0, 16, 8));
    });
    auto decoded = UIImage::imageWithData(UIImageJPEGRepresentation(half, 1));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(near(decoded->pixelAt(8, 3), {255, 255, 255, 255}, 12));
    EXPECT_TRUE(near(decoded->pixelAt(8, 13), {0, 0, 0, 255}, 12));
}

// Builds just enough of a PNG to claim any size without holding pixels: signature, header chunk
// and an empty data chunk. This lets the size limit be tested without allocating a huge picture.
ImageData pngHeader(std::uint32_t width, std::uint32_t height) {
    ImageData d = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height}) {
        // PNG numbers are big-endian, so the highest byte goes first: 16000 is 0x3E80 and becomes
        // 00 00 3E 80.
        for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(v >> s));
    }
    // 8 bits per channel, colour type 6 (RGB with alpha), then the standard compression and filter
    // methods and no interlacing.
    for (std::uint8_t v : {8, 6, 0, 0, 0}) d.push_back(v);
    // A chunk's checksum covers its type and data but not its length. The type starts at byte 12,
    // after 8 bytes of signature and 4 of length, and 4 + 13 bytes make 17. With a wrong checksum
    // the data could be refused as damaged before its size matters.
    const uLong crc = crc32(0, d.data() + 12, 17);
    for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(crc >> s));
    // An empty data chunk, so that the header is read through.
    const std::uint8_t idat[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    d.insert(d.end(), idat, idat + 8);
    const uLong idatCrc = crc32(0, idat + 4, 4);
    for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(idatCrc >> s));
    return d;
}

// `errorStart` is only the beginning of the expected reason, so wording that comes from a codec
// library may follow it.
struct BadData {
    const char* name;
    ImageData data;
    const char* errorStart;
};

TEST(ImageDecoding, RejectsBadDataWithAReason) {
    const ImageData png = UIImagePNGRepresentation(solid(8, 8, CGColor(1, 0, 0)));
    const ImageData jpeg = UIImageJPEGRepresentation(solid(8, 8, CGColor(1, 0, 0)), 0.8);
    const ImageData gif = makeGif({});
    // The cuts land inside the structure. 40 bytes of PNG are the signature and header chunk (33)
    // plus 7 of the next chunk; 30 bytes of GIF are header, screen descriptor and palette (25)
    // plus 5 of the first frame's extension. 16000 × 16000 is 256 million pixels, and 100000 ×
    // 100000 is 10^10, which no longer fits in 32 bits.
    const std::vector<BadData> cases = {
        {"empty", {}, "no image data"},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a PNG, JPEG or GIF image"},
        {"cut PNG", ImageData(png.begin(), png.begin() + 40), "PNG"},
        {"cut JPEG header", ImageData(jpeg.begin(), jpeg.begin() + 20), "JPEG"},
        {"cut GIF", ImageData(gif.begin(), gif.begin() + 30), "GIF"},
        {"huge PNG", pngHeader(100000, 100000), "image too large"},
        {"PNG over 64 megapixels", pngHeader(16000, 16000), "image too large"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(UIImage::imageWithData(c.data, 1, &error)) << c.name;
        EXPECT_TRUE(error.starts_with(c.errorStart)) << c.name << ": " << error;
    }
}

// The only frame is a single pixel, so the file is tiny; the refusal has to come from the logical
// screen of 20000 × 20000, 400 million pixels.
TEST(ImageDecoding, HugeGifScreenIsRejected) {
    ImageData out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGif, &error);
    GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, 20000, 20000, 1, 0, map);
    EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr);
    GifPixelType px[1] = {1};
    EGifPutLine(gif, px, 1);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    std::string reason;
    EXPECT_FALSE(UIImage::imageWithData(out, 1, &reason));
    EXPECT_EQ(reason, "image too large");
}

// ---- Named pictures ----

class NamedImages : public ::testing::Test {
protected:
    // Each variant has its own colour, so a test can tell from one pixel which file was chosen.
    // "broken" is both an undecodable file and a declared name, and "secret" sits in a folder that
    // no bundle is given.
    NamedImages() {
        writeFile(framework_.path() / "icon.png", UIImagePNGRepresentation(solid(10, 10, CGColor(1, 0, 0))));
        writeFile(framework_.path() / "icon@2x.png", UIImagePNGRepresentation(solid(20, 20, CGColor(0, 1, 0))));
        writeFile(framework_.path() / "dense@3x.png", UIImagePNGRepresentation(solid(30, 15, CGColor(0, 0, 1))));
        writeFile(framework_.path() / "photo.jpg", UIImageJPEGRepresentation(solid(8, 8, CGColor(1, 0, 0)), 0.9));
        writeFile(framework_.path() / "broken.png", {'n', 'o', 'p', 'e'});
        // The temporary stream closes at the end of this statement, so the list is on disk before
        // a lookup can read it.
        std::ofstream(framework_.path() / "names.txt") << "# artwork to come\nnot_drawn_yet\n  spaced  \nbroken\n";
        writeFile(main_.path() / "host_only.png", UIImagePNGRepresentation(solid(4, 4, CGColor(0, 0, 1))));
        writeFile(outside_.path() / "secret.png", UIImagePNGRepresentation(solid(4, 4, CGColor(0, 0, 1))));
        ImageBundle::setFrameworkFolder(framework_.path());
        ImageBundle::setMainFolder(main_.path());
    }
    // The folders are process-wide state, so they are reset for the tests that follow. This body
    // runs before the `TempDir` members are destroyed, so the bundles stop pointing at them first.
    ~NamedImages() override {
        ImageBundle::setFrameworkFolder({});
        ImageBundle::setMainFolder({});
    }

    testing::TempDir framework_, main_, outside_;
};

// `imageScale` and `size` describe the file that should be picked, with the size in points: a
// 20-pixel file at scale 2 counts as 10.
struct ScaleCase {
    double screenScale;
    const char* name;
    CGFloat imageScale;
    CGSize size;
    UIImage::Pixel colour;
};

// A name may carry its extension and still lead to the @2x file, and `name()` gives back the name
// exactly as asked for. The tolerance of 8 is there for the JPEG case.
TEST_F(NamedImages, PicksTheVariantForTheScreenScale) {
    const std::vector<ScaleCase> cases = {
        {2, "icon", 2, {10, 10}, kGreen},
        {1, "icon", 1, {10, 10}, kRed},
        {3, "icon", 2, {10, 10}, kGreen},  // no @3x: the next lighter
        {2, "icon.png", 2, {10, 10}, kGreen},
        {1, "dense", 3, {10, 5}, kBlue},   // only @3x: the denser one
        {2, "photo", 1, {8, 8}, kRed},
    };
    for (const auto& c : cases) {
        DeviceFacts facts = Device::current();
        facts.screenScale = c.screenScale;
        // Lives to the end of the loop body, so both the lookup and the checks run under this
        // case's screen scale.
        DeviceScope scope(facts);
        auto image = UIImage::imageNamed(c.name, ImageBundle::framework());
        ASSERT_TRUE(image) << c.name << " at " << c.screenScale;
        EXPECT_EQ(image->scale(), c.imageScale) << c.name << " at " << c.screenScale;
        EXPECT_EQ(image->size(), c.size) << c.name << " at " << c.screenScale;
        EXPECT_TRUE(near(image->pixelAt(1, 1), c.colour, 8)) << c.name << " at " << c.screenScale;
        EXPECT_EQ(image->name(), c.name);
        EXPECT_FALSE(image->isPlaceholder());
    }
}

// A declared name gets a placeholder whether its file is missing or cannot be decoded. "spaced" is
// listed with blanks around it, so lines of the list must be trimmed; empty and blank names find
// nothing.
TEST_F(NamedImages, MissingNamesAnswerNothingUnlessTheBundleDeclaresThem) {
    const ImageBundle framework = ImageBundle::framework();
    EXPECT_FALSE(UIImage::imageNamed("nowhere", framework));
    EXPECT_FALSE(UIImage::imageNamed("", framework));
    EXPECT_FALSE(UIImage::imageNamed(" \t", framework));
    for (const char* name : {"not_drawn_yet", "spaced", "broken"}) {
        auto placeholder = UIImage::imageNamed(name, framework);
        ASSERT_TRUE(placeholder) << name;
        EXPECT_TRUE(placeholder->isPlaceholder()) << name;
        EXPECT_EQ(placeholder->name(), name);
        // 24 is a size in points, so pixel (24, 24) exists only with more than one pixel per
        // point. At two per point it is the centre, where the diagonals cross, and (24, 8) lies in
        // the light area above the crossing.
        EXPECT_EQ(placeholder->size(), CGSizeMake(24, 24));
        // A crossed box: the frame and the diagonals are drawn, the rest is light.
        EXPECT_GT(placeholder->pixelAt(24, 24).a, 200);
        EXPECT_LT(placeholder->pixelAt(24, 24).r, 180);
        EXPECT_GT(placeholder->pixelAt(24, 8).r, 200);
    }
}

// The file behind the first two names exists, so a null answer means the name was refused and not
// merely unmatched. The absolute form matters because joining a folder with an absolute path in
// std::filesystem drops the folder.
TEST_F(NamedImages, NamesCannotLeaveTheFolder) {
    const std::string escape = "../" + outside_.path().filename().string() + "/secret";
    EXPECT_FALSE(UIImage::imageNamed(escape, ImageBundle::framework()));
    EXPECT_FALSE(UIImage::imageNamed((outside_.path() / "secret").string(), ImageBundle::framework()));
    EXPECT_FALSE(UIImage::imageNamed("..", ImageBundle::framework()));
}

// Without a bundle argument the lookup goes to the main folder. The last check compares pointers:
// two lookups of one name must share a single image object.
TEST_F(NamedImages, BundlesAreSeparateAndLookupsShared) {
    EXPECT_TRUE(UIImage::imageNamed("host_only"));
    EXPECT_FALSE(UIImage::imageNamed("host_only", ImageBundle::framework()));
    EXPECT_FALSE(UIImage::imageNamed("icon")) << "the host's bundle does not hold the library's pictures";
    EXPECT_EQ(UIImage::imageNamed("icon", ImageBundle::framework()), UIImage::imageNamed("icon", ImageBundle::framework()));
}

// The scale comes from the "@2x" in the file name, so 20 pixels give 10 points; a path with no
// file gives null.
TEST_F(NamedImages, FileNameSuffixSetsTheScale) {
    auto image = UIImage::imageWithContentsOfFile(framework_.path() / "icon@2x.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), CGSizeMake(10, 10));
    EXPECT_FALSE(UIImage::imageWithContentsOfFile(framework_.path() / "missing.png"));
}

// ---- Resizable pictures ----

// 30 × 30 points: a red frame 10 wide around a blue middle.
std::shared_ptr<UIImage> framed() {
    return drawn(30, 30, [](CGContext& ctx) {
        ctx.setFillColorWithColor(CGColor(1, 0, 0));
        ctx.fillRect(CGRectMake(0, 0, 30, 30));
        // Painted second, over the red, which leaves the frame visible around it.
        ctx.setFillColorWithColor(CGColor(0, 0, 1));
        ctx.fillRect(CGRectMake(10, 10, 10, 10));
    });
}

TEST(ResizableImage, KeepsItsCapsWhenDrawnLarger) {
    for (auto mode : {UIImageResizingMode::Stretch, UIImageResizingMode::Tile}) {
        auto capped = framed()->resizableImageWithCapInsets({10, 10, 10, 10}, mode);
        auto image = drawn(100, 60, [&](CGContext& ctx) { capped->drawInRect(ctx, CGRectMake(0, 0, 100, 60)); });
        EXPECT_TRUE(near(image->pixelAt(5, 5), kRed));
        EXPECT_TRUE(near(image->pixelAt(95, 55), kRed));
        EXPECT_TRUE(near(image->pixelAt(50, 4), kRed));
        EXPECT_TRUE(near(image->pixelAt(4, 30), kRed));
        EXPECT_TRUE(near(image->pixelAt(25, 30), kBlue)) << "caps stay 10 wide";
        EXPECT_TRUE(near(image->pixelAt(50, 30), kBlue));
    }
    auto plain = drawn(100, 60, [&](CGContext& ctx) { framed()->drawInRect(ctx, CGRectMake(0, 0, 100, 60)); });
    EXPECT_TRUE(near(plain->pixelAt(25, 30), kRed)) << "without caps the frame scales";
}

// The right and bottom caps are what remains after the left or top cap and one stretching point:
// 30 - 10 - 1 = 19. At 100 wide the right cap starts at x = 81 and shows the source from 11 on, so
// x = 85 shows source column 15, still blue.
TEST(ResizableImage, StretchableCapsLeaveOneStretchingPixel) {
    auto stretchable = framed()->stretchableImageWithLeftCapWidth(10, 10);
    EXPECT_EQ(stretchable->capInsets(), UIEdgeInsetsMake(10, 10, 19, 19));
    auto image = drawn(100, 60, [&](CGContext& ctx) { stretchable->drawInRect(ctx, CGRectMake(0, 0, 100, 60)); });
    EXPECT_TRUE(near(image->pixelAt(5, 5), kRed));
    EXPECT_TRUE(near(image->pixelAt(95, 55), kRed));
    EXPECT_TRUE(near(image->pixelAt(50, 30), kBlue));
    EXPECT_TRUE(near(image->pixelAt(85, 30), kBlue)) << "the right cap starts with the middle's last 9 points";
}

TEST(ImageCropping, TakesThePartInPoints) {
    auto source = framed();
    auto middle = source->croppedToRect(CGRectMake(10, 10, 10, 10));
    EXPECT_EQ(middle->size(), CGSizeMake(10, 10));
    EXPECT_TRUE(near(middle->pixelAt(0, 0), kBlue));
    EXPECT_TRUE(near(middle->pixelAt(9, 9), kBlue));
    // A rectangle wholly outside the picture gives an empty image, not a null pointer, so the
    // result can be used directly.
    EXPECT_TRUE(source->croppedToRect(CGRectMake(40, 40, 5, 5))->isEmpty());
}

// ---- Image contexts ----

TEST(ImageContext, BeginDrawGetEnd) {
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    // 10 × 5 points at scale 2 make 20 × 10 pixels, so pixel x = 15 below is point 7.5, in the
    // half that is painted only after the first snapshot.
    UIGraphicsBeginImageContextWithOptions({10, 5}, false, 2);
    ASSERT_NE(UIGraphicsGetCurrentContext(), nullptr);
    UIGraphicsGetCurrentContext()->setFillColorWithColor(CGColor(1, 0, 0));
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, 5, 5));
    auto first = UIGraphicsGetImageFromCurrentImageContext();
    // The fill colour is still the red set earlier, because taking a snapshot leaves the context's
    // state alone.
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(5, 0, 5, 5));
    auto second = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), CGSizeMake(10, 5));
    EXPECT_EQ(first->scale(), 2);
    EXPECT_TRUE(near(first->pixelAt(2, 2), kRed));
    EXPECT_EQ(first->pixelAt(15, 2), kClear) << "a snapshot does not change with later drawing";
    EXPECT_TRUE(near(second->pixelAt(15, 2), kRed));
}

TEST(ImageContext, OddSizesGiveNoContextButStayBalanced) {
    // NaN is in the list because every ordered comparison with it is false, so a test for sizes of
    // zero or less would let it through.
    for (CGSize size : {CGSizeMake(0, 10), CGSizeMake(-5, 5), CGSizeMake(1e9, 10), CGSizeMake(NAN, 1)}) {
        UIGraphicsBeginImageContextWithOptions(size, false, 1);
        EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
        EXPECT_FALSE(UIGraphicsGetImageFromCurrentImageContext());
        // Begin counts even when it gives no context, so each one still needs its end; callers
        // need not check the size first.
        UIGraphicsEndImageContext();
    }
    UIGraphicsEndImageContext();  // nothing to end
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

// Opaque black is expected although nothing is drawn, and a scale of 0 is replaced by the
// screen's, set to 3 here.
TEST(ImageContext, OpaqueStartsBlackAndZeroScaleMeansTheScreens) {
    DeviceFacts facts = Device::current();
    facts.screenScale = 3;
    DeviceScope scope(facts);
    UIGraphicsBeginImageContextWithOptions({2, 2}, true, 0);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 3);
    EXPECT_EQ(image->pixelAt(1, 1), (UIImage::Pixel{0, 0, 0, 255}));
}

TEST(ImageContext, NestedContextsRestoreTheOuterOne) {
    auto outer = drawn(4, 4, [](CGContext& ctx) {
        UIGraphicsBeginImageContext({2, 2});
        EXPECT_NE(UIGraphicsGetCurrentContext(), &ctx);
        UIGraphicsEndImageContext();
        EXPECT_EQ(UIGraphicsGetCurrentContext(), &ctx);
        // The refused pop must leave the inner context current, so the end call below still has it
        // to remove and `drawn` finds its own context on top again.
        UIGraphicsBeginImageContext({2, 2});
        UIGraphicsPopContext();  // refused: only UIGraphicsEndImageContext ends an image context
        EXPECT_NE(UIGraphicsGetCurrentContext(), &ctx);
        UIGraphicsEndImageContext();
    });
    EXPECT_FALSE(outer->isEmpty());
}

}  // namespace
}  // namespace qvt
