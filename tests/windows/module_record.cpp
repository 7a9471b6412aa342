// The module record of the DLL as a host reads it through the system's
// loader: bytes at fixed offsets (4-byte slots in the 32-bit host, 8-byte
// ones in a 64-bit build), addresses that lead into the loaded file; and the
// loader's refusals, in words.
#include <windows.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "host/host.h"
#include "kit/cases.h"
#include "plugin_under_test.h"

using windows_tests::loaded_plugin;
using windows_tests::plugin_module;

namespace
{

// a little-endian 32-bit word, as the host reads one
uint32_t word(const unsigned char *at)
{
    // Built from the bytes, so it does not depend on alignment or on the program's byte order;
    // bytes 01 00 00 00 read as 1.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// an address slot of the build's pointer width
const unsigned char *address(const unsigned char *at)
{
    uintptr_t value = 0;
    // Copied byte by byte because slots in the record need not be aligned; this reads 4 bytes in a
    // 32-bit build and 8 in a 64-bit one.
    std::memcpy(&value, at, sizeof value);
    return reinterpret_cast<const unsigned char *>(value);
}

// the loaded file an address lies in
HMODULE file_of(const void *at)
{
    HMODULE module = nullptr;
    // A null address, or one that lies in no loaded module, gives nullptr; the reference count is
    // left unchanged, so nothing has to be released.
    if (!at ||
        !::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<const char *>(at), &module))
        return nullptr;
    return module;
}

bool all_zero(const unsigned char *at, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        if (at[i] != 0)
            return false;
    return true;
}

// The record exactly as the loader mapped it into this process.
const unsigned char *record_bytes()
{
    return reinterpret_cast<const unsigned char *>(&loaded_plugin().record());
}

// The width of an address slot: 4 in a 32-bit build, 8 in a 64-bit one.
const size_t slot = sizeof(void *);

} // namespace

CASE(record_holds_three_constants_then_three_addresses_into_the_file)
{
    const unsigned char *record = record_bytes();
    HMODULE file = plugin_module();
    CHECK(file != nullptr && file_of(record) == file);

    CHECK_EQ(word(record + 0), 0x04121994u);
    CHECK_EQ(word(record + 4), 3u);
    CHECK_EQ(word(record + 8), 0x300u);
    // HOST_AT picks the offset for this build: addresses start right after the three words at 12
    // in a 32-bit build, and at 16 in a 64-bit one.
    for (size_t offset : {HOST_AT(12, 16), HOST_AT(16, 24), HOST_AT(20, 32)})
        CHECK(file_of(address(record + offset)) == file);

    auto startup = reinterpret_cast<startup_fn>(address(record + HOST_AT(12, 16)));
    auto shutdown = reinterpret_cast<shutdown_fn>(address(record + HOST_AT(16, 24)));
    // Called twice to show that a second startup gives the same 4; shutdown is called once after
    // that.
    CHECK_EQ(reinterpret_cast<uintptr_t>(startup()), 4u);
    CHECK_EQ(reinterpret_cast<uintptr_t>(startup()), 4u);
    shutdown();
}

CASE(server_list_is_one_entry_then_an_all_zero_one)
{
    // Each entry takes four slots: class name, server name, and two addresses into the plug-in;
    // the list ends with an entry of four zero slots.
    const unsigned char *servers = address(record_bytes() + HOST_AT(20, 32));
    HMODULE file = plugin_module();
    CHECK(std::strcmp(reinterpret_cast<const char *>(address(servers)), "CommandSequence") == 0);
    CHECK(std::strcmp(reinterpret_cast<const char *>(address(servers + slot)), "Dudi_Daz_Adevi") == 0);
    CHECK(file_of(address(servers + 2 * slot)) == file);
    CHECK(file_of(address(servers + 3 * slot)) == file);
    CHECK(all_zero(servers + 4 * slot, 4 * slot));
}

CASE(tag_list_is_two_zero_words)
{
    const unsigned char *servers = address(record_bytes() + HOST_AT(20, 32));
    // The tag list is found through the entry's fourth slot.
    const unsigned char *tags = address(servers + 3 * slot);
    CHECK(tags != nullptr && all_zero(tags, 2 * slot));
}

CASE(loader_refuses_a_file_in_words_without_a_dialog)
{
    char folder[MAX_PATH];
    ::GetTempPathA(sizeof folder, folder);
    const std::string text_file = std::string(folder) + "not_a_library.p";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // loader sees it.
    std::ofstream(text_file) << "plain text, no library\n";

    struct refusal
    {
        std::string path;
        std::string says;
    };
    const refusal refusals[] = {
        {std::string(folder) + "no_such_file.p", "no such plug-in file"},
        // the system's own words after the code, not a bare number
        {text_file, "not a loadable library (error "},
    };
    for (const refusal &r : refusals)
    {
        std::string message;
        try
        {
            // Constructing the plugin is expected to throw; if it does not, message stays empty
            // and the check below fails.
            minihost::plugin module(r.path);
        }
        catch (const minihost::plugin_error &error)
        {
            message = error.what();
        }
        // The path is added only on a mismatch; the message itself is printed either way.
        if (!CHECK(message.find(r.says) != std::string::npos))
            std::cout << "    " << r.path << ": \"" << message << "\"\n";
        std::cout << "    " << message << "\n";
    }
    ::DeleteFileA(text_file.c_str());
}

CASE(version_resource_names_the_release)
{
    char path[4 * MAX_PATH];
    ::GetFullPathNameA(windows_tests::plugin_path().c_str(), sizeof path, path, nullptr);
    DWORD unused = 0;
    // A size of 0 means there is no resource, which leaves the vector empty and fails the check
    // without a read.
    std::vector<char> info(::GetFileVersionInfoSizeA(path, &unused));
    if (!CHECK(!info.empty() && ::GetFileVersionInfoA(path, 0, DWORD(info.size()), info.data())))
        return;

    void *value = nullptr;
    UINT length = 0;
    // The root block "\\" holds the fixed file information, and a shorter value would not hold all
    // of its fields.
    if (CHECK(::VerQueryValueA(info.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)))
    {
        const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
        // The major and minor numbers sit in the high and low words of the MS part, and the patch
        // number in the high word of the LS part.
        CHECK_EQ(HIWORD(fixed->dwFileVersionMS), PLUGIN_VERSION_MAJOR);
        CHECK_EQ(LOWORD(fixed->dwFileVersionMS), PLUGIN_VERSION_MINOR);
        CHECK_EQ(HIWORD(fixed->dwFileVersionLS), PLUGIN_VERSION_PATCH);
    }
    // The release string must match PLUGIN_VERSION exactly, not just by prefix.
    if (CHECK(::VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &length)))
        CHECK_EQ(std::string(static_cast<const char *>(value)), std::string(PLUGIN_VERSION));
}
