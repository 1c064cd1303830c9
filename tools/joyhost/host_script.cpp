// The script language: reading lines, the command table with help, and the commands that
// load the plug-in, call its exports and run the message loop; `joy` goes to JoystickActions,
// `pad` to PadActions, and the loop prints the pads' motor changes as it turns.
#include "tools/joyhost/host_script.h"

#include <cstdio>
#include <optional>

#include "host/field_record.h"
#include "tools/joyhost/script_words.h"

namespace {
constexpr DWORD kTickLimitMs = 30000;
// The longest `wait`, and the most `ticks`: a script that asks for more is refused rather
// than left to hang the host.
constexpr long long kLongestWaitMs = 600000;
constexpr long long kMostTicks = 100000;

// Relies on wchar_t having 16 bits, as it does on Windows. The pointer belongs to `text`: given a
// temporary, as in get and set, it is good until the end of the full expression, so it must not be
// stored.
const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
}

HostScript::HostScript(std::wstring pluginPath, std::u16string alias)
    : pluginPath_(std::move(pluginPath)), alias_(std::move(alias))
{
}

// Covers a script that ended without `free`. After `free`, or when start was never called or
// failed, finish finds no loaded plug-in and just flushes stdout.
HostScript::~HostScript() { finish(); }

bool HostScript::start()
{
    window_ = std::make_unique<HostWindow>();
    window_->onTurn([this] { padActions_.printMotorChanges(); });
    plugin_ = std::make_unique<host::PluginLibrary>(pluginPath_);
    if (!plugin_->loaded()) {
        const DWORD error = GetLastError();
        wchar_t message[512] = {};
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, message,
                       sizeof message / sizeof message[0], nullptr);
        std::wstring reason = message;
        while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
            reason.pop_back();
        std::fprintf(stderr, "joyhost: cannot load the plug-in %ls: %ls (error %lu)\n", pluginPath_.c_str(),
                     reason.empty() ? L"no text for this error" : reason.c_str(), error);
        return false;
    }
    plugin_->useWindow(window_->handle());
    const std::int32_t loaded = plugin_->onLoad(wide(alias_));
    std::printf("loaded the plug-in; OnLoad %s -> %d\n", toUtf8(alias_).c_str(), loaded);
    loadedInstance_ = loaded == 0;
    return true;
}

void HostScript::finish()
{
    if (plugin_ && plugin_->loaded()) {
        if (loadedInstance_)
            std::printf("OnUnload %s -> %d\n", toUtf8(alias_).c_str(), plugin_->onUnload(wide(alias_)));
        loadedInstance_ = false;
        settle();
        plugin_->free();
        // What the plug-in did to the motors as it went.
        padActions_.printMotorChanges();
        std::printf("unloaded the plug-in\n");
    }
    std::fflush(stdout);
}

// Returns true when no line was refused. A refused line does not stop the script; the lines after
// it still run.
bool HostScript::run(std::istream& input)
{
    bool ok = true;
    int number = 0;
    for (std::string line; std::getline(input, line);) {
        ++number;
        // Takes off the carriage return of a script with Windows line ends, which would otherwise
        // end up in the text restOfLine returns.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> words = splitWords(line);
        // Words are never empty, so words[0][0] exists once the first test has passed. A # starts
        // a comment only at the head of the line; further on it is ordinary text.
        if (words.empty() || words[0][0] == '#')
            continue;
        // echo prints its own text, so showing the command as well would print a heading twice.
        if (words[0] != "echo")
            std::printf("> %s\n", line.c_str());
        const std::string refused = execute(words, line);
        // The number counts blank and comment lines too, so it matches the line in the script
        // file.
        if (!refused.empty()) {
            std::printf("!! line %d: %s\n", number, refused.c_str());
            ok = false;
        }
        // Flushed after each command so that what was printed so far is not lost in the buffer if
        // a later call into the plug-in brings the process down.
        std::fflush(stdout);
    }
    return ok;
}

// Pumps in rounds of 20 ms until three in a row are quiet: no message received and none reported
// pending. One message in the third round sets the count back to 0, so at least three more rounds,
// about 60 ms, follow it.
void HostScript::settle()
{
    // Messages still queued in the plug-in, and the one its sender may be delivering.
    for (int quietRounds = 0; quietRounds < 3;) {
        // Taken before the pump, so a message that arrives during the round shows up as a
        // difference.
        const std::uint64_t before = window_->received();
        window_->pumpFor(20);
        // Starts as "0" so that with the plug-in unloaded the received count alone decides;
        // otherwise the loop could not end.
        std::u16string pending = u"0";
        if (plugin_ && plugin_->loaded())
            plugin_->get(L"Plugin_Messages_Pending", pending);
        quietRounds = window_->received() == before && pending == u"0" ? quietRounds + 1 : 0;
    }
}

