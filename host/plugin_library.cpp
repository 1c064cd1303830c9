// PluginLibrary: finding the exports, and the calls that pass or receive system strings.
#include "host/plugin_library.h"

#include <cstdio>

#include "host/unique_bstr.h"

namespace host {

namespace {
// Turns a DLL path into six callable function pointers, or into no module at all if one is
// missing, then wraps the calls whose strings need converting. Requests and results pass through
// UniqueBstr and are freed when the call ends, while Set takes a plain zero-terminated pointer.
// The pointers are called untested, so loaded() must hold first.
const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
}

PluginLibrary::PluginLibrary(const std::wstring& path) : module_(LoadLibraryW(path.c_str()))
{
    if (!module_)
        return;
    onLoad_ = proc<TextFunction>("OnLoad");
    onUnload_ = proc<TextFunction>("OnUnload");
    get_ = proc<GetFunction>("Get");
    set_ = proc<SetFunction>("Set");
    dispatch_ = proc<DispatchFunction>("Dispatch");
    dispatchSync_ = proc<DispatchSyncFunction>("DispatchSync");
    if (!onLoad_ || !onUnload_ || !get_ || !set_ || !dispatch_ || !dispatchSync_)
        module_.reset();
}

std::int32_t PluginLibrary::set(const wchar_t* key, const std::u16string& value) const { return set(key, wide(value)); }

std::int32_t PluginLibrary::get(const wchar_t* key, std::u16string& text) const
{
    UniqueBstr value;
    const std::int32_t status = getRaw(key, value.put());
    // Copied whatever the status, so a failed call overwrites `text` too.
    text = value.text();
    return status;
}

std::int32_t PluginLibrary::dispatch(const std::u16string& request) const
{
    // The temporary lives until the full expression ends, so the string outlasts the call.
    return dispatchRaw(UniqueBstr(request).get());
}

std::int32_t PluginLibrary::dispatchSync(const std::u16string& request, std::u16string& result) const
{
    UniqueBstr out;
    const std::int32_t code = dispatchSyncRaw(UniqueBstr(request).get(), out.put());
    result = out.text();
    return code;
}

std::int32_t PluginLibrary::useWindow(HWND window) const
{
    wchar_t number[32];
    // Window handles carry 32 significant bits, so the narrowing loses nothing; one with the top
    // bit set prints as negative.
    std::swprintf(number, 32, L"%d", static_cast<int>(reinterpret_cast<INT_PTR>(window)));
    return set(L"Plugin_Window", number);
}

}  // namespace host
