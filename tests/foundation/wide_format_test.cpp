// formatWide against the C runtime's printf rules: conversions, padding, the counted buffer
// contract that BString::FormatV relies on, and argument lists that must survive a call.
#include "foundation/wide_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace {

// Turns a variable argument list into the va_list that formatWide takes and passes its result
// through: the number of units in the text, or -1 when the text does not fit the capacity.
int formatInto(char16_t* buffer, std::size_t capacity, const char16_t* pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    const int written = formatWide(buffer, capacity, pattern, arguments);
    va_end(arguments);
    return written;
}

// Formats into a buffer larger than any text below.
template <typename... Arguments>
std::u16string format(const char16_t* pattern, Arguments... arguments)
{
    char16_t buffer[512];
    const int written = formatInto(buffer, sizeof buffer / sizeof buffer[0] - 1, pattern, arguments...);
    EXPECT_GE(written, 0);
    // A failed EXPECT does not leave the function, so a negative result must be caught before the
    // cast would turn it into a huge length. The text is taken by its length because formatWide
    // omits the terminator when the text fills the capacity.
    return written < 0 ? std::u16string() : std::u16string(buffer, static_cast<std::size_t>(written));
}

// ASCII only: the comparisons with snprintf and the failure messages.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// For failure messages only: a unit outside ASCII becomes a question mark.
std::string narrow(const std::u16string& text)
{
    std::string result;
    for (char16_t unit : text)
        result += unit < 0x80 ? static_cast<char>(unit) : '?';
    return result;
}

struct IntegerCase {
    const char16_t* pattern;
    int value;
    const char16_t* expected;
};

TEST(WideFormatIntegers, FollowPrintfRulesForSignsPaddingAndPrecision)
{
    // Some rows pin which rule wins. '-' beats '0', '+' beats a space, and a precision switches
    // '0' off, so %08.5d of 42 is 00042 behind three spaces. A zero with precision 0 has no digits
    // but keeps its sign and padding. The 0x prefix counts towards the width but not the
    // precision, and %hd keeps the low 16 bits: 70000 - 65536 = 4464.
    const IntegerCase cases[] = {
        {u"%d", 42, u"42"},
        {u"%010d", 42, u"0000000042"},
        {u"%010d", -42, u"-000000042"},
        {u"%5d", -42, u"  -42"},
        {u"%-5d|", 42, u"42   |"},
        {u"%-08d|", 42, u"42      |"},
        {u"%+d", 42, u"+42"},
        {u"% d", 42, u" 42"},
        {u"%+ d", 42, u"+42"},
        {u"% 05d", 42, u" 0042"},
        {u"%.5d", -42, u"-00042"},
        {u"%8.5d", 42, u"   00042"},
        {u"%08.5d", 42, u"   00042"},
        {u"%.0d", 0, u""},
        {u"%+.0d|", 0, u"+|"},
        {u"%3.0d|", 0, u"   |"},
        {u"%d", INT_MIN, u"-2147483648"},
        {u"%i", -7, u"-7"},
        {u"%u", -1, u"4294967295"},
        {u"%+ u", 5, u"5"},
        {u"% u", 0, u"0"},
        {u"%+x", 255, u"ff"},
        {u"%x", 255, u"ff"},
        {u"%X", 255, u"FF"},
        {u"%#x", 255, u"0xff"},
        {u"%#X", 255, u"0XFF"},
        {u"%#x", 0, u"0"},
        {u"%#010x", 255, u"0x000000ff"},
        {u"%#.4x", 10, u"0x000a"},
        {u"%08X", 0xBEEF, u"0000BEEF"},
        {u"%x", -1, u"ffffffff"},
        {u"%ld", -5, u"-5"},
        {u"%lx", 255, u"ff"},
        {u"%hd", 70000, u"4464"},
        {u"%hu", -1, u"65535"},
        {u"%hx", 0x12345, u"2345"},
        {u"%c", 'A', u"A"},
        {u"%3c", 'A', u"  A"},
        {u"%-3c|", 'A', u"A  |"},
        {u"%c", 0x263A, u"\u263A"},
        {u"[%d%%]", 7, u"[7%]"},
    };
    for (const IntegerCase& c : cases)
        EXPECT_EQ(format(c.pattern, c.value), c.expected) << narrow(c.pattern);
}

struct TextCase {
    const char16_t* pattern;
    const char16_t* value;
    const char16_t* expected;
};

