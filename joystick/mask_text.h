// Mask text: a 32-bit button word written as 32 characters "0" or "1", the leftmost for
// button 0. setNotify reads combo masks with it; the poll writes event payloads with it.
#pragma once

#include <cstdint>

#include "foundation/bstring.h"

// Bit i is set exactly when character i is "1". Shorter texts count as padded on the right
// with zeros, characters after the 32nd are ignored, and any other character leaves its bit clear.
std::uint32_t MaskFromString(const BString& text);

// 32 characters, character i "1" when bit i is set, else "0".
BString MaskToString(std::uint32_t word);
