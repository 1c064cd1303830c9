// KeyedTable: the chained hash table behind every registry and every request's arguments.
// 17 buckets, never rehashed; nodes from blocks of 10; its own mutex for shared tables.
// The hash, the insertion at the head of a chain and the walk order are observable: they
// fix the order of the manifest, the command list and the alias list.
//
// Only the two walks that copy nodes out lock by themselves. For every other operation
// callers hold mutex() around it, or around a lookup and the insertion or read that depends
// on it (MutexLock), and never hold two tables' mutexes at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "foundation/bstring.h"
#include "platform/mutex.h"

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
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return *x == *y;
}
inline bool keysEqual(std::uint32_t a, std::uint32_t b) { return a == b; }
}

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

    explicit KeyedTable(int blockSize = 10) : blockSize_(blockSize > 0 ? blockSize : 1) {}

    // Nothing may hold the mutex any more; at process exit a thread the system ended may
    // still seem to, so the storage is released without taking it. Owners of pointer values
    // release what they point to before this runs.
    ~KeyedTable() { releaseStorage(); }
    KeyedTable(const KeyedTable&) = delete;
    KeyedTable& operator=(const KeyedTable&) = delete;

    Mutex& mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }

    static std::uint32_t hashKey(const BString& key) { return keyed_table_detail::hashText(key.Wide()); }
    int count() const REQUIRES(mutex_) { return count_; }

    TableNode* lookup(const Key& key) const REQUIRES(mutex_)
    {
        std::uint32_t bucket;
        return lookup(key, bucket);
    }

    // Finds the key, inserting a fresh node when it is absent, and returns its value slot.
    Value& lookupOrInsert(const Key& key) REQUIRES(mutex_)
    {
        std::uint32_t bucket;
        if (TableNode* node = lookup(key, bucket))
            return node->value;
        return insertFresh(key, bucket)->value;
    }

    void setAt(const Key& key, Value value) REQUIRES(mutex_) { lookupOrInsert(key) = std::move(value); }

    bool removeKey(const Key& key) REQUIRES(mutex_)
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

    void removeAll() REQUIRES(mutex_) { releaseStorage(); }

    Position startPosition() const REQUIRES(mutex_) { return count_ != 0 ? BeforeStart() : nullptr; }

    // Returns the node at `position` and advances it; ascending buckets, newest first within one.
    TableNode* getNext(Position& position) const REQUIRES(mutex_)
    {
        TableNode* node = position == BeforeStart() ? firstNodeFrom(0) : const_cast<TableNode*>(position);
        if (node == nullptr) {
            position = nullptr;
            return nullptr;
        }
        position = node->next != nullptr ? node->next : firstNodeFrom(node->bucket + 1);
        return node;
    }

    // Walks a shared table for work that must not run under its mutex (the work takes other
    // locks, or builds long texts): the mutex is held for the start and for each single step,
    // in which `copy(node)` takes out what the work needs; `visit(copied)` then runs with no
    // lock held and returns false to end the walk. Between steps the walk keeps a position
    // inside the table, so it is only as stable as the table: values may change meanwhile,
    // nodes may not go.
    template <typename Copy, typename Visit>
    void walkCopies(Copy copy, Visit visit) EXCLUDES(mutex_)
    {
        Position position;
        {
            MutexLock lock(mutex());
            position = startPosition();
        }
        while (position != nullptr) {
            std::optional<decltype(copy(std::declval<const TableNode&>()))> copied;
            {
                MutexLock lock(mutex());
                const TableNode* node = getNext(position);
                if (node == nullptr)
                    return;
                copied.emplace(copy(*node));
            }
            if (!visit(std::move(*copied)))
                return;
        }
    }

    // Removes the first node in walk order under the mutex and returns its value; empty when
    // the table is. For emptying a table whose values must be destroyed outside its mutex.
    std::optional<Value> takeFirst() EXCLUDES(mutex_)
    {
        MutexLock lock(mutex());
        Position position = startPosition();
        TableNode* node = getNext(position);
        if (node == nullptr)
            return std::nullopt;
        std::optional<Value> value(std::move(node->value));
        removeKey(Key(node->key));
        return value;
    }

private:
    TableNode* lookup(const Key& key, std::uint32_t& bucket) const REQUIRES(mutex_)
    {
        bucket = keyed_table_detail::bucketOf(key, bucketCount_);
        if (!buckets_)
            return nullptr;
        for (TableNode* node = buckets_[bucket]; node != nullptr; node = node->next)
            if (keyed_table_detail::keysEqual(node->key, key))
                return node;
        return nullptr;
    }

    // Discards the bucket array (nodes are left alone) and, when asked, makes a new empty one.
    void initBuckets(std::uint32_t count, bool allocate) REQUIRES(mutex_)
    {
        buckets_.reset();
        bucketCount_ = count;
        if (allocate)
            buckets_.reset(new TableNode*[count]());
    }

    // The storage of every node and bucket, released; the mutex is the caller's affair.
    void releaseStorage() NO_THREAD_SAFETY_ANALYSIS
    {
        if (buckets_) {
            for (std::uint32_t b = 0; b < bucketCount_; ++b) {
                for (TableNode* node = buckets_[b]; node != nullptr;) {
                    TableNode* next = node->next;  // read before the node is destroyed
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

    TableNode* firstNodeFrom(std::uint32_t bucket) const REQUIRES(mutex_)
    {
        if (!buckets_)
            return nullptr;
        for (; bucket < bucketCount_; ++bucket)
            if (buckets_[bucket] != nullptr)
                return buckets_[bucket];
        return nullptr;
    }

    TableNode* insertFresh(const Key& key, std::uint32_t bucket) REQUIRES(mutex_)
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
    TableNode* takeFromPool() REQUIRES(mutex_)
    {
        if (free_ == nullptr) {
            auto* block = static_cast<NodeBlock*>(
                ::operator new(blockHeaderSize() + sizeof(TableNode) * static_cast<std::size_t>(blockSize_)));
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
    void pushFree(void* slot) REQUIRES(mutex_)
    {
        *static_cast<void**>(slot) = free_;
        free_ = slot;
    }
    void destroyContent(TableNode* node) { node->~TableNode(); }
    void releaseNode(TableNode* node) REQUIRES(mutex_)
    {
        destroyContent(node);
        pushFree(node);
    }

    static inline const char beforeStartMarker_ = 0;

    mutable Mutex mutex_;
    std::unique_ptr<TableNode*[]> buckets_ GUARDED_BY(mutex_);
    std::uint32_t bucketCount_ GUARDED_BY(mutex_) = kBucketCount;
    int count_ GUARDED_BY(mutex_) = 0;
    void* free_ GUARDED_BY(mutex_) = nullptr;
    NodeBlock* blocks_ GUARDED_BY(mutex_) = nullptr;
    const int blockSize_;
};

// One text per node of a shared table, in walk order, joined by single commas; each text is
// taken under the mutex by `textOf(node)` (see walkCopies).
template <typename Table, typename TextOf>
BString joinTexts(Table& table, TextOf textOf)
{
    BString list;
    bool first = true;
    table.walkCopies(textOf, [&](BString text) {
        if (!first)
            list += u",";
        list += text;
        first = false;
        return true;
    });
    return list;
}
