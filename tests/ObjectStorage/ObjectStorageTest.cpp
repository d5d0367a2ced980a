// The object-storage client's own rules: credential answers, the request signature, the public
// address and where a put may go. The puts themselves run against the local service in the log
// upload tests.

#include "ObjectStorage/QVTObjectStorage.h"

#include "Base/Core/StringUtils.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <set>

namespace qvt {
namespace {

namespace json = boost::json;

// OssServer is left out, so the object is not yet a complete set. Each test that uses it adds a
// server address before calling fromDictionary.
json::object credentials() {
    return json::parse(R"({"status":true,"AccessKeyId":"STS.id","AccessKeySecret":"sec","SecurityToken":"tok",
                           "OssBucket":"logs"})")
        .as_object();
}

// The test pins what counts as a true status: the boolean true, the number 1 and the string "1".
// The values false and 0, a missing status, a top level that is not an object, and text that is
// not JSON are all refused with the same domain and code, so a caller cannot tell a broken body
// from a server that said no.
TEST(ObjectStorageTest, STSAnswersParseOnlyAsObjectsWithStatusTrue) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"status":true,"OssServer":"https://x"})", true},
        {R"({"status":1})", true},
        {R"({"status":"1"})", true},
        {R"({"status":false,"OssServer":"https://x"})", false},
        {R"({"status":0})", false},
        {R"({"OssServer":"https://x"})", false},
        {R"([{"status":true}])", false},
        {R"("status")", false},
        {"", false},
        {"{\"status\":true", false},
        {"<html>gateway error</html>", false},
    };
    for (auto [body, ok] : cases) {
        SCOPED_TRACE(body);
        const auto parsed = QVTParseSTSAnswer(body);
        EXPECT_EQ(parsed.ok(), ok);
        if (!ok) {
            // An ASSERT, because error() is dereferenced next and holds nothing when the body
            // parsed.
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error()->domain(), kQVTObjectStorageErrorDomain);
            EXPECT_EQ(parsed.error()->code(), QVTObjectStorageErrorBadAnswer);
        }
    }
}

// The test starts from a set that is accepted and then spoils one key at a time. A refusal can
// therefore only come from the key under test, and the exact message shows which one was blamed.
TEST(ObjectStorageTest, CredentialsNeedAllFiveStrings) {
    auto sts = credentials();
    sts["OssServer"] = "https://oss-cn-hangzhou.aliyuncs.com";
    ASSERT_TRUE(QVTOSSCredentials::fromDictionary(sts));
    for (const char* key : {"OssServer", "AccessKeyId", "AccessKeySecret", "SecurityToken", "OssBucket"}) {
        SCOPED_TRACE(key);
        auto blank = sts;
        // Two spaces rather than an empty string, so a check for emptiness alone would let this
        // value through.
        blank[key] = "  ";
        auto missing = sts;
        missing.erase(key);
        auto number = sts;
        // A number has the wrong type. It is refused with the same message as a missing key and is
        // not turned into "5".
        number[key] = 5;
        for (const auto* dictionary : {&blank, &missing, &number}) {
            const auto refused = QVTOSSCredentials::fromDictionary(*dictionary);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error()->code(), QVTObjectStorageErrorMissingCredential);
            // The key is named, never a value.
            EXPECT_EQ(refused.error()->localizedDescription(), std::string(key) + " is missing or blank");
        }
        // No put starts, so no callback either.
        const auto put = QVTOSSPutFile(blank, "k", "/nonexistent", [](const std::optional<QVTError>&) { FAIL(); });
        // QVTOSSPutFile reports bad credentials through its return value, not through the
        // callback, and it does so before the missing file "/nonexistent" can become the reason.
        ASSERT_FALSE(put);
        EXPECT_EQ(put.error()->code(), QVTObjectStorageErrorMissingCredential);
    }
}

TEST(ObjectStorageTest, EveryRequestDrawsItsOwnIdAndSignsIt) {
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        const auto s = QVTOSSSign::make("K23");
        ASSERT_EQ(s.appuniqid.size(), 7u);
        for (char c : s.appuniqid) EXPECT_TRUE(c >= 'A' && c <= 'Z');
        // The digest is recomputed from the id in the same object. A signature made over a
        // different id than the one handed out would fail here.
        EXPECT_EQ(s.appsign, qvt_md5("appuniqid=" + s.appuniqid + "&appkey=K23"));
        ids.insert(s.appuniqid);
    }
    // Seven letters give 26^7, about eight billion, possible ids, so fifty draws should
    // practically never repeat. The bound still tolerates four repeats, while a fixed or poorly
    // seeded id fails.
    EXPECT_GT(ids.size(), 45u);
}

