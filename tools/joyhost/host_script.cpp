#include "tools/joyhost/host_script.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "host/field_record.h"

const char kScriptHelp[] = R"(Commands (one per line; '#' starts a comment; words are separated by blanks):
  echo TEXT...                 print TEXT (headings in scripts)
  get KEY                      Get a property: prints its status and text
  set KEY VALUE                Set a property
  moniker NAME PATH [NAME PATH ...]
                               Set Plugin_Moniker to the path aliases given
  onload ALIAS | onunload ALIAS
  sync ALIAS.COMMAND [NAME=VALUE ...]
                               DispatchSync: prints the code and the result record's fields
  async REPLY ALIAS.COMMAND [NAME=VALUE ...]
                               Dispatch with a reply name: prints the code; the reply
                               arrives as an event
  raw sync|async TEXT          send TEXT as the whole request; \0 \n \\ and \uXXXX escapes
  wait MS                      run the message loop for MS milliseconds
  ticks N                      run the message loop for N poll timer ticks
  settle                       run the message loop until no message is pending
  joy plug ID [name=TEXT] [oem=TEXT] [mid=HEX] [pid=HEX] [buttons=N] [axes=N]
              [caps=z,r,u,v,pov,pov4dir,povcts] [range=MIN,MAX]
  joy unplug ID
  joy move ID [x=N] [y=N] [z=N] [r=N] [u=N] [v=N]
  joy pov ID DEGREES|center    the hat, in degrees clockwise from forward
  joy press ID BUTTON... | joy release ID BUTTON...
  joy slow MS                  from now on every position or capabilities call for an id
                               with no joystick waits MS milliseconds (at most 60000)
                               before it answers, as Wine's own driver does while it
                               looks for devices again; joy slow 0 switches it off
  free                         unload the plug-in DLL now
Every WM_COPYDATA the host window receives is printed as it arrives:
  << event NAME = DATA        << trace MESSAGE
)";

namespace {
constexpr DWORD kTickLimitMs = 30000;

std::vector<std::string> splitWords(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

std::u16string unescape(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += fromUtf8(std::string(1, text[i]));
            continue;
        }
        const char next = text[++i];
        if (next == '0')
            out += u'\0';
        else if (next == 'n')
            out += u'\n';
        else if (next == 'u' && i + 4 < text.size()) {
            out += static_cast<char16_t>(std::strtoul(text.substr(i + 1, 4).c_str(), nullptr, 16));
            i += 4;
        } else
            out += static_cast<char16_t>(static_cast<unsigned char>(next));
    }
    return out;
}

std::string restOfLine(const std::string& line, std::size_t wordsToSkip)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < wordsToSkip; ++i) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos)
            return std::string();
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.substr(at);
}

long number(const std::string& text, int base = 10) { return std::strtol(text.c_str(), nullptr, base); }

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
}

HostScript::HostScript(std::wstring pluginPath, std::u16string alias)
    : pluginPath_(std::move(pluginPath)), alias_(std::move(alias))
{
}

HostScript::~HostScript() { finish(); }

bool HostScript::start()
{
    window_ = std::make_unique<HostWindow>();
    plugin_ = std::make_unique<host::PluginLibrary>(pluginPath_);
    if (!plugin_->loaded()) {
        std::fprintf(stderr, "joyhost: cannot load the plug-in %ls (error %lu)\n", pluginPath_.c_str(), GetLastError());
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
        std::printf("unloaded the plug-in\n");
    }
    std::fflush(stdout);
}

