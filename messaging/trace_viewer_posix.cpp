// Natively there are no windows, so there is never a trace viewer.
#include "messaging/trace_viewer.h"

WindowHandle FindTraceViewer() { return 0; }