// The bucket becomes the first label of the host, an explicit port is kept and a trailing slash is
// dropped. The scheme comes out as https even for an http server. In the key, the space is escaped
// and the slash is kept: "client_log/a b.zip" becomes "client_log/a%20b.zip".
TEST(ObjectStorageTest, ThePublicAddressIsBuiltFromTheParsedHost) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://oss-cn-hangzhou.aliyuncs.com", "https://logs.oss-cn-hangzhou.aliyuncs.com/client_log/a%20b.zip"},
        {"https://oss.example.com:8443/", "https://logs.oss.example.com:8443/client_log/a%20b.zip"},
        // Taking "https://" out of the text would have made "https://logs.http://x/...".
        {"http://x.example", "https://logs.x.example/client_log/a%20b.zip"},
    };
    for (const auto& [server, expected] : cases) {
        // The init-capture makes an ordinary variable out of the structured binding, which not
        // every compiler lets a lambda capture directly. The result is dereferenced unchecked
        // because the fixture plus a server address is a complete set.
        auto c = *QVTOSSCredentials::fromDictionary([&, server = server] {
            auto s = credentials();
            s["OssServer"] = server;
            return s;
        }());
        EXPECT_EQ(QVTOSSPublicURL(c, "client_log/a b.zip"), std::optional<std::string>(expected));
    }
    // Filling the struct directly skips the checks in fromDictionary, so the address builder
    // itself has to cope with a server that has no host.
    QVTOSSCredentials bad{"not a url", "i", "s", "t", "b"};
    EXPECT_FALSE(QVTOSSPublicURL(bad, "k"));
}

