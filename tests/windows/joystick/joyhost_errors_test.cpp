// joyhost explains itself: every refused command line and script line says what was wrong,
// with the offending text (and the line number), and the exit code says how the run ended:
// 0 every line ran, 1 a line was refused or the plug-in could not be loaded, 2 usage.
#include <gtest/gtest.h>

#include <iterator>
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
    // The name goes straight into the file name, so it may hold only characters Windows allows
    // there, and only ASCII ones, because it is widened one char at a time. Spaces are fine, since
    // the tests quote the path.
    ScriptFile(const std::string& name, const std::string& text)
    {
        wchar_t folder[MAX_PATH];
        // GetTempPathW ends its result with a backslash, so the file name is appended without a
        // separator.
        GetTempPathW(MAX_PATH, folder);
        // Named for this process too: the Windows presets' entries run side by side in one
        // prefix, whose temporary folder they share.
        path_ = std::wstring(folder) + L"joyhost-" + std::wstring(name.begin(), name.end()) + L"-" +
                std::to_wstring(GetCurrentProcessId()) + L".joy";
        // CREATE_ALWAYS empties a file left behind under the same name. The share mode of 0 keeps
        // every other process out while the handle is open, so the handle is local to the
        // constructor and does not live as long as the object.
        const KernelHandle file(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        if (file)
            WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    // The object must outlive the joyhost run that reads the script, so the tests hold it in a
    // named variable in the same scope as the run.
    ~ScriptFile() { DeleteFileW(path_.c_str()); }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

struct Case {
    const char* label;
    std::wstring arguments;  // after the program's name; SCRIPT stands for the case's script
    // Written to a file for each case, even when the arguments have no SCRIPT and joyhost is never
    // given its path.
    std::string script;
    // A 2 also makes the test check that no plug-in was loaded.
    DWORD exitCode;
    // Searched for with "\r\n" appended, so it must reach the end of its output line but may start
    // anywhere within it.
    std::string expected;  // a line of the output
};

// Each case is a joyhost process of its own with a fresh script, so no joystick or unloaded
// plug-in carries over from one case to the next.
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
        SCOPED_TRACE(c.label);
        const testhost::HangGuard guard(std::string("joyhost case: ") + c.label, 150000);
        const ScriptFile script(c.label, c.script);
        std::wstring arguments = c.arguments;
        // Only the first SCRIPT is replaced, 6 being its length. The quotes keep a path with
        // spaces in one piece: for "two scripts", SCRIPT other.joy becomes "...joyhost-two
        // scripts-PID.joy" other.joy, which is two arguments and not three. The "missing script"
        // path is lower case and passes through unchanged.
        if (const std::size_t at = arguments.find(L"SCRIPT"); at != std::wstring::npos)
            arguments.replace(at, 6, L"\"" + script.path() + L"\"");
        // The command line begins with the quoted program because a Windows program takes the
        // first word as its own name. Without it the case's first argument would be lost.
        const testhost::ChildRun run = testhost::runChild(program, L"\"" + program + L"\" " + arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        // The line end makes the match fail if joyhost adds anything after the expected text.
        EXPECT_NE(run.output.find(c.expected + "\r\n"), std::string::npos) << run.output;
        if (c.exitCode == 2) {
            // This text is also the tail of "unloaded the plug-in", so the search rules out both
            // messages.
            EXPECT_EQ(run.output.find("loaded the plug-in"), std::string::npos) << "a usage error loads nothing";
        }
    }
}

// One script of pad lines, each refused for its own reason or run (a null reason) in turn.
TEST(Joyhost, EveryRefusedPadLineNamesItsCause)
{
    // The entries share one joyhost run, so their order matters. "joy plug 2" takes the id that
    // the next entry is refused for, and "joy unplug 1" removes the mirror, so the press after it
    // is refused while "pad unplug 0" still runs. The last entries use accepted limits (slot 3,
    // joystick 15, trigger 255, stick -32768 and 32767) whose neighbours 4, 16, 256 and -32769 are
    // refused above.
    const struct {
        // Must be a single script line, since the entry's index gives the line number looked for.
        const char* line;
        const char* refused;
    } lines[] = {
        {"pad wiggle 0", "unknown pad action \"wiggle\" (help lists them)"},
        {"pad unplug", "pad takes an action and its arguments (help lists them)"},
        {"pad plug 4", "the pad slot must be a number from 0 to 3, not \"4\""},
        {"pad press 1 a", "no pad is plugged in as 1"},
        {"pad plug 0 mirror=1", "pad plug takes joy=ID, not \"mirror=1\""},
        {"pad plug 0 joy=1 joy=2", "pad plug takes a SLOT and joy=ID at most"},
        {"pad plug 0 joy=16", "the joystick id must be a number from 0 to 15, not \"16\""},
        {"joy plug 2", nullptr},
        {"pad plug 0 joy=2", "joystick 2 is plugged in already"},
        {"pad plug 0 joy=1", nullptr},
        {"pad plug 0", "a pad is plugged in as 0 already"},
        {"pad press 0 a z", "a pad button is one of a b x y lb rb back start ls rs up down left right, not \"z\""},
        {"pad release 0", "pad release takes a SLOT and one or more button names"},
        {"pad triggers 0 0 256", "the right trigger must be a number from 0 to 255, not \"256\""},
        {"pad triggers 0 9", "pad triggers takes a SLOT, LEFT and RIGHT"},
        {"pad stick 0 middle 0 0", "pad stick takes left or right, not \"middle\""},
        {"pad stick 0 left 0 -32769", "the stick's y must be a number from -32768 to 32767, not \"-32769\""},
        {"joy unplug 1", nullptr},
        {"pad press 0 a", "joystick 1, the mirror of pad 0, is not plugged in any more"},
        {"pad unplug 0", nullptr},
        {"pad unplug 0", "no pad is plugged in as 0"},
        {"pad plug 3 joy=15", nullptr},
        {"pad press 3 b lb rs left", nullptr},
        {"pad release 3 b", nullptr},
        {"pad triggers 3 0 255", nullptr},
        {"pad stick 3 right -32768 32767", nullptr},
        {"pad unplug 3", nullptr},
    };
    std::string text;
    for (const auto& entry : lines)
        text += std::string(entry.line) + "\n";
    const ScriptFile script("pad-lines", text);
    const std::wstring program = testhost::programFolder() + L"joyhost.exe";
    const testhost::ChildRun run = testhost::runChild(program, L"\"" + program + L"\" \"" + script.path() + L"\"");
    // One refused line is enough for a 1, even though later lines, the last among them, run.
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        const std::string refusal = "!! line " + std::to_string(i + 1) + ": ";
        if (lines[i].refused != nullptr)
            EXPECT_NE(run.output.find(refusal + lines[i].refused + "\r\n"), std::string::npos)
                << lines[i].line << " in:\n"
                << run.output;
        else
            EXPECT_EQ(run.output.find(refusal), std::string::npos) << lines[i].line << " in:\n" << run.output;
    }
    // Shows that the refusals did not cut the run short before its normal ending.
    EXPECT_NE(run.output.find("unloaded the plug-in"), std::string::npos) << run.output;
}

