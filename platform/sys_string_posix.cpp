// System strings for the native build, laid out as a BSTR: a 32-bit byte count, the UTF-16
// units, a zero unit. The pointer handed out points at the units, so code that reads the
// count in front of them works on both builds.
#include "platform/sys_string.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPrefixBytes = sizeof(std::uint32_t);
// The byte count must fit the 32-bit prefix, terminator included.
constexpr std::uint32_t kMaxLength = (UINT32_MAX - kPrefixBytes - sizeof(char16_t)) / sizeof(char16_t);

unsigned char* blockOf(const char16_t* string)
{
    return reinterpret_cast<unsigned char*>(const_cast<char16_t*>(string)) - kPrefixBytes;
}

std::size_t blockBytes(std::uint32_t length)
{
    return kPrefixBytes + (static_cast<std::size_t>(length) + 1) * sizeof(char16_t);
}

// Writes the prefix and the terminator of a block sized for `length` units.
SysString finish(unsigned char* block, std::uint32_t length)
{
    const std::uint32_t bytes = length * static_cast<std::uint32_t>(sizeof(char16_t));
    std::memcpy(block, &bytes, kPrefixBytes);
    auto* units = reinterpret_cast<char16_t*>(block + kPrefixBytes);
    units[length] = 0;
    return units;
}

}

SysString sysAllocStringLen(const char16_t* source, std::uint32_t length)
{
    if (length > kMaxLength)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(blockBytes(length)));
    if (block == nullptr)
        return nullptr;
    SysString string = finish(block, length);
    if (source != nullptr)
        std::memcpy(string, source, length * sizeof(char16_t));
    return string;
}

bool sysReAllocStringLen(SysString* string, const char16_t* source, std::uint32_t length)
{
    if (*string == nullptr || source != *string) {
        // A fresh copy first, so a source that lies inside the old string stays readable.
        SysString fresh = sysAllocStringLen(source, length);
        if (fresh == nullptr)
            return false;
        sysFreeString(*string);
        *string = fresh;
        return true;
    }
    if (length > kMaxLength)
        return false;
    auto* block = static_cast<unsigned char*>(std::realloc(blockOf(*string), blockBytes(length)));
    if (block == nullptr)
        return false;
    *string = finish(block, length);
    return true;
}

std::uint32_t sysStringLen(const char16_t* string)
{
    if (string == nullptr)
        return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, blockOf(string), kPrefixBytes);
    return bytes / sizeof(char16_t);
}

void sysFreeString(SysString string)
{
    if (string != nullptr)
        std::free(blockOf(string));
}
