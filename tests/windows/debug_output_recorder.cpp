/*
 * Captures the text that the process passes to OutputDebugString and extracts the library's unload
 * reports from it. The constructor publishes the recorder in a global pointer and installs an
 * exception handler, which decodes each debug print and hands it to record. That method claims a
 * slot in a fixed array through an atomic counter, and lines copies the finished slots out. The
 * two unload queries scan such a copy, each for its own message format.
 */
#include "tests/windows/debug_output_recorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <windows.h>

namespace testhost {
namespace {
// OutputDebugString raises these for a debugger to see; without one the system handles them
// itself, after every vectored handler. Wine raises only the narrow one, also for the wide call.
constexpr DWORD kNarrowDebugPrint = 0x40010006;  // DBG_PRINTEXCEPTION_C
constexpr DWORD kWideDebugPrint = 0x4001000A;    // DBG_PRINTEXCEPTION_WIDE_C

std::atomic<DebugOutputRecorder*> current{nullptr};

LONG CALLBACK onException(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    DebugOutputRecorder* recorder = current.load();
    // The handler sees every exception in the process, not just debug prints. A print carries two
    // parameters, the length and then the address of the text.
    if (recorder == nullptr || record.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    if (record.ExceptionCode == kNarrowDebugPrint) {
        const char* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
        recorder->record(text, strnlen(text, record.ExceptionInformation[0]));
    } else if (record.ExceptionCode == kWideDebugPrint) {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(record.ExceptionInformation[1]);
        char narrow[512];
        std::size_t length = 0;
        for (; length + 1 < sizeof narrow && length < record.ExceptionInformation[0] && text[length] != 0; ++length)
            narrow[length] = text[length] < 0x80 ? static_cast<char>(text[length]) : '?';
        recorder->record(narrow, length);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}
}

DebugOutputRecorder::DebugOutputRecorder()
{
    DebugOutputRecorder* none = nullptr;
    // Claimed before the handler is installed: if this throws, the destructor does not run and
    // there is nothing to undo.
    if (!current.compare_exchange_strong(none, this))
        throw std::logic_error("one debug output recorder at a time");
    handler_ = AddVectoredExceptionHandler(1, onException);
}

DebugOutputRecorder::~DebugOutputRecorder()
{
    RemoveVectoredExceptionHandler(handler_);
    current.store(nullptr);
}

void DebugOutputRecorder::record(const char* line, std::size_t length)
{
    // Each caller gets an index of its own, even when threads write at once. The counter runs on
    // past the last slot, which is how lines knows that some were dropped.
    const std::size_t index = next_.fetch_add(1);
    if (index >= kLines)
        return;
    Line& slot = lines_[index];
    length = std::min(length, kLineLength - 1);
    std::memcpy(slot.text, line, length);
    slot.text[length] = 0;
    // Set last, so a slot whose thread was ended halfway through the copy is skipped instead of
    // being read as a line.
    slot.written.store(true);
}

std::vector<std::string> DebugOutputRecorder::lines() const
{
    std::vector<std::string> lines;
    const std::size_t count = std::min(next_.load(), kLines);
    for (std::size_t index = 0; index < count; ++index)
        if (lines_[index].written.load())
            lines.emplace_back(lines_[index].text);
    if (next_.load() > kLines)
        lines.emplace_back("(more lines than the recorder keeps)");
    return lines;
}

void DebugOutputRecorder::clear()
{
    for (Line& slot : lines_)
        slot.written.store(false);
    next_.store(0);
}

namespace {
// Adds up the lines that match the format: one with count 3 and window 0x1a2b adds 3 to the total
// and appends 0x1a2b. Lines that do not yield both numbers are ignored.
DebugOutputRecorder::Undelivered reportsOf(const std::vector<std::string>& lines, const char* format)
{
    DebugOutputRecorder::Undelivered reported;
    for (const std::string& line : lines) {
        unsigned count = 0;
        unsigned window = 0;
        if (std::sscanf(line.c_str(), format, &count, &window) == 2) {
            reported.count += count;
            reported.windows.push_back(window);
        }
    }
    return reported;
}
}  // namespace

DebugOutputRecorder::Undelivered DebugOutputRecorder::undeliveredAtUnload() const
{
    return reportsOf(lines(), "Failure: at unload %u messages were not delivered: window 0x%x");
}

DebugOutputRecorder::Undelivered DebugOutputRecorder::unconfirmedAtUnload() const
{
    return reportsOf(lines(), "Failure: at unload %u messages were not confirmed: window 0x%x");
}

}  // namespace testhost