// Prints a result record as NAME = VALUE lines, or the text as it came when it does not decode as
// a record.
void HostScript::printResult(const std::u16string& result)
{
    const std::optional<std::vector<std::u16string>> fields = host::decodeFields(result);
    if (!fields) {
        std::printf("   result text: %s\n", toUtf8(result).c_str());
        return;
    }
    // Fields go in pairs of name and value. Testing i + 1 keeps the second index in range: five
    // fields print two pairs and leave the fifth out, and an empty record prints nothing.
    for (std::size_t i = 0; i + 1 < fields->size(); i += 2)
        std::printf("   %s = %s\n", toUtf8((*fields)[i]).c_str(), toUtf8((*fields)[i + 1]).c_str());
}

// Builds `ALIAS.COMMAND,` followed by the encoded fields: the reply name first, empty for sync,
// then a name and a value for each argument. With `sync Move x=5` and the alias `pad` the target
// is `pad.Move` and the fields are an empty one, `x` and `5`.
std::u16string HostScript::buildRequest(const std::vector<std::string>& words, std::size_t first,
                                        const std::string& reply)
{
    // Exists because the table demands enough words: one after `sync`, two after `async`. A target
    // without a dot gets the script's own alias; one with a dot is sent as written.
    const std::string& target = words[first];
    const std::size_t dot = target.find('.');
    std::u16string text = dot == std::string::npos ? alias_ + u"." + fromUtf8(target) : fromUtf8(target);
    std::vector<std::u16string> fields{fromUtf8(reply)};
    for (std::size_t i = first + 1; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        // The first = divides the word, so `a=b=c` is the name a with the value b=c. Without one,
        // substr up to npos takes the whole word as the name, and the value is empty.
        fields.push_back(fromUtf8(words[i].substr(0, equals)));
        fields.push_back(equals == std::string::npos ? std::u16string() : unescape(words[i].substr(equals + 1)));
    }
    return text + u"," + host::encodeFields(fields);
}

// The language, one row per command: what help shows, how many words it takes after its
// name (a line with fewer or more is refused with `wrongWords`), whether it needs the
// plug-in loaded, and what it does.
struct HostScript::Command {
    const char* name;
    const char* arguments;
    const char* help;  // a '\n' continues it on the next line, under itself
    // Both counts leave out the command's own name. Handlers index `words` without checking, so
    // the lower bound must cover each index a handler reads unconditionally.
    std::size_t fewestWords;
    std::size_t mostWords;
    // May be empty only in a row whose counts cannot fail (0 to kAny): execute returns it as the
    // reason, and an empty reason means success.
    const char* wrongWords;
    // A handler that uses plugin_ without a test of its own needs true here.
    bool needsPlugin;
    std::string (HostScript::*run)(const std::vector<std::string>& words, const std::string& line);
};

const HostScript::Command HostScript::kCommands[] = {
    {"echo", "TEXT...", "print TEXT (headings in scripts)", 0, kAnyWords, "", false, &HostScript::echo},
    {"get", "KEY", "Get a property: prints its status and text", 1, 1, "get takes one KEY", true, &HostScript::get},
    {"set", "KEY VALUE", "Set a property", 1, kAnyWords, "set takes a KEY and a VALUE", true, &HostScript::set},
    {"moniker", "NAME PATH [NAME PATH ...]", "Set Plugin_Moniker to the path aliases given", 0, kAnyWords,
     "moniker takes pairs of NAME and PATH", true, &HostScript::moniker},
    {"onload", "[ALIAS]", "OnLoad", 0, 1, "onload takes one ALIAS at most", true, &HostScript::onLoad},
    {"onunload", "[ALIAS]", "OnUnload", 0, 1, "onunload takes one ALIAS at most", true, &HostScript::onUnload},
    {"sync", "ALIAS.COMMAND [NAME=VALUE ...]", "DispatchSync: prints the code and the result record's fields", 1,
     kAnyWords, "sync takes ALIAS.COMMAND and its arguments", true, &HostScript::sync},
    {"async", "REPLY ALIAS.COMMAND [NAME=VALUE ...]",
     "Dispatch with a reply name: prints the code; the reply\narrives as an event", 2, kAnyWords,
     "async takes a REPLY name, ALIAS.COMMAND and its arguments", true, &HostScript::async},
    {"raw", "sync|async TEXT", "send TEXT as the whole request; \\0 \\n \\\\ and \\uXXXX escapes", 1, kAnyWords,
     "raw takes sync or async, then the request text", true, &HostScript::raw},
    {"wait", "MS", "run the message loop for MS milliseconds", 1, 1, "wait takes one number of milliseconds", false,
     &HostScript::wait},
    {"ticks", "N", "run the message loop for N poll timer ticks", 1, 1, "ticks takes one number of poll timer ticks",
     false, &HostScript::ticks},
    {"settle", "", "run the message loop until no message is pending", 0, kAnyWords, "", false,
     &HostScript::settleCommand},
    {"joy", "ACTION ...", "drive the virtual joysticks:", 2, kAnyWords,
     "joy takes an action and its arguments (help lists them)", false, &HostScript::joystickCommand},
    {"pad", "ACTION ...", "drive the stand-in XInput's pads:", 2, kAnyWords,
     "pad takes an action and its arguments (help lists them)", false, &HostScript::padCommand},
    {"free", "", "unload the plug-in DLL now", 0, kAnyWords, "", true, &HostScript::freePlugin},
    {"help", "", "list the commands", 0, kAnyWords, "", false, &HostScript::help},
};

