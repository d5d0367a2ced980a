/*
 * Checks how a Property reports its value. Its values signal sends the current value on
 * subscription and then every set, while changes sends only later sets, as pairs of old and new.
 * The later cases are about lifetime: observations complete when the model that owns the property
 * goes, do not keep either side alive, and survive the model being destroyed from inside one of
 * its own observers.
 */
#include "Platform/Reactive/Reactive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qvt {
namespace {

// A seat's status model as the tiles see it.
struct StatusModel {
    Property<int> audioStatus{1};
    Property<bool> isOnline;
};

TEST(Property, SendsTheCurrentValueFirstThenEverySet) {
    StatusModel model;
    model.audioStatus = 2;
    std::vector<int> seen;
    model.audioStatus.values().subscribeNext([&](int v) { seen.push_back(v); });
    model.audioStatus = 3;
    model.audioStatus = 3;  // every set notifies, like key-value observation
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 3}));
    EXPECT_EQ(model.audioStatus.get(), 3);
}

TEST(Property, DistinctUntilChangedKeepsOnlyRealChanges) {
    StatusModel model;
    std::vector<bool> seen;
    model.isOnline.values().distinctUntilChanged().subscribeNext([&](bool v) { seen.push_back(v); });
    // The current value, false, arrives on subscription, so the first false set here is a repeat
    // and is dropped. Of the five sets only the first true and the false after it get through.
    for (bool v : {false, true, true, false, false}) model.isOnline = v;
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

TEST(Property, ChangesCarryOldAndNewValues) {
    Property<int> reachability{-1};
    std::vector<std::pair<int, int>> seen;
    // Unlike values, this sends nothing on subscription: the starting -1 shows up only as the old
    // value of the first change.
    reachability.changes().subscribeNext(
        [&](const PropertyChange<int>& c) { seen.emplace_back(c.oldValue, c.newValue); });
    reachability = 0;
    reachability = 2;
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{-1, 0}, {0, 2}}));
}

TEST(Property, SetByTheHandlerOfTheFirstValueStillArrivesAfterIt) {
    Property<int> p{1};
    std::vector<int> seen;
    p.values().subscribeNext([&](int v) {
        seen.push_back(v);
        // Sets the property while subscribeNext is still delivering the first value. The 5 must
        // arrive once, after the 1, and be neither lost nor repeated.
        if (v == 1) p = 5;
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 5}));
}

TEST(Property, ObservationEndsWithTheModelAndKeepsNeitherSideAlive) {
    auto model = std::make_shared<StatusModel>();
    std::weak_ptr<StatusModel> weakModel = model;
    struct Tile {
        std::vector<int> seen;
        DisposeBag bag;
    };
    auto tile = std::make_shared<Tile>();
    bool completed = false;
    // The handler holds the tile weakly, since the tile owns the bag that holds this subscription.
    model->audioStatus.values().subscribe(Observer<int>{weakly(tile, [](Tile& t, int v) { t.seen.push_back(v); }),
                                                        nullptr, [&] { completed = true; }}).disposedBy(tile->bag);
    model->audioStatus = 2;
    auto seen = tile->seen;
    model.reset();
    EXPECT_TRUE(weakModel.expired());
    EXPECT_TRUE(completed);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));

    // The other way round: the tile goes first, the model lives on.
    auto model2 = std::make_shared<StatusModel>();
    auto tile2 = std::make_shared<Tile>();
    model2->audioStatus.values().subscribeNext(weakly(tile2, [](Tile& t, int v) { t.seen.push_back(v); }))
        .disposedBy(tile2->bag);
    tile2.reset();
    model2->audioStatus = 4;  // nobody left to hear it, and nothing dangles
    // Taken while the model lives but subscribed after it has gone; it then completes at once.
    Signal<int> afterModel = model2->audioStatus.values();
    model2.reset();
    bool lateCompleted = false;
    afterModel.subscribeCompleted([&] { lateCompleted = true; });
    EXPECT_TRUE(lateCompleted);
}

TEST(Property, ModelDestroyedByAnObserverMidSet) {
    std::vector<std::string> log;
    auto model = std::make_unique<StatusModel>();
    model->audioStatus.changes().subscribeNext([&](const PropertyChange<int>& c) {
        log.push_back("first" + std::to_string(c.newValue));
        // Destroys the property while its own assignment is still on the stack, so the assignment
        // cannot rely on the model's members once it has called its observers.
        model.reset();
    });
    model->audioStatus.changes().subscribe(Observer<PropertyChange<int>>{
        [&](const PropertyChange<int>& c) { log.push_back("second" + std::to_string(c.newValue)); }, nullptr,
        [&] { log.push_back("second done"); }});
    model->audioStatus = 2;
    EXPECT_EQ(model, nullptr);
    // The set finishes its delivery; the observations end as it returns.
    EXPECT_EQ(log, (std::vector<std::string>{"first2", "second2", "second done"}));
}

}  // namespace
}  // namespace qvt
