/*
 * Pins two parsers of the local server: one splits a request target into decoded path parts, the
 * other turns a range header and a file size into a start and a length. Both tables include
 * malformed input, since a refused target must carry the right error and a range that is ignored
 * must be told apart from one that cannot be satisfied.
 */
#include "LiveCore/Offline/QVTLocalServerRequest.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

TEST(LocalServerRequest, PathParts) {
    using Parts = std::vector<std::string>;
    struct Case {
        std::string target;
        std::optional<Parts> parts;
    };
    // Escapes are decoded before dot segments are resolved, so %2e%2e climbs just as ".." does.
    // Query and fragment are cut off, and empty and "." segments vanish. In "/t/../../x" the first
    // ".." removes t and the second has nothing left to remove, so the target is refused. An
    // escaped backslash or zero byte, or an incomplete escape, is refused too.
    const std::vector<Case> cases = {
        {"/t/coursewares/a/index.html", Parts{"t", "coursewares", "a", "index.html"}},
        {"/t/coursewares/a/index.html?x=1#f", Parts{"t", "coursewares", "a", "index.html"}},
        {"/t//./coursewares/a/../b.js", Parts{"t", "coursewares", "b.js"}},
        {"/t/coursewares/%2e%2e/QVTResourceCache.sqlite", Parts{"t", "QVTResourceCache.sqlite"}},
        {"/t/my%20lesson%25/x", Parts{"t", "my lesson%", "x"}},
        {"/..", std::nullopt},
        {"/t/../../x", std::nullopt},
        {"/t/%2E%2E/%2e%2e/x", std::nullopt},
        {"t/x", std::nullopt},
        {"", std::nullopt},
        {"/t/a%5cb", std::nullopt},
        {"/t/a%00b", std::nullopt},
        {"/t/a%2", std::nullopt},
        {"/t/a%", std::nullopt},
        {"/t/a%zz", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parts = qvtLocalServerPathParts(c.target);
        if (!parts) {
            EXPECT_EQ(parts.error()->domain(), kQVTLocalServerErrorDomain) << c.target;
        }
        // Moving consumes the result, so the error has to be inspected before this.
        EXPECT_EQ(std::move(parts).toOptional(), c.parts) << c.target;
    }
    // The table checks the error domain alone; these calls tie each kind of refusal to its own
    // code.
    EXPECT_EQ(qvtLocalServerPathParts("/t/../../x").error()->code(), QVTLocalServerErrorAboveRoot);
    EXPECT_EQ(qvtLocalServerPathParts("t/x").error()->code(), QVTLocalServerErrorNotAbsolute);
    EXPECT_EQ(qvtLocalServerPathParts("/t/a%00b").error()->code(), QVTLocalServerErrorForbiddenByte);
    EXPECT_EQ(qvtLocalServerPathParts("/t/a%zz").error()->code(), QVTLocalServerErrorBadEscape);
}

TEST(LocalServerRequest, ByteRanges) {
    struct Case {
        std::string header;
        std::uint64_t size;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> range;  // start, length
        bool unsatisfiable;
    };
    // Ends are inclusive, so 2-5 is 4 bytes, and an end past the file is clipped: 5-100 of 10
    // bytes leaves 5. A suffix longer than the file gives the whole file. A start at or past the
    // end, or a suffix of an empty file, is unsatisfiable. Reversed, multiple, malformed or
    // overflowing ranges give no range and leave the flag false.
    const std::vector<Case> cases = {
        {"bytes=0-9", 10, {{0, 10}}, false},
        {"bytes=2-5", 10, {{2, 4}}, false},
        {"bytes=7-", 10, {{7, 3}}, false},
        {"bytes=5-100", 10, {{5, 5}}, false},
        {"bytes=-3", 10, {{7, 3}}, false},
        {"bytes=-30", 10, {{0, 10}}, false},
        {"bytes=10-", 10, std::nullopt, true},
        {"bytes=0-", 0, std::nullopt, true},
        {"bytes=-1", 0, std::nullopt, true},
        {"bytes=5-2", 10, std::nullopt, false},
        {"bytes=0-1,3-4", 10, std::nullopt, false},
        {"bytes=-0", 10, std::nullopt, false},
        {"bytes=a-", 10, std::nullopt, false},
        {"bytes=99999999999999999999-", 10, std::nullopt, false},
        {"items=0-1", 10, std::nullopt, false},
        {"bytes=", 10, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that one row's result cannot leak into the next.
        bool unsatisfiable = false;
        const auto r = qvtParseByteRange(c.header, c.size, unsatisfiable);
        EXPECT_EQ(r.has_value(), c.range.has_value()) << c.header;
        // The expectation above does not stop the test, so both sides are checked again before
        // they are dereferenced.
        if (r && c.range) {
            EXPECT_EQ(r->start, c.range->first) << c.header;
            EXPECT_EQ(r->length, c.range->second) << c.header;
        }
        EXPECT_EQ(unsatisfiable, c.unsatisfiable) << c.header;
    }
}

}  // namespace
}  // namespace qvt
