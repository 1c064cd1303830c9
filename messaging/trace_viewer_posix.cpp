// Natively there are no windows, so there is never a trace viewer.
#include "messaging/event_posting.h"

WindowHandle FindTraceViewer() { return 0; }
