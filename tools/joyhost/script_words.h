// How joyhost reads the words of a script line: splitting, the rest of a line, escapes, and
// numbers held to their ranges. Shared by the command table and the joystick actions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A table's most words, for a command or action that takes any number of them.
constexpr std::size_t kAnyWords = static_cast<std::size_t>(-1);

std::vector<std::string> splitWords(const std::string& line);
// `line` after its first `wordsToSkip` words and the blanks that follow them.
std::string restOfLine(const std::string& line, std::size_t wordsToSkip);
// `text` with the escapes \0, \n, \uXXXX and \ before any other character resolved.
std::u16string unescape(const std::string& text);

// The whole of `text` as a number from `minimum` to `maximum`; empty for anything else.
std::optional<long long> parseNumber(const std::string& text, long long minimum, long long maximum, int base = 10);

// Why `text` is refused as `what`.
std::string notANumber(const std::string& what, const std::string& text, long long minimum, long long maximum,
                       int base = 10);

// Reads `text` as `what` into `value`; the reason it was refused, or empty.
template <typename Value>
std::string readNumber(const std::string& what, const std::string& text, long long minimum, long long maximum,
                       Value& value, int base = 10)
{
    const std::optional<long long> parsed = parseNumber(text, minimum, maximum, base);
    if (!parsed)
        return notANumber(what, text, minimum, maximum, base);
    value = static_cast<Value>(*parsed);
    return std::string();
}
