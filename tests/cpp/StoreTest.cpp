// The store: ids, names, observers and their notices.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>

#include "TestBytes.hpp"
#include "TestFixtures.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/node/Store.hpp"

using namespace kestrum;

namespace {
// Empties the channel without waiting: the loop ends at the first tryReceive that yields nothing.
// std::get throws if a message is of another kind, so a test that drains also checks that the
// store sent nothing but responses.
std::vector<messages::Response> drain(MessageChannel& channel)
{
    std::vector<messages::Response> out;
    while (auto m = channel.tryReceive()) out.push_back(std::get<messages::Response>(std::move(*m)));
    return out;
}

// Decodes the elements a notice carries. The text split off the front of the buffer must be empty;
// EXPECT_EQ only records a mismatch, so decoding goes on after one.
std::vector<ElementDescription> updateOf(const messages::Response& r)
{
    auto [text, stream] = splitUUIDAndResponse(r.buffer);
    EXPECT_EQ(text, "");
    return deserializeElement<std::vector<ElementDescription>>(stream);
}
} // namespace

TEST(Store, IdsIncreaseAndAreNeverReused)
{
    MessageChannel channel;
    Store store(channel, 1);
    const auto a = store.insert("A", std::make_unique<fixtures::Widget>());
    EXPECT_EQ(a, (StoreRef{1, 0}));
    EXPECT_TRUE(store.erase(a));
    // Erasing object 0 leaves the store empty, yet the next insert gets 1: a ref kept from before
    // the erase can never name a later object.
    const auto b = store.insert("B", std::make_unique<fixtures::Widget>());
    EXPECT_EQ(b, (StoreRef{1, 1}));
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.id(), 1u);
}

TEST(Store, DuplicateNameIsRefusedAndTheObjectStaysWithTheCaller)
{
    MessageChannel channel;
    Store store(channel, 1);
    store.addObserverNode(5);
    store.insert("A", std::make_unique<fixtures::Widget>());
    // Throws away the notice for the first insert, so that the empty drain after the refused one
    // proves the refusal sent none.
    drain(channel);

    auto second = std::make_unique<fixtures::Widget>();
    try {
        // The pointer is passed without std::move, so insert takes it by reference and may empty
        // it only once the name is accepted. Taking it before the name check would leave the
        // caller with null.
        store.insert("A", second);
        // FAIL returns from the test, so the checks after the try block run only when insert
        // threw.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Name: A is already used by other element in the store!\n");
    }
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(store.size(), 1u);
    EXPECT_TRUE(drain(channel).empty());
    // The next id was not used up.
    EXPECT_EQ(store.insert("C", second), (StoreRef{1, 1}));
    // Names compare exactly.
    EXPECT_NO_THROW(store.insert("a", std::make_unique<fixtures::Widget>()));

    // A name of megabytes is shown by its first 200 bytes and its length.
    const std::string longName(1 << 20, 'n');
    store.insert(longName, std::make_unique<fixtures::Widget>());
    try {
        store.insert(longName, std::make_unique<fixtures::Widget>());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Name: " + std::string(200, 'n') +
                                             "... (1048576 bytes) is already used by other element in the store!\n");
    }
}

TEST(Store, EraseAndExtractOfForeignOrMissingRefs)
{
    MessageChannel channel;
    Store store(channel, 1);
    store.addObserverNode(5);
    const auto a = store.insert("A", std::make_unique<fixtures::Widget>());
    drain(channel);
    // Both halves of a ref must match: first a live object id under another store's id, then this
    // store's id with an object id it never gave out.
    EXPECT_FALSE(store.erase(StoreRef{2, a.objId}));
    EXPECT_FALSE(store.erase(StoreRef{1, 9}));
    EXPECT_EQ(store.extract(StoreRef{2, a.objId}), nullptr);
    EXPECT_TRUE(drain(channel).empty());
    EXPECT_EQ(store.size(), 1u);

    // Unlike erase, extract hands the object over to the caller, still with its name and type.
    // Observers can't tell the two apart: they get one Removed notice either way.
    auto holder = store.extract(a);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->getHeldName(), "A");
    EXPECT_EQ(holder->getHeldTypeName(), "fixtures::Widget");
    EXPECT_EQ(store.size(), 0u);
    const auto notices = drain(channel);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(updateOf(notices[0])[0].status, ElementStatus::Removed);
}

