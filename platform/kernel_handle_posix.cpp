// Natively no kernel objects exist: an owner only ever holds null, so there is nothing to
// close.
#include "platform/kernel_handle.h"

void closeKernelHandle(void*) {}
