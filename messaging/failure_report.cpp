/*
 * Keeps one slot per failure kind, whose state only moves forward, from kNone through kRecording
 * and kReported to kTraced. reportFailure claims the slot, fills it and writes the debug line at
 * once; traceReportedFailures later rebuilds the same text from the slot and sends it to the
 * trace. With no way back to kNone, a kind is reported once.
 */
#include "messaging/failure_report.h"

#include <atomic>

#include "messaging/event_posting.h"
#include "platform/debug_output.h"

namespace {
// Recording: the first reporter is storing what failed; Reported: it is ready for the trace.
enum ReportState : int { kNone, kRecording, kReported, kTraced };

// Plain atomics, constant-initialised: a failure can be reported while the library's static
// objects are still being constructed (the sender is made then) or already destroyed.
struct Report {
    std::atomic<int> state;
    std::atomic<std::uint32_t> error;
    std::atomic<WindowHandle> window;
    std::atomic<std::uint32_t> count;
};
// Static storage starts zeroed and kNone is 0, so each slot begins unclaimed; kNone has to keep
// that value.
Report reports[static_cast<int>(FailureKind::Count)];
}

BString failureText(FailureKind kind, std::uint32_t systemError, WindowHandle window, std::uint32_t count)
{
    BString text;
    switch (kind) {
    case FailureKind::SenderNotCreated:
        text.Format(u"Failure: no sender thread could be made; no message will reach any window. Error 0x%08x",
                    systemError);
        break;
    case FailureKind::SenderStartWaitFailed:
        text.Format(u"Failure: waiting for the sender thread to start failed. Error 0x%08x", systemError);
        break;
    case FailureKind::UndeliveredAtUnload:
        text.Format(u"Failure: at unload %u messages were not delivered: window 0x%08x did not answer in time.", count,
                    static_cast<std::uint32_t>(window));
        break;
    case FailureKind::UnconfirmedAtUnload:
        text.Format(u"Failure: at unload %u messages were not confirmed: window 0x%08x had not handled them when "
                    u"the library let them go; they may still arrive.",
                    count, static_cast<std::uint32_t>(window));
        break;
    // systemError is a count here: with count 3 and systemError 1 the line says 3 threads ended, 1
    // of them inside a driver.
    case FailureKind::ThreadsEndedAtUnload:
        text.Format(u"Failure: at unload %u threads had not left in time and were ended where they stood, %u of them "
                    u"inside a driver, which may not answer again in this process.",
                    count, systemError);
        break;
    // MessageNotDelivered lands here, as would a kind added without a case of its own.
    default:
        text.Format(
            u"Failure: a message for window 0x%08x was not delivered; later ones are not reported. Error 0x%08x",
            static_cast<std::uint32_t>(window), systemError);
        break;
    }
    return text;
}

void reportFailure(FailureKind kind, std::uint32_t systemError, WindowHandle window, std::uint32_t count)
{
    Report& report = reports[static_cast<int>(kind)];
    int expected = kNone;
    // Of two threads reporting one kind, the loser returns here and never touches the fields the
    // winner is writing.
    if (!report.state.compare_exchange_strong(expected, kRecording))
        return;
    report.error.store(systemError);
    report.window.store(window);
    report.count.store(count);
    // Stored last, so whoever reads kReported finds the three values complete; a slot still in
    // kRecording is passed over until a later call.
    report.state.store(kReported);
    writeDebugOutput(failureText(kind, systemError, window, count).Wide());
}

void traceReportedFailures()
{
    for (int kind = 0; kind < static_cast<int>(FailureKind::Count); ++kind) {
        Report& report = reports[kind];
        // Every export passes here: a plain read keeps the usual case, nothing reported, free
        // of locked instructions.
        int expected = kReported;
        // If two callers both read kReported, the exchange lets just one of them send the line.
        if (report.state.load(std::memory_order_acquire) != kReported ||
            !report.state.compare_exchange_strong(expected, kTraced))
            continue;
        TraceText(failureText(static_cast<FailureKind>(kind), report.error.load(), report.window.load(),
                              report.count.load()));
    }
}
