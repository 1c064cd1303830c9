#include "platform/com_apartment.h"

#include <comdef.h>
#include <objbase.h>

// The results are not examined: a thread whose apartment is already set up keeps it, and
// every initialisation, successful or not, is paired with one uninitialisation.
void comInitialize() { (void)CoInitialize(nullptr); }
void comUninitialize() { CoUninitialize(); }

bool handlingComError()
{
    try {
        throw;
    } catch (const _com_error&) {
        return true;
    } catch (...) {
        return false;
    }
}
