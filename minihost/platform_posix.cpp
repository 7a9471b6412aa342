/*
 * Implements the platform interface on POSIX, using dlopen and dlsym for shared libraries and mmap
 * and mprotect for pages.
 */
#include "minihost/platform.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace minihost::platform
{

void *load_library(const std::string &path, std::string &why)
{
    // a bare file name would send dlopen through the library search path,
    // away from the file meant
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every symbol at once, so a library with a missing dependency fails here
    // rather than at a later call. RTLD_LOCAL keeps its symbols from libraries loaded after it.
    void *library = ::dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        const char *error = ::dlerror();
        why = error ? error : "unknown reason";
    }
    return library;
}

void *find_symbol(void *library, const char *name)
{
    return ::dlsym(library, name);
}

void unload_library(void *library)
{
    ::dlclose(library);
}

size_t page_size()
{
    return size_t(::sysconf(_SC_PAGESIZE));
}

void *map_pages(size_t bytes)
{
    void *base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, not null. Anonymous mappings come back zeroed, as the
    // header promises.
    return base == MAP_FAILED ? nullptr : base;
}

void protect_pages(void *base, size_t bytes, bool writable)
{
    ::mprotect(base, bytes, writable ? PROT_READ | PROT_WRITE : PROT_READ);
}

void unmap_pages(void *base, size_t bytes)
{
    ::munmap(base, bytes);
}

} // namespace minihost::platform
