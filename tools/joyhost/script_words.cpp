// Words, escapes and numbers of script lines; see script_words.h.
#include "tools/joyhost/script_words.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tools/joyhost/host_window.h"

// Breaks script lines into words, text and numbers with free functions that share no state. Blanks
// alone separate words here, so text that must keep its inner blanks is cut from the line by
// restOfLine. Number checks go through parseNumber, and notANumber words the refusal when it
// returns nothing.
std::vector<std::string> splitWords(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

std::string restOfLine(const std::string& line, std::size_t wordsToSkip)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < wordsToSkip; ++i) {
        // Each pass finds a word's start, then its end. When no word is left the first search
        // gives npos, the second then does too, and one test covers both.
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos)
            return std::string();
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.substr(at);
}

std::u16string unescape(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and stays as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += fromUtf8(std::string(1, text[i]));
            continue;
        }
        const char next = text[++i];
        if (next == '0')
            out += u'\0';
        else if (next == 'n')
            out += u'\n';
        else if (next == 'u' && i + 4 < text.size()) {
            out += static_cast<char16_t>(std::strtoul(text.substr(i + 1, 4).c_str(), nullptr, 16));
            i += 4;
        } else
            out += static_cast<char16_t>(static_cast<unsigned char>(next));
    }
    return out;
}

std::optional<long long> parseNumber(const std::string& text, long long minimum, long long maximum, int base)
{
    // strtoll would skip leading blanks and read empty text as 0, so both are refused first.
    if (text.empty() || text.find_first_of(" \t") != std::string::npos)
        return std::nullopt;
    // strtoll sets errno on overflow but never clears it, so an old error would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

std::string notANumber(const std::string& what, const std::string& text, long long minimum, long long maximum, int base)
{
    char range[80];
    std::snprintf(range, sizeof range, base == 16 ? "%llx to %llx (hexadecimal)" : "%lld to %lld", minimum, maximum);
    return what + " must be a number from " + range + ", not \"" + text + "\"";
}
