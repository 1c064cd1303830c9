// A DLL whose Get is compiled as a C call, not as the standard call the host makes: the
// export-return check must refuse it (32-bit builds only).
#include <cstdint>

extern "C" __declspec(dllexport) std::int32_t __cdecl Get(const wchar_t* key, void* value)
{
    return key != nullptr && value != nullptr ? 0 : 1;
}
