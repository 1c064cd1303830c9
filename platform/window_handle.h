// A window handle as the portable core carries it. The host passes its window as a signed
// 32-bit number (window handles are 32-bit values on 64-bit Windows too); it is widened
// only where a Windows call takes it.
#pragma once

#include <cstdint>

using WindowHandle = std::intptr_t;
