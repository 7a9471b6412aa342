#include "minihost/platform.h"

#include <windows.h>

namespace minihost::platform
{

namespace
{

// the system's words for an error code, without the line break it ends with
std::string error_text(DWORD code)
{
    char *text = nullptr;
    DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string words(text ? text : "", length);
    ::LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();
    return "error " + std::to_string(code) + (words.empty() ? "" : ": " + words);
}

} // namespace

void *load_library(const std::string &path, std::string &why)
{
    // a full path: LoadLibrary would search its path for a bare name
    char full[4 * MAX_PATH];
    DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full)
    {
        why = error_text(::GetLastError());
        return nullptr;
    }

    // a file that is no library, or one whose own DLLs are missing, is
    // answered with an error here, not with a dialog box on the user's screen
    DWORD outer_mode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &outer_mode);
    HMODULE library = ::LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD error = ::GetLastError();
    ::SetThreadErrorMode(outer_mode, nullptr);
    if (!library)
        why = error_text(error);
    return reinterpret_cast<void *>(library);
}

void *find_symbol(void *library, const char *name)
{
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void unload_library(void *library)
{
    ::FreeLibrary(static_cast<HMODULE>(library));
}

size_t page_size()
{
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwPageSize;
}

void *map_pages(size_t bytes)
{
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void protect_pages(void *base, size_t bytes, bool writable)
{
    DWORD before = 0;
    ::VirtualProtect(base, bytes, writable ? PAGE_READWRITE : PAGE_READONLY, &before);
}

void unmap_pages(void *base, size_t)
{
    ::VirtualFree(base, 0, MEM_RELEASE);
}

} // namespace minihost::platform