// Two ways lead to an accepted endpoint: https to aliyuncs.com or a name below it, or plain http
// to loopback when the policy permits it. The suffix must match at a label boundary, which is why
// "evilaliyuncs.com" is refused although it ends in the right letters. The loopback permission
// does not stretch to other numeric addresses such as 10.0.0.1.
TEST(ObjectStorageTest, PutsGoOnlyToHttpsOnAnAllowedHost) {
    struct Case {
        const char* server;
        bool allowInsecureLoopback;
        bool allowed;
        // The default lets most rows test the server alone; rows about the bucket give a fourth
        // value.
        const char* bucket = "b";
    };
    const Case cases[] = {
        {"https://oss-cn-hangzhou.aliyuncs.com", false, true},
        {"https://aliyuncs.com", false, true},
        {"http://oss-cn-hangzhou.aliyuncs.com", false, false},
        {"https://evil.example", false, false},
        {"https://aliyuncs.com.evil.example", false, false},
        {"https://evilaliyuncs.com", false, false},
        {"http://127.0.0.1:9000", false, false},
        {"http://127.0.0.1:9000", true, true},
        {"http://10.0.0.1:9000", true, false},
        {"ftp://oss.aliyuncs.com", false, false},
        // The request goes to "<bucket>.<host>": an escaped "/" in the host or a bucket holding one
        // would send the signed request to evil.example while the checked host looked allowed.
        {"https://evil.example%2F.aliyuncs.com", false, false},
        {"https://evil.example%3F.aliyuncs.com", false, false},
        {"https://oss-cn-hangzhou.aliyuncs.com", false, false, "evil.example/x?"},
        {"https://oss-cn-hangzhou.aliyuncs.com", false, false, "evil.example#"},
        {"https://oss-cn-hangzhou.aliyuncs.com", false, false, "x@evil.example"},
        {"https://oss-cn-hangzhou.aliyuncs.com", false, true, "qvt-local-bucket"},
        {"http://127.0.0.1:9000", true, false, "b/../other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        QVTObjectStoragePolicy policy;
        policy.allowPlainHttpOnLoopback = c.allowInsecureLoopback;
        SCOPED_TRACE(c.bucket);
        // The endpoint and bucket are judged when the client is made, so a refused pair leaves no
        // client that could sign a request.
        auto client = QVTOSSClient::make(QVTOSSCredentials{c.server, "i", "s", "t", c.bucket}, policy);
        EXPECT_EQ(client.ok(), c.allowed);
        if (client) {
            EXPECT_NE(*client, nullptr);
        }
        if (!c.allowed) {
            ASSERT_FALSE(client);
            EXPECT_EQ(client.error()->code(), QVTObjectStorageErrorEndpointRefused);
        }
    }
}

// A listing is accepted whole or not at all: one unclosed or keyless entry refuses the page
// instead of yielding the keys that could be read. A missing IsTruncated counts as false, but a
// value other than true or false is an error. A truncated page needs a place to go on from, either
// NextMarker or the last key, so one with neither is refused.
TEST(ObjectStorageTest, ListingAnswers) {
    struct Case {
        const char* name;
        std::string xml;
        // No value means the answer must be refused. An empty vector is different: a valid page
        // without entries.
        std::optional<std::vector<std::string>> keys;
        bool truncated;
        const char* nextMarker;
    };
    const std::string head = "<?xml version=\"1.0\"?><ListBucketResult><Name>b</Name>";
    const Case cases[] = {
        {"last page", head + "<IsTruncated>false</IsTruncated><Contents><Key>a/1</Key></Contents>"
                             "<Contents><Key>a/2</Key><Size>3</Size></Contents></ListBucketResult>",
         std::vector<std::string>{"a/1", "a/2"}, false, ""},
        {"next marker", head + "<IsTruncated>true</IsTruncated><NextMarker>a/2</NextMarker>"
                               "<Contents><Key>a/1</Key></Contents><Contents><Key>a/2</Key></Contents></ListBucketResult>",
         std::vector<std::string>{"a/1", "a/2"}, true, "a/2"},
        {"truncated without a marker goes on after the last key",
         head + "<IsTruncated>true</IsTruncated><Contents><Key>a/9</Key></Contents></ListBucketResult>",
         std::vector<std::string>{"a/9"}, true, "a/9"},
        {"entities", head + "<Contents><Key>a&amp;b&lt;&gt;&quot;&apos;</Key></Contents></ListBucketResult>",
         std::vector<std::string>{"a&b<>\"'"}, false, ""},
        {"empty", head + "<IsTruncated>false</IsTruncated></ListBucketResult>", std::vector<std::string>{}, false, ""},
        {"unknown entity", head + "<Contents><Key>a&#47;b</Key></Contents></ListBucketResult>", std::nullopt, false, ""},
        {"unclosed entry", head + "<Contents><Key>a</Key></ListBucketResult>", std::nullopt, false, ""},
        {"entry without key", head + "<Contents><Size>1</Size></Contents></ListBucketResult>", std::nullopt, false, ""},
        {"empty key", head + "<Contents><Key></Key></Contents></ListBucketResult>", std::nullopt, false, ""},
        {"truncated and empty", head + "<IsTruncated>true</IsTruncated></ListBucketResult>", std::nullopt, false, ""},
        {"odd flag", head + "<IsTruncated>yes</IsTruncated></ListBucketResult>", std::nullopt, false, ""},
        {"error answer", "<Error><Code>AccessDenied</Code></Error>", std::nullopt, false, ""},
        {"unclosed result", head, std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = QVTParseOSSListing(c.xml);
        // This must stop the test on a mismatch, since the lines below read either the error or
        // the page and only one of them exists.
        ASSERT_EQ(page.ok(), c.keys.has_value());
        if (!page) {
            EXPECT_EQ(page.error()->domain(), kQVTObjectStorageErrorDomain);
            EXPECT_EQ(page.error()->code(), QVTObjectStorageErrorBadListing);
            EXPECT_TRUE(page.error()->localizedDescription().starts_with("bad listing: "));
            continue;
        }
        EXPECT_EQ(page->keys, *c.keys);
        EXPECT_EQ(page->truncated, c.truncated);
        EXPECT_EQ(page->nextMarker, c.nextMarker);
    }
}

TEST(ObjectStorageTest, SignedAddressesNameTheBucketAndCarryTheirProof) {
    QVTObjectStoragePolicy policy;
    // Needed for the second client only, whose endpoint is plain http on loopback.
    policy.allowPlainHttpOnLoopback = true;
    auto madeNamed = QVTOSSClient::make({"https://oss-cn-hangzhou.aliyuncs.com", "STS.id", "sec", "to+k", "media"}, policy);
    auto madeLiteral = QVTOSSClient::make({"http://127.0.0.1:9000", "STS.id", "sec", "to+k", "media"}, policy);
    ASSERT_TRUE(madeNamed && madeLiteral);
    auto named = *madeNamed;
    auto literal = *madeLiteral;
    const std::string a = named->signedURL("media/R/a b.mp4", 1800000000);
    EXPECT_TRUE(a.starts_with("https://media.oss-cn-hangzhou.aliyuncs.com/media/R/a%20b.mp4?OSSAccessKeyId=STS.id"
                              "&Expires=1800000000&Signature="))
        << a;
    // The plus sign in the token "to+k" must be escaped, because a bare "+" in a query is commonly
    // read as a space.
    EXPECT_TRUE(a.ends_with("&security-token=to%2Bk")) << a;
    EXPECT_TRUE(literal->signedURL("k", 1).starts_with("http://127.0.0.1:9000/media/k?")) << literal->signedURL("k", 1);
    // Only the endpoint's host and port count, never its path.
    auto madeWithPath =
        QVTOSSClient::make({"https://oss.example.aliyuncs.com:8443/base/x?y=1", "STS.id", "sec", "t", "media"}, policy);
    ASSERT_TRUE(madeWithPath);
    auto withPath = *madeWithPath;
    EXPECT_TRUE(withPath->signedURL("k", 1).starts_with("https://media.oss.example.aliyuncs.com:8443/k?"))
        << withPath->signedURL("k", 1);
    // The signature covers the key and the expiry.
    EXPECT_NE(a.substr(a.find("Signature=")), named->signedURL("media/R/b.mp4", 1800000000).substr(a.find("Signature=")));
    EXPECT_NE(a, named->signedURL("media/R/a b.mp4", 1800000001));
}

}  // namespace
}  // namespace qvt
