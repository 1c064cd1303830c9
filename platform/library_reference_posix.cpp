// Natively the core is not a library that anything loads or unloads: no reference is ever
// taken, so an owner only ever holds null and there is nothing to give back.
#include "platform/library_reference.h"

void releaseLibraryReference(void*) {}
