// The classroom's picture uploader: what goes on the wire, what is refused before anything leaves,
// and how each answer ends the upload (exactly one finish).

#include "LiveUI/Context/Network/QVTMultipartUploader.h"

#include "support/LiveCoreSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace qvt {
namespace {

// Drives the picture uploader against a fake HTTP service that holds each request until the test
// answers or fails it. The result struct counts how often the upload finished and keeps the last
// address and error, so each test can check both the outcome and that it came exactly once. The
// tests cover the request on the wire, answers that must end in an error, and uploads refused
// before a request is made.
struct UploadResult {
    int finishes = 0;
    std::optional<std::string> url;
    std::optional<QVTError> error;
    // The callback captures this, so the struct must stay in place until the upload has finished.
    // A second finish would overwrite the address and error, but the count would still show it.
    QVTMultipartUploader::URLCallback callback() {
        return [this](const std::optional<std::string>& u, const std::optional<QVTError>& e) {
            ++finishes;
            url = u;
            error = e;
        };
    }
};

TEST(MultipartUploader, SendsTheFieldsAndTheFileWithTheTokenOnlyInTheHeader) {
    auto http = std::make_shared<testing::FakeHTTPService>();
    QVTMultipartUploader uploader(http, QVTLiveServices::defaultLogger());
    UploadResult result;
    // The quote in the file name would end the quoted filename in the part header early; the body
    // check below expects it as "a_.jpg".
    uploader.uploadJPEG("https://api.test/file/upload?trace_id=t1",
                        {{"lesson_id", "L1"}, {"institution_id", "I\"1\r\n"}}, "tok", "a\".jpg", "JPEGDATA", nullptr,
                        result.callback());
    // The request is looked up by its path without the query, and stays pending until answerJSON
    // below.
    ASSERT_EQ(http->pendingCount("/file/upload"), 1u);
    const auto request = http->requests("/file/upload").front();
    EXPECT_EQ(request.headers.at("authorization"), "Bearer tok");
    EXPECT_EQ(request.url.find("tok"), std::string::npos);
    // rfind with position 0 matches only at the start, so this is a prefix test; the boundary
    // after it is not fixed and is not compared.
    EXPECT_EQ(request.headers.at("content-type").rfind("multipart/form-data; boundary=", 0), 0u);
    // The doubled line break ends the part headers; the one after JPEGDATA separates the content
    // from the next boundary.
    for (const char* part : {"name=\"lesson_id\"\r\n\r\nL1\r\n",
                             "name=\"image\"; filename=\"a_.jpg\"\r\nContent-Type: image/jpeg\r\n\r\nJPEGDATA\r\n"})
        EXPECT_NE(request.body.find(part), std::string::npos) << part;
    http->answerJSON("/file/upload", R"({"data":{"oss":"https://cdn.test/a.jpg"}})");
    EXPECT_EQ(result.finishes, 1);
    EXPECT_EQ(result.url, "https://cdn.test/a.jpg");
    EXPECT_FALSE(result.error);
}

TEST(MultipartUploader, AnswersWithoutATextAddressAndTransportFailuresFinishWithAnError) {
    struct Case {
        const char* name;
        std::function<void(testing::FakeHTTPService&)> answer;
        std::string domain;
        std::int64_t code;
    };
    // An answer that arrives but holds no usable web address gets the uploader's own domain and
    // code 500, while a transport failure passes through with its domain and code unchanged. The
    // script case needs the raw string delimiter x, because the )" inside it would otherwise end
    // the literal.
    const Case cases[] = {
        {"number", [](auto& h) { h.answerJSON("/file/upload", R"({"data":{"oss":5}})"); }, "返回图片链接错误", 500},
        {"blank", [](auto& h) { h.answerJSON("/file/upload", R"({"data":{"oss":" "}})"); }, "返回图片链接错误", 500},
        {"a local file", [](auto& h) { h.answerJSON("/file/upload", R"({"data":{"oss":"file:///etc/passwd"}})"); }, "返回图片链接错误", 500},
        {"a script", [](auto& h) { h.answerJSON("/file/upload", R"x({"data":{"oss":"javascript:alert(1)"}})x"); }, "返回图片链接错误", 500},
        {"no host", [](auto& h) { h.answerJSON("/file/upload", R"({"data":{"oss":"https:///a.jpg"}})"); }, "返回图片链接错误", 500},
        {"a relative path", [](auto& h) { h.answerJSON("/file/upload", R"({"data":{"oss":"/etc/passwd"}})"); }, "返回图片链接错误", 500},
        {"transport", [](auto& h) { h.fail("/file/upload", QVTError("NSURLErrorDomain", -1004)); }, "NSURLErrorDomain", -1004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto http = std::make_shared<testing::FakeHTTPService>();
        QVTMultipartUploader uploader(http, QVTLiveServices::defaultLogger());
        UploadResult result;
        uploader.uploadJPEG("https://api.test/file/upload", {}, "tok", "a.jpg", "JPEG", nullptr, result.callback());
        c.answer(*http);
        EXPECT_EQ(result.finishes, 1);
        EXPECT_FALSE(result.url);
        // Stops the case here if no error came, since the next lines dereference it.
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain(), c.domain);
        EXPECT_EQ(result.error->code(), c.code);
    }
}

TEST(MultipartUploader, RefusesAtOnceWhatMayNotLeaveTheDevice) {
    struct Case {
        const char* name;
        bool withService;
        std::string url, token, data;
    };
    // One byte above the limit, the smallest size that must be refused.
    const std::string big(QVTMultipartUploader::kMaxUploadBytes + 1, 'x');
    // The look-alike host begins with the loopback address but is a name under evil.test, so
    // comparing only the beginning would let it through. A token of a space and a tab counts as
    // missing.
    const Case cases[] = {
        {"no service", false, "https://api.test/u", "tok", "JPEG"},
        {"plain http elsewhere", true, "http://api.test/u", "tok", "JPEG"},
        {"look-alike loopback", true, "http://127.0.0.1.evil.test/u", "tok", "JPEG"},
        {"empty file", true, "https://api.test/u", "tok", ""},
        {"oversized file", true, "https://api.test/u", "tok", big},
        {"blank token", true, "https://api.test/u", " \t", "JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto http = std::make_shared<testing::FakeHTTPService>();
        QVTMultipartUploader uploader(c.withService ? http : nullptr, QVTLiveServices::defaultLogger());
        UploadResult result;
        uploader.uploadJPEG(c.url, {}, c.token, "a.jpg", c.data, nullptr, result.callback());
        // Nothing has answered at this point, so the refusal must finish the upload before
        // uploadJPEG returns.
        EXPECT_EQ(result.finishes, 1);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain(), kQVTUploadRequestErrorDomain);
        EXPECT_TRUE(http->requests().empty());
    }
    // This machine's service may take plain http.
    auto http = std::make_shared<testing::FakeHTTPService>();
    QVTMultipartUploader uploader(http, QVTLiveServices::defaultLogger());
    // The finish callback may be null; the request still goes out.
    uploader.uploadJPEG("http://127.0.0.1:8080/file/upload", {}, "tok", "a.jpg", "JPEG", nullptr, nullptr);
    EXPECT_EQ(http->requests().size(), 1u);
}

}  // namespace
}  // namespace qvt
