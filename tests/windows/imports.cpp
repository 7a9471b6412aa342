/*
 * Lets the plug-in's imported allocator be swapped for the shim's __wrap_ functions, and gives the
 * shim __real_ functions that forward to the C library. route_allocations walks the loaded
 * module's import directory, and for each import by name of malloc, calloc, realloc or free it
 * writes the matching __wrap_ address into that slot of the import address table. It returns how
 * many slots it rewrote. The DLL's allocations made after that call go through the shim.
 */
#include "imports.h"

#include <cstdlib>
#include <cstring>

// The shim's way to the C library, which --wrap would otherwise provide: this
// program's own calls are not routed, so these reach the allocator itself.
extern "C" void *__real_malloc(size_t size)
{
    return std::malloc(size);
}
extern "C" void *__real_calloc(size_t count, size_t size)
{
    return std::calloc(count, size);
}
extern "C" void *__real_realloc(void *block, size_t size)
{
    return std::realloc(block, size);
}
extern "C" void __real_free(void *block)
{
    std::free(block);
}

extern "C" void *__wrap_malloc(size_t size);
extern "C" void *__wrap_calloc(size_t count, size_t size);
extern "C" void *__wrap_realloc(void *block, size_t size);
extern "C" void __wrap_free(void *block);

namespace windows_tests
{

namespace
{

// Returns NULL for every other name, and such imports are left as they are.
void *routed(const char *name)
{
    if (std::strcmp(name, "malloc") == 0)
        return reinterpret_cast<void *>(&__wrap_malloc);
    if (std::strcmp(name, "calloc") == 0)
        return reinterpret_cast<void *>(&__wrap_calloc);
    if (std::strcmp(name, "realloc") == 0)
        return reinterpret_cast<void *>(&__wrap_realloc);
    if (std::strcmp(name, "free") == 0)
        return reinterpret_cast<void *>(&__wrap_free);
    return nullptr;
}

} // namespace

int route_allocations(HMODULE module)
{
    auto *base = reinterpret_cast<unsigned char *>(module);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *headers = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module with no import directory gets no rerouting and gives 0.
    if (directory.VirtualAddress == 0)
        return 0;

    int rerouted = 0;
    // The descriptor list ends at an entry whose Name is 0.
    for (auto *dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress); dll->Name; ++dll)
    {
        // the names stand in the lookup table; the loader wrote the
        // addresses over the address table's copy of it
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(
            base + (dll->OriginalFirstThunk ? dll->OriginalFirstThunk : dll->FirstThunk));
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + dll->FirstThunk);
        // Names and slots advance together, so the nth name matches the nth slot, and a zero entry
        // ends both.
        for (; names->u1.AddressOfData; ++names, ++slots)
        {
            // An import by ordinal carries no name to match, so it is skipped.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto *by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            void *to = routed(reinterpret_cast<const char *>(by_name->Name));
            if (!to)
                continue;
            DWORD before = 0;
            ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &before);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(to);
            ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, before, &before);
            // Each matching slot counts, so a name imported from two DLLs counts twice.
            ++rerouted;
        }
    }
    return rerouted;
}

} // namespace windows_tests
