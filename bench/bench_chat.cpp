// The chat list at class size: appending one arriving message to a list of 1,000 and 10,000 rows
// (convert the payload, make its row, measure it, insert it into the list view), the memory a text row
// takes, and scrolling the list by one screen (cell reuse, layout, drawing). Goals: at most 50 µs per
// message whatever the list's length, 2 KB per text row, 4 ms per screen.

#include "BenchSupport.h"
#include "LiveUI/Chat/Model/QVTChatMessage.h"
#include "LiveUI/Chat/View/QVTChatTableViewTool.h"
#include "Platform/UIKit/ViewRenderer.h"

#include <boost/json/object.hpp>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace qvt;

constexpr double kAppendGoalUs = 50;
constexpr double kRowBytesGoal = 2048;
constexpr double kScrollGoalMs = 4;
constexpr CGFloat kWidth = 320, kHeight = 600;

// Every third message, starting with number 0, comes from the teacher with role 1, the others from
// the student with role 2. Times are one second apart, so they rise with the index.
boost::json::value payload(long i) {
    return boost::json::object{{"mtype", "message"},
                               {"message", "Message number " + std::to_string(i) + ": the answer is on page twelve."},
                               {"userid", i % 3 ? "s-1002" : "t-9001"},
                               {"username", i % 3 ? "Student Li" : "Teacher Lin"},
                               {"role", i % 3 ? 2 : 1},
                               {"index", i},
                               {"unixtime", 1700000000000.0 + i * 1000.0}};
}

// A table with its tool, filled to a given length. `next` is the index of the next message and
// runs on from the initial rows, so appended messages never repeat an index.
struct ChatList {
    std::shared_ptr<QVTChatTableView> table = std::make_shared<QVTChatTableView>(CGRect{{0, 0}, {kWidth, kHeight}});
    std::shared_ptr<QVTChatTableViewTool> tool = std::make_shared<QVTChatTableViewTool>();
    long next = 0;
    explicit ChatList(long rows) {
        // A fixed clock, equal to the time of message 0, gives the cells the same "now" in every
        // run.
        tool->cellEnvironment().nowMilliseconds = [] { return 1700000000000.0; };
        tool->setTableView(table);
        table->reloadData();
        std::vector<QVTChatMessagePtr> batch;
        for (; next < rows; ++next) batch.push_back(QVTChatMessage::fromPayload(payload(next)).value());
        tool->addCellWithChatMessageArray(batch);
        // Lays out the initial rows here, so that this work is not charged to the first timed
        // pass.
        table->layoutIfNeeded();
    }
    void append() {
        auto m = QVTChatMessage::fromPayload(payload(next++)).value();
        tool->addCellWithChatMessage(m);
    }
};

// The argument is the length at the start; the list is appended to while it is timed, and the
// counter shows the length at the end. Building the JSON payload is part of each measured append.
void AppendMessage(benchmark::State& state) {
    ChatList list(state.range(0));
    for (auto _ : state) list.append();
    state.counters["rows"] = static_cast<double>(list.tool->chatMessages().size());
}
BENCHMARK(AppendMessage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void ScrollOneScreen(benchmark::State& state) {
    ChatList list(10000);
    // The largest offset that still shows a full screen.
    const CGFloat bottom = list.table->contentSize().height - kHeight;
    CGFloat y = 0;
    for (auto _ : state) {
        y += kHeight;
        // Back to the top once a step would pass the last full screen. With a content height of
        // 2000 the limit is 1400, and the offsets run 600, 1200, 0, 600.
        if (y > bottom) y = 0;
        list.table->setContentOffset({0, y});
        // Brings the cells up to date for the new offset before drawing, inside the measured time.
        list.table->layoutIfNeeded();
        auto image = renderViewToImage(*list.table, 1);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(ScrollOneScreen)->Unit(benchmark::kMillisecond);

// Growth of the heap in use, divided by the rows. The table, the tool and the laid-out cells are
// spread over the 10,000 rows as well: 15,000,000 bytes more would give 1,500 per row. The list
// has to stay alive until the second reading.
double bytesPerTextRow() {
    const auto before = mallinfo2().uordblks;
    auto list = std::make_unique<ChatList>(10000);
    const auto after = mallinfo2().uordblks;
    return static_cast<double>(after - before) / static_cast<double>(list->tool->chatMessages().size());
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::initializeInterleaved(argc, argv)) return 1;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These strings must match the arguments AppendMessage is registered with, since the reporter
    // files each time under "AppendMessage/1000" and the like. A length that did not run is
    // skipped, not recorded as zero.
    for (const char* rows : {"1000", "10000"}) {
        const auto us = reporter.best(std::string("AppendMessage/") + rows);
        if (!us) continue;
        bench::recordGoal(std::string("bench_chat/append_us_at_") + rows + "_rows", *us, "us", kAppendGoalUs);
        std::printf("append at %s rows: %.2f us (goal <= %.0f us: %s)\n", rows, *us, kAppendGoalUs,
                    *us <= kAppendGoalUs ? "met" : "missed");
    }
    if (const auto ms = reporter.best("ScrollOneScreen")) {
        bench::recordGoal("bench_chat/scroll_screen_ms", *ms, "ms", kScrollGoalMs);
        std::printf("scroll one screen: %.2f ms (goal <= %.0f ms: %s)\n", *ms, kScrollGoalMs, *ms <= kScrollGoalMs ? "met" : "missed");
    }
    // Not a registered benchmark: it runs once, after the timed ones, whatever filter was given.
    const double bytes = bytesPerTextRow();
    bench::recordGoal("bench_chat/bytes_per_text_row", bytes, "B", kRowBytesGoal);
    std::printf("text row: %.0f bytes (goal <= %.0f: %s)\n", bytes, kRowBytesGoal, bytes <= kRowBytesGoal ? "met" : "missed");
    benchmark::Shutdown();
    return 0;
}
