// Mask text: the leftmost character is button 0, only "1" sets a bit, 32 characters exactly.
#include <gtest/gtest.h>

#include "joystick/mask_text.h"
#include "tests/joystick/bstring_text.h"

namespace {

// Checks the conversion between button masks and their text in both directions. A table of texts
// and expected words drives MaskFromString, fixed words check MaskToString, and a last test feeds
// the output of one into the other. The name of a row becomes part of its test name, so it must be
// unique and made of letters and digits.
struct MaskCase {
    const char* name;
    std::string text;
    std::uint32_t word;
};

// GoogleTest finds this by argument type and uses it to show the text of a failing row.
void PrintTo(const MaskCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class MaskFromStringTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskFromStringTest, ReadsLeftmostCharacterAsButtonZero)
{
    EXPECT_EQ(MaskFromString(bstr(GetParam().text)), GetParam().word);
}

// In "1x1" characters 0 and 2 count, giving 1 + 4 = 5; in "2 1\t" only character 2 does, giving 4.
INSTANTIATE_TEST_SUITE_P(Texts, MaskFromStringTest,
                         ::testing::Values(MaskCase{"One", "1", 1u}, MaskCase{"ZeroOne", "01", 2u},
                                           MaskCase{"OtherCharacterIsZero", "1x1", 5u}, MaskCase{"Empty", "", 0u},
                                           MaskCase{"FortyOnesCutAt32", std::string(40, '1'), 0xFFFFFFFFu},
                                           MaskCase{"LastOfThirtyTwoIsBit31", std::string(31, '0') + "1", 0x80000000u},
                                           MaskCase{"PastThirtyTwoIgnored", std::string(32, '0') + "1", 0u},
                                           MaskCase{"OnlyDigitOneCounts", "2 1\t", 4u}),
                         [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

TEST(MaskToStringTest, WritesButtonZeroFirst)
{
    EXPECT_EQ(text(MaskToString(5)), "101" + std::string(29, '0'));
    EXPECT_EQ(text(MaskToString(0)), std::string(32, '0'));
    EXPECT_EQ(text(MaskToString(0x80000000u)), std::string(31, '0') + "1");
}

TEST(MaskToStringTest, RoundTripsThroughMaskFromString)
{
    // 0x80000001 sets only the first and last characters, so a shift by one place at either end
    // would show.
    for (std::uint32_t word : {0u, 1u, 0x12345678u, 0xFFFFFFFFu, 0x80000001u})
        EXPECT_EQ(MaskFromString(MaskToString(word)), word) << word;
}

}  // namespace
