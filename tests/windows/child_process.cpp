#include "tests/windows/child_process.h"

#include <thread>

#include "platform/kernel_handle.h"

namespace testhost {

ChildRun runChild(const std::wstring& program, std::wstring commandLine)
{
    ChildRun run;
    // Under Wine the first window of a session starts the desktop's process. Started by a
    // child, it would inherit the child's output pipe and hold it open for good, so the
    // reads below would never end: the desktop is made here first.
    GetDesktopWindow();
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readHandle = nullptr;
    HANDLE writeHandle = nullptr;
    if (!CreatePipe(&readHandle, &writeHandle, &inheritable, 0)) {
        run.exitCode = ~0u;
        return run;
    }
    const KernelHandle readEnd(readHandle);
    KernelHandle writeEnd(writeHandle);
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    KernelHandle nothing(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // Only the child holds the write end now, so the reads end when the child does.
    writeEnd.reset();
    nothing.reset();
    if (!started) {
        run.exitCode = ~0u;
        run.output = "<could not start the child>";
        return run;
    }
    const KernelHandle child(process.hProcess);
    const KernelHandle childThread(process.hThread);
    std::thread reader([&] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
            run.output.append(buffer, got);
    });
    if (WaitForSingleObject(child.get(), 120000) != WAIT_OBJECT_0)
        TerminateProcess(child.get(), 0xDEAD);
    WaitForSingleObject(child.get(), INFINITE);
    reader.join();
    GetExitCodeProcess(child.get(), &run.exitCode);
    return run;
}

}  // namespace testhost
