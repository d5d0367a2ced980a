/*
 * Tests the helpers behind reporting and log upload: string encryption, the stored device id, the
 * report records and the multipart file upload. They build on each other, since the id from the
 * keychain fills the guid of both records and upload forms, and a record's data field is its event
 * in encrypted form. Uploads go to a small HTTP server on loopback that keeps each request for
 * comparison. The key, the problem handler, the vendor id provider and the keychain item outlive a
 * single test, so the tests that change them put them back at their end.
 */
#include "Base/Core/Settings.h"
#include "LivePlayerSDK/Component/LogUpload/QVTLiveLogFileUploader.h"
#include "LivePlayerSDK/Component/Proxy/ProxyPeers.h"
#include "LivePlayerSDK/Component/Tool/QVTLiveTools.h"
#include "Platform/Foundation/Keychain.h"
#include "Platform/Runtime/Problems.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

namespace qvt {
namespace {

using namespace qvt::testing;

TEST(LiveStringTool, EncryptsWithTheProtocolsKeyAndZeroPadding) {
    // Made with `openssl enc -aes-128-cbc -nopad` over "hello" and 11 zero bytes.
    EXPECT_EQ(QVTLiveStringTool::AES128Encrypt("hello"), "DpPpxvaQXTD/src4jthGVA==");
    // The lengths are those of the Base64 text: one 16-byte block gives 24 characters, two blocks
    // give 44. Fifteen bytes still fit one block, while sixteen get a whole block of padding on
    // top. The Chinese text is four characters but twelve bytes, so it takes one block.
    const std::pair<std::string, std::size_t> sizes[] = {{"", 24}, {"abc", 24}, {std::string(15, 'x'), 24},
                                                         {std::string(16, 'x'), 44}, {"密码文本", 24}};
    for (auto& [text, length] : sizes) {
        auto cipher = QVTLiveStringTool::AES128Encrypt(text);
        ASSERT_TRUE(cipher);
        EXPECT_EQ(cipher->size(), length) << text;
        auto plain = QVTLiveStringTool::AES128Decrypt(*cipher);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->substr(0, text.size()), text);
        // The padding is 1 to 16 bytes: 1 for a text of 15, and 16 for a text of 0 or 16. Zeros
        // carry no count of themselves, so callers must know where their text ends.
        EXPECT_EQ(plain->size() - text.size(), 16 - text.size() % 16) << "the zero padding stays";
    }
    EXPECT_EQ(QVTLiveStringTool::AES128Decrypt(*QVTLiveStringTool::AES128Encrypt("abc")), std::string("abc") + std::string(13, '\0'));
    // In turn: nothing at all, text that is not Base64, valid Base64 for only three bytes and so
    // no whole block, and a good cipher without its closing "==". None of them yields a value.
    for (std::string bad : {"", "not base64!", "YWJj", "DpPpxvaQXTD/src4jthGVA"}) EXPECT_FALSE(QVTLiveStringTool::AES128Decrypt(bad)) << bad;
    // The key is a setting: another key reads the text differently.
    QVTLiveStringTool::setKey("0000000000000000", "1111111111111111");
    EXPECT_NE(QVTLiveStringTool::AES128Encrypt("hello"), "DpPpxvaQXTD/src4jthGVA==");
    QVTLiveStringTool::resetKey();
}

TEST(LiveStringTool, TheKeyAndIVAreSettingsOfSixteenBytesWithTheProtocolsDefaults) {
    // Made with `openssl enc -aes-128-cbc -nopad` over "hello" and 11 zero bytes.
    const std::string protocols = "DpPpxvaQXTD/src4jthGVA==";
    const std::string zerosAndOnes = "7pe1Kqu3D7kCUKpB68yONQ==";  // key "0"x16, IV "1"x16
    const std::string zerosAndProtocols = "XZe7FKe2q+eKkTmUXQN/mQ==";  // key "0"x16, the protocol's IV
    const std::string zeros(16, '0'), ones(16, '1');
    std::vector<std::string> problems;
    std::mutex problemsMutex;
    // The handler refers to this test's local variables, so it has to be taken out again before
    // they go away.
    setProblemHandler([&](const std::string& text) {
        std::lock_guard lock(problemsMutex);
        problems.push_back(text);
    });
    struct Case {
        const char* name;
        // No value means the setting is left alone, which is not the same as an empty string: that
        // one is set, has the wrong length and must be reported.
        std::optional<std::string> key, iv;
        bool fromEnvironment;
        std::string cipher;
        const char* refusedSetting;  // the setting a problem names, if any
    };
    // Key and IV fall back separately. In the last case the good key of sixteen "0" stays in use
    // and only the 24-byte IV gives way to the protocol's, hence a cipher of its own. A value that
    // is too long is refused whole, not cut to sixteen bytes.
    const Case cases[] = {
        {"unset", std::nullopt, std::nullopt, false, protocols, nullptr},
        {"set", zeros, ones, false, zerosAndOnes, nullptr},
        {"environment", zeros, ones, true, zerosAndOnes, nullptr},
        {"short key", std::string("s3cr3t"), std::nullopt, false, protocols, "LiveStringToolKey"},
        {"empty key", std::string(), std::nullopt, false, protocols, "LiveStringToolKey"},
        {"long IV", std::nullopt, std::string(17, '7'), false, protocols, "LiveStringToolIV"},
        {"long IV from the environment", zeros, std::string(24, '7'), true, zerosAndProtocols, "LiveStringToolIV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(problemsMutex);
            problems.clear();
        }
        // Holds pointers to the case's optionals, so below *value is the optional and **value the
        // string inside it.
        const std::pair<const char*, const std::optional<std::string>*> settings[] = {
            {QVTLiveStringTool::kKeySetting, &c.key}, {QVTLiveStringTool::kIVSetting, &c.iv}};
        for (auto [name, value] : settings) {
            if (!*value) continue;
            if (c.fromEnvironment)
                ::setenv((std::string("QVT_") + name).c_str(), (*value)->c_str(), 1);
            else
                Settings::set(name, **value);
        }
        const auto cipher = QVTLiveStringTool::AES128Encrypt("hello");
        ASSERT_TRUE(cipher);
        EXPECT_EQ(*cipher, c.cipher);
        auto plain = QVTLiveStringTool::AES128Decrypt(*cipher);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->substr(0, 5), "hello");
        (void)QVTLiveStringTool::AES128Encrypt("again");
        {
            std::lock_guard lock(problemsMutex);
            // The key has been used three times by now, to encrypt, to decrypt and to encrypt
            // again, so a report made on each use would show up as more than one problem.
            if (c.refusedSetting) {
                ASSERT_EQ(problems.size(), 1u) << "one problem for a refused setting, not one per record";
                EXPECT_NE(problems[0].find(c.refusedSetting), std::string::npos) << problems[0];
                // Empty values are skipped because searching for an empty string succeeds at
                // position 0 and would look like a leak.
                for (const auto& v : {c.key, c.iv}) {
                    if (v && !v->empty()) {
                        EXPECT_EQ(problems[0].find(*v), std::string::npos) << "never the value: " << problems[0];
                    }
                }
            } else {
                EXPECT_TRUE(problems.empty()) << problems.front();
            }
        }
        // Clears what Settings::set stored, while the environment needs its own unsetenv. The
        // "short key" case shows why: it leaves the IV unset and expects the protocol's, so one
        // left over from an earlier case would change its cipher.
        QVTLiveStringTool::resetKey();
        ::unsetenv("QVT_LiveStringToolKey");
        ::unsetenv("QVT_LiveStringToolIV");
    }

