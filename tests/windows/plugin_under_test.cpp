/*
 * Locates and loads the plug-in DLL for the Windows tests and checks runs of it against the
 * oracle. choose_plugin can replace the default PLUGIN_PATH, but only before the first call to
 * loaded_plugin, which loads the file once into a function-local static. After that, every
 * accessor hands out that one module. oracle_holds prints the oracle's objections under the case's
 * name when it counts a failure.
 */
#include "plugin_under_test.h"

#include <iostream>

#include "kit/cases.h"
#include "kit/oracle.h"

namespace windows_tests
{

namespace
{

std::string &chosen()
{
    // Starts as the build's PLUGIN_PATH and stays so unless choose_plugin overwrites it.
    static std::string path = PLUGIN_PATH;
    return path;
}

} // namespace

void choose_plugin(std::string path)
{
    chosen() = std::move(path);
}

const std::string &plugin_path()
{
    return chosen();
}

minihost::plugin &loaded_plugin()
{
    // Built on the first call from the path chosen at that moment, so a later choose_plugin no
    // longer changes which file is loaded.
    static minihost::plugin module(plugin_path());
    return module;
}

activate_fn loaded_command()
{
    return loaded_plugin().server(SERVER_CLASS, SERVER_NAME);
}

HMODULE plugin_module()
{
    // Finds the module that contains the plug-in's record address without taking a reference on
    // it; if the lookup fails, the result stays nullptr.
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<const char *>(&loaded_plugin().record()), &module);
    return module;
}

bool oracle_holds(const minihost::mesh &original, const minihost::host &host, int32_t result, std::string_view what,
                  std::optional<int64_t> live_blocks, bool allocations_logged)
{
    std::vector<std::string> problems =
        testing_support::oracle(original, host, {result, live_blocks, allocations_logged});
    // The check counts a failure when there are objections; each objection is then printed under
    // the case's name.
    if (!cases::check(problems.empty(), "the oracle's verdict", HERE))
    {
        std::cout << "    " << what << ":\n";
        for (const std::string &problem : problems)
            std::cout << "      " << problem << "\n";
    }
    return problems.empty();
}

} // namespace windows_tests
