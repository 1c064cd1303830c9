// KeyedTable: the chained hash table behind every registry and every request's arguments.
// 17 buckets, never rehashed; nodes from blocks of 10; its own mutex for shared tables.
// The hash, the insertion at the head of a chain and the walk order are observable: they
// fix the order of the manifest, the command list and the alias list.
//
// No operation here locks: callers hold mutex() around one operation, or around a lookup
// and the insertion or read that depends on it (TableLock), and never hold two at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "foundation/bstring.h"
#include "platform/table_mutex.h"

namespace keyed_table_detail {
inline std::uint32_t hashText(const char16_t* text)
{
    std::uint32_t hash = 0;
    for (const char16_t* unit = text; *unit != 0; ++unit)
        hash = hash * 33u + *unit;
    return hash;
}
inline std::uint32_t bucketOf(const BString& key, std::uint32_t buckets) { return hashText(key.Wide()) % buckets; }
inline std::uint32_t bucketOf(std::uint32_t key, std::uint32_t buckets) { return (key >> 4) % buckets; }
// Text keys compare up to their first zero unit, exactly and case-sensitively.
inline bool keysEqual(const BString& a, const BString& b)
{
    const char16_t* x = a.Wide();
    const char16_t* y = b.Wide();
    while (*x != 0 && *x == *y) { ++x; ++y; }
    return *x == *y;
}
inline bool keysEqual(std::uint32_t a, std::uint32_t b) { return a == b; }
}

enum class TableLocking { Shared, Unshared };

template <typename Key, typename Value>
class KeyedTable {
public:
    static constexpr std::uint32_t kBucketCount = 17;

    struct TableNode {
        TableNode* next = nullptr;
        std::uint32_t bucket = 0;
        Key key{};
        Value value{};
    };
    // Walk position: null is the end; BeforeStart() is the position before the first node.
    using Position = const TableNode*;
    static Position BeforeStart() { return reinterpret_cast<Position>(&beforeStartMarker_); }

    explicit KeyedTable(TableLocking locking = TableLocking::Shared, int blockSize = 10)
        : blockSize_(blockSize > 0 ? blockSize : 1),
          mutex_(locking == TableLocking::Shared ? std::make_unique<TableMutex>() : nullptr) {}

    // Shared tables take their mutex and close it (TableMutex), then release all storage.
    // Owners of pointer values release what they point to before this runs.
    ~KeyedTable()
    {
        mutex_.reset();
        removeAll();
    }
    KeyedTable(const KeyedTable&) = delete;
    KeyedTable& operator=(const KeyedTable&) = delete;

    // Absent in an unshared table.
    TableMutex& mutex() { return *mutex_; }
    bool hasMutex() const { return mutex_ != nullptr; }

    static std::uint32_t hashKey(const BString& key) { return keyed_table_detail::hashText(key.Wide()); }
    std::uint32_t bucketCount() const { return bucketCount_; }
    int count() const { return count_; }
    bool hasBucketArray() const { return buckets_ != nullptr; }
    bool hasBlocks() const { return blocks_ != nullptr; }

    // Discards the bucket array (nodes are left alone) and, when asked, makes a new empty one.
    void initBuckets(std::uint32_t count, bool allocate)
    {
        buckets_.reset();
        bucketCount_ = count;
        if (allocate)
            buckets_.reset(new TableNode*[count]());
    }

    TableNode* lookup(const Key& key, std::uint32_t& bucket) const
    {
        bucket = keyed_table_detail::bucketOf(key, bucketCount_);
        if (!buckets_)
            return nullptr;
        for (TableNode* node = buckets_[bucket]; node != nullptr; node = node->next)
            if (keyed_table_detail::keysEqual(node->key, key))
                return node;
        return nullptr;
    }
    TableNode* lookup(const Key& key) const
    {
        std::uint32_t bucket;
        return lookup(key, bucket);
    }

    // Finds the key, inserting a fresh node when it is absent, and returns its value slot.
    Value& lookupOrInsert(const Key& key)
    {
        std::uint32_t bucket;
        if (TableNode* node = lookup(key, bucket))
            return node->value;
        return insertFresh(key, bucket)->value;
    }

    void setAt(const Key& key, Value value) { lookupOrInsert(key) = std::move(value); }