    // setKey sets both or, given a wrong length, neither.
    EXPECT_TRUE(QVTLiveStringTool::setKey(zeros, ones));
    EXPECT_EQ(QVTLiveStringTool::AES128Encrypt("hello"), zerosAndOnes);
    // First a good key with a short IV, then a short key with a good IV. Taking over just the
    // valid half would change the cipher compared afterwards.
    EXPECT_FALSE(QVTLiveStringTool::setKey("0123456789abcdef", "short"));
    EXPECT_FALSE(QVTLiveStringTool::setKey("short", ones));
    EXPECT_EQ(QVTLiveStringTool::AES128Encrypt("hello"), zerosAndOnes);
    QVTLiveStringTool::resetKey();
    EXPECT_EQ(QVTLiveStringTool::AES128Encrypt("hello"), protocols);
    setProblemHandler(nullptr);
}

TEST(LiveKeychain, KeepsTheFirstIdAndReplacesABrokenItem) {
    // An id left in the keychain would win over the vendor's, so the item has to be gone before
    // the first read.
    QVTLiveKeychain::remove(QVTLiveKeychain::kService);
    std::string vendor = "11111111-2222-3333-4444-555555555555";
    // The lambda refers to the variable itself, so assigning to vendor later changes what the
    // provider answers. For the same reason the provider is removed before the test ends.
    QVTLiveKeychain::setVendorIdentifierProvider([&] { return vendor; });
    EXPECT_EQ(QVTLiveKeychain::getGUID(), vendor);
    vendor = "99999999-2222-3333-4444-555555555555";
    EXPECT_EQ(QVTLiveKeychain::getGUID(), "11111111-2222-3333-4444-555555555555") << "stored ids outlive the vendor's";
    // Overwrites the item with bytes that load() cannot read back. getGUID then treats it as
    // missing, takes the vendor's current id and stores that in its place.
    KeychainItem(QVTLiveKeychain::kService, QVTLiveKeychain::kService).setSecret("raw bytes, not an archive");
    EXPECT_FALSE(QVTLiveKeychain::load(QVTLiveKeychain::kService));
    EXPECT_EQ(QVTLiveKeychain::getGUID(), vendor);
    EXPECT_EQ(QVTLiveKeychain::load(QVTLiveKeychain::kService), vendor);
    QVTLiveKeychain::setVendorIdentifierProvider(nullptr);
    QVTLiveKeychain::remove(QVTLiveKeychain::kService);
}