bool HostScript::run(std::istream& input)
{
    bool ok = true;
    for (std::string line; std::getline(input, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> words = splitWords(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        if (words[0] != "echo")
            std::printf("> %s\n", line.c_str());
        if (!execute(words, line)) {
            std::printf("!! cannot run: %s\n", line.c_str());
            ok = false;
        }
        std::fflush(stdout);
    }
    return ok;
}

void HostScript::settle()
{
    // Messages still queued in the plug-in, and the one its sender may be delivering.
    for (int quietRounds = 0; quietRounds < 3;) {
        const std::uint64_t before = window_->received();
        window_->pumpFor(20);
        std::u16string pending = u"0";
        if (plugin_ && plugin_->loaded())
            plugin_->get(L"Plugin_Messages_Pending", pending);
        quietRounds = window_->received() == before && pending == u"0" ? quietRounds + 1 : 0;
    }
}

void HostScript::printResult(const std::u16string& result)
{
    const std::optional<std::vector<std::u16string>> fields = host::decodeFields(result);
    if (!fields) {
        std::printf("   result text: %s\n", toUtf8(result).c_str());
        return;
    }
    for (std::size_t i = 0; i + 1 < fields->size(); i += 2)
        std::printf("   %s = %s\n", toUtf8((*fields)[i]).c_str(), toUtf8((*fields)[i + 1]).c_str());
}

std::u16string HostScript::buildRequest(const std::vector<std::string>& words, std::size_t first, const std::string& reply)
{
    const std::string& target = words[first];
    const std::size_t dot = target.find('.');
    std::u16string text = dot == std::string::npos ? alias_ + u"." + fromUtf8(target) : fromUtf8(target);
    std::vector<std::u16string> fields{fromUtf8(reply)};
    for (std::size_t i = first + 1; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        fields.push_back(fromUtf8(words[i].substr(0, equals)));
        fields.push_back(equals == std::string::npos ? std::u16string() : unescape(words[i].substr(equals + 1)));
    }
    return text + u"," + host::encodeFields(fields);
}

bool HostScript::execute(const std::vector<std::string>& words, const std::string& line)
{
    const std::string& command = words[0];
    if (command == "echo") {
        std::printf("%s\n", restOfLine(line, 1).c_str());
        return true;
    }
    if (command == "wait" && words.size() == 2) {
        window_->pumpFor(static_cast<DWORD>(number(words[1])));
        return true;
    }
    if (command == "ticks" && words.size() == 2) {
        const bool reached = window_->pumpTicks(static_cast<std::uint64_t>(number(words[1])), kTickLimitMs);
        settle();
        if (!reached)
            std::printf("   (the poll timer did not tick %s times)\n", words[1].c_str());
        return true;
    }
    if (command == "settle") {
        settle();
        return true;
    }
    if (command == "joy")
        return joystickCommand(words);
    if (command == "help") {
        std::printf("%s", kScriptHelp);
        return true;
    }
    if (!plugin_ || !plugin_->loaded())
        return false;
    if (command == "get" && words.size() == 2) {
        std::u16string text;
        const std::int32_t status = plugin_->get(wide(fromUtf8(words[1])), text);
        const std::string shown = toUtf8(text);
        std::printf("   status %d: %s%s", status, shown.c_str(), shown.empty() || shown.back() != '\n' ? "\n" : "");
        return true;
    }
    if (command == "set" && words.size() >= 2) {
        std::printf("   -> %d\n", plugin_->set(wide(fromUtf8(words[1])), unescape(restOfLine(line, 2))));
        return true;
    }
    if (command == "moniker" && words.size() % 2 == 1) {
        std::vector<std::u16string> fields;
        for (std::size_t i = 1; i < words.size(); ++i)
            fields.push_back(fromUtf8(words[i]));
        std::printf("   -> %d\n", plugin_->set(L"Plugin_Moniker", host::encodeFields(fields)));
        return true;
    }
    if ((command == "onload" || command == "onunload") && words.size() <= 2) {
        const std::u16string alias = words.size() == 2 ? fromUtf8(words[1]) : std::u16string();
        std::printf("   -> %d\n", command == "onload" ? plugin_->onLoad(wide(alias)) : plugin_->onUnload(wide(alias)));
        return true;
    }
    if (command == "sync" && words.size() >= 2) {
        std::u16string result;
        std::printf("   -> %d\n", plugin_->dispatchSync(buildRequest(words, 1, ""), result));
        printResult(result);
        return true;
    }
    if (command == "async" && words.size() >= 3) {
        std::printf("   -> %d\n", plugin_->dispatch(buildRequest(words, 2, words[1])));
        return true;
    }
    if (command == "raw" && words.size() >= 2 && (words[1] == "sync" || words[1] == "async")) {
        const std::u16string request = unescape(restOfLine(line, 2));
        if (words[1] == "async") {
            std::printf("   -> %d\n", plugin_->dispatch(request));
        } else {
            std::u16string result;
            std::printf("   -> %d\n", plugin_->dispatchSync(request, result));
            printResult(result);
        }
        return true;
    }
    if (command == "free") {
        finish();
        return true;
    }
    return false;
}

bool HostScript::joystickCommand(const std::vector<std::string>& words)
{
    if (words.size() < 3 || !joysticks_.available())
        return false;
    const std::string& action = words[1];
    if (action == "slow") {
        const std::string& milliseconds = words[2];
        return words.size() == 3 && milliseconds.find_first_not_of("0123456789") == std::string::npos &&
               joysticks_.setAbsentDelay(static_cast<UINT>(number(milliseconds)));
    }
    const UINT id = static_cast<UINT>(number(words[2]));
    if (action == "unplug")
        return joysticks_.unplug(id);
    if (action == "plug") {
        JOYCAPSA caps{};
        caps.wMid = 0x45E;
        caps.wPid = 0x28E;
        lstrcpynA(caps.szPname, "Virtual Joystick", sizeof caps.szPname);
        lstrcpynA(caps.szOEMVxD, "", sizeof caps.szOEMVxD);
        caps.wNumButtons = caps.wMaxButtons = 12;
        caps.wNumAxes = caps.wMaxAxes = 2;
        UINT minimum = 0, maximum = 65535;
        for (std::size_t i = 3; i < words.size(); ++i) {
            const std::size_t equals = words[i].find('=');
            const std::string key = words[i].substr(0, equals);
            const std::string value = equals == std::string::npos ? std::string() : words[i].substr(equals + 1);
            const std::string text = toUtf8(unescape(value));
            if (key == "name")
                lstrcpynA(caps.szPname, text.c_str(), sizeof caps.szPname);
            else if (key == "oem")
                lstrcpynA(caps.szOEMVxD, text.c_str(), sizeof caps.szOEMVxD);
            else if (key == "mid")
                caps.wMid = static_cast<WORD>(number(value, 16));
            else if (key == "pid")
                caps.wPid = static_cast<WORD>(number(value, 16));
            else if (key == "buttons")
                caps.wNumButtons = caps.wMaxButtons = static_cast<UINT>(number(value));
            else if (key == "axes")
                caps.wNumAxes = caps.wMaxAxes = static_cast<UINT>(number(value));
            else if (key == "range" && value.find(',') != std::string::npos) {
                minimum = static_cast<UINT>(number(value.substr(0, value.find(','))));
                maximum = static_cast<UINT>(number(value.substr(value.find(',') + 1)));
            } else if (key == "caps") {
                std::istringstream flags(value);
                for (std::string flag; std::getline(flags, flag, ',');) {
                    static const struct { const char* name; UINT bit; } kFlags[] = {
                        {"z", JOYCAPS_HASZ}, {"r", JOYCAPS_HASR}, {"u", JOYCAPS_HASU}, {"v", JOYCAPS_HASV},
                        {"pov", JOYCAPS_HASPOV}, {"pov4dir", JOYCAPS_POV4DIR}, {"povcts", JOYCAPS_POVCTS}};
                    bool known = false;
                    for (const auto& entry : kFlags)
                        if (flag == entry.name) {
                            caps.wCaps |= entry.bit;
                            known = true;
                        }
                    if (!known)
                        return false;
                }
            } else
                return false;
        }
        caps.wXmin = caps.wYmin = caps.wZmin = caps.wRmin = caps.wUmin = caps.wVmin = minimum;
        caps.wXmax = caps.wYmax = caps.wZmax = caps.wRmax = caps.wUmax = caps.wVmax = maximum;
        return joysticks_.plug(id, caps);
    }

    JOYINFOEX state{};
    if (!joysticks_.state(id, state))
        return false;
    if (action == "move") {
        for (std::size_t i = 3; i < words.size(); ++i) {
            const std::size_t equals = words[i].find('=');
            if (equals == std::string::npos)
                return false;
            const std::string axis = words[i].substr(0, equals);
            const DWORD value = static_cast<DWORD>(number(words[i].substr(equals + 1)));
            DWORD* field = axis == "x" ? &state.dwXpos : axis == "y" ? &state.dwYpos : axis == "z" ? &state.dwZpos
                         : axis == "r" ? &state.dwRpos : axis == "u" ? &state.dwUpos : axis == "v" ? &state.dwVpos
                                                                                    : nullptr;
            if (field == nullptr)
                return false;
            *field = value;
        }
    } else if (action == "pov" && words.size() == 4) {
        state.dwPOV = words[3] == "center" ? JOY_POVCENTERED : static_cast<DWORD>(number(words[3]) * 100);
    } else if ((action == "press" || action == "release") && words.size() >= 4) {
        for (std::size_t i = 3; i < words.size(); ++i) {
            const long button = number(words[i]);
            if (button < 0 || button > 31)
                return false;
            const DWORD bit = DWORD{1} << button;
            state.dwButtons = action == "press" ? (state.dwButtons | bit) : (state.dwButtons & ~bit);
        }
    } else {
        return false;
    }
    return joysticks_.setState(id, state);
}
