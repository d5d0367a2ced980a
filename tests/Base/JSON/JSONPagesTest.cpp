#include "Base/JSON/JSONPages.h"
#include "Base/JSON/JSONText.h"
#include "Platform/Runtime/AddressSanitizer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
}
#endif

}  // namespace
}  // namespace qvt