TEST(LiveDataReport, RecordsCarryTheEncryptedEventAndTheDefaults) {
    // The guid below is "AAAA" only while no id is stored, which is why tests that store one also
    // remove it.
    QVTLiveKeychain::setVendorIdentifierProvider([] { return std::string("AAAA"); });
    QVTLiveDataReportSource source;
    source.uid = "u-7";
    source.privateData = {{"room", "r-1"}};
    QVTLiveDataReport report(source);
    boost::json::object event{{"event", "stall"}};
    // The event is changed in place: after the call it also holds the source's private data and
    // defaults such as "videotype". The same enlarged event is what gets encrypted, which is why
    // the decoded data can be compared with it below.
    auto record = report.formatLog(event);
    EXPECT_EQ(record.at("part_id"), "100");
    EXPECT_EQ(record.at("project_id"), "12");
    EXPECT_EQ(record.at("entry_mode"), "0");
    EXPECT_EQ(record.at("ptl_version"), "5");
    EXPECT_EQ(record.at("os_type"), "iOS");
    EXPECT_EQ(record.at("uid"), "u-7");
    EXPECT_EQ(record.at("guid"), "AAAA");
    EXPECT_EQ(event.at("room"), "r-1");
    EXPECT_EQ(event.at("videotype"), "live");
    EXPECT_EQ(event.at("os_bit"), "2");
    auto plain = QVTLiveStringTool::AES128Decrypt(std::string(record.at("data").as_string()));
    ASSERT_TRUE(plain);
    auto decoded = boost::json::parse(plain->c_str());  // the zero padding ends the text
    EXPECT_EQ(decoded.as_object(), event);
    // Without a user id the key is left out of the record altogether, not sent empty.
    QVTLiveDataReportSource bare;
    EXPECT_FALSE(QVTLiveDataReport(bare).formatLog(event).contains("uid"));
    QVTLiveKeychain::setVendorIdentifierProvider(nullptr);
    QVTLiveKeychain::remove(QVTLiveKeychain::kService);
}

