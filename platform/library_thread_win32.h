// What the Windows code of the library may ask of a LibraryThread beyond the portable
// interface: the event it sets as its last act, for waits of the owner's own making (the
// channel lets messages sent to its thread in while it waits for the sender).
#pragma once

#include "platform/library_thread.h"

// Null for an empty LibraryThread.
void* leftEventOf(const LibraryThread& thread);
