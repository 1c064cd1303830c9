// PluginLibrary: a plug-in DLL loaded into the host's process and its six exports, called
// as the host calls them. Every system string passed in or handed back is owned here.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>
#include <oleauto.h>

#include "host/unique_module.h"

namespace host {

class PluginLibrary {
public:
    // Loads the DLL at `path` (as LoadLibraryW takes it) and finds the six exports; when
    // one is missing the DLL is freed again. Check loaded(); GetLastError() tells why not.
    explicit PluginLibrary(const std::wstring& path);
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool loaded() const { return static_cast<bool>(module_); }
    HMODULE module() const { return module_.get(); }
    // Frees the host's reference now; the calls below may no longer be made.
    void free() { module_.reset(); }

    // An export beyond the six (a test plug-in's controls), or null.
    template <typename Function>
    Function proc(const char* name) const
    {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
    }

    std::int32_t onLoad(const wchar_t* alias) const { return onLoad_(alias); }
    std::int32_t onUnload(const wchar_t* alias) const { return onUnload_(alias); }
    std::int32_t set(const wchar_t* key, const wchar_t* value) const { return set_(key, value); }
    std::int32_t set(const wchar_t* key, const std::u16string& value) const;
    // Get into a fresh variable; `text` receives the string (empty for a null one).
    std::int32_t get(const wchar_t* key, std::u16string& text) const;
    // The request goes as a system string of exactly its length, zero units kept.
    std::int32_t dispatch(const std::u16string& request) const;
    std::int32_t dispatchSync(const std::u16string& request, std::u16string& result) const;
    // Sets Plugin_Window to `window`'s handle, in decimal, as the host does.
    std::int32_t useWindow(HWND window) const;

    // The exports as they are, for input no well-behaved host sends: null requests, null
    // result locations, result variables that already hold a string.
    std::int32_t getRaw(const wchar_t* key, BSTR* value) const { return get_(key, value); }
    std::int32_t dispatchRaw(BSTR request) const { return dispatch_(request); }
    std::int32_t dispatchSyncRaw(BSTR request, BSTR* result) const { return dispatchSync_(request, result); }

private:
    using TextFunction = std::int32_t(WINAPI*)(const wchar_t*);
    using GetFunction = std::int32_t(WINAPI*)(const wchar_t*, BSTR*);
    using SetFunction = std::int32_t(WINAPI*)(const wchar_t*, const wchar_t*);
    using DispatchFunction = std::int32_t(WINAPI*)(BSTR);
    using DispatchSyncFunction = std::int32_t(WINAPI*)(BSTR, BSTR*);

    UniqueModule module_;
    TextFunction onLoad_ = nullptr;
    TextFunction onUnload_ = nullptr;
    GetFunction get_ = nullptr;
    SetFunction set_ = nullptr;
    DispatchFunction dispatch_ = nullptr;
    DispatchSyncFunction dispatchSync_ = nullptr;
};

}  // namespace host
