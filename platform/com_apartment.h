// COM initialisation of the calling thread: per new instance alias and per worker thread.
// Natively there is no COM; the calls do nothing.
#pragma once

void comInitialize();
void comUninitialize();
