// OnLoad and OnUnload through the test plug-in's exports: the one-instance limit, aliases
// that name the same instance, the empty alias, and the COM apartment each load opens.
#include <functional>
#include <thread>
#include <vector>

#include <objbase.h>

#include "tests/windows/test_plugin.h"

namespace testhost {
namespace {

using Instances = FreshTestPlugin;

Text aliases(PluginLibrary& plugin)
{
    Text list;
    EXPECT_EQ(plugin.get(L"Plugin_Aliases", list), 0);
    return list;
}

TEST_F(Instances, SecondAliasIsRefusedAndCreatesNothing)
{
    EXPECT_EQ(plugin.onLoad(L"first"), 0);
    EXPECT_EQ(plugin.onLoad(L"second"), 1);
    EXPECT_EQ(plugin.createdInstances(), 1);
    EXPECT_EQ(plugin.liveInstances(), 1);
    EXPECT_EQ(aliases(plugin), u"FIRST");
}

TEST_F(Instances, SameAliasInOtherCaseWithBlanksReplacesTheInstance)
{
    EXPECT_EQ(plugin.onLoad(L"Main"), 0);
    EXPECT_EQ(plugin.onLoad(L"  mAIN\t"), 0);
    EXPECT_EQ(plugin.createdInstances(), 2);
    EXPECT_EQ(plugin.liveInstances(), 1);
    EXPECT_EQ(aliases(plugin), u"MAIN");
}

TEST_F(Instances, UnloadMatchesTheAliasInAnyCaseOnlyOnce)
{
    ASSERT_EQ(plugin.onLoad(L"Main"), 0);
    EXPECT_EQ(plugin.onUnload(L" MAIN "), 0);
    EXPECT_EQ(plugin.liveInstances(), 0);
    EXPECT_EQ(plugin.onUnload(L"main"), 1);
    EXPECT_EQ(aliases(plugin), u"");
}

TEST_F(Instances, AfterUnloadingTheOnlyInstanceAnotherAliasLoads)
{
    ASSERT_EQ(plugin.onLoad(L"first"), 0);
    ASSERT_EQ(plugin.onUnload(L"first"), 0);
    EXPECT_EQ(plugin.onLoad(L"second"), 0);
    EXPECT_EQ(plugin.liveInstances(), 1);
    EXPECT_EQ(aliases(plugin), u"SECOND");
}

// The alias list cannot tell an instance under the empty key from no instance at all (both
// read as the empty text), so the instance shows itself by holding the one slot and by
// answering requests addressed with an empty alias.
TEST_F(Instances, EmptyAndNullAliasesNameTheSameInstanceUnderTheEmptyKey)
{
    struct Case {
        const char* label;
        const wchar_t* load;
        const wchar_t* unload;
    };
    const Case cases[] = {{"empty, then null", L"", nullptr},
                          {"null, then empty", nullptr, L""},
                          {"blanks, then null", L" \t ", nullptr}};
    for (const Case& spelling : cases) {
        SCOPED_TRACE(spelling.label);
        ASSERT_EQ(plugin.onLoad(spelling.load), 0);
        EXPECT_EQ(plugin.onLoad(L"other"), 1);
        EXPECT_EQ(aliases(plugin), u"");
        Text result;
        EXPECT_EQ(plugin.dispatchSync(request(u"", u"echo", u"", {{u"text", u"hi"}, {u"result", u"r"}}), result), 0);
        EXPECT_EQ(result, encodeFields({u"r", u"hi"}));
        EXPECT_EQ(plugin.onUnload(spelling.unload), 0);
        EXPECT_EQ(plugin.liveInstances(), 0);
    }
}

// What a thread's COM apartment is, found without changing it: entering the multithreaded
// apartment fails with RPC_E_CHANGED_MODE on a single-threaded one, and S_OK means there
// was none; the probe's own reference is given back at once.
enum class Apartment { None, SingleThreaded, MultiThreaded };

Apartment apartmentOfThisThread()
{
    const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (result == RPC_E_CHANGED_MODE)
        return Apartment::SingleThreaded;
    CoUninitialize();
    return result == S_OK ? Apartment::None : Apartment::MultiThreaded;
}

// A thread of its own keeps the test's apartment out of reach of whatever the test
// program's main thread has set up.
void onFreshThread(const std::function<void()>& body)
{
    std::thread thread(body);
    thread.join();
}

TEST_F(Instances, EachNewAliasOpensOneApartmentThatOneUnloadCloses)
{
    std::vector<Apartment> seen;
    onFreshThread([&] {
        seen.push_back(apartmentOfThisThread());
        plugin.onLoad(L"alpha");
        seen.push_back(apartmentOfThisThread());
        plugin.onLoad(L" ALPHA ");  // replaces: no second reference
        plugin.onLoad(L"beta");     // refused: no reference either
        seen.push_back(apartmentOfThisThread());
        plugin.onUnload(L"Alpha");
        seen.push_back(apartmentOfThisThread());
    });
    EXPECT_EQ(seen, (std::vector<Apartment>{Apartment::None, Apartment::SingleThreaded, Apartment::SingleThreaded,
                                            Apartment::None}));
}

TEST_F(Instances, UnloadOfAnUnknownAliasLeavesTheApartmentAlone)
{
    Apartment after = Apartment::None;
    std::int32_t status = -1;
    onFreshThread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        status = plugin.onUnload(L"nobody");
        after = apartmentOfThisThread();
        CoUninitialize();
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(after, Apartment::MultiThreaded);
}

}  // namespace
}  // namespace testhost
