// Running a program of the build as a child process and collecting what it prints.
#pragma once

#include <string>

#include <windows.h>

namespace testhost {

struct ChildRun {
    DWORD exitCode = 0;
    std::string output;  // standard output and standard error, interleaved
};

// Runs `commandLine` with its standard input empty and its output going into a pipe; the
// child inherits this process's environment (and so prefers the stand-in winmm.dll as this
// process does). A child still running after two minutes is ended.
ChildRun runChild(const std::wstring& program, std::wstring commandLine);

}  // namespace testhost
