// The system's debug output: a line a debugger (or Wine's debug channel) shows whether or
// not anything of the library's own can be delivered. Natively it goes nowhere.
#pragma once

void writeDebugOutput(const char16_t* line);
