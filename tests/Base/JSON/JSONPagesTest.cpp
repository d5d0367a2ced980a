#include "Base/JSON/JSONPages.h"
#include "Base/JSON/JSONText.h"
#include "Platform/Runtime/AddressSanitizer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvt {
namespace {

namespace json = boost::json;

// A socket message of the usual shape: objects in objects, keys, short and long strings.
std::string message(int i) {
    return R"(["stream",{"api":"stream_message","msg_group_key":"class_20231115_room_88231","msg_index":)" +
           std::to_string(i) + R"(,"data":{"command":{"cmd":"turn_page","page":)" + std::to_string(i % 40) +
           R"(},"note":")" + std::string(static_cast<std::size_t>(i % 7) * 9, 'x') + R"("}}])";
}

json::value parsed(int i) {
    auto v = parseJSONText(message(i), nullptr, receivedJSONStorage());
    EXPECT_TRUE(v);
    return v ? std::move(*v) : json::value();
}

void expectIntact(const json::value& v, int i) {
    const auto& body = v.as_array().at(1).as_object();
    EXPECT_EQ(body.at("msg_index").as_int64(), i);
    EXPECT_EQ(body.at("msg_group_key").as_string(), "class_20231115_room_88231");
    const auto& data = body.at("data").as_object();
    EXPECT_EQ(data.at("command").at("page").as_int64(), i % 40);
    EXPECT_EQ(data.at("note").as_string(), std::string(static_cast<std::size_t>(i % 7) * 9, 'x'));
}

// Run on a thread of its own, so the thread's page is its own and is handed back when it ends.
template <class F>
void onThread(F f) {
    std::thread(f).join();
}

TEST(JSONPages, PagesAreUsedAgainOnceEverythingInThemIsFreed) {
    onThread([] {
        auto& pages = JSONPageResource::shared();
        JSONPageResource::releaseThreadPage();
        const auto inUse = pages.pagesInUse();
        {
            std::vector<json::value> burst;
            for (int i = 0; i < 500; ++i) burst.push_back(parsed(i));
            EXPECT_GT(pages.pagesInUse(), inUse + 5);
            for (int i = 0; i < 500; ++i) expectIntact(burst[static_cast<std::size_t>(i)], i);
        }
        JSONPageResource::releaseThreadPage();
        EXPECT_EQ(pages.pagesInUse(), inUse);
        // The next burst takes the pages kept from this one.
        const auto kept = pages.pagesKept();
        EXPECT_GT(kept, 5u);
        std::vector<json::value> again;
        for (int i = 0; i < 100; ++i) again.push_back(parsed(i));
        EXPECT_LT(pages.pagesKept(), kept);
    });
}

// Frees are counted per page and settled later: whatever the order, every page comes back, and a
// thread that goes on living holds at most the page it allocates from and the one it last freed in.
TEST(JSONPages, PagesComeBackWhateverTheOrderOfFrees) {
    struct Case {
        const char* order;
        std::vector<std::size_t> (*indices)(std::size_t n);
    };
    const Case cases[] = {
        {"forward", [](std::size_t n) { std::vector<std::size_t> v; for (std::size_t i = 0; i < n; ++i) v.push_back(i); return v; }},
        {"backward", [](std::size_t n) { std::vector<std::size_t> v; for (std::size_t i = n; i-- > 0;) v.push_back(i); return v; }},
        // First and last alternately: every free lands in another page than the one before.
        {"from both ends", [](std::size_t n) {
             std::vector<std::size_t> v;
             for (std::size_t i = 0; i < n / 2; ++i) {
                 v.push_back(i);
                 v.push_back(n - 1 - i);
             }
             return v;
         }},
    };
    for (const auto& c : cases) {
        onThread([&c] {
            auto& pages = JSONPageResource::shared();
            JSONPageResource::releaseThreadPage();
            const auto inUse = pages.pagesInUse();
            std::vector<json::value> burst;
            for (int i = 0; i < 400; ++i) burst.push_back(parsed(i));
            EXPECT_GT(pages.pagesInUse(), inUse + 5) << c.order;
            for (const auto i : c.indices(burst.size())) burst[i] = nullptr;
            EXPECT_LE(pages.pagesInUse(), inUse + 2) << c.order;
            JSONPageResource::releaseThreadPage();
            EXPECT_EQ(pages.pagesInUse(), inUse) << c.order;
        });
    }
}

TEST(JSONPages, ValuesFreedOnAnotherThreadAndCopiesThatOutliveTheirOriginal) {
    auto& pages = JSONPageResource::shared();
    std::vector<json::value> burst;
    onThread([&] {
        for (int i = 0; i < 300; ++i) burst.push_back(parsed(i));
    });
    const auto inUse = pages.pagesInUse();
    // Copies keep the page memory's resource; the originals go on another thread.
    std::vector<json::value> kept;
    onThread([&] {
        for (int i = 0; i < 300; i += 30) kept.push_back(burst[static_cast<std::size_t>(i)]);
        JSONPageResource::releaseThreadPage();
    });
    onThread([&] { burst.clear(); });
    EXPECT_LT(pages.pagesInUse(), inUse);
    // Churn through many pages, then read the copies.
    onThread([] {
        for (int round = 0; round < 20; ++round) {
            std::vector<json::value> churn;
            for (int i = 0; i < 200; ++i) churn.push_back(parsed(i));
        }
    });
    for (std::size_t k = 0; k < kept.size(); ++k) expectIntact(kept[k], static_cast<int>(k) * 30);
    // A copy can be changed like any value.
    kept[0].as_array().at(1).as_object()["added"] = std::string(2000, 'y');
    kept[0].as_array().at(1).as_object()["small"] = "z";
    EXPECT_EQ(kept[0].at(1).at("added").as_string().size(), 2000u);
    expectIntact(kept[0], 0);
}

TEST(JSONPages, BlocksOfEverySizeAndAlignment) {
    auto& resource = JSONPageResource::shared();
    struct Case {
        std::size_t size;
        std::size_t alignment;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {15, 8}, {16, 16}, {17, 8}, {1024, 16}, {1025, 8}, {64, 64}, {40000, 16}};
    std::vector<std::pair<void*, Case>> blocks;
    for (const auto& c : cases) {
        void* p = resource.allocate(c.size, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.alignment, 0u) << c.size;
        std::memset(p, 0xAB, c.size);
        blocks.emplace_back(p, c);
    }
    for (auto& [p, c] : blocks) resource.deallocate(p, c.size, c.alignment);
}

// Values parsed while a record is open are let go without a walk: their pages come back all the
// same, blocks freed meanwhile (a duplicate key, an element erased later under the record) are not
// handed back twice, and a record that cannot hold the whole parse leaves the values to be
// destroyed as usual.
TEST(JSONPages, ARecordHandsBackTheBlocksOfWhatWasParsedInItsScope) {
    // Lists of small objects: every block from the pages (no table past their largest block).
    const auto groups = [](int count) {
        std::string text = "[";
        for (int g = 0; g < count; ++g) {
            text += g ? ",[" : "[";
            for (int i = 0; i < 15; ++i)
                text += std::string(i ? "," : "") + R"({"k":"value number )" + std::to_string(g * 100 + i) + R"("})";
            text += "]";
        }
        return text + "]";
    };
    struct Case {
        const char* name;
        std::string text;
        bool releasable;
        std::size_t eraseFirst;  // elements of the top list erased under the record on another thread
    };
    const Case cases[] = {
        {"a usual message", message(3), true, 0},
        {"a duplicate key, the first of which the parse frees",
         R"({"key":"a first string long enough","key":"the second string, also long","n":[1,2,3]})", true, 0},
        {"over two pages", groups(14), true, 0},
        {"over more pages than a record holds", groups(40), false, 0},
        {"a string from the general heap", R"(["x",")" + std::string(3000, 'y') + R"("])", false, 0},
        {"an element erased under the record later",
         R"(["an event name long enough to own a block",{"a":"another string with a block","b":[1,2]}])", true, 1},
    };
    for (const auto& c : cases) {
        auto& pages = JSONPageResource::shared();
        std::size_t inUse = 0;
        // Constructed in place: an assignment would copy into the target's own memory.
        std::optional<json::value> value;
        std::optional<json::value> copy;
        JSONPageRecord record;
        onThread([&] {
            JSONPageResource::releaseThreadPage();
            inUse = pages.pagesInUse();
            {
                JSONPageRecord::Scope scope(record);
                auto v = parseJSONText(c.text, nullptr, receivedJSONStorage());
                ASSERT_TRUE(v) << c.name;
                value.emplace(std::move(*v));
            }
            // A copy (in the same page memory) is no part of the record.
            copy.emplace(*value);
            JSONPageResource::releaseThreadPage();
        });
        EXPECT_EQ(record.releasable(), c.releasable) << c.name;
        if (c.eraseFirst > 0) {
            onThread([&] {
                JSONPageRecord::Scope scope(record);
                auto& list = value->as_array();
                list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(c.eraseFirst));
                JSONPageResource::releaseThreadPage();
            });
        }
        onThread([&] {
            if (record.releasable()) {
                forgetJSON(*value);
                record.release();
            } else {
                record.drop();
                *value = nullptr;
            }
            EXPECT_TRUE(value->is_null()) << c.name;
            JSONPageResource::releaseThreadPage();
        });
        // Only the copy's pages are left.
        EXPECT_GT(pages.pagesInUse(), inUse) << c.name;
        onThread([&] {
            for (int round = 0; round < 5; ++round) {
                std::vector<json::value> churn;
                for (int i = 0; i < 200; ++i) churn.push_back(parsed(i));
            }
            JSONPageResource::releaseThreadPage();
        });
        EXPECT_EQ(*copy, json::parse(c.text)) << c.name;
        onThread([&] {
            copy.reset();
            value.reset();
            JSONPageResource::releaseThreadPage();
        });
        EXPECT_EQ(pages.pagesInUse(), inUse) << c.name;
    }
}

#if defined(QVT_ADDRESS_SANITIZER)
TEST(JSONPagesDeathTest, AFreedBlockIsCaughtWhenUsedOrFreedAgain) {
    auto& resource = JSONPageResource::shared();
    EXPECT_DEATH(
        {
            void* p = resource.allocate(32, 8);
            resource.deallocate(p, 32, 8);
            resource.deallocate(p, 32, 8);
        },
        "freed twice");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(resource.allocate(32, 8));
            resource.deallocate(const_cast<char*>(p), 32, 8);
            p[3] = 1;
        },
        "use-after-poison");
    // A value destroyed as usual whose blocks its record then hands back too.
    EXPECT_DEATH(
        {
            JSONPageRecord record;
            std::optional<json::value> v;
            {
                JSONPageRecord::Scope scope(record);
                v.emplace(*parseJSONText(R"({"key":"a string long enough to have a block"})", nullptr,
                                         receivedJSONStorage()));
            }
            v.reset();
            record.release();
        },
        "freed twice");
}
#endif

}  // namespace
}  // namespace qvt
