// The local web server checked from outside with real curl.

#include "LiveCore/Offline/QVTResourceFetcher.h"

#include "LiveCore/Offline/OfflineTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace qvt {
namespace {

namespace fs = std::filesystem;

struct CurlAnswer {
    int status = 0;  // 0: no connection
    std::string body;
};

// curl with the given arguments; the status from --write-out, the body from a file.
CurlAnswer curl(const std::string& args, const fs::path& scratch) {
    const auto bodyFile = scratch / "curl-body";
    fs::remove(bodyFile);
    const std::string command = "curl -s --path-as-is -o '" + bodyFile.string() + "' -w '%{http_code}' " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 64> buf{};
        while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
        ::pclose(p);
    }
    CurlAnswer answer;
    answer.status = out.empty() ? 0 : std::atoi(out.c_str());
    answer.body = testing::readAll(bodyFile);
    return answer;
}

class ResourceFetcherTest : public testing::OfflineTest {
protected:
    ResourceFetcherTest() {
        const auto course = folder_->root() / "coursewares" / "lesson1";
        testing::writeFile(course / "index.html", "<p>lesson one</p>");
        testing::writeFile(course / "js" / "app.js", "0123456789");
        testing::writeFile(folder_->root() / "00_cocos" / "2.1.0" / "runtime.js", "runtime");
        testing::writeFile(folder_->root() / "media" / "m.mp3", "media");
        testing::writeFile(tmp_.path() / "secret.txt", "secret");
        fs::create_symlink(tmp_.path() / "secret.txt", course / "leak.txt");
        testing::writeFile(folder_->root() / "coursewares" / "my lesson%" / "index.html", "<p>spaced</p>");
        QVTResourceCache writer(folder_);
        writer.cacheFileWithCacheModel({"https://cdn/spaced", (folder_->root() / "coursewares" / "my lesson%").string(), 1, true});
        writer.cacheFileWithCacheModel({"https://cdn/lesson1/index.html", course.string(), 27, true});
        writer.cacheFileWithCacheModel({"https://cdn/m.mp3", (folder_->root() / "media" / "m.mp3").string(), 5, false});
    }
};

TEST_F(ResourceFetcherTest, ServesOnlyCoursewareAndRuntimeOverLoopbackWithRealCurl) {
    QVTResourceFetcher fetcher(folder_);
    const auto page = fetcher.getLocalFilePathWithURLStr("https://cdn/lesson1/index.html");
    ASSERT_TRUE(page);
    auto* server = fetcher.webServer();
    ASSERT_TRUE(server && server->isServerRunning());
    const std::string base = server->baseURL();
    EXPECT_EQ(*page, base + "/coursewares/lesson1/index.html");
    ASSERT_EQ(page->rfind("http://127.0.0.1:", 0), 0u);
    const std::string port = std::to_string(server->port());
    const std::string origin = "http://127.0.0.1:" + port;
    const std::string token = base.substr(origin.size());

    struct Case {
        const char* name;
        std::string args;
        int status;
        std::optional<std::string> body;
    };
    const auto spaced = fetcher.getLocalFilePathWithURLStr("https://cdn/spaced");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(*spaced, base + "/coursewares/my%20lesson%25/index.html");
    const std::vector<Case> cases = {
        {"the page", "'" + *page + "'", 200, "<p>lesson one</p>"},
        {"a folder name that needs escaping", "'" + *spaced + "'", 200, "<p>spaced</p>"},
        {"by localhost", "'http://localhost:" + port + token + "/coursewares/lesson1/index.html'", 200, "<p>lesson one</p>"},
        {"a byte range", "-H 'Range: bytes=2-5' '" + base + "/coursewares/lesson1/js/app.js'", 206, "2345"},
        {"an open range", "-H 'Range: bytes=7-' '" + base + "/coursewares/lesson1/js/app.js'", 206, "789"},
        {"a suffix range", "-H 'Range: bytes=-2' '" + base + "/coursewares/lesson1/js/app.js'", 206, "89"},
        {"a range past the end", "-H 'Range: bytes=99-' '" + base + "/coursewares/lesson1/js/app.js'", 416, std::nullopt},
        {"the runtime folder", "'" + base + "/00_cocos/2.1.0/runtime.js'", 200, "runtime"},
        {"dot-dot inside stays inside", "'" + base + "/coursewares/lesson1/js/../index.html'", 200, "<p>lesson one</p>"},
        {"the database", "'" + base + "/QVTResourceCache.sqlite'", 404, std::nullopt},
        {"the database by climbing", "'" + base + "/coursewares/../QVTResourceCache.sqlite'", 404, std::nullopt},
        {"the database by encoded climbing", "'" + base + "/coursewares/%2e%2e/QVTResourceCache.sqlite'", 404, std::nullopt},
        {"out of the cache", "'" + base + "/coursewares/../../../secret.txt'", 404, std::nullopt},
        {"climbing above the token", "'" + origin + "/../" + token.substr(1) + "/coursewares/lesson1/index.html'", 404, std::nullopt},
        {"media is not served", "'" + base + "/media/m.mp3'", 404, std::nullopt},
        {"a link out of the folder", "'" + base + "/coursewares/lesson1/leak.txt'", 404, std::nullopt},
        {"a folder", "'" + base + "/coursewares/lesson1'", 404, std::nullopt},
        {"no token", "'" + origin + "/coursewares/lesson1/index.html'", 404, std::nullopt},
        {"a wrong token", "'" + origin + "/0123456789abcdef0123456789abcdef/coursewares/lesson1/index.html'", 404, std::nullopt},
        {"another host name", "-H 'Host: evil.example:" + port + "' '" + *page + "'", 403, std::nullopt},
        {"the right host on another port", "-H 'Host: 127.0.0.1:1' '" + *page + "'", 403, std::nullopt},
        {"a backslash", "'" + base + "/coursewares/lesson1%5cindex.html'", 404, std::nullopt},
        {"a post", "-X POST '" + *page + "'", 405, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto answer = curl(c.args, tmp_.path());
        EXPECT_EQ(answer.status, c.status) << c.name;
        if (c.body) {
            EXPECT_EQ(answer.body, *c.body) << c.name;
        }
        EXPECT_EQ(answer.body.find("secret"), std::string::npos) << c.name;
    }

    // A second look-up finds the server running on the same port.
    EXPECT_EQ(fetcher.getLocalFilePathWithURLStr("https://cdn/lesson1/index.html"), page);
    fetcher.stopWebServer();
    EXPECT_FALSE(server->isServerRunning());
    EXPECT_EQ(curl("'" + *page + "'", tmp_.path()).status, 0);
}

TEST_F(ResourceFetcherTest, PlainEntriesAnswerTheirPathWithoutAServer) {
    QVTResourceFetcher fetcher(folder_);
    EXPECT_EQ(fetcher.getLocalFilePathWithURLStr("https://cdn/m.mp3"), (folder_->root() / "media" / "m.mp3").string());
    EXPECT_EQ(fetcher.getLocalFilePathWithURLStr("https://cdn/unknown"), std::nullopt);
    EXPECT_EQ(fetcher.webServer(), nullptr);
    EXPECT_TRUE(fetcher.deleteLocalFileWithURLStr("https://cdn/m.mp3"));
    EXPECT_FALSE(fs::exists(folder_->root() / "media" / "m.mp3"));
    EXPECT_FALSE(fetcher.deleteLocalFileWithURLStr("https://cdn/m.mp3"));
    EXPECT_EQ(fetcher.getLocalFilePathWithURLStr("https://cdn/m.mp3"), std::nullopt);
}

}  // namespace
}  // namespace qvt
