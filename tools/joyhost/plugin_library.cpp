/*
 * Loads a plug-in DLL, looks up its exports and carries UTF-16 text across them, as plain pointers
 * or as system strings. Construction either finds every export or lets the module go, which
 * loaded() reports. The calls do not test this themselves, so they may be made only while loaded()
 * is true, and not after free().
 */
#include "tools/joyhost/plugin_library.h"

namespace {
// A missing export comes back as null, which the constructor tests for.
template <typename Function>
Function exportOf(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The caller owns the result and must release it with SysFreeString.
BSTR systemString(const std::u16string& text)
{
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
}

// Copies the text, so the system string can be freed afterwards; null reads as empty.
std::u16string fromSystemString(BSTR text)
{
    return text == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}
}

PluginLibrary::PluginLibrary(const std::wstring& path) : module_(LoadLibraryW(path.c_str()))
{
    if (module_ == nullptr)
        return;
    onLoad_ = exportOf<TextFunction>(module_, "OnLoad");
    onUnload_ = exportOf<TextFunction>(module_, "OnUnload");
    get_ = exportOf<GetFunction>(module_, "Get");
    set_ = exportOf<SetFunction>(module_, "Set");
    dispatch_ = exportOf<DispatchFunction>(module_, "Dispatch");
    dispatchSync_ = exportOf<DispatchSyncFunction>(module_, "DispatchSync");
    if (!onLoad_ || !onUnload_ || !get_ || !set_ || !dispatch_ || !dispatchSync_)
        free();
}

void PluginLibrary::free()
{
    if (module_ != nullptr)
        FreeLibrary(module_);
    // Makes a second call harmless, such as the destructor's after an explicit free().
    module_ = nullptr;
}

std::int32_t PluginLibrary::onLoad(const std::u16string& alias) { return onLoad_(wide(alias)); }
std::int32_t PluginLibrary::onUnload(const std::u16string& alias) { return onUnload_(wide(alias)); }

std::int32_t PluginLibrary::get(const std::u16string& key, std::u16string& text)
{
    // Starting from null, an export that sets nothing yields empty text, and SysFreeString accepts
    // null.
    BSTR value = nullptr;
    const std::int32_t status = get_(wide(key), &value);
    text = fromSystemString(value);
    SysFreeString(value);
    return status;
}

std::int32_t PluginLibrary::set(const std::u16string& key, const std::u16string& value)
{
    return set_(wide(key), wide(value));
}

std::int32_t PluginLibrary::dispatch(const std::u16string& request)
{
    // The request is only lent to the plug-in: it is released as soon as the call returns.
    BSTR text = systemString(request);
    const std::int32_t code = dispatch_(text);
    SysFreeString(text);
    return code;
}

std::int32_t PluginLibrary::dispatchSync(const std::u16string& request, std::u16string& result)
{
    BSTR text = systemString(request);
    BSTR out = nullptr;
    const std::int32_t code = dispatchSync_(text, &out);
    // The result is copied whatever the code says, then both strings are released here.
    result = fromSystemString(out);
    SysFreeString(out);
    SysFreeString(text);
    return code;
}
