/*
 * Empty COM calls for the native build; handlingComError never rethrows, so here it needs no
 * exception in flight.
 */
#include "platform/com_apartment.h"

void comInitialize() {}
void comUninitialize() {}
bool handlingComError() { return false; }
