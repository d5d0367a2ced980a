/*
 * Fetches pictures from a local test server through the HTTP image loader and checks both the
 * decoded result and the error texts. Each load builds its own loader with a byte cap, then runs
 * the event loop until the completion has answered. The pages are set on the server before the
 * loads, and a path that was never set serves as the missing one.
 */
#include "DoodleSDK/Controller/QVTDoodleHTTPImageLoader.h"

#include "Base/HTTP/URLSession.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/Graphics/UIImage.h"
#include "support/TestSupport.h"
#include "support/WebTestServer.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

std::string pngOf(CGSize size) {
    UIGraphicsImageRendererFormat format;
    // A scale of 1 makes one point one pixel, so the picture decodes to the same size on every
    // screen.
    format.scale = 1;
    const auto png = UIGraphicsImageRenderer(size, format).PNGDataWithActions([&](UIGraphicsImageRendererContext& ctx) {
        ctx.CGContext().setFillColorWithColor({0, 0, 1, 1});
        ctx.CGContext().fillRect({{0, 0}, size});
    });
    return std::string(png.begin(), png.end());
}

class HTTPImageLoaderTest : public testing::ClockTest {
protected:
    struct Answer {
        bool done = false;
        std::shared_ptr<UIImage> image;
        std::string error;
    };
    Answer load(const std::string& path, std::int64_t cap = QVTDoodleHTTPImageLoader::kDefaultMaxBytes) {
        Answer answer;
        QVTDoodleHTTPImageLoader loader(URLSession::make(), cap);
        loader.loadImage(server.url(path), [&](std::shared_ptr<UIImage> image, const std::string& error) {
            // The completion must come once; a second answer during the wait would overwrite the
            // first unnoticed without this check.
            EXPECT_FALSE(answer.done) << "answered twice";
            answer = {true, std::move(image), error};
        });
        // The completion writes to locals by reference, so the function waits here before it
        // returns them.
        EXPECT_TRUE(runUntil([&] { return answer.done; }));
        return answer;
    }
    testing::WebTestServer server;
};

TEST_F(HTTPImageLoaderTest, DecodesPicturesAndRefusesWhatIsNotOne) {
    server.setPage("/p.png", {200, "image/png", pngOf({40, 20})});
    server.setPage("/big.png", {200, "image/png", pngOf({400, 400})});
    server.setPage("/text", {200, "text/plain", "not a picture"});
    // The body is a valid picture on purpose: the load has to fail on the status alone.
    server.setPage("/gone.png", {500, "image/png", pngOf({4, 4})});

    const auto ok = load("/p.png");
    ASSERT_TRUE(ok.image);
    EXPECT_EQ(ok.image->size().width, 40);
    EXPECT_TRUE(ok.error.empty());

    struct Case {
        const char* path;
        std::int64_t cap;
        const char* error;
    };
    // An empty expected text means that some error is required but its wording is left open, as
    // for the body that does not decode. The cap of 200 bytes is passed to this one load, so the
    // same server page would be accepted under a larger cap.
    for (const Case& c : {Case{"/missing.png", QVTDoodleHTTPImageLoader::kDefaultMaxBytes, "HTTP status 404"},
                          Case{"/gone.png", QVTDoodleHTTPImageLoader::kDefaultMaxBytes, "HTTP status 500"},
                          Case{"/text", QVTDoodleHTTPImageLoader::kDefaultMaxBytes, ""},
                          Case{"/big.png", 200, "picture larger than 200 bytes"}}) {
        SCOPED_TRACE(c.path);
        const auto answer = load(c.path, c.cap);
        EXPECT_FALSE(answer.image);
        EXPECT_FALSE(answer.error.empty());
        if (*c.error) {
            EXPECT_EQ(answer.error, c.error);
        }
    }
}

}  // namespace
}  // namespace qvt
