// The allocation shim for a loaded DLL: a Windows program cannot link the
// DLL's calls with --wrap, so it rewrites the DLL's import address table
// instead, from the test side.
#pragma once

#include <windows.h>

namespace windows_tests
{

// Routes the module's imported malloc, calloc, realloc and free through the
// allocation shim; the number of imports rerouted (4 for the plug-in).
int route_allocations(HMODULE module);

} // namespace windows_tests
