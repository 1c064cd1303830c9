// Whole host sessions: the stand-in host joyhost runs each script of transcripts/ in a child
// process, with the shipping plug-in (or the test plug-in, where a session says so), the
// virtual joysticks and the stand-in XInput's pads, and its output must be the recorded
// transcript line for line. `ticks N` in the scripts makes the poll deterministic: every
// change is seen by exactly the next pass.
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

struct Session {
    const char* name;
    const wchar_t* plugin;  // of the build folder; null for joyhost's own choice, Joystick.dll
};

class JoystickTranscript : public ::testing::TestWithParam<Session> {};

TEST_P(JoystickTranscript, JoyhostOutputIsTheRecordedTranscript)
{
    const std::wstring folder = transcriptFolder();
    const std::string param = GetParam().name;
    const std::wstring name(param.begin(), param.end());
    const std::string expected = readFile(folder + name + L".expected");
    ASSERT_NE(expected, "<cannot read the file>") << "no transcript " << param << ".expected";

    const std::wstring program = testhost::programFolder() + L"joyhost.exe";
    std::wstring commandLine = L"\"" + program + L"\" ";
    if (GetParam().plugin != nullptr)
        commandLine += L"--dll \"" + testhost::programFolder() + GetParam().plugin + L"\" ";
    const ChildRun run = runChild(program, commandLine + L"\"" + folder + name + L".joy\"");
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(lines(run.output), lines(expected));
}

const auto sessionName = [](const ::testing::TestParamInfo<Session>& info) { return std::string(info.param.name); };

// Sessions of joysticks alone, which play the same whatever XInput there is.
INSTANTIATE_TEST_SUITE_P(Sessions, JoystickTranscript,
                         ::testing::Values(Session{"full_session", nullptr}, Session{"threshold_drift", nullptr},
                                           Session{"combos", nullptr}, Session{"start_twice", nullptr},
                                           Session{"restart_unmoved", nullptr}, Session{"unplug_replug", nullptr},
                                           Session{"unplug_after_restart", nullptr}, Session{"failed_reads", nullptr},
                                           Session{"connect_disconnect", nullptr}),
                         sessionName);
// Sessions with the stand-in XInput's pads.
INSTANTIATE_TEST_SUITE_P(Gamepads, JoystickTranscript,
                         ::testing::Values(Session{"gamepad_mirror", nullptr},
                                           Session{"motor_lines", L"TestPlugin.dll"},
                                           Session{"gamepad_pairing", nullptr}, Session{"gamepad_triggers", nullptr},
                                           Session{"gamepad_rumble", nullptr}, Session{"racing_controls", nullptr}),
                         sessionName);

}  // namespace
