// UniqueValue: the shape every owner of a C-interface value shares (kernel handles, library
// references, and on the host's side system strings and modules), after WIL's unique_any.
// It holds one value (null for none) and frees it with `Free` when it goes or is replaced.
// Move-only; get, reset, release and an explicit bool.
#pragma once

#include <utility>

template <typename Value, void (*Free)(Value)>
class UniqueValue {
public:
    UniqueValue() = default;
    // Takes ownership of `value`.
    explicit UniqueValue(Value value) : value_(value) {}
    ~UniqueValue() { reset(); }
    UniqueValue(UniqueValue&& other) noexcept : value_(other.release()) {}
    UniqueValue& operator=(UniqueValue&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueValue(const UniqueValue&) = delete;
    UniqueValue& operator=(const UniqueValue&) = delete;

    Value get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }
    // Frees the value held, if any, and holds `value` instead.
    void reset(Value value = nullptr)
    {
        Value previous = std::exchange(value_, value);
        if (previous != nullptr)
            Free(previous);
    }
    // Gives the value up without freeing it.
    Value release() { return std::exchange(value_, nullptr); }

protected:
    Value* location() { return &value_; }

private:
    Value value_ = nullptr;
};
