// The plug-in DLL as the stand-in host drives it: its six exports.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>
#include <oleauto.h>

class PluginLibrary {
public:
    // Loads the DLL; check loaded().
    explicit PluginLibrary(const std::wstring& path);
    ~PluginLibrary() { free(); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    void free();

    std::int32_t onLoad(const std::u16string& alias);
    std::int32_t onUnload(const std::u16string& alias);
    std::int32_t get(const std::u16string& key, std::u16string& text);
    std::int32_t set(const std::u16string& key, const std::u16string& value);
    // The request is passed as a system string of exactly its length (zero units kept).
    std::int32_t dispatch(const std::u16string& request);
    std::int32_t dispatchSync(const std::u16string& request, std::u16string& result);

private:
    using TextFunction = std::int32_t(WINAPI*)(const wchar_t*);
    using GetFunction = std::int32_t(WINAPI*)(const wchar_t*, BSTR*);
    using SetFunction = std::int32_t(WINAPI*)(const wchar_t*, const wchar_t*);
    using DispatchFunction = std::int32_t(WINAPI*)(BSTR);
    using DispatchSyncFunction = std::int32_t(WINAPI*)(BSTR, BSTR*);

    HMODULE module_;
    TextFunction onLoad_ = nullptr;
    TextFunction onUnload_ = nullptr;
    GetFunction get_ = nullptr;
    SetFunction set_ = nullptr;
    DispatchFunction dispatch_ = nullptr;
    DispatchSyncFunction dispatchSync_ = nullptr;
};
