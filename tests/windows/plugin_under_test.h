// The plug-in file under test, loaded once per process: this build's DLL,
// or another build of it named on the command line (a deliberately faulty
// one, which must fail), and the oracle's verdict on a run of it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "minihost/loader.h"
#include "minihost/minihost.h"

namespace windows_tests
{

void choose_plugin(std::string path);
const std::string &plugin_path();

minihost::plugin &loaded_plugin();
activate_fn loaded_command();
// the loaded file, as the system knows it
HMODULE plugin_module();

// Counts a failed check unless the oracle holds for a run of the loaded
// command, and prints its objections under what, which names the case.
bool oracle_holds(const minihost::mesh &original, const minihost::host &host, int32_t result, std::string_view what,
                  std::optional<int64_t> live_blocks = std::nullopt, bool allocations_logged = false);

} // namespace windows_tests
