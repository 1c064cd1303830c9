// Whether the library's unload has begun: from its entry function's detach on, through the
// static teardown, the host's own handlers may still run on the unloading thread (the
// teardown delivers what is queued) and call the exports. Those must start nothing (a
// worker, a reference on a module that is going) and touch nothing being torn down.
#pragma once

void markLibraryTearingDown();
bool libraryIsTearingDown();
