// Get and Set through the exports: fixed and computed keys, the host window value, the path
// aliases of Plugin_Moniker (observed through the file argument of the test plug-in's
// openFile command), and the shipping DLL's identity.
#include <algorithm>
#include <mutex>
#include <vector>

#include <objbase.h>

#include "host/unique_bstr.h"
#include "tests/windows/test_plugin.h"

namespace testhost {
namespace {

using Properties = FreshTestPlugin;

// One row of a property table: the key to Get, the text it must leave behind and the status it
// must return. For a key that holds a number, such as Plugin_Window, the status is that number;
// for an unknown key it is 1.
struct Expected {
    const wchar_t* key;
    const char16_t* text;
    std::int32_t status;
};

void expectProperties(PluginLibrary& library, const std::vector<Expected>& table)
{
    for (const Expected& row : table) {
        SCOPED_TRACE(narrow(Text(reinterpret_cast<const char16_t*>(row.key))));
        // Starts out non-empty so that a Get which leaves the text alone fails, even in the rows
        // that expect an empty string.
        Text text = u"stale";
        EXPECT_EQ(library.get(row.key, text), row.status);
        EXPECT_EQ(text, row.text);
    }
}

TEST_F(Properties, FixedAndComputedKeysOfAFreshLibrary)
{
    // Keys match whatever their case, as the three spellings of Min_Vantoro_Ver show, but they
    // must match in full: the trailing space in the last row makes the key unknown, which gives
    // status 1 and empty text.
    expectProperties(plugin, {
                                 {L"plugin_name", u"TestPlugin", 0},
                                 {L"Plugin_Version", u"3", 0},
                                 {L"Min_Vantoro_Ver", u"03.01.0000", 0},
                                 {L"MIN_VANTORO_VER", u"03.01.0000", 0},
                                 {L"min_vantoro_ver", u"03.01.0000", 0},
                                 {L"Plugin_Messages_Pending", u"0", 0},
                                 {L"Plugin_Commands_Pending", u"0", 0},
                                 {L"Plugin_Aliases", u"", 0},
                                 {L"Plugin_Window", u"0", 0},
                                 {L"No_Such_Key", u"", 1},
                                 {L"Plugin_Name ", u"", 1},
                             });
}

TEST(ShippingLibrary, IdentityProperties)
{
    PluginLibrary joystick(L"Joystick.dll");
    ASSERT_TRUE(joystick.loaded());
    expectProperties(joystick,
                     {
                         {L"Plugin_Name", u"Joystick", 0},
                         {L"Plugin_Version", u"17", 0},
                         {L"Plugin_Author", u"Pellmoor Inc.", 0},
                         {L"Plugin_Description", u"Plugin to provide joystick capability to Flash applications.", 0},
                     });
}

TEST_F(Properties, HostWindowIsReadTheWayAtolReadsNumbers)
{
    // The number is read from the front of the value: blanks are skipped, then sign and digits are
    // taken up to the first other character, so "  -77x" gives -77. A value without leading digits
    // gives 0.
    struct Case {
        const wchar_t* value;
        const char16_t* text;
        std::int32_t status;
    };
    const Case cases[] = {
        {L"1234", u"1234", 1234},
        {L"not a number", u"0", 0},
        {L"  -77x", u"-77", -77},
        {L"", u"0", 0},
    };
    // The rows share one library, so the order matters: both rows that expect 0 follow a row that
    // stored another number, and a Set that ignored their value would leave 1234 or -77 to be
    // read.
    for (const Case& row : cases) {
        EXPECT_EQ(plugin.set(L"Plugin_Window", row.value), 0);
        expectProperties(plugin, {{L"plugin_window", row.text, row.status}});
    }
}

TEST_F(Properties, SetOfAnyOtherKeyIsRefusedAndChangesNothing)
{
    EXPECT_EQ(plugin.set(L"Plugin_Name", L"Other"), 1);
    // One letter longer than the key that can be set, so a match on the beginning of the name
    // alone would be caught here, and the read below would find 5.
    EXPECT_EQ(plugin.set(L"Plugin_Windows", L"5"), 1);
    expectProperties(plugin, {{L"Plugin_Name", u"TestPlugin", 0}, {L"Plugin_Window", u"0", 0}});
}

// What the test plug-in's openFile command sees of a file argument after path-alias
// expansion.
Text expandedPath(PluginLibrary& plugin, const Text& path)
{
    Text result;
    EXPECT_EQ(plugin.dispatchSync(request(u"app", u"openFile", u"", {{u"path", path}, {u"result", u"r"}}), result), 0);
    const std::vector<Text> fields = decodeFields(result);
    // A well-formed answer is the requested result name "r" followed by its value. Anything else
    // comes back inside a marker, so that the caller's comparison fails and prints what arrived.
    return fields.size() == 2 && fields[0] == u"r" ? fields[1] : u"<unexpected result " + result + u">";
}

TEST_F(Properties, MonikerStoresPairsAndMapsAnUnpairedLastNameToEmpty)
{
    // The requests that expandedPath sends are addressed to "app", so it has to be loaded before
    // the first of them.
    ASSERT_EQ(plugin.onLoad(L"app"), 0);
    EXPECT_EQ(plugin.set(L"Plugin_Moniker", encodeFields({u"AppDir", u"C:\\App", u"Docs"})), 0);
    EXPECT_EQ(expandedPath(plugin, u"AppDir\\x"), u"C:\\App\\x");
    // Docs had no value after it, so it maps to empty text and only the separator and the rest
    // remain. The lower-case spelling also shows that alias names ignore case.
    EXPECT_EQ(expandedPath(plugin, u"docs\\y"), u"\\y");
    EXPECT_EQ(expandedPath(plugin, u"Other\\z"), u"Other\\z");
}

TEST_F(Properties, MonikerReplacesANamedAliasAndKeepsTheOthers)
{
    ASSERT_EQ(plugin.onLoad(L"app"), 0);
    ASSERT_EQ(plugin.set(L"Plugin_Moniker", encodeFields({u"AppDir", u"C:\\App", u"Data", u"D:\\Data"})), 0);
    // A second Set merges into the stored aliases: AppDir gets a new path and Data, not named
    // here, stays. The pair with the empty name must be dropped; if it were stored, the last path
    // below could expand to "F:\\Skipped\\z".
    EXPECT_EQ(plugin.set(L"Plugin_Moniker", encodeFields({u"AppDir", u"E:\\New", u"", u"F:\\Skipped"})), 0);
    EXPECT_EQ(expandedPath(plugin, u"AppDir\\x"), u"E:\\New\\x");
    EXPECT_EQ(expandedPath(plugin, u"Data\\y"), u"D:\\Data\\y");
    EXPECT_EQ(expandedPath(plugin, u"\\z"), u"\\z");
}

// Sees every block that COM's task allocator frees. BSTRs above the system string cache's
// largest bucket (64 KB) are freed straight through that allocator, so a large caller
// string shows whether Get gave it back.
class FreeSpy final : public IMallocSpy {
public:
    bool freed(const void* block)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(freed_.begin(), freed_.end(), block) != freed_.end();
    }
    // The allocator block that holds the string: BSTR data sits a few bytes into it.
    void* blockHolding(const void* data)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (void* block : allocated_)
            if (block <= data && static_cast<const char*>(data) - static_cast<char*>(block) <= 16)
                return block;
        return nullptr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constant because the spy's only instance is static: no reference count
    // decides when it goes away.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // COM allocates the size returned here and hands out the pointer returned by PostAlloc, so
    // passing both through unchanged leaves every block as it would be without the spy.
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
    void* STDMETHODCALLTYPE PostAlloc(void* block) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        allocated_.push_back(block);
        return block;
    }
    void* STDMETHODCALLTYPE PreFree(void* block, BOOL) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Noted before the block is really freed, so the address is on the list by the time the
        // free returns. The list itself grows through the C++ heap, not COM's task allocator, so
        // this does not call back into the spy while the mutex is held.
        freed_.push_back(block);
        return block;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T size, void** newBlock, BOOL) override
    {
        *newBlock = block;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override { return block; }
    void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int allocated) override { return allocated; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    std::mutex mutex_;
    std::vector<void*> allocated_;
    std::vector<void*> freed_;
};