namespace {
// One entry of help: the usage in a column of its own (a continued line of its arguments
// under the first), the text beside it (or under it, when the usage is wider), each
// continued line of the text under the text.
void addHelpEntry(std::string& help, std::size_t indent, const std::string& name, const std::string& arguments,
                  const std::string& text)
{
    constexpr std::size_t kTextColumn = 31;
    const std::string argumentsColumn(indent + name.size() + 1, ' ');
    std::string usage = std::string(indent, ' ') + name + (arguments.empty() ? "" : " ");
    std::size_t lastWidth = usage.size();
    for (const char c : arguments) {
        usage += c == '\n' ? "\n" + argumentsColumn : std::string(1, c);
        lastWidth = c == '\n' ? argumentsColumn.size() : lastWidth + 1;
    }
    help += usage;
    if (!text.empty())
        help +=
            lastWidth < kTextColumn ? std::string(kTextColumn - lastWidth, ' ') : "\n" + std::string(kTextColumn, ' ');
    for (const char c : text)
        help += c == '\n' ? "\n" + std::string(kTextColumn, ' ') : std::string(1, c);
    help += '\n';
}

template <typename Owner>
void addActionsHelp(std::string& help, const std::vector<ScriptAction<Owner>>& actions)
{
    for (const ScriptAction<Owner>& action : actions)
        addHelpEntry(help, 4, action.name, action.arguments, action.help);
}
}  // namespace

std::string scriptHelp()
{
    std::string help = "Commands (one per line; '#' starts a comment; words are separated by blanks):\n";
    for (const HostScript::Command& command : HostScript::kCommands) {
        addHelpEntry(help, 2, command.name, command.arguments, command.help);
        if (std::string(command.name) == "joy")
            addActionsHelp(help, JoystickActions::actions());
        if (std::string(command.name) == "pad")
            addActionsHelp(help, PadActions::actions());
    }
    help += "Every WM_COPYDATA the host window receives is printed as it arrives:\n"
            "  << event NAME = DATA        << trace MESSAGE\n"
            "and every change of a stand-in pad's motors as the message loop runs:\n"
            "  << motor SLOT strong=N weak=N\n";
    return help;
}

// Checks in the order name, word count, plug-in, so a line with the wrong words gets its usage
// text even after `free`.
std::string HostScript::execute(const std::vector<std::string>& words, const std::string& line)
{
    const std::string& name = words[0];
    for (const Command& command : kCommands) {
        if (name != command.name)
            continue;
        const std::size_t given = words.size() - 1;
        if (given < command.fewestWords || given > command.mostWords)
            return command.wrongWords;
        if (command.needsPlugin && (!plugin_ || !plugin_->loaded()))
            return name + ": the plug-in is not loaded any more (free unloaded it)";
        return (this->*command.run)(words, line);
    }
    return "unknown command \"" + name + "\" (help lists the commands)";
}

std::string HostScript::echo(const std::vector<std::string>&, const std::string& line)
{
    // Prints from the line, not from the words, to keep the spacing; a bare `echo` prints an empty
    // line.
    std::printf("%s\n", restOfLine(line, 1).c_str());
    return std::string();
}

std::string HostScript::help(const std::vector<std::string>&, const std::string&)
{
    std::printf("%s", scriptHelp().c_str());
    return std::string();
}

std::string HostScript::wait(const std::vector<std::string>& words, const std::string&)
{
    DWORD milliseconds = 0;
    if (std::string refused = readNumber("wait", words[1], 0, kLongestWaitMs, milliseconds); !refused.empty())
        return refused;
    window_->pumpFor(milliseconds);
    return std::string();
}

