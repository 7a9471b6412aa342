// What the stand-in host needs of the operating system: its loader of
// shared libraries and pages whose protection it sets. One source file per
// platform implements it.
#pragma once

#include <cstddef>
#include <string>

namespace minihost::platform
{

// Loads the library at path itself, never one found through a search path.
// Null when it cannot, with the loader's own words in why.
void *load_library(const std::string &path, std::string &why);
// The address the library exports under name, or null.
void *find_symbol(void *library, const char *name);
void unload_library(void *library);

size_t page_size();
// Zeroed, readable and writable pages for bytes (a multiple of page_size());
// null when there is no room.
void *map_pages(size_t bytes);
void protect_pages(void *base, size_t bytes, bool writable);
void unmap_pages(void *base, size_t bytes);

} // namespace minihost::platform