TEST_F(Properties, UnknownKeyFreesTheCallersStringAndStoresAnEmptyOne)
{
    // Static: COM may still call the spy after revoking is asked for, while blocks it saw
    // are alive.
    static FreeSpy spy;
    // Has to come before the string is made, because only blocks allocated from here on are listed
    // and blockHolding could not find an earlier one.
    ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
    // 100000 characters of two bytes each are 200000 bytes, well above the cache's 64 KB limit.
    const Text large(100000, u'x');
    host::UniqueBstr value(large);
    void* block = spy.blockHolding(value.get());
    // Kept for comparing addresses only: the call below is expected to free the string, so it must
    // not be read through this pointer.
    const BSTR old = value.get();

    const std::int32_t status = plugin.getRaw(L"No_Such_Key", value.addressOf());
    const bool oldFreed = block != nullptr && spy.freed(block);
    // Revoked before the checks, since a failing ASSERT leaves the test at once and would
    // otherwise leave the spy registered for the tests that follow.
    CoRevokeMallocSpy();

    EXPECT_EQ(status, 1);
    ASSERT_NE(block, nullptr) << "the spy did not see the string allocated";
    EXPECT_TRUE(oldFreed);
    EXPECT_NE(value.get(), old);
    EXPECT_EQ(SysStringLen(value.get()), 0u);
}

}  // namespace
}  // namespace testhost
