// Whole host sessions: the stand-in host joyhost runs each script of transcripts/ in a child
// process, with the shipping plug-in and the virtual joysticks, and its output must be the
// recorded transcript line for line. `ticks N` in the scripts makes the poll deterministic:
// every change is seen by exactly the next pass.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "tests/windows/plugin_host.h"

namespace {

// The transcripts live beside this source file. Under Wine the build's Unix path is reached
// through drive Z:, which maps the Unix root.
std::wstring transcriptFolder()
{
    std::wstring path;
    for (const char* c = __FILE__; *c != '\0'; ++c)
        path += static_cast<wchar_t>(*c == '/' ? '\\' : *c);
    if (!path.empty() && path[0] == L'\\')
        path = L"Z:" + path;
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"transcripts\\";
}

std::string readFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<cannot read the file>";
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

struct ChildRun {
    DWORD exitCode = 0;
    std::string output;  // standard output and standard error, interleaved
};

// Runs `commandLine` with its output going into a pipe; the child inherits this process's
// environment, so it prefers the stand-in winmm.dll as this process does.
ChildRun runChild(const std::wstring& program, std::wstring commandLine)
{
    ChildRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        run.exitCode = ~0u;
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // Only the child holds the write end now, so the reads end when the child does.
    CloseHandle(writeEnd);
    CloseHandle(nothing);
    if (!started) {
        CloseHandle(readEnd);
        run.exitCode = ~0u;
        run.output = "<could not start the child>";
        return run;
    }
    std::thread reader([&] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            run.output.append(buffer, got);
    });
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 0xDEAD);
    WaitForSingleObject(process.hProcess, INFINITE);
    reader.join();
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    return run;
}

// Lines without their line ends; a carriage return before a line feed is the C runtime's
// text mode, not part of the transcript.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

class JoystickTranscript : public ::testing::TestWithParam<const char*> {};

TEST_P(JoystickTranscript, JoyhostOutputIsTheRecordedTranscript)
{
    const std::wstring folder = transcriptFolder();
    const std::string param = GetParam();
    const std::wstring name(param.begin(), param.end());
    const std::string expected = readFile(folder + name + L".expected");
    ASSERT_NE(expected, "<cannot read the file>") << "no transcript " << GetParam() << ".expected";

    const std::wstring program = testhost::programFolder() + L"joyhost.exe";
    const ChildRun run = runChild(program, L"\"" + program + L"\" \"" + folder + name + L".joy\"");
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(lines(run.output), lines(expected));
}

INSTANTIATE_TEST_SUITE_P(Sessions, JoystickTranscript,
                         ::testing::Values("full_session", "threshold_drift", "combos", "start_twice",
                                           "restart_unmoved"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
