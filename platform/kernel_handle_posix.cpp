// KernelHandle in the native build, where no kernel objects exist: an owner only ever holds
// null, so there is nothing to close.
#include "platform/kernel_handle.h"

KernelHandle::operator bool() const { return handle_ != nullptr; }

void KernelHandle::reset(void* handle) { handle_ = handle; }
