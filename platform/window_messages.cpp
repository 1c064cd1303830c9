// What the window-message seam decides the same way on every platform.
#include "platform/window_messages.h"

BoundedSend boundedSendResult(bool succeeded, std::uint32_t lastError)
{
    if (succeeded)
        return BoundedSend::Delivered;
    return lastError == kSendTimedOutError ? BoundedSend::TimedOut : BoundedSend::Failed;
}
