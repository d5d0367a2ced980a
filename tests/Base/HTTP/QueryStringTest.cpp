/*
 * Checks three functions through tables of input and expected result: one writes JSON parameters
 * as a query string, one joins a query to an address, and one reduces a suggested file name to a
 * plain one. Each table runs in a loop with EXPECT, so a failing row is reported with its input
 * and the later rows still run. Nothing here needs a server.
 */
#include "Base/HTTP/DownloadNaming.h"
#include "Base/HTTP/QueryString.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;

TEST(QueryStringTest, ParametersBecomeTheServicesQueryForm) {
    struct Case {
        const char* parameters;
        const char* query;
    };
    // "/" and "?" stay as they are while "=", "+", ":" and "@" are encoded. true and false become
    // 1 and 0, 2.0 loses its fraction, null leaves the bare name and an empty string keeps its
    // "=". Object keys are sorted at inner levels too, but array elements keep their order.
    const Case cases[] = {
        {R"({"a":"a b&c/d"})", "a=a%20b%26c/d"},
        {R"({"s":"=+:@?/~-._"})", "s=%3D%2B%3A%40?/~-._"},
        // Keys sort by their bytes, so a key that begins a longer key comes first.
        {R"({"instid_type":1,"instid":2,"B":0})", "B=0&instid=2&instid_type=1"},
        {R"({"k":null,"e":""})", "e=&k"},
        {R"({"f":true,"g":false,"h":2.0,"i":0.5,"j":-3,"u":18446744073709551615})",
         "f=1&g=0&h=2&i=0.5&j=-3&u=18446744073709551615"},
        {R"({"name":"中文"})", "name=%E4%B8%AD%E6%96%87"},
        {R"({"m":{"b":1,"a":2}})", "m%5Ba%5D=2&m%5Bb%5D=1"},
        {R"({"l":[2,"x",1]})", "l%5B%5D=2&l%5B%5D=x&l%5B%5D=1"},
        {R"({"l":[{"k":"v","a":"b"},{"k":"w"}]})", "l%5B%5D%5Ba%5D=b&l%5B%5D%5Bk%5D=v&l%5B%5D%5Bk%5D=w"},
        {R"({"catondata":"[{\"t\":1}]"})", "catondata=%5B%7B%22t%22%3A1%7D%5D"},
        {R"({})", ""},
        {R"(null)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(queryStringFromParameters(json::parse(c.parameters)), c.query) << c.parameters;
}

TEST(QueryStringTest, QueryJoinsTheAddressesOwn) {
    struct Case {
        const char* url;
        const char* query;
        std::optional<std::string> expected;
    };
    // The query goes in ahead of a fragment, after "&" if the address already has one.
    const Case cases[] = {
        {"https://h.example/p", "a=1", "https://h.example/p?a=1"},
        {"https://h.example/p?x=1", "a=1", "https://h.example/p?x=1&a=1"},
        {"https://h.example/p#frag", "a=1", "https://h.example/p?a=1#frag"},
        {"https://h.example:8443/p/critical.gif", "", "https://h.example:8443/p/critical.gif"},
        {"not an address", "a=1", std::nullopt},
        {"https://h.example/a b", "a=1", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(urlByAppendingQuery(c.url, c.query), c.expected) << c.url;
}

TEST(DownloadNamingTest, OnlyPlainFileNamesAreKept) {
    struct Case {
        std::string suggested;
        std::optional<std::string> stored;
    };
    // What follows the last slash or backslash is kept if it is 1 to 255 bytes long, is neither
    // "." nor "..", and holds no control byte.
    const Case cases[] = {
        {"critical.gif", "critical.gif"},
        {"中文 报告.pdf", "中文 报告.pdf"},
        {".hidden", ".hidden"},
        {"../../etc/passwd", "passwd"},
        {"/etc/cron.d/job", "job"},
        {"..\\..\\evil.txt", "evil.txt"},
        {"dir/", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/..", std::nullopt},
        {"tab\there.txt", std::nullopt},
        {std::string("nul\0.txt", 8), std::nullopt},
        {"line\nbreak", std::nullopt},
        {"del\x7f", std::nullopt},
        {std::string(256, 'a'), std::nullopt},
        {std::string(255, 'a'), std::string(255, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(safeDownloadFileName(c.suggested), c.stored) << c.suggested;
}

}  // namespace
}  // namespace qvt
