// isWideSpace for the native build: what the Windows C runtime's iswspace reports, written out
// because glibc's iswspace depends on the locale and leaves out the no-break spaces. That is
// the set Windows classifies as C1_SPACE, except U+0085 (next line): the runtime's own table
// for the units below 0x100 marks it as a control character only.
#include "platform/white_space.h"

bool isWideSpace(char16_t unit)
{
    switch (unit) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:  // tab, line feed .. carriage return
    case 0x0020:  // space
    case 0x00A0:  // no-break space
    case 0x1680:  // ogham space mark
    case 0x2028:  // line separator
    case 0x2029:  // paragraph separator
    case 0x202F:  // narrow no-break space
    case 0x205F:  // medium mathematical space
    case 0x3000:  // ideographic space
        return true;
    default: return unit >= 0x2000 && unit <= 0x200A;  // en quad .. hair space
    }
}
