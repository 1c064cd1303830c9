// BString: content kept in a system string so it crosses the host boundary as is, with the
// 8-bit copy made lazily for the platform calls and number parsing that need one.
#include "foundation/bstring.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "foundation/wide_format.h"
#include "platform/code_page.h"
#include "platform/white_space.h"

namespace {

// What a moved-from BString points at: an empty string with the system-string layout (the
// byte count in front of the units), so every reading operation works on it unchanged. Moves
// are noexcept and so cannot allocate a fresh empty string for the object left behind.
struct StaticEmptyString {
    std::uint32_t byteCount;
    char16_t terminator;
};
static_assert(offsetof(StaticEmptyString, terminator) == sizeof(std::uint32_t), "units follow the byte count");
const StaticEmptyString movedFromString = {0, 0};

SysString movedFromWide() { return const_cast<char16_t*>(&movedFromString.terminator); }

SysString allocateWide(const char16_t* source, int length)
{
    SysString string = sysAllocStringLen(source, static_cast<std::uint32_t>(length));
    if (string == nullptr)
        throw std::bad_alloc();
    return string;
}

// Units up to the first zero unit, as wcslen.
int unitsBeforeZero(const char16_t* text)
{
    int length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

int bytesBeforeZero(const char* text) { return static_cast<int>(std::strlen(text)); }

char16_t foldToLower(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

char16_t foldToUpper(char16_t unit)
{
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

}

BString::BString() : wide_(allocateWide(nullptr, 0)) {}

BString::BString(const BString& other) : wide_(allocateWide(other.wide_, other.Length())) {}

BString::BString(BString&& other) noexcept
    : wide_(other.wide_), narrow_(other.narrow_), narrowLength_(other.narrowLength_)
{
    other.wide_ = movedFromWide();
    other.narrow_ = nullptr;
    other.narrowLength_ = 0;
}

BString::BString(const char* narrow) : wide_(movedFromWide()) { Assign(narrow); }

BString::BString(const char16_t* wide, int length)
    : wide_(allocateWide(wide, wide == nullptr ? 0
                               : length < 0    ? unitsBeforeZero(wide)
                                               : length))
{
}

BString::BString(char16_t repeated, int count) : wide_(allocateWide(nullptr, count > 0 ? count : 0))
{
    for (int i = 0; i < count; ++i)
        wide_[i] = repeated;
}

BString::~BString() { replaceWide(nullptr); }

BString& BString::operator=(BString&& other) noexcept
{
    // The other object takes over this one's old content and frees it in its own time.
    std::swap(wide_, other.wide_);
    std::swap(narrow_, other.narrow_);
    std::swap(narrowLength_, other.narrowLength_);
    return *this;
}

bool BString::ownsWide() const { return wide_ != movedFromWide(); }

void BString::replaceWide(SysString fresh)
{
    if (wide_ != nullptr && ownsWide())
        sysFreeString(wide_);
    wide_ = fresh;
    discardNarrow();
}

void BString::discardNarrow() const
{
    delete[] narrow_;
    narrow_ = nullptr;
    narrowLength_ = 0;
}

void BString::resize(int length)
{
    if (length < 0)
        length = 0;
    const int old = Length();
    if (length == old)
        return;
    if (!ownsWide()) {
        replaceWide(allocateWide(nullptr, length));
    } else {
        // Reallocating the string onto itself keeps the characters that remain.
        if (!sysReAllocStringLen(&wide_, wide_, static_cast<std::uint32_t>(length)))
            throw std::bad_alloc();
        discardNarrow();
    }
    // New positions read as zero units until something is written there.
    for (int i = old; i < length; ++i)
        wide_[i] = 0;
    wide_[length] = 0;
}

int BString::Length() const { return static_cast<int>(sysStringLen(wide_)); }

const char* BString::Narrow() const
{
    if (narrow_ != nullptr)
        return narrow_;
    const int units = unitsBeforeZero(wide_);
    const int bytes = wideToAnsiLength(wide_, units);
    auto* copy = new char[static_cast<std::size_t>(bytes) + 1];
    wideToAnsi(wide_, units, copy);
    copy[bytes] = 0;
    narrow_ = copy;
    narrowLength_ = bytes;
    return narrow_;
}

int BString::NarrowLength() const
{
    Narrow();
    return narrowLength_;
}

char16_t BString::GetAt(int index) const { return index >= 0 && index < Length() ? wide_[index] : 0; }

void BString::SetAt(int index, char16_t unit)
{
    if (index < 0 || index >= Length() || wide_[index] == unit)
        return;
    wide_[index] = unit;
    discardNarrow();
}

BString& BString::Assign(const BString& other)
{
    if (other.wide_ == wide_)
        return *this;
    const int length = other.Length();
    resize(length);
    std::memcpy(wide_, other.wide_, static_cast<std::size_t>(length) * sizeof(char16_t));
    discardNarrow();
    return *this;
}

BString& BString::Assign(const char* narrow)
{
    if (narrow != nullptr && narrow == narrow_)
        return *this;
    const char* text = narrow != nullptr ? narrow : "";
    const int bytes = bytesBeforeZero(text);
    // Both new parts are made before the old ones go, since `narrow` may point into the old copy.
    std::unique_ptr<char[]> copy(new char[static_cast<std::size_t>(bytes) + 1]);
    std::memcpy(copy.get(), text, static_cast<std::size_t>(bytes) + 1);
    const int units = ansiToWideLength(text, bytes);
    SysString fresh = allocateWide(nullptr, units);
    ansiToWide(text, bytes, fresh);
    fresh[units] = 0;
    replaceWide(fresh);
    // The caller's exact bytes are the narrow copy, so they are never converted back.
    narrow_ = copy.release();
    narrowLength_ = bytes;
    return *this;
}

BString& BString::Assign(const char16_t* wide)
{
    if (wide == nullptr)
        return Empty();
    // A fresh string, since `wide` may point into the current one.
    replaceWide(allocateWide(wide, unitsBeforeZero(wide)));
    return *this;
}

BString& BString::Empty()
{
    resize(0);
    return *this;
}

BString& BString::Append(const BString& other) { return Append(other.wide_, other.Length()); }

BString& BString::Append(const char* narrow)
{
    if (narrow == nullptr)
        return *this;
    const int bytes = bytesBeforeZero(narrow);
    const int units = ansiToWideLength(narrow, bytes);
    std::unique_ptr<char16_t[]> converted(new char16_t[static_cast<std::size_t>(units) + 1]);
    ansiToWide(narrow, bytes, converted.get());
    converted[units] = 0;
    return Append(converted.get());
}

BString& BString::Append(const char16_t* wide)
{
    if (wide == nullptr)
        return *this;
    return Append(wide, unitsBeforeZero(wide));
}

BString& BString::Append(const char16_t* wide, int length)
{
    if (wide == nullptr || length <= 0)
        return *this;
    const int old = Length();
    if (length > INT_MAX - old)
        throw std::bad_alloc();
    // Resizing may move the string, so a source inside it is found again by its offset.
    const std::less<const char16_t*> before;
    const bool inside = !before(wide, wide_) && before(wide, wide_ + old + 1);
    const std::ptrdiff_t offset = inside ? wide - wide_ : 0;
    resize(old + length);
    const char16_t* source = inside ? wide_ + offset : wide;
    std::memmove(wide_ + old, source, static_cast<std::size_t>(length) * sizeof(char16_t));
    return *this;
}

BString& BString::AppendChar(char16_t unit)
{
    const int index = Length();
    resize(index + 1);
    wide_[index] = unit;
    return *this;
}

void BString::Attach(SysString string)
{
    if (string == wide_)
        return;
    replaceWide(string != nullptr ? string : allocateWide(nullptr, 0));
}

void BString::DetachInto(SysString* variable)
{
    const SysString previous = *variable;
    *variable = Detach();
    sysFreeString(previous);
}

SysString BString::Detach()
{
    SysString fresh = allocateWide(nullptr, 0);
    if (!ownsWide())
        return fresh;
    SysString given = wide_;
    wide_ = fresh;
    discardNarrow();
    return given;
}

int BString::Compare(const BString& other) const { return Compare(other.wide_); }

int BString::Compare(const char16_t* other) const
{
    const char16_t* left = wide_;
    const char16_t* right = other != nullptr ? other : u"";
    while (*left != 0 && *left == *right) {
        ++left;
        ++right;
    }
    return *left < *right ? -1 : *left > *right ? 1 : 0;
}

int BString::CompareNoCase(const BString& other) const { return CompareNoCase(other.wide_); }

int BString::CompareNoCase(const char16_t* other) const
{
    const char16_t* left = wide_;
    const char16_t* right = other != nullptr ? other : u"";
    while (*left != 0 && foldToLower(*left) == foldToLower(*right)) {
        ++left;
        ++right;
    }
    return static_cast<int>(foldToLower(*left)) - static_cast<int>(foldToLower(*right));
}

int BString::Find(const char16_t* substring) const
{
    if (substring == nullptr || *substring == 0)
        return 0;
    for (const char16_t* start = wide_; *start != 0; ++start) {
        int matched = 0;
        while (substring[matched] != 0 && start[matched] == substring[matched])
            ++matched;
        if (substring[matched] == 0)
            return static_cast<int>(start - wide_);
    }
    return -1;
}

BString BString::Left(int count) const
{
    if (count < 0)
        count = 0;
    return count < Length() ? BString(wide_, count) : BString(*this);
}

BString BString::Right(int count) const
{
    if (count < 0)
        count = 0;
    const int length = Length();
    return count < length ? BString(wide_ + (length - count), count) : BString(*this);
}

BString BString::Mid(int start, int count) const
{
    const int length = Length();
    if (start < 0)
        start = 0;
    if (count < 0)
        count = 0;
    if (start > length) {
        start = length;
        count = 0;
    } else if (count > length - start) {
        count = length - start;
    }
    if (start == 0 && count == length)
        return BString(*this);
    return BString(wide_ + start, count);
}

BString BString::Mid(int start) const
{
    // The count is taken from a clamped start so that a very negative start cannot overflow.
    return Mid(start, Length() - (start > 0 ? start : 0));
}

BString& BString::MakeUpper()
{
    for (int i = 0, length = Length(); i < length; ++i)
        wide_[i] = foldToUpper(wide_[i]);
    discardNarrow();
    return *this;
}

BString& BString::MakeLower()
{
    for (int i = 0, length = Length(); i < length; ++i)
        wide_[i] = foldToLower(wide_[i]);
    discardNarrow();
    return *this;
}

BString& BString::Trim()
{
    const int length = Length();
    int first = 0;
    while (first < length && isWideSpace(wide_[first]))
        ++first;
    int end = length;
    while (end > first && isWideSpace(wide_[end - 1]))
        --end;
    if (first > 0) {
        std::memmove(wide_, wide_ + first, static_cast<std::size_t>(end - first) * sizeof(char16_t));
        discardNarrow();
    }
    resize(end - first);
    return *this;
}

BString& BString::Format(const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    try {
        FormatV(format, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
    return *this;
}

BString& BString::FormatV(const char16_t* format, va_list arguments)
{
    if (format == nullptr)
        return Empty();
    // Grows by a fixed step: the texts formatted are short, and the formatter cannot say
    // how much room it would have needed.
    constexpr std::size_t step = 100;
    for (std::size_t capacity = step;; capacity += step) {
        if (capacity > static_cast<std::size_t>(INT_MAX) - step)
            throw std::bad_alloc();
        std::unique_ptr<char16_t[]> buffer(new char16_t[capacity + 1]);
        // Text of exactly `capacity` units gets no terminator from the formatter.
        buffer[capacity] = 0;
        if (formatWide(buffer.get(), capacity, format, arguments) >= 0)
            return Assign(buffer.get());
    }
}

BString operator+(const BString& left, const BString& right)
{
    BString result(left);
    result.Append(right);
    return result;
}

BString operator+(const BString& left, const char* right)
{
    BString result(left);
    result.Append(right);
    return result;
}

BString operator+(const char* left, const BString& right)
{
    BString result(left);
    result.Append(right);
    return result;
}

BString operator+(const BString& left, const char16_t* right)
{
    BString result(left);
    result.Append(right);
    return result;
}

long parseLong(const char* text)
{
    if (text == nullptr)
        return 0;
    // The C locale's white space, which is what atol skips.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    // Saturates one past the largest magnitude, so that both ends of the range clamp.
    constexpr long long limit = 1LL << 31;
    long long magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        magnitude = magnitude >= limit ? limit : magnitude * 10 + (*text - '0');
    if (negative)
        return static_cast<long>(magnitude >= limit ? -limit : -magnitude);
    return static_cast<long>(magnitude >= limit ? limit - 1 : magnitude);
}

long parseLong(const BString& text) { return parseLong(text.Narrow()); }
