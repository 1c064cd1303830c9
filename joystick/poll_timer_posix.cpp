// Natively there is no window system: the timer is granted but never ticks. Tests run the
// poll directly.
#include "joystick/poll_timer.h"

std::uint32_t requestPollTimer(WindowHandle, std::int32_t) { return 1; }
void cancelPollTimer(WindowHandle, std::uint32_t) {}
