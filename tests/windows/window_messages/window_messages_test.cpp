// A text sent to a window as WM_COPYDATA, as the channel's sender and its unload send it:
// what counts as delivered. Only a message the window handled is, whatever its handler
// answers; one lost to a window thread that exits without handling it is not.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/kernel_handle.h"
#include "platform/window_messages.h"
#include "tests/windows/plugin_host.h"

namespace testhost {
namespace {

WindowHandle valueOf(HWND window) { return static_cast<WindowHandle>(reinterpret_cast<std::intptr_t>(window)); }

using Send = std::function<BoundedSend(WindowHandle window, const std::u16string& text, CopyDataRecord& record)>;

struct SendRow {
    const char* name;
    Send send;
};

const SendRow kSends[] = {
    {"the sender's send",
     [](WindowHandle window, const std::u16string& text, CopyDataRecord& record) {
         return sendCopyData(window, text.c_str(), static_cast<int>(text.size()), record) ? BoundedSend::Delivered
                                                                                          : BoundedSend::Failed;
     }},
    {"the unload's bounded send",
     [](WindowHandle window, const std::u16string& text, CopyDataRecord& record) {
         return sendCopyDataWithin(window, text.c_str(), static_cast<int>(text.size()), record, 5000);
     }},
};

class SendCopyData : public ::testing::TestWithParam<SendRow> {};

// A window of the system's static class on a thread of its own that pumps until the window
// goes: its procedure answers WM_COPYDATA with 0, as many hosts' handlers do (FALSE).
class ZeroAnsweringWindow {
public:
    ZeroAnsweringWindow()
        : thread_([this] {
              HWND made = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
              threadId_.store(GetCurrentThreadId());
              window_.store(made);
              MSG message;
              while (GetMessageW(&message, nullptr, 0, 0) > 0)
                  DispatchMessageW(&message);
              DestroyWindow(made);
          })
    {
        while (window_.load() == nullptr)
            Sleep(1);
    }
    ~ZeroAnsweringWindow()
    {
        PostThreadMessageW(threadId_.load(), WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND handle() const { return window_.load(); }

private:
    std::atomic<HWND> window_{nullptr};
    std::atomic<DWORD> threadId_{0};
    std::thread thread_;
};

TEST_P(SendCopyData, AMessageHandledIsDeliveredWhateverTheWindowAnswers)
{
    PumpingWindow answersOne;
    ZeroAnsweringWindow answersZero;
    CopyDataRecord record;
    EXPECT_EQ(GetParam().send(valueOf(answersOne.handle()), u"handled", record), BoundedSend::Delivered);
    EXPECT_EQ(answersOne.window().receivedCount(), 1u);
    EXPECT_EQ(GetParam().send(valueOf(answersZero.handle()), u"handled", record), BoundedSend::Delivered);
}

// The window's thread stops pumping and exits while the message waits for it: the system
// destroys the window with the thread, and the message is never handled.
TEST_P(SendCopyData, AMessageToAThreadThatExitsUnansweredIsNotDelivered)
{
    for (int run = 0; run < 3; ++run) {
        std::unique_ptr<RecordingWindow> window;
        KernelHandle made(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        KernelHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::thread owner([&] {
            window = std::make_unique<RecordingWindow>();
            SetEvent(made.get());
            WaitForSingleObject(go.get(), 10000);
            Sleep(100);  // the send is waiting for this thread by now; it never pumps again
        });
        WaitForSingleObject(made.get(), 10000);
        const WindowHandle target = valueOf(window->handle());
        SetEvent(go.get());
        CopyDataRecord record;
        const BoundedSend sent = GetParam().send(target, u"lost", record);
        owner.join();
        EXPECT_NE(sent, BoundedSend::Delivered) << GetParam().name << ", run " << run;
        EXPECT_EQ(window->receivedCount(), 0u) << GetParam().name << ", run " << run;
    }
}

TEST_P(SendCopyData, NoWindowIsNotDelivered)
{
    CopyDataRecord record;
    EXPECT_EQ(GetParam().send(0, u"none", record), BoundedSend::Failed);
    EXPECT_EQ(GetParam().send(0x0BADF00D, u"none", record), BoundedSend::Failed);
}

INSTANTIATE_TEST_SUITE_P(Sends, SendCopyData, ::testing::ValuesIn(kSends),
                         [](const ::testing::TestParamInfo<SendRow>& info) {
                             return info.index == 0 ? std::string("Unbounded") : std::string("Bounded");
                         });

}  // namespace
}  // namespace testhost
