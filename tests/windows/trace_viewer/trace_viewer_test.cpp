// Trace lines and the trace viewer: which top-level windows count as the viewer, that the
// host window never does, which of two viewers gets the line, and that the worker
// framework's thread-creation retries reach it. Needs a display: the viewers are real
// top-level windows of this thread, imitating the viewer's classes and marker child.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/windows/test_plugin.h"

namespace testhost {
namespace {

// Exactly 32 characters, the length that ViewerWindow::procedure cuts off the front of each record
// as its tag; a tag of another length would shift the fields behind it.
constexpr char kTraceTag[] = "EC42B487ABC84B7596BAD352123F45DA";
constexpr wchar_t kFormClass[] = L"ThunderRT6FormDC";
constexpr wchar_t kPictureBoxClass[] = L"ThunderRT6PictureBoxDC";
// Window text of the child that marks a viewer; WhichWindowsQualify shows that blanks around it
// are tolerated and a change of case is not.
constexpr wchar_t kMarker[] = L"6E9283A435E84D2093E7A75619154548";

// The cast relies on wchar_t being 16 bits wide on Windows; `text` must end with a null character.
std::string narrowWide(const wchar_t* text) { return narrow(Text(reinterpret_cast<const char16_t*>(text))); }

// The tests' windows live on a desktop of this process's own. The top-level walk then sees
// no other program's windows, and the desktop gets its display from this process: a
// shared desktop may have been opened first by a Wine program started without one, and
// then no top-level window can be created on it.
class PrivateDesktop : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time on separate desktops.
        const std::wstring name = L"JoystickTraceViewerTests" + std::to_wstring(GetCurrentProcessId());
        HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        ASSERT_NE(desktop, nullptr) << "CreateDesktop failed: " << GetLastError();
        // SetThreadDesktop fails for a thread that already owns windows, so this runs in a global
        // environment, before the first test creates one.
        ASSERT_TRUE(SetThreadDesktop(desktop)) << "SetThreadDesktop failed: " << GetLastError();
    }
};
::testing::Environment* const privateDesktop = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

// One WM_COPYDATA record as received: `fields` is what follows the tag, while `byteCount` is the
// size of the whole record, tag included.
struct Line {
    std::string tag;
    std::vector<Text> fields;
    DWORD byteCount = 0;
};

// One window class for as long as it lives. Class names compare without regard to case,
// so two spellings of one name must never be registered at the same time.
class WindowClass {
public:
    // A failed registration does not throw; it shows in registered(), or later in
    // ViewerWindow::created(), since no window can be made of a missing class.
    WindowClass(const wchar_t* name, WNDPROC procedure) : name_(name)
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = name;
        registered_ = RegisterClassW(&windowClass) != 0;
    }
    // The system refuses to unregister a class that still has windows. Declare a WindowClass
    // before the windows that use it, so that they are destroyed first.
    ~WindowClass() { UnregisterClassW(name_.c_str(), GetModuleHandleW(nullptr)); }
    WindowClass(const WindowClass&) = delete;
    WindowClass& operator=(const WindowClass&) = delete;
    bool registered() const { return registered_; }

private:
    std::wstring name_;
    bool registered_ = false;
};

// A hidden top-level window with one child, recording every WM_COPYDATA it receives.
class ViewerWindow {
public:
    // `formClass` must be registered with ViewerWindow::procedure, or nothing is recorded. Neither
    // window gets WS_VISIBLE, so both stay hidden. A failed creation shows only in created(),
    // which tests assert before they go on.
    ViewerWindow(const wchar_t* formClass, const wchar_t* childClass, const wchar_t* childText)
    {
        window_ = CreateWindowExW(0, formClass, L"viewer", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        // The window finds its object through this pointer, so the object must stay at its
        // address; that is why copying is deleted. Messages that arrive during creation, before
        // the pointer is set, take the default path in procedure().
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        child_ = CreateWindowExW(0, childClass, childText, WS_CHILD, 0, 0, 50, 50, window_, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    }
    // Destroying the parent destroys the child with it.
    ~ViewerWindow() { DestroyWindow(window_); }
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    HWND handle() const { return window_; }
    bool created() const { return window_ != nullptr && child_ != nullptr; }
    // Asks the system instead of returning the constructor's argument: class lookup ignores case,
    // so the window could otherwise carry another spelling than the one a test means to try.
    std::string childClassName() const
    {
        char name[261] = {};
        GetClassNameA(child_, name, sizeof name);
        return name;
    }
    const std::vector<Line>& lines() const { return lines_; }

    // Runs on the thread that owns the window, when that thread lets sent messages in. The data
    // belongs to the sender and is valid only until this returns, so everything kept is copied
    // into a Line.
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<ViewerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message != WM_COPYDATA || self == nullptr)
            return DefWindowProcW(window, message, wParam, lParam);
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // cbData counts bytes and Text counts 16-bit units, hence the division by 2.
        const Text text(static_cast<const char16_t*>(data->lpData), data->cbData / 2);
        Line line;
        line.tag = narrow(text.substr(0, 32));
        line.byteCount = data->cbData;
        // No exception may leave a window procedure through the system's frames. A record that
        // cannot be decoded is kept as two fields instead, so texts() shows the error message in
        // the failed comparison.
        try {
            line.fields = decodeFields(text.substr(32));
        } catch (const std::exception& error) {
            line.fields = {u"<malformed>", widen(error.what())};
        }
        self->lines_.push_back(std::move(line));
        return 1;
    }

private:
    HWND window_ = nullptr;
    HWND child_ = nullptr;
    std::vector<Line> lines_;
};

