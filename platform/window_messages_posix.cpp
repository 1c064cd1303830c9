#include "platform/window_messages.h"

bool sendCopyData(WindowHandle, const char16_t*, int) { return false; }

BoundedSend sendCopyDataWithin(WindowHandle, const char16_t*, int, unsigned) { return BoundedSend::Failed; }
