// joyhost explains itself: every refused command line and script line says what was wrong,
// with the offending text (and the line number), and the exit code says how the run ended:
// 0 every line ran, 1 a line was refused or the plug-in could not be loaded, 2 usage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "platform/kernel_handle.h"
#include "tests/windows/child_process.h"
#include "tests/windows/plugin_host.h"

namespace {

// A script file of its own for one case, in the temporary folder; removed with the object.
class ScriptFile {
public:
    // The name ends up in the file name, widened character by character, which is right for plain
    // ASCII only. CREATE_ALWAYS replaces a file that an interrupted run left behind.
    ScriptFile(const std::string& name, const std::string& text)
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        path_ = std::wstring(folder) + L"joyhost-" + std::wstring(name.begin(), name.end()) + L".joy";
        // Share mode 0 shuts out every other open while this handle lives, so it must be closed
        // before joyhost is started on the script.
        const KernelHandle file(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        if (file)
            WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    // The object owns the file behind its path: a copy would delete the same file, so keep one
    // object per script.
    ~ScriptFile() { DeleteFileW(path_.c_str()); }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// One row of the table: what to run and what must come out of it.
struct Case {
    // Also becomes part of the script's file name, so it must not hold characters that Windows
    // forbids there, such as a colon or a slash.
    const char* label;
    std::wstring arguments;  // after the program's name; SCRIPT stands for the case's script
    std::string script;
    DWORD exitCode;
    // Given without its line ending, which the test appends. It must reach the end of its line but
    // need not begin it.
    std::string expected;  // a line of the output
};

// Runs joyhost once for each row, as a child process, and compares its exit code and output.
TEST(Joyhost, EveryRefusalNamesItsCauseAndEndsWithItsExitCode)
{
    const std::wstring program = testhost::programFolder() + L"joyhost.exe";
    const Case cases[] = {
        {"unknown option", L"--bogus", "", 2, "joyhost: unknown option \"--bogus\""},
        {"option without its value", L"--dll", "", 2, "joyhost: --dll needs a value"},
        {"two scripts", L"SCRIPT other.joy", "", 2, "joyhost: one SCRIPT at most, not also \"other.joy\""},
        {"missing script", L"Z:\\nowhere\\missing.joy", "", 2,
         "joyhost: cannot read the script Z:\\nowhere\\missing.joy: No such file or directory"},
        {"missing plug-in", L"--dll Z:\\nowhere\\Missing.dll SCRIPT", "echo x\n", 1,
         "joyhost: cannot load the plug-in Z:\\nowhere\\Missing.dll: Module not found. (error 126)"},
        {"negative wait", L"SCRIPT", "wait -5\n", 1, "!! line 1: wait must be a number from 0 to 600000, not \"-5\""},
        {"ticks not a number", L"SCRIPT", "# a comment\nticks abc\n", 1,
         "!! line 2: ticks must be a number from 1 to 100000, not \"abc\""},
        {"axis not a number", L"SCRIPT", "joy plug 0\njoy move 0 x=abc\n", 1,
         "!! line 2: x must be a number from 0 to 4294967295, not \"abc\""},
        {"unknown axis", L"SCRIPT", "joy plug 0\njoy move 0 w=5\n", 1,
         "!! line 2: joy move takes AXIS=N for the axes x, y, z, r, u and v, not \"w=5\""},
        {"hat direction", L"SCRIPT", "joy plug 0 caps=pov\njoy pov 0 sideways\n", 1,
         "!! line 2: the hat takes degrees from 0 to 359 or center, not \"sideways\""},
        {"too many buttons", L"SCRIPT", "joy plug 0 buttons=40\n", 1,
         "!! line 1: buttons must be a number from 0 to 32, not \"40\""},
        {"button out of range", L"SCRIPT", "joy plug 0\njoy press 0 32\n", 1,
         "!! line 2: a button must be a number from 0 to 31, not \"32\""},
        {"joystick id out of range", L"SCRIPT", "joy plug 16\n", 1,
         "!! line 1: the joystick id must be a number from 0 to 15, not \"16\""},
        {"no such joystick", L"SCRIPT", "joy move 3 x=1\n", 1, "!! line 1: no joystick is plugged in as 3"},
        {"unknown cap", L"SCRIPT", "joy plug 0 caps=pov,wings\n", 1,
         "!! line 1: caps takes z, r, u, v, pov, pov4dir and povcts, not \"wings\""},
        {"unknown command", L"SCRIPT", "frob 1\n", 1, "!! line 1: unknown command \"frob\" (help lists the commands)"},
        {"command without its word", L"SCRIPT", "get\n", 1, "!! line 1: get takes one KEY"},
        {"command with a word too many", L"SCRIPT", "wait 1 2\n", 1,
         "!! line 1: wait takes one number of milliseconds"},
        {"unknown joy action", L"SCRIPT", "joy wiggle 0\n", 1,
         "!! line 1: unknown joy action \"wiggle\" (help lists them)"},
        {"joy action with a word too many", L"SCRIPT", "joy plug 0\njoy unplug 0 now\n", 1,
         "!! line 2: joy unplug takes one ID"},
        {"after free", L"SCRIPT", "free\nget Plugin_Name\n", 1,
         "!! line 2: get: the plug-in is not loaded any more (free unloaded it)"},
        {"every line runs", L"SCRIPT", "wait 0\njoy plug 0 buttons=32 caps=pov range=0,255\njoy pov 0 center\n", 0,
         "unloaded the plug-in"},
    };
    for (const Case& c : cases) {
        // Adds the label to every failure below, since all rows share the same expectations.
        SCOPED_TRACE(c.label);
        const testhost::HangGuard guard(std::string("joyhost case: ") + c.label, 150000);
        // Written for every row, even one that does not mention SCRIPT. It has to outlive the
        // child's run, because its destructor deletes the file.
        const ScriptFile script(c.label, c.script);
        std::wstring arguments = c.arguments;
        // Only the first SCRIPT is replaced, over its 6 characters. The quotes keep a temporary
        // folder with spaces in its path together as one argument.
        if (const std::size_t at = arguments.find(L"SCRIPT"); at != std::wstring::npos)
            arguments.replace(at, 6, L"\"" + script.path() + L"\"");
        // By convention the first word of a command line is the program itself, so its quoted path
        // goes in front and joyhost's own arguments follow.
        const testhost::ChildRun run = testhost::runChild(program, L"\"" + program + L"\" " + arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        // The line ending makes the match run to the end of the line, so a message that goes on
        // after the expected text does not pass.
        EXPECT_NE(run.output.find(c.expected + "\r\n"), std::string::npos) << run.output;
        if (c.exitCode == 2) {
            // This text is also contained in "unloaded the plug-in", so one search rules out both
            // messages.
            EXPECT_EQ(run.output.find("loaded the plug-in"), std::string::npos) << "a usage error loads nothing";
        }
    }
}

// Asking for help is not a usage error: it ends with 0, not 2.
TEST(Joyhost, HelpNamesTheExitCodes)
{
    const std::wstring program = testhost::programFolder() + L"joyhost.exe";
    const testhost::ChildRun run = testhost::runChild(program, L"\"" + program + L"\" --help");
    EXPECT_EQ(run.exitCode, 0u);
    // Only the start of the sentence is compared, with no line ending, so the text after it may
    // change freely.
    EXPECT_NE(run.output.find("Exit codes: 0 every line ran; 1 a line was refused"), std::string::npos) << run.output;
}

}  // namespace
