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
