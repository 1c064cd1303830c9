// The host library on its own, without a plug-in's help: field records read strictly,
// messages sorted by their tag, system strings and modules owned as the exports need.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "host/field_record.h"
#include "host/plugin_library.h"
#include "host/recording_window.h"
#include "host/unique_bstr.h"
#include "tests/windows/plugin_host.h"

namespace testhost {
namespace {

// Small checks exercise the host's building blocks directly: the record codec, the message
// decoder, the recording window, the BSTR owner and the library loader. A message is a tag of 32
// units followed by a field record, so the message tests build their input from these tags and the
// encoder. The window tests send such messages to a real window and read back what it recorded.
// Expected sizes are in bytes, two for each UTF-16 unit.
const Text kEventTag = u"B9A8638E9F624A5796B7BAFF89AD132C";
const Text kTraceTag = u"EC42B487ABC84B7596BAD352123F45DA";

TEST(FieldRecords, EncodedFieldsDecodeToThemselves)
{
    // Built from a count and a character, because a literal holding only a zero unit would be read
    // as an empty string.
    const Text nul(1, u'\0');
    // An empty list and a list with one empty field must stay distinct, which only the count
    // tells: 0 against 1. Zero units inside a field survive because lengths, not terminators,
    // delimit it.
    const std::vector<std::vector<Text>> cases = {
        {}, {u""}, {u"name", u"value"}, {u"zero" + nul + u"inside", nul}, {u"\u00e9\u4e2d", Text(1000, u'x')},
    };
    for (const std::vector<Text>& fields : cases) {
        const Text record = host::encodeFields(fields);
        SCOPED_TRACE(narrow(record.substr(0, 60)));
        const auto decoded = host::decodeFields(record);
        // An ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, fields);
    }
    // Pins the layout itself, which a round trip cannot do if encoder and decoder share a mistake:
    // a count of 2, then length 2 with "ab", then length 0 with nothing after it.
    EXPECT_EQ(host::encodeFields({u"ab", u""}), u"0000000002"
                                                u"0000000002ab"
                                                u"0000000000");
}

// Counts and lengths are exactly ten decimal digits. Signs and blanks get rows of their own
// because common number parsers accept them, and 9999999999 because it does not fit in 32 bits and
// could wrap to a smaller number.
TEST(FieldRecords, AnythingButAWholeRecordIsRefused)
{
    const struct {
        const char* what;
        Text record;
    } cases[] = {
        {"the empty text", u""},
        {"a count of nine digits", u"000000000"},
        {"a count with a sign", u"+000000001"
                                u"0000000001x"},
        {"a count with a blank", u" 000000001"
                                 u"0000000001x"},
        {"fewer fields than counted", u"0000000002"
                                      u"0000000001x"},
        {"a length with a sign", u"0000000001"
                                 u"-000000001x"},
        {"a field running past the end", u"0000000001"
                                         u"0000000005abc"},
        {"a huge count", u"9999999999"
                         u"0000000001x"},
        {"a huge length", u"0000000001"
                          u"9999999999x"},
        {"units after the last field", u"0000000001"
                                       u"0000000001x"
                                       u"y"},
        {"units after an empty record", u"0000000000"
                                        u"0"},
    };
    for (const auto& row : cases)
        EXPECT_FALSE(host::decodeFields(row.record).has_value()) << row.what;
}

TEST(ReceivedMessages, KindComesFromTheTagAndTheRecordIsDecoded)
{
    const Text event = kEventTag + host::encodeFields({u"onJoyMove", u"1,2"});
    const Text trace = kTraceTag + host::encodeFields({u"Joystick", u"a line"});
    const Text unknown = Text(32, u'0') + host::encodeFields({u"a"});
    const struct {
        const char* what;
        Text text;
        // Given separately from the text, since the decoder has to go by this size and not by a
        // terminator. The cut record passes two bytes less than the text holds, so its last field
        // announces three units and only two remain.
        DWORD byteCount;
        std::string kind;
        // Speaks of the record, not of the tag: an unknown tag with a whole record is well formed,
        // while a known tag with no record after it is not.
        bool wellFormed;
        std::size_t fieldCount;
    } cases[] = {
        {"an event", event, static_cast<DWORD>(event.size() * 2), "event", true, 2},
        {"a trace line", trace, static_cast<DWORD>(trace.size() * 2), "trace", true, 2},
        {"an unknown tag", unknown, static_cast<DWORD>(unknown.size() * 2), "unknown:" + std::string(32, '0'), true, 1},
        {"a tag cut short", kEventTag.substr(0, 20), 40, "unknown:" + narrow(kEventTag.substr(0, 20)), false, 0},
        {"a record cut short", event, static_cast<DWORD>(event.size() * 2 - 2), "event", false, 0},
        {"a tag alone", kTraceTag, 64, "trace", false, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const ReceivedMessage message = host::decodeMessage(row.text.c_str(), row.byteCount);
        EXPECT_EQ(message.kind, row.kind);
        EXPECT_EQ(message.wellFormed, row.wellFormed);
        EXPECT_EQ(message.fields.size(), row.fieldCount);
        EXPECT_EQ(message.byteCount, row.byteCount);
    }
}

// Returns what the window procedure answered, so the callers can check that the message was
// accepted.
LRESULT sendCopyData(HWND window, const Text& text, ULONG_PTR dwData)
{
    COPYDATASTRUCT data{};
    data.dwData = dwData;
    // The size is in bytes and leaves out the terminating zero, so the receiver sees exactly the
    // units of the text.
    data.cbData = static_cast<DWORD>(text.size() * 2);
    data.lpData = const_cast<char16_t*>(text.data());
    // Sent from the window's own thread: the procedure runs inside this call, so it
    // cannot wait on anyone.
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

TEST(RecordingWindows, RecordEachMessageWithHowItArrived)
{
    host::RecordingWindow window;
    ASSERT_NE(window.handle(), nullptr);
    std::vector<std::string> seen;
    window.onMessage = [&](const ReceivedMessage& message) { seen.push_back(message.kind); };

    // The value 7 is only a marker, to be found again in the recorded dwData.
    EXPECT_EQ(sendCopyData(window.handle(), kEventTag + host::encodeFields({u"e", u"1"}), 7), 1);
    EXPECT_EQ(sendCopyData(window.handle(), kTraceTag + host::encodeFields({u"p", u"t"}), 0), 1);

    const std::vector<ReceivedMessage> received = window.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].kind, "event");
    EXPECT_EQ(received[0].fields, (std::vector<Text>{u"e", u"1"}));
    EXPECT_EQ(received[0].dwData, 7u);
    // In units: 32 for the tag, 10 for the count, and 11 for each field, ten length digits plus
    // one character. That is 64 units or 128 bytes.
    EXPECT_EQ(received[0].byteCount, (32 + 10 + 11 + 11) * 2u);
    EXPECT_EQ(received[0].threadId, GetCurrentThreadId());
    EXPECT_EQ(received[1].kind, "trace");
    // The hook ran once for each message, in the order of arrival.
    EXPECT_EQ(seen, (std::vector<std::string>{"event", "trace"}));

    window.clear();
    EXPECT_EQ(window.receivedCount(), 0u);
    EXPECT_EQ(window.handledCount(), 2u) << "clear() forgot messages already handled";
}

// With keeping switched off, messages still reach the hook and raise the handled count; only the
// stored list stays empty.
TEST(RecordingWindows, AWatchingWindowKeepsOnlyTheCount)
{
    host::RecordingWindow window;
    window.keepMessages(false);
    int hooked = 0;
    window.onMessage = [&](const ReceivedMessage&) { ++hooked; };
    for (int i = 0; i < 3; ++i)
        sendCopyData(window.handle(), kEventTag + host::encodeFields({u"e", u"x"}), 0);
    EXPECT_EQ(window.receivedCount(), 0u);
    EXPECT_EQ(window.handledCount(), 3u);
    EXPECT_EQ(hooked, 3);
}

TEST(SystemStrings, KeepEveryUnitAndReadNullAsEmpty)
{
    // Joined from pieces, because a single literal with a zero in the middle would end there when
    // converted.
    const Text withZero = Text(u"a") + u'\0' + u"b";
    const host::UniqueBstr text(withZero);
    ASSERT_TRUE(text);
    // SysStringLen reads the stored length, so it counts the zero and the unit after it.
    EXPECT_EQ(SysStringLen(text.get()), 3u);
    EXPECT_EQ(text.text(), withZero);

    const host::UniqueBstr none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.text(), u"");
}

// addressOf() serves parameters a callee may read as well as write, so the held string stays;
// put() serves pure outputs and empties the owner first. Whatever the callee stores through that
// pointer then belongs to the owner.
TEST(SystemStrings, OutParametersEmptyTheOwnerButInOutOnesKeepIt)
{
    host::UniqueBstr preset(Text(u"kept"));
    const BSTR original = preset.get();
    EXPECT_EQ(*preset.addressOf(), original);
    EXPECT_EQ(preset.get(), original);

    BSTR* out = preset.put();
    EXPECT_EQ(*out, nullptr) << "put() must hand a callee an empty location";
    EXPECT_FALSE(preset);
    *out = SysAllocString(L"filled");
    EXPECT_EQ(preset.text(), u"filled");
}

TEST(SystemStrings, OwnershipMovesAndCanBeGivenUp)
{
    host::UniqueBstr first(Text(u"one"));
    const BSTR held = first.get();
    // The pointer itself moves, as the comparison with held shows; a copy of the text would have
    // another address.
    host::UniqueBstr second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), held);

    host::UniqueBstr third(Text(u"three"));
    // The target already owns a string here, so this covers assignment over a held value and not
    // only into an empty owner.
    third = std::move(second);
    EXPECT_EQ(third.get(), held);

    // From here until it is wrapped again the string has no owner.
    const BSTR released = third.release();
    EXPECT_FALSE(third);
    EXPECT_EQ(released, held);
    host::UniqueBstr again(released);  // takes it back, so it is freed
}

// The two rows fail at different stages: the first finds no file to load, the second loads a
// system DLL and then misses the exports. In both the object reports itself as not loaded.
TEST(PluginLibraries, ALibraryWithoutTheExportsIsNotLoadedAndSaysWhy)
{
    const struct {
        const char* what;
        std::wstring path;
        DWORD error;
    } cases[] = {
        {"no such file", programFolder() + L"NoSuchPlugin.dll", ERROR_MOD_NOT_FOUND},
        {"a DLL without the six exports", L"version.dll", ERROR_PROC_NOT_FOUND},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Clears the thread's last error, so that a value left by the previous row cannot pass for
        // this one's reason.
        SetLastError(0);
        const host::PluginLibrary library(row.path);
        EXPECT_FALSE(library.loaded());
        // The reason is read from the thread's last error, so neither the constructor's own
        // cleanup nor loaded() may overwrite it.
        EXPECT_EQ(GetLastError(), row.error);
    }
}

}  // namespace
}  // namespace testhost