TEST(Store, ObserversGetOneNoticePerChange)
{
    MessageChannel channel;
    Store store(channel, 1);
    // The store's own id, 1, is refused as an observer. Adding 5 a second time returns false and
    // must not lead to a second notice per change.
    EXPECT_FALSE(store.addObserverNode(1));
    EXPECT_TRUE(store.addObserverNode(5));
    EXPECT_FALSE(store.addObserverNode(5));
    EXPECT_TRUE(store.addObserverNode(7));
    EXPECT_EQ(store.getObserverNodes(), (std::unordered_set<std::uint64_t>{5, 7}));

    const auto ref = store.insert("DeviceController", std::make_unique<fixtures::Widget>());
    auto notices = drain(channel);
    ASSERT_EQ(notices.size(), 2u);
    // Observers are compared as an unordered set, so the order of their notices is not fixed;
    // sorting the destinations keeps the check independent of it.
    std::vector<std::uint64_t> destinations{notices[0].destination, notices[1].destination};
    std::sort(destinations.begin(), destinations.end());
    EXPECT_EQ(destinations, (std::vector<std::uint64_t>{5, 7}));
    for (const auto& notice : notices) {
        EXPECT_EQ(notice.command, StoreCommand::contentUpdate);
        const auto update = updateOf(notice);
        ASSERT_EQ(update.size(), 1u);
        EXPECT_EQ(update[0], (ElementDescription{ref, "fixtures::Widget", "DeviceController", ElementStatus::Added}));
    }

    // With 7 gone, the erase below must produce a single notice, addressed to 5.
    EXPECT_TRUE(store.removeObserverNode(7));
    EXPECT_FALSE(store.removeObserverNode(7));
    EXPECT_TRUE(store.erase(ref));
    notices = drain(channel);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].destination, 5u);
    EXPECT_EQ(updateOf(notices[0])[0].status, ElementStatus::Removed);
}

TEST(Store, NoObserversNoNotices)
{
    MessageChannel channel;
    Store store(channel, 1);
    store.insert("A", std::make_unique<fixtures::Widget>());
    EXPECT_EQ(channel.sizeApprox(), 0u);
}

TEST(Store, ReportListsElementsInIdOrder)
{
    MessageChannel channel;
    Store store(channel, 1);
    EXPECT_TRUE(store.report().empty());
    store.insert("w0", std::make_unique<fixtures::Widget>());
    const auto w1 = store.insert("w1", std::make_unique<fixtures::Widget>());
    store.insert("r", std::make_unique<fixtures::Registry>(store));
    // Erasing the middle element leaves a gap: the report lists ids 0 and 2 and renumbers nothing.
    store.erase(w1);
    const auto report = store.report();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0], (ElementDescription{{1, 0}, "fixtures::Widget", "w0", ElementStatus::Unchanged}));
    EXPECT_EQ(report[1], (ElementDescription{{1, 2}, "fixtures::Registry", "r", ElementStatus::Unchanged}));
    // Pins the number behind Unchanged, so a reordering of the enum's values fails here.
    EXPECT_EQ(static_cast<std::uint32_t>(report[1].status), 2u);
}

TEST(Store, RefTextForm)
{
    EXPECT_EQ((StoreRef{1, 0})(), "kestrum::StoreRef{ storeId = 1, objId = 0}");
    // The largest 64-bit value shows that ids are printed as unsigned; a signed conversion would
    // give -1.
    EXPECT_EQ((StoreRef{18446744073709551615ull, 3})(), "kestrum::StoreRef{ storeId = 18446744073709551615, objId = 3}");
}

