// The command linked into a test program from the command's static library
// (the normal build or the fuzzers' coverage build, whichever the program
// links), reached as a host reaches the loaded plug-in's activation.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace testing_support
{

int32_t linked_activate(int32_t unused, service_lookup_fn service_lookup, command_record *command);

} // namespace testing_support
