// Ending the program at once on Windows: the C runtime's _Exit still calls ExitProcess, which
// detaches every DLL under the loader lock, and a hung DLL's detach would hang it too.
#include <windows.h>

#include "tests/support/hang_watch.h"

namespace testsupport {

void endProgramAtOnce(int code) { TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code)); }

}  // namespace testsupport