// Default handling is enough for the picture box, because DefWindowProcW itself stores the window
// text that carries the marker.
LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// The viewer's classes, registered for one test.
struct ViewerClasses {
    // Tests declare this before their ViewerWindows, so that the windows are gone when the classes
    // are unregistered.
    WindowClass form{kFormClass, ViewerWindow::procedure};
    WindowClass pictureBox{kPictureBoxClass, plainProcedure};
};

// Reduces each line to its second field, the message. A line with another number of fields leaves
// a placeholder, so the positions still match the expected list.
std::vector<Text> texts(const std::vector<Line>& lines)
{
    std::vector<Text> result;
    for (const Line& line : lines)
        result.push_back(line.fields.size() == 2 ? line.fields[1] : u"<not two fields>");
    return result;
}

class TraceViewer : public FreshTestPlugin {
protected:
    // The sender takes the first message for `window` (of this thread, not pumping) and
    // waits inside SendMessageA; what is queued after it stays countable.
    void stallSenderOn(HWND window)
    {
        // The host window must be set first, since raiseEvent addresses the current one. A pending
        // count of 0 then means that the sender has taken the event, not that the window has
        // handled it.
        plugin.useWindow(window);
        plugin.raiseEvent(L"stall", L"");
        ASSERT_TRUE(pendingReaches(plugin, 0));
    }
};

// The sender is stalled first, because a free sender could take a line before the count is read,
// and 0 would then prove nothing.
TEST_F(TraceViewer, WithoutAViewerNothingIsQueuedAndWithOneTheRecordArrives)
{
    ViewerClasses classes;
    RecordingWindow host;
    stallSenderOn(host.handle());
    plugin.trace(L"into the void");
    EXPECT_EQ(pendingMessages(plugin), 0);

    ViewerWindow viewer(kFormClass, kPictureBoxClass, kMarker);
    ASSERT_TRUE(viewer.created());
    const wchar_t twentyCharacters[] = L"twenty characters!!!";
    plugin.trace(twentyCharacters);
    EXPECT_EQ(pendingMessages(plugin), 1);

    // Pumping first lets the stalled event in; only then can the sender go on to the viewer's
    // line.
    ASSERT_TRUE(pumpUntil([&] { return !viewer.lines().empty() && host.receivedCount() == 1; }));
    ASSERT_EQ(viewer.lines().size(), 1u);
    const Line& line = viewer.lines()[0];
    EXPECT_EQ(line.tag, kTraceTag);
    EXPECT_EQ(line.fields, (std::vector<Text>{u"Text", u"twenty characters!!!"}));
    // 172 bytes are 86 units: 32 for the tag and 54 for the encoded fields, of which "Text" and
    // the message take 4 + 20.
    EXPECT_EQ(line.byteCount, 172u);
}