    bool removeKey(const Key& key)
    {
        if (!buckets_)
            return false;
        TableNode** link = &buckets_[keyed_table_detail::bucketOf(key, bucketCount_)];
        for (TableNode* node = *link; node != nullptr; link = &node->next, node = *link) {
            if (!keyed_table_detail::keysEqual(node->key, key))
                continue;
            *link = node->next;
            releaseNode(node);
            if (--count_ == 0)
                removeAll();
            return true;
        }
        return false;
    }

    void removeAll()
    {
        if (buckets_) {
            for (std::uint32_t b = 0; b < bucketCount_; ++b) {
                for (TableNode* node = buckets_[b]; node != nullptr;) {
                    TableNode* next = node->next; // read before the node is destroyed
                    destroyContent(node);
                    node = next;
                }
            }
        }
        buckets_.reset();
        count_ = 0;
        free_ = nullptr;
        while (blocks_ != nullptr) {
            NodeBlock* next = blocks_->next;
            ::operator delete(blocks_);
            blocks_ = next;
        }
    }

    Position startPosition() const { return count_ != 0 ? BeforeStart() : nullptr; }

    // Returns the node at `position` and advances it; ascending buckets, newest first within one.
    TableNode* getNext(Position& position) const
    {
        TableNode* node = position == BeforeStart() ? firstNodeFrom(0) : const_cast<TableNode*>(position);
        if (node == nullptr) {
            position = nullptr;
            return nullptr;
        }
        position = node->next != nullptr ? node->next : firstNodeFrom(node->bucket + 1);
        return node;
    }

private:
    struct NodeBlock {
        NodeBlock* next;
    };

    TableNode* slotOf(NodeBlock* block, int index)
    {
        auto* base = reinterpret_cast<unsigned char*>(block) + blockHeaderSize();
        return reinterpret_cast<TableNode*>(base + sizeof(TableNode) * static_cast<std::size_t>(index));
    }
    static std::size_t blockHeaderSize()
    {
        constexpr std::size_t align = alignof(TableNode) > alignof(NodeBlock) ? alignof(TableNode) : alignof(NodeBlock);
        return (sizeof(NodeBlock) + align - 1) / align * align;
    }

    TableNode* firstNodeFrom(std::uint32_t bucket) const
    {
        if (!buckets_)
            return nullptr;
        for (; bucket < bucketCount_; ++bucket)
            if (buckets_[bucket] != nullptr)
                return buckets_[bucket];
        return nullptr;
    }

    TableNode* insertFresh(const Key& key, std::uint32_t bucket)
    {
        if (!buckets_)
            initBuckets(bucketCount_, true);
        TableNode* node = takeFromPool();
        node->bucket = bucket;
        try {
            node->key = key;
        } catch (...) {
            // The copy of a text key allocates; on failure the table is left as it was.
            releaseNode(node);
            --count_;
            throw;
        }
        node->next = buckets_[bucket];
        buckets_[bucket] = node;
        return node;
    }

    // Free slots hold raw storage linked through their first word; a taken slot is
    // constructed in place and destroyed again when released.
    TableNode* takeFromPool()
    {
        if (free_ == nullptr) {
            auto* block = static_cast<NodeBlock*>(::operator new(blockHeaderSize() + sizeof(TableNode) * static_cast<std::size_t>(blockSize_)));
            block->next = blocks_;
            blocks_ = block;
            for (int i = blockSize_ - 1; i >= 0; --i)
                pushFree(slotOf(block, i));
        }
        void* slot = free_;
        free_ = *static_cast<void**>(slot);
        TableNode* node;
        try {
            node = new (slot) TableNode();
        } catch (...) {
            pushFree(slot);
            throw;
        }
        ++count_;
        return node;
    }
    void pushFree(void* slot)
    {
        *static_cast<void**>(slot) = free_;
        free_ = slot;
    }
    void destroyContent(TableNode* node) { node->~TableNode(); }
    void releaseNode(TableNode* node)
    {
        destroyContent(node);
        pushFree(node);
    }

    static inline const char beforeStartMarker_ = 0;

    std::unique_ptr<TableNode*[]> buckets_;
    std::uint32_t bucketCount_ = kBucketCount;
    int count_ = 0;
    void* free_ = nullptr;
    NodeBlock* blocks_ = nullptr;
    int blockSize_;
    std::unique_ptr<TableMutex> mutex_;
};