TEST(WideFormatTexts, PadTruncateAndPrintNull)
{
    // The precision cuts the text before the width pads it, so %5.1s of abc is four spaces and one
    // letter. A null pointer prints as a six-unit text, which %8s pads with two spaces.
    const TextCase cases[] = {
        {u"%s", u"abc", u"abc"},
        {u"%5s", u"abc", u"  abc"},
        {u"%-5s|", u"abc", u"abc  |"},
        {u"%.2s", u"abc", u"ab"},
        {u"%5.1s", u"abc", u"    a"},
        {u"%.0s|", u"abc", u"|"},
        {u"%s", u"", u""},
        {u"%s", u"\u00e9t\u00e9 \u263A", u"\u00e9t\u00e9 \u263A"},
        {u"%s", nullptr, u"(null)"},
        {u"%8s", nullptr, u"  (null)"},
        {u"%ls", u"wide", u"wide"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(format(c.pattern, c.value), c.expected) << narrow(c.pattern);
}

TEST(WideFormatTexts, PrecisionBoundsTheReadOfAnUnterminatedArgument)
{
    // There is no terminator behind the second unit. A formatter that measured the whole text
    // before applying the precision would read past the array.
    const char16_t unterminated[2] = {u'x', u'y'};
    EXPECT_EQ(format(u"%.2s", unterminated), u"xy");
}

TEST(WideFormatArguments, StarTakesWidthAndPrecisionFromTheArguments)
{
    // A star takes its number ahead of the value it applies to, width first and then precision. A
    // negative width means left alignment with its magnitude, and a negative precision counts as
    // none given.
    EXPECT_EQ(format(u"%*d", 5, 42), u"   42");
    EXPECT_EQ(format(u"%*d|", -5, 42), u"42   |");
    EXPECT_EQ(format(u"%.*d", 4, 7), u"0007");
    EXPECT_EQ(format(u"%.*d", -1, 7), u"7");
    EXPECT_EQ(format(u"%-*.*s|", 6, 2, u"abc"), u"ab    |");
}

TEST(WideFormatArguments, MixedConversionsConsumeArgumentsInOrder)
{
    // A conversion that took too much or too little from the list would shift all the values after
    // it. 48879 is 0xbeef.
    EXPECT_EQ(format(u"%s=%d;%c%x", u"key", -3, u'Y', 48879), u"key=-3;Ybeef");
}

// Formats twice from one argument list, as FormatV does when its first buffer is too small.
std::u16string formatTwice(const char16_t* pattern, ...)
{
    char16_t first[64];
    char16_t second[64];
    va_list arguments;
    va_start(arguments, pattern);
    const int firstLength = formatWide(first, 63, pattern, arguments);
    // A callee that reads from a va_list may leave the caller's copy unusable, depending on how
    // the platform defines the type. The second call therefore works only if formatWide reads from
    // a copy of its own.
    const int secondLength = formatWide(second, 63, pattern, arguments);
    va_end(arguments);
    EXPECT_EQ(std::u16string(first, static_cast<std::size_t>(firstLength)),
              std::u16string(second, static_cast<std::size_t>(secondLength)));
    return std::u16string(second, static_cast<std::size_t>(secondLength));
}

TEST(WideFormatArguments, CallerCanReuseItsArgumentList)
{
    EXPECT_EQ(formatTwice(u"%d %s %c", 12, u"ab", u'z'), u"12 ab z");
}

TEST(WideFormatUnknownConversions, AreCopiedAsWrittenWithoutReadingPastTheEnd)
{
    // The first two patterns end inside a conversion, where the scan must stop at the terminator.
    // No arguments are passed, so the formatter must not fetch one for any of these rows; the
    // value column goes unused.
    const TextCase cases[] = {
        {u"100%", nullptr, u"100%"},
        {u"%5", nullptr, u"%5"},
        {u"%q!", nullptr, u"%q!"},
        {u"%lld", nullptr, u"%lld"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(format(c.pattern), c.expected) << narrow(c.pattern);
}

struct CapacityCase {
    std::size_t capacity;
    int result;
    std::u16string buffer;  // '#' marks units the formatter must leave alone
};

TEST(WideFormatCapacity, WritesAtMostCapacityAndTerminatesOnlyWhenThereIsRoom)
{
    // The capacity includes the terminator if there is room for one. Five units fit a capacity of
    // 5 exactly and are reported as a success without a terminator; with 4 the first four are
    // written and the result is -1. The explicit length 8 keeps the units behind the embedded zero
    // in the expected text.
    const CapacityCase cases[] = {
        {8, 5, std::u16string(u"abcde\0##", 8)},
        {6, 5, std::u16string(u"abcde\0##", 8)},
        {5, 5, u"abcde###"},
        {4, -1, u"abcd####"},
        {0, -1, u"########"},
    };
    for (const CapacityCase& c : cases) {
        char16_t units[8];
        std::fill(units, units + 8, u'#');
        EXPECT_EQ(formatInto(units, c.capacity, u"%s", u"abcde"), c.result) << "capacity " << c.capacity;
        // Compares all eight units, so a write beyond the capacity shows up as a missing '#'.
        EXPECT_EQ(std::u16string(units, 8), c.buffer) << "capacity " << c.capacity;
    }
}

TEST(WideFormatCapacity, EmptyTextFitsNoRoomAtAll)
{
    char16_t unit = u'#';
    // Zero units fit into a capacity of zero, so this is a success and not -1, and the terminator
    // must not be written either.
    EXPECT_EQ(formatInto(&unit, 0, u""), 0);
    EXPECT_EQ(unit, u'#');
}

TEST(WideFormatCapacity, HugeWidthIsRefusedWithoutWritingItOut)
{
    char16_t units[10];
    EXPECT_EQ(formatInto(units, 10, u"%2000000000d", 1), -1);
    // INT_MIN has no positive counterpart in an int, so turning it into a left-aligned width must
    // not overflow. The twenty digits in the next pattern exceed even 64 bits and must not wrap
    // round to a small width that would fit.
    EXPECT_EQ(formatInto(units, 10, u"%*d", INT_MIN, 1), -1);
    EXPECT_EQ(formatInto(units, 10, u"%99999999999999999999s", u"x"), -1);
}

// Every combination of the flags, some widths and precisions and awkward values, against the
// runtime's own snprintf. '#' is left out for the decimal conversions, where C leaves it undefined.
// The explicit cases above pin the sign flags on unsigned conversions.
TEST(WideFormatAgainstPrintf, IntegerConversionsAgreeAcrossFlagsWidthsAndPrecisions)
{
    const char flags[] = {'-', '0', '+', ' ', '#'};
    const char* const widths[] = {"", "1", "6", "12"};
    const char* const precisions[] = {"", ".", ".0", ".1", ".4", ".11"};
    const int values[] = {0, 1, -1, 42, -42, 255, 0xBEEF, INT_MIN, INT_MAX};
    for (char conversion : std::string("diuxX")) {
        const bool decimal = conversion != 'x' && conversion != 'X';
        // Each bit of the mask selects one flag: mask 5 has bits 0 and 2 set and gives "-+". Mask
        // 0 is the pattern without flags.
        for (unsigned mask = 0; mask < 32; ++mask) {
            std::string flagText;
            for (unsigned bit = 0; bit < 5; ++bit)
                if (mask & (1u << bit))
                    flagText += flags[bit];
            if (decimal && flagText.find('#') != std::string::npos)
                continue;
            // The sign flags mean nothing to unsigned conversions, and mingw's printf, unlike
            // the Windows and glibc ones, still puts a space in front for ' ' there.
            const bool signFlag = flagText.find_first_of("+ ") != std::string::npos;
            if (conversion != 'd' && conversion != 'i' && signFlag)
                continue;
            for (const char* width : widths) {
                for (const char* precision : precisions) {
                    const std::string pattern = "%" + flagText + width + precision + conversion;
                    for (int value : values) {
                        char expected[64];
                        std::snprintf(expected, sizeof expected, pattern.c_str(), value);
                        // Both sides get the same pattern, widened for formatWide. ASSERT stops at
                        // the first difference instead of reporting thousands of combinations that
                        // fail for the same reason.
                        ASSERT_EQ(format(widen(pattern).c_str(), value), widen(expected)) << pattern << " of " << value;
                    }
                }
            }
        }
    }
}

TEST(WideFormatAgainstPrintf, TextAndCharacterConversionsAgreeAcrossWidthsAndPrecisions)
{
    const char* const alignments[] = {"", "-"};
    const char* const widths[] = {"", "1", "4", "9"};
    const char* const precisions[] = {"", ".", ".0", ".2", ".7"};
    const char* const texts[] = {"", "a", "abcdef"};
    for (const char* alignment : alignments) {
        for (const char* width : widths) {
            for (const char* precision : precisions) {
                // The bar at the end makes padding on the right visible in the failure message. A
                // lone "." means precision 0 and prints no text, while .7 is longer than any of
                // the texts and cuts nothing.
                const std::string pattern = std::string("%") + alignment + width + precision + "s|";
                for (const char* text : texts) {
                    char expected[64];
                    std::snprintf(expected, sizeof expected, pattern.c_str(), text);
                    ASSERT_EQ(format(widen(pattern).c_str(), widen(text).c_str()), widen(expected))
                        << pattern << " of " << text;
                }
            }
            // Built outside the precision loop because C gives a precision no meaning for %c.
            const std::string pattern = std::string("%") + alignment + width + "c|";
            char expected[64];
            std::snprintf(expected, sizeof expected, pattern.c_str(), 'q');
            ASSERT_EQ(format(widen(pattern).c_str(), int{'q'}), widen(expected)) << pattern;
        }
    }
}

}