TEST_F(TraceViewer, WhichWindowsQualify)
{
    struct Case {
        const wchar_t* formClass;
        const wchar_t* childClass;
        const wchar_t* childText;
        bool qualifies;
    };
    // The form class may differ in case and have other text around it, as in
    // "VB.ThunderRT6FormDC.Main", but must contain the whole name. The child's class must match
    // exactly, case included.
    const Case cases[] = {
        {L"ThunderRT6FormDC", L"ThunderRT6PictureBoxDC", kMarker, true},
        {L"thunderrt6formdc", L"ThunderRT6PictureBoxDC", kMarker, true},
        {L"VB.ThunderRT6FormDC.Main", L"ThunderRT6PictureBoxDC", kMarker, true},
        {L"  THUNDERRT6FORMDC  ", L"ThunderRT6PictureBoxDC", L"  6E9283A435E84D2093E7A75619154548 ", true},
        {L"ThunderRT6Form", L"ThunderRT6PictureBoxDC", kMarker, false},
        {L"ThunderRT6FormDC", L"thunderrt6pictureboxdc", kMarker, false},
        {L"ThunderRT6FormDC", L"ThunderRT6PictureBox", kMarker, false},
        {L"ThunderRT6FormDC", L"ThunderRT6PictureBoxDC", L"6e9283a435e84d2093e7a75619154548", false},
        {L"ThunderRT6FormDC", L"ThunderRT6PictureBoxDC", L"not the marker", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(narrowWide(row.formClass) + " / " + narrowWide(row.childClass) + " / " +
                     narrowWide(row.childText));
        // Registered anew for each row, because rows spell the same class differently. The window,
        // declared last, goes first at the end of the row.
        WindowClass form(row.formClass, ViewerWindow::procedure);
        WindowClass child(row.childClass, plainProcedure);
        ASSERT_TRUE(form.registered() && child.registered());
        ViewerWindow viewer(row.formClass, row.childClass, row.childText);
        ASSERT_TRUE(viewer.created());
        // Without this check, a row that is about case could pass or fail on a spelling left over
        // from another registration.
        ASSERT_EQ(viewer.childClassName(), narrowWide(row.childClass)) << "the class name must keep its spelling";
        EXPECT_EQ(plugin.findTraceViewer(), row.qualifies ? viewer.handle() : nullptr);
    }
}

// The host here meets every condition of a viewer, so only its being the host can rule it out.
TEST_F(TraceViewer, TheHostWindowIsNeverTheViewer)
{
    ViewerClasses classes;
    ViewerWindow host(kFormClass, kPictureBoxClass, kMarker);
    ASSERT_TRUE(host.created());
    stallSenderOn(host.handle());
    EXPECT_EQ(plugin.findTraceViewer(), nullptr);
    plugin.trace(L"not for the host");
    EXPECT_EQ(pendingMessages(plugin), 0);

    ASSERT_TRUE(pumpUntil([&] { return !host.lines().empty(); }));
    // One line, the stalling event itself, shows that the trace line was not sent to the host
    // either.
    ASSERT_EQ(host.lines().size(), 1u);
    EXPECT_EQ(host.lines()[0].fields, (std::vector<Text>{u"stall", u""}));
}

// The first of `candidates` met in the top-level walk from the desktop.
HWND firstInTopLevelWalk(const std::vector<HWND>& candidates)
{
    // GW_CHILD of the desktop is the topmost window and GW_HWNDNEXT goes down the Z order, so the
    // result depends on stacking and not on the order of `candidates`.
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window != nullptr;
         window = GetWindow(window, GW_HWNDNEXT))
        for (HWND candidate : candidates)
            if (window == candidate)
                return window;
    return nullptr;
}

// The second round starts with the stacking reversed by the first, so a choice that depended on
// creation order would fail in one of them.
TEST_F(TraceViewer, OfTwoViewersTheFirstInTheTopLevelWalkGetsTheLine)
{
    ViewerClasses classes;
    ViewerWindow one(kFormClass, kPictureBoxClass, kMarker);
    ViewerWindow two(kFormClass, kPictureBoxClass, kMarker);
    ASSERT_TRUE(one.created() && two.created());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const HWND first = firstInTopLevelWalk({one.handle(), two.handle()});
        const HWND other = first == one.handle() ? two.handle() : one.handle();
        EXPECT_EQ(plugin.findTraceViewer(), first);

        // Waiting on the sum of both viewers lets a line that went to the wrong one end the wait
        // too; the checks on `receiver` then tell which got it.
        const std::size_t before = one.lines().size() + two.lines().size();
        plugin.trace(L"line");
        ASSERT_TRUE(pumpUntil([&] { return one.lines().size() + two.lines().size() == before + 1; }));
        const ViewerWindow& receiver = first == one.handle() ? one : two;
        ASSERT_FALSE(receiver.lines().empty());
        EXPECT_EQ(receiver.lines().back().fields, (std::vector<Text>{u"Text", u"line"}));

        // Raising the other one must move the choice with the walk.
        SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ASSERT_EQ(firstInTopLevelWalk({one.handle(), two.handle()}), other) << "the window manager did not reorder";
    }
}

