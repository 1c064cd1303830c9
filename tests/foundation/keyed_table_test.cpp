// KeyedTable: the hash and walk order that fix the order of the manifest and the listings,
// key equality, the node pool and the release of everything after the last removal.
#include "foundation/keyed_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using TextTable = KeyedTable<BString, void*>;
using IntegerTable = KeyedTable<std::uint32_t, void*>;

std::string narrow(const BString& key)
{
    return key.Narrow();
}

template <typename Key, typename Value>
std::vector<Key> walk(const KeyedTable<Key, Value>& table)
{
    std::vector<Key> keys;
    auto position = table.startPosition();
    while (position != nullptr)
        if (auto* node = table.getNext(position))
            keys.push_back(node->key);
    return keys;
}

std::vector<std::string> walkText(const TextTable& table)
{
    std::vector<std::string> keys;
    for (const BString& key : walk(table))
        keys.push_back(narrow(key));
    return keys;
}

void* tag(std::uintptr_t value)
{
    return reinterpret_cast<void*>(value);
}

TEST(KeyedTableHash, MultipliesBy33AndWrapsAt32Bits)
{
    const struct {
        const char16_t* key;
        std::uint32_t hash;
    } cases[] = {
        {u"", 0},
        {u"A", 65},
        {u"AB", 65 * 33 + 66},
        {u"GETINFO", 7615500u},
        {u"CLEARNOTIFY", 3766927008u}, // passes 2^32 at its seventh unit
        {u"\uFFFF", 0xFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextTable::hashKey(BString(c.key)), c.hash) << narrow(BString(c.key));
}

TEST(KeyedTableOrder, CommandKeysLandInTheirBucketsAndWalkInBucketOrder)
{
    const struct {
        const char16_t* key;
        std::uint32_t bucket;
    } commands[] = {
        {u"GETINFO", 10}, {u"SETPERIOD", 7}, {u"SETNOTIFY", 13}, {u"CLEARNOTIFY", 11},
        {u"SETTHRESHOLD", 8}, {u"START", 15}, {u"STOP", 2},
    };
    TextTable table;
    for (const auto& command : commands)
        table.setAt(BString(command.key), nullptr);
    for (const auto& command : commands) {
        std::uint32_t bucket = 99;
        const auto* node = table.lookup(BString(command.key), bucket);
        ASSERT_NE(node, nullptr) << narrow(BString(command.key));
        EXPECT_EQ(bucket, command.bucket) << narrow(BString(command.key));
        EXPECT_EQ(node->bucket, command.bucket) << narrow(BString(command.key));
    }
    const std::vector<std::string> expected = {"STOP", "SETPERIOD", "SETTHRESHOLD", "GETINFO", "CLEARNOTIFY", "SETNOTIFY", "START"};
    EXPECT_EQ(walkText(table), expected);
}

TEST(KeyedTableOrder, KeysOfOneBucketWalkNewestFirstAndReplacingKeepsThePlace)
{
    IntegerTable table;
    for (std::uint32_t key : {2u, 3u, 4u, 5u})
        table.setAt(key, tag(key));
    for (std::uint32_t key : {2u, 3u, 4u, 5u}) {
        std::uint32_t bucket = 99;
        ASSERT_NE(table.lookup(key, bucket), nullptr);
        EXPECT_EQ(bucket, 0u);
    }
    EXPECT_EQ(walk(table), (std::vector<std::uint32_t>{5, 4, 3, 2}));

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
    IntegerTable table;
    for (std::uint32_t key : {15u, 16u, 17u * 16u, 18u * 16u, 0xFFFFFFFFu})
        table.setAt(key, nullptr);
    const struct {
        std::uint32_t key;
        std::uint32_t bucket;
    } cases[] = {{15, 0}, {16, 1}, {17 * 16, 0}, {18 * 16, 1}, {0xFFFFFFFFu, 0x0FFFFFFFu % 17}};
    for (const auto& c : cases) {
        std::uint32_t bucket = 99;
        ASSERT_NE(table.lookup(c.key, bucket), nullptr) << c.key;
        EXPECT_EQ(bucket, c.bucket) << c.key;
    }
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

    std::uint32_t bucket = 99;
    table.lookup(BString(), bucket);
    EXPECT_EQ(bucket, 0u);
    EXPECT_EQ(TextTable::hashKey(BString(u"AB\0CD", 5)), TextTable::hashKey(BString(u"AB")));
}

TEST(KeyedTableKeys, LookupOrInsertAddsOnlyMissingKeys)
{
    TextTable table;
    EXPECT_EQ(table.lookup(BString(u"X")), nullptr); // never had an entry
    EXPECT_FALSE(table.hasBucketArray());
    table.lookupOrInsert(BString(u"X")) = tag(7);
    EXPECT_EQ(table.lookupOrInsert(BString(u"X")), tag(7));
    EXPECT_EQ(table.lookupOrInsert(BString(u"Y")), nullptr);
    EXPECT_EQ(table.count(), 2);
}

TEST(KeyedTableRemove, RemovesOnlyPresentKeys)
{
    TextTable table;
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
    EXPECT_TRUE(table.removeKey(3)); // chain 4 3 2 1
    EXPECT_TRUE(table.removeKey(1)); // its tail
    EXPECT_TRUE(table.removeKey(4)); // its head
    EXPECT_EQ(walk(table), std::vector<std::uint32_t>{2});
}

TEST(KeyedTableLifecycle, RemovingTheLastKeyReleasesBucketsAndBlocks)
{
    TextTable table;
    EXPECT_EQ(table.startPosition(), nullptr);
    EXPECT_TRUE(walkText(table).empty());

    table.setAt(BString(u"ONLY"), tag(1));
    EXPECT_TRUE(table.hasBucketArray());
    EXPECT_TRUE(table.hasBlocks());
    EXPECT_TRUE(table.removeKey(BString(u"ONLY")));
    EXPECT_EQ(table.count(), 0);
    EXPECT_FALSE(table.hasBucketArray());
    EXPECT_FALSE(table.hasBlocks());
    EXPECT_EQ(table.startPosition(), nullptr);
    EXPECT_TRUE(walkText(table).empty());

    table.setAt(BString(u"STOP"), tag(2));
    table.setAt(BString(u"START"), tag(3));
    EXPECT_EQ(walkText(table), (std::vector<std::string>{"STOP", "START"}));
    table.removeAll();
    EXPECT_EQ(table.count(), 0);
    EXPECT_FALSE(table.hasBucketArray());
    EXPECT_FALSE(table.hasBlocks());
}

TEST(KeyedTablePool, NodesComeFromBlocksOfTenInOrder)
{
    IntegerTable table;
    std::vector<const IntegerTable::TableNode*> nodes;
    for (std::uint32_t key = 0; key < 11; ++key) {
        table.setAt(key, nullptr);
        nodes.push_back(table.lookup(key));
    }
    for (std::size_t i = 1; i < 10; ++i)
        EXPECT_EQ(nodes[i], nodes[0] + i) << "node " << i << " follows in the first block";
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_NE(nodes[10], nodes[i]);
}

TEST(KeyedTablePool, ReleasedNodesAreReusedMostRecentFirst)
{
    TextTable table;
    for (const char16_t* key : {u"A", u"B", u"C", u"D"})
        table.setAt(BString(key), nullptr);
    const auto* nodeB = table.lookup(BString(u"B"));
    const auto* nodeC = table.lookup(BString(u"C"));
    table.removeKey(BString(u"B"));
    table.removeKey(BString(u"C"));
    table.setAt(BString(u"E"), nullptr);
    table.setAt(BString(u"F"), nullptr);
    EXPECT_EQ(table.lookup(BString(u"E")), nodeC);
    EXPECT_EQ(table.lookup(BString(u"F")), nodeB);
    EXPECT_EQ(narrow(table.lookup(BString(u"F"))->key), "F");
}

struct HandlerRecord {
    BString displayName;
    int (*function)(int) = nullptr;
    int asyncOnly = 0;
};

int handlerFunction(int value)
{
    return value + 1;
}

TEST(KeyedTableShapes, HandlerRecordsStartEmptyAndAreOwnedByTheTable)
{
    KeyedTable<BString, HandlerRecord> table;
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
        writers.emplace_back([&table, writer] {
            for (std::uint32_t i = 0; i < 200; ++i) {
                TableLock lock(table.mutex());
                TableLock again(table.mutex());
                table.setAt(writer * 1000 + i, nullptr);
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    TableLock lock(table.mutex());
    EXPECT_EQ(table.count(), 800);
    EXPECT_EQ(walk(table).size(), 800u);
}

TEST(KeyedTableConcurrency, UnsharedTablesHaveNoMutex)
{
    TextTable seen(TableLocking::Unshared);
    EXPECT_FALSE(seen.hasMutex());
    seen.setAt(BString(u"name"), nullptr);
    EXPECT_EQ(seen.count(), 1);
    EXPECT_TRUE(TextTable().hasMutex());
}

}
