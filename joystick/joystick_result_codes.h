// The joystick commands' own result codes, as their handlers return them and as the manifest
// lists them with their texts (the commands' declarations in joystick_module.cpp). The
// framework's codes are negative (commands/result_codes.h); 0 is success.
#pragma once

#include <cstdint>

// setNotify, clearNotify: the event name is none of the event kinds (event_kinds.h).
inline constexpr std::int32_t kUnknownEvent = 2;
// setNotify, clearNotify: onJoySingleButton with a button outside 0..31.
inline constexpr std::int32_t kBadButton = 3;
// start: the poll runs already.
inline constexpr std::int32_t kAlreadyStarted = 4;
// start: no timer (or no reader thread) could be had, or the instance was unloaded.
inline constexpr std::int32_t kStartFailed = 5;
// setRumble: no joystick answers under the id, or one that is never polled (15 and up).
inline constexpr std::int32_t kNoSuchJoystick = 6;
// setRumble: the joystick is not paired with an XInput pad (pad_pairing.h).
inline constexpr std::int32_t kNoPairedPad = 7;
// setRumble: strong or weak outside 0..65535, or milliseconds outside 1..10000 for a rumble.
inline constexpr std::int32_t kRumbleValueOutOfRange = 8;
// setRumble: no XInput DLL could be loaded.
inline constexpr std::int32_t kNoXInput = 9;
// setRumble: no thread for the motors could be had, or the instance has been unloaded: the
// framework's own code for a temporary system resource error, which the manifest lists.
inline constexpr std::int32_t kRumbleResourceError = -6;