TEST(Store, LocalAccessAndFind)
{
    MessageChannel channel;
    Store store(channel, 1);
    const auto ref = store.insert("w", std::make_unique<fixtures::Widget>());
    ASSERT_NE(store.get<fixtures::Widget>(ref.objId), nullptr);
    // A wrong type gives null just as a missing id does, so a caller can't tell the two cases
    // apart from the result.
    EXPECT_EQ(store.get<fixtures::Sensor>(ref.objId), nullptr);
    EXPECT_EQ(store.get<fixtures::Widget>(9), nullptr);
    EXPECT_EQ(store.find("w"), ref);
    EXPECT_FALSE(store.find("x"));
}

TEST(Store, MessageForAMissingObjectThrows)
{
    MessageChannel channel;
    Store store(channel, 1);
    EXPECT_THROW(store.receiveMsg(messages::Header{0, 1, 3, StoreCommand::call, 0}, Buffer{}), std::runtime_error);
}

// Inserting checks the name and finding looks it up: neither may walk the whole table,
// or a registry adding tens of thousands of elements takes minutes.
namespace {
// Inserts `count` elements, finding each name first, then erases every other one: the
// CPU time this thread spent on it.
std::chrono::nanoseconds insertFindAndErase(Store& store, std::uint32_t count)
{
    timespec start{}, end{};
    // The thread's CPU time leaves out the time it spends descheduled, which wall time would count
    // on a loaded machine.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name = "element" + std::to_string(i);
        EXPECT_FALSE(store.find(name));
        store.insert(name, std::make_unique<fixtures::Widget>());
    }
    // Erases the even-numbered names, so the odd ones stay. The result of find is dereferenced
    // unchecked, which relies on every name having been inserted above.
    for (std::uint32_t i = 0; i < count; i += 2) EXPECT_TRUE(store.erase(*store.find("element" + std::to_string(i))));
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    // The nanosecond difference may be negative, and the sum still comes out right: from 1.9 s to
    // 2.1 s is 1 s plus -800 ms, which is 200 ms.
    return std::chrono::seconds(end.tv_sec - start.tv_sec) + std::chrono::nanoseconds(end.tv_nsec - start.tv_nsec);
}
} // namespace

TEST(Store, ManyElementsAreInsertedFoundAndErasedWithoutWalkingTheTable)
{
    // The cost per element at two sizes, in the same run: a lookup that walks the table
    // costs ten times as much per element at ten times the size, one by name about the
    // same. The smaller size is the fastest of three runs, each in a store of its own.
    constexpr std::uint32_t small = 4000, count = 40000;
    auto perSmall = std::chrono::nanoseconds::max();
    for (int run = 0; run < 3; ++run) {
        MessageChannel channel;
        Store store(channel, 1);
        store.addObserverNode(5);
        // Keeps the fastest run, since disturbances only add time; a slow baseline would loosen
        // the limit checked below.
        perSmall = std::min(perSmall, insertFindAndErase(store, small) / small);
    }
    MessageChannel channel;
    Store store(channel, 1);
    store.addObserverNode(5);
    const auto perLarge = insertFindAndErase(store, count) / count;
    // The factor 4 lies between the two outcomes: about 1 for a lookup by name, about 10 for a
    // walk, with room for noise on either side.
    EXPECT_LT(perLarge, 4 * perSmall) << perSmall.count() << " ns an element at " << small << ", " << perLarge.count()
                                      << " ns at " << count;

    EXPECT_EQ(store.size(), count / 2);
    EXPECT_EQ(store.find("element1"), (StoreRef{1, 1}));
    EXPECT_FALSE(store.find("element0"));
    EXPECT_THROW(store.insert("element3", std::make_unique<fixtures::Widget>()), std::runtime_error);
    store.insert("element0", std::make_unique<fixtures::Widget>()); // an erased name is free again
    // In a fresh store, element i got id i, so 40,000 inserts used 0 to 39,999. The refused
    // "element3" took no id, and the new "element0" gets 40,000 rather than its old 0.
    EXPECT_EQ(store.find("element0"), (StoreRef{1, count}));
    // For the one observer: 40,000 inserts, 20,000 erases and the last insert make 60,001 notices.
    // The refused insert adds none.
    EXPECT_EQ(drain(channel).size(), count + count / 2 + 1);
}