TEST(Joyhost, HelpNamesTheExitCodesThePadActionsAndTheMotorLine)
{
    const std::wstring program = testhost::programFolder() + L"joyhost.exe";
    const testhost::ChildRun run = testhost::runChild(program, L"\"" + program + L"\" --help");
    EXPECT_EQ(run.exitCode, 0u);
    // The leading line feed and spaces pin an entry to the start of its line, so "plug SLOT"
    // cannot be found inside "unplug SLOT". The ends stay open, leaving room for a description
    // after each.
    for (const char* line :
         {"Exit codes: 0 every line ran; 1 a line was refused", "\n  pad ACTION ...", "\n    plug SLOT [joy=ID]",
          "\n    unplug SLOT", "\n    press SLOT NAME...", "\n    release SLOT NAME...",
          "\n    triggers SLOT LEFT RIGHT", "\n    stick SLOT left|right X Y", "\n  << motor SLOT strong=N weak=N"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << " in:\n" << run.output;
}

// Without the stand-in XInput (JOY_XINPUT=wine or none: entries of their own) joyhost runs the
// plug-in and the joysticks as ever and refuses only the pad lines, saying why.
TEST(JoyhostWithoutStandInXInput, RefusesOnlyThePadLines)
{
    // Zeroed so that an unset variable reads as an empty string, which matches neither choice and
    // skips the test.
    char choice[16] = {};
    GetEnvironmentVariableA("JOY_XINPUT", choice, sizeof choice);
    if (std::string(choice) != "wine" && std::string(choice) != "none")
        GTEST_SKIP() << "for JOY_XINPUT=wine or none, not \"" << choice << "\"";
    const std::wstring program = testhost::programFolder() + L"joyhost.exe";
    // The pad line stands between two lines that must still work, and getInfo comes last so that
    // its report shows what the refusal left behind.
    const ScriptFile script("without-xinput", "joy plug 0\npad plug 0 joy=1\nsync getInfo result=info\n");
    const testhost::ChildRun run = testhost::runChild(program, L"\"" + program + L"\" \"" + script.path() + L"\"");
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    EXPECT_NE(run.output.find("!! line 2: no virtual pads: the system folder's xinput1_4.dll is not the stand-in "
                              "(JOY_XINPUT=standin)\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("<joystick id='0' name='Virtual Joystick'"), std::string::npos) << run.output;
    // The refused "pad plug 0 joy=1" must not leave its mirror joystick plugged in as 1.
    EXPECT_EQ(run.output.find("<joystick id='1'"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("unloaded the plug-in"), std::string::npos) << run.output;
}

}  // namespace
