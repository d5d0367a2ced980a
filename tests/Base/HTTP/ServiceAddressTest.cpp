/*
 * Checks how a service's base address is validated, joined with a path and shown in messages, and
 * how a refusing answer becomes an error. The cases are tables of literal addresses and JSON
 * answers, so no connection is made. Two rules run through them: a message says what was wrong,
 * and it leaks no credentials from the address.
 */
#include "Base/HTTP/ResponseSerialization.h"
#include "Base/HTTP/ServiceAddress.h"

#include "Base/Core/StringUtils.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

TEST(ServiceAddressTest, JoinsKeepingThePrefixWithoutDoubleSlashes) {
    struct Case {
        const char* base;
        const char* joined;
    };
    // Trailing slashes of the base are dropped, however many, while its own path stays: "/edu//"
    // and "/service/ini/user" give "/edu/service/ini/user".
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/service/ini/user"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/service/ini/user"},
        {"https://h.example/edu", "https://h.example/edu/service/ini/user"},
        {"https://h.example/edu//", "https://h.example/edu/service/ini/user"},
        {"http://[::1]:9/a/b/", "http://[::1]:9/a/b/service/ini/user"},
    };
    for (const auto& c : cases) EXPECT_EQ(ServiceAddress::join(c.base, "/service/ini/user"), c.joined) << c.base;
}

TEST(ServiceAddressTest, BasesThatCannotServeAreRefusedWithTheReason) {
    struct Case {
        const char* base;
        const char* says;
    };
    const Case cases[] = {
        {"http://h/edu?x=1", "has a query"},
        {"http://h/#top", "has a fragment"},
        {"not a url", "not an absolute URL"},
        {"ftp://h/", "not an http or https URL"},
        {"http:///path", "has no host"},
    };
    for (const auto& c : cases) {
        const auto why = ServiceAddress::problemWithBase(c.base);
        // An empty result means the base is usable, so this must stop the test before the reason
        // is dereferenced.
        ASSERT_TRUE(why) << c.base;
        EXPECT_NE(why->find(c.says), std::string::npos) << *why;
    }
    // A port, a path prefix and a trailing slash are all acceptable in a base.
    EXPECT_FALSE(ServiceAddress::problemWithBase("https://h.example:8443/prefix/"));
    // Credentials in the address never appear in the reason.
    const auto why = ServiceAddress::problemWithBase("http://alice:pw@h/?q=1");
    ASSERT_TRUE(why);
    EXPECT_EQ(why->find("pw"), std::string::npos) << *why;
}

TEST(ServiceAnswerErrorTest, SaysWhatTheServiceRefused) {
    struct Case {
        const char* answer;
        std::int64_t code;
        const char* text;
    };
    // A status of 0 counts as a refusal whether it comes as a number or as text, and the reason is
    // read from "message" or "msg". The code is the answer's own if it has one; a refusal without
    // one gives -1, as does an answer that is no object.
    const Case cases[] = {
        {R"({"status":0,"message":"sign error","code":40001,"data":""})", 40001,
         "The service refused the request: sign error (code 40001)"},
        {R"({"status":"0","msg":"no such class"})", -1, "The service refused the request: no such class"},
        {R"({"status":1,"data":""})", 0, "The service's answer holds no usable data"},
        {R"("plain text")", -1, "The service's answer is not a JSON object"},
    };
    for (const auto& c : cases) {
        const auto error = serviceAnswerError(boost::json::parse(c.answer));
        EXPECT_EQ(error.domain(), kQVTServiceAnswerErrorDomain);
        EXPECT_EQ(error.code(), c.code) << c.answer;
        EXPECT_EQ(error.localizedDescription(), c.text);
    }
    // A long message is cut where a character begins: 70 three-byte characters keep 66 whole ones.
    std::string message;
    // The 70 characters take 210 bytes. 67 of them would take 201 and 66 take 198, so the expected
    // text ends after 198 bytes.
    for (int i = 0; i < 70; ++i) message += "\u7B7E";
    const auto error = serviceAnswerError(boost::json::object{{"status", 0}, {"message", message}});
    EXPECT_TRUE(qvt_isValidUTF8(error.localizedDescription()));
    EXPECT_EQ(error.localizedDescription(), "The service refused the request: " + message.substr(0, 66 * 3));
}

TEST(ServiceAddressTest, AddressesInErrorsAndLogsHideUserInfoAndQuery) {
    // User info becomes "***", and the query and fragment go, but the port stays. An "@" in the
    // path, as in the next case, is not user info.
    EXPECT_EQ(urlWithoutQuery("http://alice:pw@h:1/p?token=t#f"), "http://***@h:1/p");
    EXPECT_EQ(urlWithoutQuery("https://h/p@x"), "https://h/p@x");
    EXPECT_EQ(urlWithoutQuery("https://bob@h"), "https://***@h");
}

}  // namespace
}  // namespace qvt
