// White-space classification for BString::Trim: the C runtime's iswspace on one UTF-16 unit.
// No locale is ever set, so the answer depends only on the unit.
#pragma once

// True for the units the C runtime's iswspace reports as white space.
bool isWideSpace(char16_t unit);