std::string HostScript::ticks(const std::vector<std::string>& words, const std::string&)
{
    std::uint64_t ticks = 0;
    if (std::string refused = readNumber("ticks", words[1], 1, kMostTicks, ticks); !refused.empty())
        return refused;
    const bool reached = window_->pumpTicks(ticks, kTickLimitMs);
    // Lets the messages caused by these ticks arrive and be printed before the next command runs.
    settle();
    if (!reached)
        std::printf("   (the poll timer did not tick %s times)\n", words[1].c_str());
    return std::string();
}

std::string HostScript::settleCommand(const std::vector<std::string>&, const std::string&)
{
    settle();
    return std::string();
}

std::string HostScript::get(const std::vector<std::string>& words, const std::string&)
{
    std::u16string text;
    const std::int32_t status = plugin_->get(wide(fromUtf8(words[1])), text);
    const std::string shown = toUtf8(text);
    // Adds a line break only if the text does not end with one, so a text of several lines leaves
    // no blank line behind it.
    std::printf("   status %d: %s%s", status, shown.c_str(), shown.empty() || shown.back() != '\n' ? "\n" : "");
    return std::string();
}

std::string HostScript::set(const std::vector<std::string>& words, const std::string& line)
{
    // The value is the rest of the raw line, unescaped, so blanks inside it survive; the key is
    // taken as typed.
    std::printf("   -> %d\n", plugin_->set(wide(fromUtf8(words[1])), unescape(restOfLine(line, 2))));
    return std::string();
}

std::string HostScript::moniker(const std::vector<std::string>& words, const std::string&)
{
    // The command's own word makes a complete set of pairs an odd count: `moniker A path` is 3
    // words. The table's bounds cannot express this, so it is tested here.
    if (words.size() % 2 == 0)
        return "moniker takes pairs of NAME and PATH";
    std::vector<std::u16string> fields;
    // Not unescaped, so the backslashes of a Windows path stay as typed.
    for (std::size_t i = 1; i < words.size(); ++i)
        fields.push_back(fromUtf8(words[i]));
    std::printf("   -> %d\n", plugin_->set(L"Plugin_Moniker", host::encodeFields(fields)));
    return std::string();
}

std::string HostScript::onLoad(const std::vector<std::string>& words, const std::string&)
{
    // Without an ALIAS the plug-in gets an empty string, not the script's own alias. The named
    // variable keeps the text alive for the pointer wide returns.
    const std::u16string alias = words.size() == 2 ? fromUtf8(words[1]) : std::u16string();
    std::printf("   -> %d\n", plugin_->onLoad(wide(alias)));
    return std::string();
}

std::string HostScript::onUnload(const std::vector<std::string>& words, const std::string&)
{
    const std::u16string alias = words.size() == 2 ? fromUtf8(words[1]) : std::u16string();
    std::printf("   -> %d\n", plugin_->onUnload(wide(alias)));
    return std::string();
}

std::string HostScript::sync(const std::vector<std::string>& words, const std::string&)
{
    std::u16string result;
    // The dispatch runs while printf's arguments are evaluated, so anything printed during the
    // call appears above its code, and `result` is filled before printResult reads it.
    std::printf("   -> %d\n", plugin_->dispatchSync(buildRequest(words, 1, ""), result));
    printResult(result);
    return std::string();
}

std::string HostScript::async(const std::vector<std::string>& words, const std::string&)
{
    // words[1] is the reply name, so the target is at words[2]. The reply is not waited for here;
    // a later `wait`, `ticks` or `settle` pumps the message loop for it.
    std::printf("   -> %d\n", plugin_->dispatch(buildRequest(words, 2, words[1])));
    return std::string();
}

std::string HostScript::raw(const std::vector<std::string>& words, const std::string& line)
{
    if (words[1] != "sync" && words[1] != "async")
        return "raw takes sync or async, then the request text";
    // Sent as it stands: no alias is put in front and no fields are encoded, so a script can send
    // requests that buildRequest would not produce.
    const std::u16string request = unescape(restOfLine(line, 2));
    if (words[1] == "async") {
        std::printf("   -> %d\n", plugin_->dispatch(request));
    } else {
        std::u16string result;
        std::printf("   -> %d\n", plugin_->dispatchSync(request, result));
        printResult(result);
    }
    return std::string();
}

std::string HostScript::freePlugin(const std::vector<std::string>&, const std::string&)
{
    // From here on rows with needsPlugin are refused, while `wait`, `settle` and `joy` still work,
    // since the window stays.
    finish();
    return std::string();
}

std::string HostScript::joystickCommand(const std::vector<std::string>& words, const std::string&)
{
    return joystickActions_.run(words);
}

std::string HostScript::padCommand(const std::vector<std::string>& words, const std::string&)
{
    return padActions_.run(words);
}