// Each attempt that failed is traced, and their count; a request that could not even have
// the library's reference (so no attempt was made) is traced as a failure alone.
TEST_F(TraceViewer, ThreadCreationRetriesAreTraced)
{
    struct Case {
        std::int32_t failures;
        std::int32_t refusedReferences;
        std::int32_t code;
        std::vector<Text> lines;
    };
    const Case cases[] = {
        {2,
         0,
         0,
         {u"Punting.  #1,  Error 0x00000008", u"Punting.  #2,  Error 0x00000008",
          u"*********************  Punted 2 times"}},
        {10,
         0,
         -6,
         {u"Punting.  #3,  Error 0x00000008", u"Punting.  #4,  Error 0x00000008", u"Punting.  #5,  Error 0x00000008",
          u"Punting.  #6,  Error 0x00000008", u"Punting.  #7,  Error 0x00000008", u"Punting.  #8,  Error 0x00000008",
          u"Punting.  #9,  Error 0x00000008", u"Punting.  #10,  Error 0x00000008", u"Punting.  #11,  Error 0x00000008",
          u"Punting.  #12,  Error 0x00000008", u"*********************  Punted 10 times",
          u"Problem creating a thread!  Failure #1"}},
        {0, 1, -6, {u"Problem creating a thread!  Failure #2"}},
    };
    ViewerClasses classes;
    ViewerWindow viewer(kFormClass, kPictureBoxClass, kMarker);
    ASSERT_TRUE(viewer.created());
    ASSERT_EQ(plugin.onLoad(L"app"), 0);

    for (const Case& row : cases) {
        SCOPED_TRACE(row.failures);
        const std::size_t before = viewer.lines().size();
        plugin.failThreadCreations(row.failures, 8);
        plugin.refuseLibraryReferences(row.refusedReferences);
        Text result;
        EXPECT_EQ(plugin.dispatchSync(request(u"app", u"echo", u"", {{u"text", u"x"}, {u"result", u"r"}}), result),
                  row.code);
        ASSERT_TRUE(pumpUntil([&] { return viewer.lines().size() >= before + row.lines.size(); }));
        const std::vector<Text> all = texts(viewer.lines());
        EXPECT_EQ(std::vector<Text>(all.begin() + before, all.end()), row.lines);
        for (std::size_t i = before; i < viewer.lines().size(); ++i)
            EXPECT_EQ(viewer.lines()[i].tag, kTraceTag);
    }
}

TEST_F(TraceViewer, AMessageNoWindowTookIsTracedOnceAtTheNextExport)
{
    ViewerClasses classes;
    ViewerWindow viewer(kFormClass, kPictureBoxClass, kMarker);
    ASSERT_TRUE(viewer.created());
    RecordingWindow host;
    plugin.useWindow(host.handle());
    // Created and destroyed at once to get a handle that was valid and no longer names a window.
    HWND gone = CreateWindowExW(0, L"STATIC", L"gone", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    ASSERT_TRUE(DestroyWindow(gone));

    char expected[160];
    std::snprintf(
        expected, sizeof expected,
        "Failure: a message for window 0x%08x was not delivered; later ones are not reported. Error 0x00000578",
        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(gone)));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A message for window 0 is lost by design, not a failure.
        plugin.postEventTo(nullptr, L"nowhere", L"");
        plugin.postEventTo(gone, L"lost", L"");
        plugin.postEventTo(gone, L"lost again", L"");
        plugin.raiseEvent(L"after", L"");
        // The event to the live host is queued last, so its arrival shows that the sender is done
        // with the lost ones before it.
        ASSERT_TRUE(pumpUntil([&] { return host.receivedCount() == static_cast<std::size_t>(round + 1); }));
        // The next export traces what was reported since the last one.
        Text name;
        plugin.get(L"Plugin_Name", name);
        // The viewer belongs to this thread too, so pumping lets the traced line in, and gives an
        // unwanted second one time to show up.
        host.pumpFor(100);
        const std::vector<Text> lines = texts(viewer.lines());
        // Still 1 in the second round, although two more messages were lost: the report is made
        // once per loaded library, not once per export call.
        ASSERT_EQ(lines.size(), 1u) << "one line for the first failure, none for the rest";
        EXPECT_EQ(narrow(lines[0]), expected);
    }
}

}  // namespace
}  // namespace testhost
