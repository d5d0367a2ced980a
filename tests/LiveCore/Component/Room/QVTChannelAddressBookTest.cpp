#include "LiveCore/Component/Room/QVTChannelAddressBook.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qvt {
namespace {

namespace fs = std::filesystem;

const char* kBookHost = "https://api.example";

void writeBookFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readBookFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the writes when the test says, in the order it picks.
struct BookWriteQueue : Executor {
    std::vector<Task> tasks;
    void post(Task task) override { tasks.push_back(std::move(task)); }
    bool isCurrent() const override { return false; }
    const std::string& name() const override {
        static const std::string n = "held";
        return n;
    }
};

// What one process learnt, the next one reads: the last server per service host, nothing per class.
TEST(ChannelAddressBook, TheLastServerOfEachServiceHostIsReadBackByTheNextProcess) {
    testing::TempDir dir;
    const auto file = dir.path() / "caches" / QVTChannelAddressBook::kFileName;
    {
        QVTChannelAddressBook book(file);
        book.remember(kBookHost, "class 1", "http://127.0.0.1:9");
        book.remember(kBookHost, "class 2", "wss://control.example/socket");
        book.remember("http://other.example", "class 3", "ws://10.0.0.1:81");
        EXPECT_EQ(book.address("class 1"), "http://127.0.0.1:9");
    }
    QVTChannelAddressBook next(file);
    EXPECT_EQ(next.latest(kBookHost), "wss://control.example/socket");
    EXPECT_EQ(next.latest("http://other.example"), "ws://10.0.0.1:81");
    EXPECT_FALSE(next.latest("http://unknown.example"));
    EXPECT_FALSE(next.address("class 1"));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A refused answer forgets its host's server only where that answer had named it.
    next.remember(kBookHost, "class 4", "http://127.0.0.1:10");
    next.forget(kBookHost, "class 5");
    EXPECT_EQ(QVTChannelAddressBook(file).latest(kBookHost), "http://127.0.0.1:10");
    next.forget(kBookHost, "class 4");
    EXPECT_FALSE(next.latest(kBookHost));
    EXPECT_FALSE(QVTChannelAddressBook(file).latest(kBookHost));
    EXPECT_EQ(QVTChannelAddressBook(file).latest("http://other.example"), "ws://10.0.0.1:81");

    // An answer that is no address to open early replaces nothing and is not kept.
    next.remember("http://other.example", "class 6", "file:///etc/passwd");
    EXPECT_EQ(next.latest("http://other.example"), "ws://10.0.0.1:81");
    EXPECT_FALSE(next.address("class 6"));
}

// A file that is not what the book writes gives no hint; of a readable one, only usable entries count.
TEST(ChannelAddressBook, ABadFileIsIgnoredAndUsableEntriesAloneAreTaken) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> hint;
    };
    const std::string big = R"({"servers":{"https://api.example":"http://127.0.0.1:9"}})" +
                            std::string(QVTChannelAddressBook::kFileLimit, ' ');
    const std::vector<Case> cases = {
        {"empty", "", std::nullopt},
        {"not JSON", "servers: http://127.0.0.1:9", std::nullopt},
        {"cut short", R"({"servers":{"https://api.example":"http://127.0.0.1:9")", std::nullopt},
        {"a list", R"(["http://127.0.0.1:9"])", std::nullopt},
        {"servers not an object", R"({"servers":["http://127.0.0.1:9"]})", std::nullopt},
        {"not text", R"({"servers":{"https://api.example":9}})", std::nullopt},
        {"a file address", R"({"servers":{"https://api.example":"file:///etc/passwd"}})", std::nullopt},
        {"a script", R"j({"servers":{"https://api.example":"javascript:alert(1)"}})j", std::nullopt},
        {"no host", R"({"servers":{"https://api.example":"http:///control"}})", std::nullopt},
        {"relative", R"({"servers":{"https://api.example":"/control"}})", std::nullopt},
        {"too large", big, std::nullopt},
        {"good", R"({"servers":{"https://api.example":"HTTPS://control.example:8443/x"}})",
         "HTTPS://control.example:8443/x"},
        {"good beside bad", R"({"servers":{"a":"ftp://x","https://api.example":"ws://127.0.0.1:9","b":7}})",
         "ws://127.0.0.1:9"},
    };
    testing::TempDir dir;
    const auto file = dir.path() / QVTChannelAddressBook::kFileName;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBookFile(file, c.text);
        EXPECT_EQ(QVTChannelAddressBook(file).latest(kBookHost), c.hint);
        EXPECT_EQ(QVTChannelAddressBook::decode(c.text).size(), c.hint ? 1u : 0u);
    }
    // A folder where the file should be, and no file at all.
    fs::remove(file);
    EXPECT_FALSE(QVTChannelAddressBook(file).latest(kBookHost));
    fs::create_directory(file);
    QVTChannelAddressBook blocked(file);
    EXPECT_FALSE(blocked.latest(kBookHost));
    blocked.remember(kBookHost, "class", "http://127.0.0.1:9");  // cannot be written: kept in memory only
    EXPECT_EQ(blocked.latest(kBookHost), "http://127.0.0.1:9");
    fs::remove(file);

    // A bad file is replaced by the next answer.
    writeBookFile(file, "{{{");
    QVTChannelAddressBook(file).remember(kBookHost, "class", "http://127.0.0.1:9");
    EXPECT_EQ(QVTChannelAddressBook(file).latest(kBookHost), "http://127.0.0.1:9");
}

// Writes go to the writer; an unchanged server writes nothing, and a late older write loses.
TEST(ChannelAddressBook, WritesOnItsWriterAndTheNewestWins) {
    testing::TempDir dir;
    const auto file = dir.path() / QVTChannelAddressBook::kFileName;
    auto writer = std::make_shared<BookWriteQueue>();
    QVTChannelAddressBook book(file, writer);
    book.remember(kBookHost, "class 1", "http://127.0.0.1:9");
    book.remember(kBookHost, "class 2", "http://127.0.0.1:9");
    ASSERT_EQ(writer->tasks.size(), 1u) << "the same server again is no change";
    book.remember(kBookHost, "class 3", "http://127.0.0.1:10");
    ASSERT_EQ(writer->tasks.size(), 2u);
    EXPECT_FALSE(fs::exists(file)) << "nothing written on the caller's thread";
    writer->tasks[1]();
    writer->tasks[0]();
    EXPECT_EQ(QVTChannelAddressBook(file).latest(kBookHost), "http://127.0.0.1:10");
    EXPECT_EQ(readBookFile(file), QVTChannelAddressBook::encode({{kBookHost, "http://127.0.0.1:10"}}));
    // Only the file is left in the folder: no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace qvt
