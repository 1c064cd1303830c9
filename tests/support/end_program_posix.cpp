// Ending the program at once, natively: no atexit handler, no static destructor runs.
#include <cstdlib>

#include "tests/support/hang_watch.h"

namespace testsupport {

void endProgramAtOnce(int code) { std::_Exit(code); }

}  // namespace testsupport
