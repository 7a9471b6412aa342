/*
 * Opens a plug-in file, checks the module record it exports and hands out activation functions
 * from its server list. A failed check unloads the library again and throws plugin_error naming
 * the file. server starts the module on its first match, and the destructor calls shutdown only
 * when that start succeeded, then unloads.
 */
#include "minihost/loader.h"

#include <cstdio>
#include <sys/stat.h>

#include "minihost/platform.h"

namespace minihost
{

namespace
{

// Formats as 0x and at least digits uppercase hex digits: hex(3, 1) gives 0x3, and 8 digits show a
// 32-bit value at full width.
std::string hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

void expect(const std::string &file, const char *field, uint32_t value, uint32_t wanted, int digits = 1)
{
    if (value != wanted)
        throw plugin_error(file + ": module record field " + field + " is " + hex(value, digits) + ", expected " +
                           hex(wanted, digits));
}

} // namespace

plugin::plugin(const std::string &path) : file(path)
{
    struct stat info;
    // Checked first, so a missing file reads differently from a file the loader rejects.
    if (::stat(path.c_str(), &info) != 0)
        throw plugin_error(path + ": no such plug-in file");

    std::string why;
    library = platform::load_library(path, why);
    if (!library)
        throw plugin_error(path + ": not a loadable library (" + why + ")");

    module = static_cast<const module_record *>(platform::find_symbol(library, "_mod_descrip"));
    if (!module)
    {
        platform::unload_library(library);
        throw plugin_error(path + ": exports no _mod_descrip module record");
    }

    // A throwing constructor never runs the destructor, so the library is unloaded here before the
    // error goes on.
    try
    {
        expect(path, "magic", module->magic, MODULE_MAGIC, 8);
        expect(path, "version", module->version, MODULE_VERSION);
        expect(path, "machine", module->machine, MODULE_MACHINE);
        if (!module->startup)
            throw plugin_error(path + ": module record has no startup function");
        if (!module->shutdown)
            throw plugin_error(path + ": module record has no shutdown function");
        if (!module->servers)
            throw plugin_error(path + ": module record has no server list");
    }
    catch (...)
    {
        platform::unload_library(library);
        throw;
    }
}

plugin::~plugin()
{
    if (running)
        module->shutdown();
    platform::unload_library(library);
}

activate_fn plugin::server(std::string_view class_name, std::string_view server_name)
{
    // The walk ends only at the all-zero entry; an entry with some fields null but not all is
    // skipped.
    for (const server_entry *entry = module->servers;
         entry->class_name || entry->server_name || entry->activate || entry->tags; ++entry)
    {
        if (!entry->class_name || !entry->server_name || !entry->activate)
            continue;
        if (class_name == entry->class_name && server_name == entry->server_name)
        {
            if (!running)
            {
                // null is the module's way of saying it cannot run
                startup_result = module->startup();
                // running stays false on failure, so the destructor skips shutdown and a later
                // call tries startup again.
                if (!startup_result)
                    throw plugin_error(file + ": module startup failed (returned null)");
                running = true;
            }
            return entry->activate;
        }
    }
    throw plugin_error(file + ": no server \"" + std::string(server_name) + "\" of class \"" + std::string(class_name) +
                       "\"");
}

} // namespace minihost
