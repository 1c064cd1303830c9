// Whole host sessions: the stand-in host joyhost runs each script of transcripts/ in a child
// process, with the shipping plug-in and the virtual joysticks, and its output must be the
// recorded transcript line for line. `ticks N` in the scripts makes the poll deterministic:
// every change is seen by exactly the next pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "platform/kernel_handle.h"
#include "tests/windows/child_process.h"
#include "tests/windows/plugin_host.h"

namespace {

using testhost::ChildRun;
using testhost::runChild;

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
    const KernelHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return "<cannot read the file>";
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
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
                                           "restart_unmoved", "unplug_replug", "unplug_after_restart", "failed_reads",
                                           "connect_disconnect"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
