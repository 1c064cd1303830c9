// The test plug-in's way to the XInput motors, as a plug-in's rumble reaches them: through
// the xinput1_4.dll of the system folder (the stand-in, under the tests).
#pragma once

#include <cstdint>

// XInputSetState of `slot` with the two speeds; XInput's answer (0 when the pad took them),
// or ERROR_MOD_NOT_FOUND (126) when no XInput could be loaded.
std::uint32_t setXInputMotors(std::uint32_t slot, std::uint16_t strong, std::uint16_t weak);
