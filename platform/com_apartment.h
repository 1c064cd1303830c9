// COM for the library's threads: initialisation of the calling thread, per new instance
// alias and per worker thread, and telling COM's exception from others. Natively there is
// no COM; the calls do nothing and no exception is COM's.
#pragma once

void comInitialize();
void comUninitialize();

// Only inside a catch block: whether the exception being handled is a COM error.
bool handlingComError();
