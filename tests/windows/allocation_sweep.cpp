// Every allocation of the DLL's command failing, once and from there on,
// through the DLL's own imports of the C library's allocator: after each run
// the oracle must hold, with the allocations in the log and every block
// freed.
#include <set>

#include "imports.h"
#include "kit/cases.h"
#include "kit/fault_shim.h"
#include "kit/meshes.h"
#include "plugin_under_test.h"

namespace
{

struct sweep_mesh
{
    const char *name;
    minihost::mesh mesh;
    minihost::faults fault = {};
};

// one run with the shim armed; the oracle's verdict counted as a check
int32_t run_routed(const sweep_mesh &m, uint64_t fail_at, bool fail_after, std::set<std::string> &shown)
{
    minihost::host host(m.mesh);
    host.fault = m.fault;
    int32_t result = 0;
    {
        fault_shim::armed shim([&host](std::string line) { host.log_call(std::move(line)); }, fail_at, fail_after);
        result = host.run(windows_tests::loaded_command());
    }
    for (const minihost::message &message : host.messages())
        shown.insert(message.line1);
    std::string what = std::string(m.name) + ", allocation " + std::to_string(fail_at) + (fail_after ? " on" : " once");
    windows_tests::oracle_holds(m.mesh, host, result, what, fault_shim::state().live_blocks, true);
    return result;
}

} // namespace

CASE(every_allocation_fails_once_and_from_there_on)
{
    if (!CHECK_EQ(windows_tests::route_allocations(windows_tests::plugin_module()), 4))
        return;

    minihost::faults silent, no_monitor;
    silent.no_message_service = true;
    no_monitor.create_null = true;
    const sweep_mesh meshes[] = {
        {"one of everything", testing_support::one_of_everything()},
        {"12-triangle grid", testing_support::grid_of(12)},
        {"60-triangle grid, shuffled", testing_support::shuffled(testing_support::grid_of(60), 1)},
        {"60-triangle grid, no message service", testing_support::grid_of(60), silent},
        {"520-triangle grid with a monitor", testing_support::grid_of(520)},
        {"520-triangle grid, monitor refused", testing_support::grid_of(520), no_monitor},
    };
    std::set<std::string> shown;
    uint64_t runs = 0, failed = 0;
    for (const sweep_mesh &m : meshes)
    {
        run_routed(m, 0, false, shown);
        uint64_t count = fault_shim::state().allocations;
        CHECK(count > 0);
        // on the large grids most allocations are the selection's growth,
        // one triangle at a time: those are sampled
        for (uint64_t k = 1; k <= count; ++k)
        {
            if (count > 64 && k > 16 && k + 32 <= count && k % 16 != 0)
                continue;
            for (bool persistent : {false, true})
            {
                run_routed(m, k, persistent, shown);
                ++runs;
                failed += fault_shim::state().failed;
            }
        }
    }
    for (const char *array : {"dat.polygons", "sortpolys", "sortflag", "sharepolys", "shareflag"})
        CHECK(shown.contains("Out of memory (malloc failed for " + std::string(array) + ")"));
    std::cout << "    " << runs << " runs, " << failed << " allocations failed\n";
}