// Takes one HTTP request whole and answers 200.
class CaptureServer : public LoopbackServer {
public:
    // The handler reads one request until its full length has arrived, stores it and answers. The
    // length is unknown at first, so need starts at npos and is worked out once the blank line
    // after the headers is in. If the client closes or an error occurs, the part received so far
    // is stored.
    CaptureServer() {
        start([this](int c) {
            std::string request;
            char buf[4096];
            std::size_t need = std::string::npos;
            while (need == std::string::npos || request.size() < need) {
                ssize_t r = ::recv(c, buf, sizeof buf, 0);
                if (r <= 0) break;
                request.append(buf, static_cast<std::size_t>(r));
                auto end = request.find("\r\n\r\n");
                if (end != std::string::npos && need == std::string::npos) {
                    auto cl = request.find("Content-Length: ");
                    // Headers plus the four bytes of the blank line plus the body. With the blank
                    // line found at 100 and a Content-Length of 20, reading goes on to 124 bytes.
                    // Without that header the request is taken to have no body.
                    need = end + 4 + (cl == std::string::npos ? 0 : std::stoul(request.substr(cl + 16)));
                }
            }
            {
                // Stored before the answer is written, so a client that has its 200 is sure to
                // find its request in the list.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            writeAll(c, "HTTP/1.1 200 OK\r\n" + contentType + "Content-Length: 0\r\nConnection: close\r\n\r\n");
        });
    }
    // Stops the server here and not just in the base class, because the handler uses this class's
    // members, which are destroyed before the base's destructor runs.
    ~CaptureServer() override { stop(); }
    // A header line the answer carries (set before the request comes).
    std::string contentType;
    // Returns a copy made under the lock, so the caller can look at it while the handler may still
    // add more.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

class LiveFileUploadTest : public ClockTest {};

TEST_F(LiveFileUploadTest, PostsTheFileAsWellFormedMultipart) {
    QVTLiveKeychain::setVendorIdentifierProvider([] { return std::string("GUID-1"); });
    CaptureServer server;
    TempDir dir;
    auto file = dir.path() / "player.log";
    // Binary mode keeps the two different line endings as written. The upload must carry both
    // unchanged, as the expected body shows.
    std::ofstream(file, std::ios::binary) << "line one\r\nline two\n";
    QVTLiveFileUpload upload;
    // A failed upload is read as 0 through valueOr, so it cannot be mistaken for the server's 200.
    long status = 0;
    int calls = 0;
    upload.uploadFileWithURL("http://127.0.0.1:" + std::to_string(server.port()) + "/upload", {{"userid", "s-1"}}, file,
                             [&](Result<long> s) {
                                 status = s.valueOr(0);
                                 ++calls;
                             });
    ASSERT_TRUE(runUntil([&] { return calls == 1; }));
    EXPECT_EQ(status, 200);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& r = requests[0];
    const std::string boundary = QVTLiveFileUpload::kBoundary;
    EXPECT_NE(r.find("Content-Type: multipart/form-data; boundary=" + boundary + "\r\n"), std::string::npos);
    const std::string body = r.substr(r.find("\r\n\r\n") + 4);
    // Computed by the same function the upload has at hand, so the body comparison shows that the
    // field carries this value and not that the digest is right.
    const std::string md5 = *QVTLiveFileUpload::fileMd5StrOfPath(file);
    EXPECT_EQ(md5.size(), 32u);
    // The whole body is compared, so the order of the fields counts: fixed ones first, then the
    // caller's "userid", the description made from it, and the file at the end. Each delimiter is
    // the header's boundary with "--" in front, and the closing one has "--" behind it too. The
    // file's own last newline stays, and the CRLF after it belongs to the delimiter.
    const std::string expected =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"filetype\"\r\n\r\nlog\r\n" +
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"md5\"\r\n\r\n" + md5 + "\r\n" +
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\n" + QVTLiveDataReport::getAppVersion() + "\r\n" +
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"guid\"\r\n\r\nGUID-1\r\n" +
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"ip\"\r\n\r\n127.0.0.1\r\n" +
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"userid\"\r\n\r\ns-1\r\n" +
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"description\"\r\n\r\ns-1_QVTLivelog\r\n" +
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"dump\"; filename=\"player.log\"\r\n" +
        "Content-Type: application/octet-stream\r\n\r\nline one\r\nline two\n\r\n--" + boundary + "--";
    EXPECT_EQ(body, expected);

    // Without a user id the description says so; a missing file sends nothing and says so.
    auto fields = QVTLiveFileUpload::formFields({}, md5);
    EXPECT_EQ(fields.back(), (std::pair<std::string, std::string>{"description", "undefine"}));
    // Empty until the callback runs, which tells a result that has not come from one that came as
    // an error.
    std::optional<Result<long>> missing;
    upload.uploadFileWithURL("http://127.0.0.1:" + std::to_string(server.port()) + "/upload", {}, dir.path() / "none.log",
                             [&](Result<long> r) { missing = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return missing.has_value(); }));
    ASSERT_FALSE(*missing);
    EXPECT_EQ(missing->error()->domain(), kQVTLogUploadErrorDomain);
    EXPECT_NE(missing->error()->localizedDescription().find("none.log"), std::string::npos);
    EXPECT_FALSE(QVTLiveFileUpload::fileMd5StrOfPath(dir.path() / "none.log"));
    QVTLiveKeychain::setVendorIdentifierProvider(nullptr);
    QVTLiveKeychain::remove(QVTLiveKeychain::kService);
    // Still one call and one request: the missing file reached neither the server nor the first
    // upload's callback.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(LiveFileUploadTest, TheMIMETypeIsTheServersAnswerAndTheSharedUploadIsOne) {
    CaptureServer server;
    server.contentType = "Content-Type: text/plain; charset=utf-8\r\n";
    auto upload = QVTLiveFileUpload::sharedInstance();
    EXPECT_EQ(upload, QVTLiveFileUpload::sharedInstance());
    EXPECT_EQ(QVTLiveFileUpload::getSDKVersion(), QVTLiveDataReport::getAppVersion());
    // The outer optional says whether the callback has run, the inner one whether the server gave
    // a type. Waiting on the inner one alone could not tell "no type" from "no answer yet".
    std::optional<std::optional<std::string>> type;
    upload->MIMEType("http://127.0.0.1:" + std::to_string(server.port()) + "/a.txt", [&](auto t) { type = t; });
    ASSERT_TRUE(runUntil([&] { return type.has_value(); }));
    // Only the type itself is passed on; the charset parameter after the semicolon is dropped.
    EXPECT_EQ(*type, "text/plain");
    // Nothing listens: no type.
    type.reset();
    upload->MIMEType("http://127.0.0.1:1/a.txt", [&](auto t) { type = t; });
    ASSERT_TRUE(runUntil([&] { return type.has_value(); }));
    EXPECT_EQ(*type, std::nullopt);
}

TEST(LiveKeychain, TheDeviceIdLivesInAGenericPasswordNamedTwiceByItsService) {
    // Service and account hold the same text, and together they find the item. Changing either
    // would make ids that are already stored on devices unreachable, and a new id would take their
    // place.
    const auto query = QVTLiveKeychain::getKeychainQuery(QVTLiveKeychain::kService);
    EXPECT_EQ(query.itemClass, "genp");
    EXPECT_EQ(query.service, "com.QVTLiveNimbo.liveSDK.udid");
    EXPECT_EQ(query.account, "com.QVTLiveNimbo.liveSDK.udid");
    EXPECT_EQ(query.accessible, "afterFirstUnlock");
    QVTLiveKeychain::save(QVTLiveKeychain::kService, "id-1");
    // Looks the item up directly with the query's names instead of through load(), so it proves
    // where save() put it.
    EXPECT_TRUE(KeychainItem(query.service, query.account).exists());
    QVTLiveKeychain::remove(QVTLiveKeychain::kService);
    EXPECT_FALSE(KeychainItem(query.service, query.account).exists());
}

}  // namespace
}  // namespace qvt
