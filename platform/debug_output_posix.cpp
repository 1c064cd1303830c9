/*
 * Discards the line without reading it.
 */
#include "platform/debug_output.h"

void writeDebugOutput(const char16_t*) {}
