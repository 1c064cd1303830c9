// The framework's own result codes, -1 to -6, next to the codes a handler returns (0 or
// its registered positive codes). Dispatch and the worker threads produce them; the
// manifest lists them with the texts below.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kUnknownException = -1;
inline constexpr std::int32_t kAliasNotFound = -2;
inline constexpr std::int32_t kCommandNotFound = -3;
inline constexpr std::int32_t kComException = -4;
inline constexpr std::int32_t kAsyncOnly = -5;
inline constexpr std::int32_t kResourceError = -6;

struct FrameworkResultCode {
    std::int32_t code;
    const char16_t* text;
};

// In the order the manifest lists them.
inline constexpr FrameworkResultCode kFrameworkResultCodes[] = {
    {kUnknownException, u"The plugin raised an unknown exception."},
    {kAliasNotFound, u"The plugin alias name specified does not exist."},
    {kCommandNotFound, u"The command specified does not exist."},
    {kComException, u"The plugin raised a 'COM' exception."},
    {kAsyncOnly, u"The command can only be called asynchronously."},
    {kResourceError, u"The command failed to execute due to a temporary system resource error."},
};

// The text of a framework code; null for any other code.
inline const char16_t* frameworkResultText(std::int32_t code)
{
    for (const FrameworkResultCode& entry : kFrameworkResultCodes)
        if (entry.code == code)
            return entry.text;
    return nullptr;
}
