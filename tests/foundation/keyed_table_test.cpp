// KeyedTable as its callers see it: the hash and walk order that fix the order of the
// manifest and the listings, key equality, removal, the walks that copy nodes out, and memory
// that stays bounded and is all given back (measured through the sanitizer's allocator).
#include "foundation/keyed_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/foundation/allocated_bytes.h"

namespace {

using TextTable = KeyedTable<BString, void*>;
using IntegerTable = KeyedTable<std::uint32_t, void*>;

std::string narrow(const BString& key) { return key.Narrow(); }

// Holds the mutex for the whole walk and returns copies of the keys, so the result stays usable
// after the table changes. getNext yields a node and moves position on in the same call, and the
// loop ends once position is null.
template <typename Key, typename Value>
std::vector<Key> walk(KeyedTable<Key, Value>& table)
{
    std::vector<Key> keys;
    MutexLock lock(table.mutex());
    auto position = table.startPosition();
    while (position != nullptr)
        if (auto* node = table.getNext(position))
            keys.push_back(node->key);
    return keys;
}

std::vector<std::string> walkText(TextTable& table)
{
    std::vector<std::string> keys;
    for (const BString& key : walk(table))
        keys.push_back(narrow(key));
    return keys;
}

// Turns a small number into a pointer that is compared and never dereferenced. Tests that must
// tell a stored value from a missing key use numbers above zero, because null stands for missing
// there.
void* tag(std::uintptr_t value) { return reinterpret_cast<void*>(value); }

TEST(KeyedTableHash, MultipliesBy33AndWrapsAt32Bits)
{
    // "AB" gives 65 * 33 + 66 = 2211. GETINFO stands at 2863542301 after six units; times 33 plus
    // 79 is 94496896012, and taking off 22 times 2^32 leaves 7615500. The last row would come out
    // as 0xFFFFFFFF if a unit were sign-extended.
    const struct {
        const char16_t* key;
        std::uint32_t hash;
    } cases[] = {
        {u"", 0},
        {u"A", 65},
        {u"AB", 65 * 33 + 66},
        {u"GETINFO", 7615500u},
        {u"CLEARNOTIFY", 3766927008u},  // passes 2^32 at its seventh unit
        {u"\uFFFF", 0xFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextTable::hashKey(BString(c.key)), c.hash) << narrow(BString(c.key));
}

TEST(KeyedTableOrder, CommandKeysWalkInTheOrderOfTheirBuckets)
{
    // Buckets (hash % 17): STOP 2, SETPERIOD 7, SETTHRESHOLD 8, GETINFO 10, CLEARNOTIFY 11,
    // SETNOTIFY 13, START 15; inserted in another order.
    TextTable table;
    for (const char16_t* key :
         {u"GETINFO", u"SETPERIOD", u"SETNOTIFY", u"CLEARNOTIFY", u"SETTHRESHOLD", u"START", u"STOP"})
        table.setAt(BString(key), nullptr);
    // No two of these keys share a bucket, so the order of insertion cannot show in the result.
    const std::vector<std::string> expected = {"STOP",        "SETPERIOD", "SETTHRESHOLD", "GETINFO",
                                               "CLEARNOTIFY", "SETNOTIFY", "START"};
    EXPECT_EQ(walkText(table), expected);
}

TEST(KeyedTableOrder, KeysOfOneBucketWalkNewestFirstAndReplacingKeepsThePlace)
{
    IntegerTable table;  // 2 to 5 all fall in bucket 0
    for (std::uint32_t key : {2u, 3u, 4u, 5u})
        table.setAt(key, tag(key));
    EXPECT_EQ(walk(table), (std::vector<std::uint32_t>{5, 4, 3, 2}));

    // Key 2 is the tail of the chain and 3 sits in its middle. setAt has to overwrite the value in
    // the existing node: unlinking and inserting again would move both to the front and give 3, 2,
    // 5, 4.
    table.setAt(2, tag(20));
    table.setAt(3, tag(30));
    EXPECT_EQ(walk(table), (std::vector<std::uint32_t>{5, 4, 3, 2}));
    EXPECT_EQ(table.count(), 4);
    EXPECT_EQ(table.lookup(2)->value, tag(20));
    EXPECT_EQ(table.lookup(3)->value, tag(30));
    EXPECT_EQ(table.lookup(4)->value, tag(4));
}

TEST(KeyedTableOrder, IntegerKeysUseTheirValueShiftedByFour)
{
    // Buckets: 15 and 17*16 in 0, 16 and 18*16 in 1, 0xFFFFFFFF in 0x0FFFFFFF % 17 = 16.
    IntegerTable table;
    // 15 >> 4 is 0 and 16 >> 4 is 1, while 272 >> 4 is 17 and 288 >> 4 is 18, which wrap round to
    // buckets 0 and 1. The later key of a bucket comes first, hence 272 before 15 and 288 before
    // 16.
    for (std::uint32_t key : {15u, 16u, 17u * 16u, 18u * 16u, 0xFFFFFFFFu})
        table.setAt(key, nullptr);
    EXPECT_EQ(walk(table), (std::vector<std::uint32_t>{17 * 16, 15, 18 * 16, 16, 0xFFFFFFFFu}));
}

TEST(KeyedTableKeys, TextKeysAreExactAndEndAtTheFirstZeroUnit)
{
    TextTable table;
    table.setAt(BString(u"Plugin_Name"), tag(1));
    table.setAt(BString(u"PLUGIN_NAME"), tag(2));
    table.setAt(BString(u"AB"), tag(3));
    table.setAt(BString(), tag(4));
    EXPECT_EQ(table.count(), 4);

    // A null value means that the probe must not be found, which works because the four stored
    // tags are nonzero. The explicit lengths take the units behind the zero into the probe, where
    // the table has to ignore them.
    const struct {
        BString probe;
        void* value;
        const char* label;
    } cases[] = {
        {BString(u"Plugin_Name"), tag(1), "exact"},
        {BString(u"PLUGIN_NAME"), tag(2), "other case is another key"},
        {BString(u"plugin_name"), nullptr, "no folding"},
        {BString(u"AB\0CD", 5), tag(3), "embedded zero ends the key"},
        {BString(u"A"), nullptr, "prefix"},
        {BString(u"ABC"), nullptr, "extension"},
        {BString(), tag(4), "empty"},
        {BString(u"\0X", 2), tag(4), "empty before a zero unit"},
    };
    for (const auto& c : cases) {
        const auto* node = table.lookup(c.probe);
        EXPECT_EQ(node != nullptr ? node->value : nullptr, c.value) << c.label;
    }

    // The hash must stop at the same unit as the comparison. If it ran on past the zero, two equal
    // keys could fall into different buckets and the lookup above would miss.
    EXPECT_EQ(TextTable::hashKey(BString(u"AB\0CD", 5)), TextTable::hashKey(BString(u"AB")));
}

TEST(KeyedTableKeys, LookupOrInsertAddsOnlyMissingKeys)
{
    TextTable table;
    EXPECT_EQ(table.lookup(BString(u"X")), nullptr);  // never had an entry
    // The assignment goes through the returned reference into the table's own entry. The next call
    // must find that entry with its value intact, while the new key Y starts out with a null
    // value.
    table.lookupOrInsert(BString(u"X")) = tag(7);
    EXPECT_EQ(table.lookupOrInsert(BString(u"X")), tag(7));
    EXPECT_EQ(table.lookupOrInsert(BString(u"Y")), nullptr);
    EXPECT_EQ(table.count(), 2);
}

TEST(KeyedTableRemove, RemovesOnlyPresentKeys)
{
    TextTable table;
    // Removal from a table that has held nothing must simply report false.
    EXPECT_FALSE(table.removeKey(BString(u"A")));
    table.setAt(BString(u"A"), tag(1));
    table.setAt(BString(u"B"), tag(2));
    EXPECT_FALSE(table.removeKey(BString(u"C")));
    EXPECT_FALSE(table.removeKey(BString(u"a")));
    EXPECT_EQ(table.count(), 2);
    EXPECT_TRUE(table.removeKey(BString(u"A")));
    EXPECT_FALSE(table.removeKey(BString(u"A")));
    EXPECT_EQ(table.lookup(BString(u"A")), nullptr);
    EXPECT_EQ(table.lookup(BString(u"B"))->value, tag(2));
    EXPECT_EQ(table.count(), 1);
}

TEST(KeyedTableRemove, RemovingFromTheMiddleOfAChainKeepsTheRest)
{
    IntegerTable table;
    for (std::uint32_t key : {1u, 2u, 3u, 4u})
        table.setAt(key, tag(key));
    // The three removals cover the three ways of unlinking: 4 3 2 1 becomes 4 2 1, then 4 2, then
    // 2. A wrong link in any step would lose key 2 or leave a removed key in the walk.
    EXPECT_TRUE(table.removeKey(3));  // chain 4 3 2 1
    EXPECT_TRUE(table.removeKey(1));  // its tail
    EXPECT_TRUE(table.removeKey(4));  // its head
    EXPECT_EQ(walk(table), std::vector<std::uint32_t>{2});
}

TEST(KeyedTableLifecycle, AnEmptiedTableWalksNothingAndTakesNewKeys)
{
    TextTable table;
    EXPECT_EQ(table.startPosition(), nullptr);
    EXPECT_TRUE(walkText(table).empty());

    table.setAt(BString(u"ONLY"), tag(1));
    EXPECT_TRUE(table.removeKey(BString(u"ONLY")));
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.startPosition(), nullptr);
    EXPECT_TRUE(walkText(table).empty());

    // The table must be as good as new after its last key went. STOP is in bucket 2 and START in
    // 15, so the walk order again follows the buckets.
    table.setAt(BString(u"STOP"), tag(2));
    table.setAt(BString(u"START"), tag(3));
    EXPECT_EQ(walkText(table), (std::vector<std::string>{"STOP", "START"}));
    table.removeAll();
    EXPECT_EQ(table.count(), 0);
    EXPECT_TRUE(walkText(table).empty());
}

BString numberedKey(int number)
{
    BString key;
    key.Format(u"KEY%d", number);
    return key;
}

TEST(KeyedTableMemory, RemovingTheLastKeyGivesEverythingBack)
{
    TextTable table;
    // Measured after the table is constructed and before its first insertion, so whatever the
    // constructor itself allocates is not counted as a leak. An empty result means that there are
    // no statistics to compare.
    const std::optional<std::size_t> before = allocatedBytes();
    if (!before)
        GTEST_SKIP() << "needs the sanitizer's allocator statistics";
    // Both ways of emptying the table must return to the same figure. The second pass also refills
    // a table that removeKey has emptied.
    for (const bool oneByOne : {true, false}) {
        for (int i = 0; i < 25; ++i)
            table.setAt(numberedKey(i), tag(i));
        if (oneByOne) {
            for (int i = 0; i < 25; ++i)
                table.removeKey(numberedKey(i));
        } else {
            table.removeAll();
        }
        EXPECT_EQ(*allocatedBytes(), *before) << (oneByOne ? "after the last removeKey" : "after removeAll");
    }
}

TEST(KeyedTableMemory, ChurnReusesWhatRemovalsFreed)
{
    // A request's argument table and the instance table see keys come and go for as long as
    // the library is loaded: what a removal frees must serve the next insertion.
    IntegerTable table;
    // Integer keys and pointer values own no memory, so growth during the rounds below can come
    // only from the table's own storage.
    for (std::uint32_t key = 0; key < 20; ++key)
        table.setAt(key, nullptr);
    const std::optional<std::size_t> settled = allocatedBytes();
    if (!settled)
        GTEST_SKIP() << "needs the sanitizer's allocator statistics";
    std::size_t most = *settled;
    // Round 0 removes key 0 and adds 20, round 1 removes 1 and adds 21, and so on up to 1019. The
    // table drops to 19 entries and returns to 20, so it never needs more room than the first fill
    // took.
    for (std::uint32_t round = 0; round < 1000; ++round) {
        table.removeKey(round);
        table.setAt(round + 20, nullptr);
        // Sampled after each insertion, when the table is at its fullest, so that growth which is
        // given back later still counts.
        most = std::max(most, *allocatedBytes());
    }
    EXPECT_EQ(table.count(), 20);
    EXPECT_EQ(most, *settled);
}

// A value with a member that needs destroying, unlike the plain pointers above: the table must
// construct it for a new entry and destroy it on removal.
struct HandlerRecord {
    BString displayName;
    int (*function)(int) = nullptr;
    int asyncOnly = 0;
};

int handlerFunction(int value) { return value + 1; }

TEST(KeyedTableShapes, HandlerRecordsStartEmptyAndAreOwnedByTheTable)
{
    KeyedTable<BString, HandlerRecord> table;
    // The reference points into the table and is read before anything else is inserted or removed.
    HandlerRecord& fresh = table.lookupOrInsert(BString(u"GETINFO"));
    EXPECT_TRUE(fresh.displayName.IsEmpty());
    EXPECT_EQ(fresh.function, nullptr);
    EXPECT_EQ(fresh.asyncOnly, 0);

    // Enough records for two blocks, removed and refilled: the sanitizers catch a leaked or
    // doubly destroyed name.
    for (int i = 0; i < 25; ++i) {
        BString key;
        key.Format(u"CMD%d", i);
        table.setAt(key, HandlerRecord{BString(u"cmd") + key.Wide(), handlerFunction, i % 2});
    }
    // Removes the thirteen even records. CMD7 stays, with asyncOnly 7 % 2 = 1, and the entries
    // left over are for the table's destructor to release.
    for (int i = 0; i < 25; i += 2) {
        BString key;
        key.Format(u"CMD%d", i);
        EXPECT_TRUE(table.removeKey(key));
    }
    const HandlerRecord& kept = table.lookup(BString(u"CMD7"))->value;
    EXPECT_EQ(kept.displayName.Compare(u"cmdCMD7"), 0);
    EXPECT_EQ(kept.function(1), 2);
    EXPECT_EQ(kept.asyncOnly, 1);
}

TEST(KeyedTableConcurrency, TheMutexSerialisesWritersAndMayBeReentered)
{
    IntegerTable table;
    std::vector<std::thread> writers;
    for (std::uint32_t writer = 0; writer < 4; ++writer) {
        // The writer number is captured by value because the loop variable changes while the
        // threads run. The ranges 0 to 199, 1000 to 1199 and so on do not overlap, so a count
        // below 800 would mean a lost insertion.
        writers.emplace_back([&table, writer] {
            for (std::uint32_t i = 0; i < 200; ++i) {
                MutexLock lock(table.mutex());
                // The second lock on the same thread would block forever on a mutex that cannot be
                // re-entered. The walk at the end of the test relies on the same property.
                MutexLock again(table.mutex());
                table.setAt(writer * 1000 + i, nullptr);
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    MutexLock lock(table.mutex());
    EXPECT_EQ(table.count(), 800);
    EXPECT_EQ(walk(table).size(), 800u);
}

TEST(KeyedTableWalks, WalkCopiesHandsOutCopiesWithTheMutexFree)
{
    TextTable table;
    for (const char16_t* key : {u"STOP", u"START", u"GETINFO"})
        table.setAt(BString(key), nullptr);
    std::vector<std::string> seen;
    table.walkCopies([](const TextTable::TableNode& node) { return narrow(node.key); },
                     [&](std::string key) {
                         // Free of the mutex: another thread may take it meanwhile.
                         std::thread other([&table] { MutexLock lock(table.mutex()); });
                         // The join returns only if the other thread got the mutex. Locking it on
                         // this thread would prove nothing, since the owner may enter again.
                         other.join();
                         seen.push_back(std::move(key));
                         return true;
                     });
    EXPECT_EQ(seen, (std::vector<std::string>{"STOP", "GETINFO", "START"}));

    seen.clear();
    table.walkCopies([](const TextTable::TableNode& node) { return narrow(node.key); },
                     [&](std::string key) {
                         seen.push_back(std::move(key));
                         // The first visit leaves one key and returns true, the second leaves two
                         // and returns false, so START is not visited.
                         return seen.size() < 2;
                     });
    EXPECT_EQ(seen, (std::vector<std::string>{"STOP", "GETINFO"})) << "a visit that returns false ends the walk";

    TextTable empty;
    empty.walkCopies([](const TextTable::TableNode&) { return 0; },
                     [](int) {
                         ADD_FAILURE() << "an empty table has nothing to visit";
                         return true;
                     });
}

TEST(KeyedTableWalks, WalkCopiesSeesValuesReplacedDuringTheWalk)
{
    IntegerTable table;
    for (std::uint32_t key : {1u, 2u, 3u})
        table.setAt(key, tag(key));
    // The visit takes the mutex itself and replaces the value of the key it was handed. No node is
    // added or removed, and the values 10, 20 and 30 afterwards show that each key was visited and
    // the table itself was written.
    table.walkCopies([](const IntegerTable::TableNode& node) { return node.key; },
                     [&](std::uint32_t key) {
                         MutexLock lock(table.mutex());
                         table.setAt(key, tag(key * 10));
                         return true;
                     });
    MutexLock lock(table.mutex());
    for (std::uint32_t key : {1u, 2u, 3u})
        EXPECT_EQ(table.lookup(key)->value, tag(key * 10)) << key;
}

TEST(KeyedTableWalks, TakeFirstEmptiesTheTableInWalkOrder)
{
    KeyedTable<BString, BString> table;
    for (const char16_t* key : {u"STOP", u"START", u"GETINFO"})
        table.setAt(BString(key), BString(key) + u"!");
    std::vector<std::string> taken;
    // The loop tests whether there is a value and not what it holds, so an empty text would not
    // end it early. An empty optional means that the table has run out.
    while (std::optional<BString> value = table.takeFirst())
        taken.push_back(narrow(*value));
    EXPECT_EQ(taken, (std::vector<std::string>{"STOP!", "GETINFO!", "START!"}));
    EXPECT_EQ(table.count(), 0);
    EXPECT_FALSE(table.takeFirst());
}

}
