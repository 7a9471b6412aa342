// Whole runs through the DLL, each judged by the oracle: records on
// read-only pages, a selection large enough for the monitor, aborts, and a
// host without some of its services.
#include <windows.h>

#include "kit/cases.h"
#include "kit/direct.h"
#include "kit/meshes.h"
#include "plugin_under_test.h"

namespace
{

// One whole run and what it must come to: the mesh, the host faults and record protection to set
// up, and the expected command result, host end code and monitor count.
struct run_case
{
    const char *name;
    minihost::mesh mesh;
    minihost::faults fault = {};
    bool read_only = false;
    int32_t result = 0;
    // Compared as an optional with host.end_code(), so std::nullopt expects the run to leave no
    // end code at all.
    std::optional<int32_t> end_code = 0;
    // How many progress monitors the command must create; when nonzero, their total must also be
    // 1040.
    int monitors = 0;
};

// Faults with only abort_at_step set, so the host aborts at that step of the monitor.
minihost::faults abort_at(uint64_t step)
{
    minihost::faults f;
    f.abort_at_step = step;
    return f;
}

} // namespace

CASE(runs_hold_to_the_oracle)
{
    using testing_support::grid_of;
    using testing_support::one_of_everything;
    using testing_support::shuffled;
    using testing_support::square;
    // Each fault object has a single field set; null_read makes the host's polygon read return
    // null at its ninth call.
    minihost::faults no_monitor_service, no_message_service, no_edit, null_read;
    no_monitor_service.no_monitor_service = true;
    no_message_service.no_message_service = true;
    no_edit.begin_edit_null = true;
    null_read.polygon_info_null_at = 9;

    // 520 triangles: 1040 in the monitor's total, a step at each of 519
    // positions in pairing, then one per pair
    const run_case runs[] = {
        {"one of everything", one_of_everything()},
        {"one of everything, read-only records", one_of_everything(), {}, true},
        {"one of everything, read-only records, a null read", one_of_everything(), null_read, true},
        {"520 triangles", grid_of(520), {}, false, 0, 0, 1},
        {"520 triangles shuffled, read-only records", shuffled(grid_of(520), 4), {}, true, 0, 0, 1},
        {"520 triangles, aborted at the first step", grid_of(520), abort_at(1), false, 0, 4, 1},
        {"520 triangles, aborted in the spin", shuffled(grid_of(520), 4), abort_at(600), true, 0, 4, 1},
        {"no monitor service", square(), no_monitor_service, false, 2, 0},
        {"no message service", square(false), no_message_service},
        {"no mesh edit", square(), no_edit, false, 0, std::nullopt},
    };
    // Every case gets a fresh host, so faults and logs never carry over from one run to the next.
    for (const run_case &c : runs)
    {
        minihost::host host(c.mesh);
        host.fault = c.fault;
        host.read_only_records = c.read_only;
        int32_t result = host.run(windows_tests::loaded_command());
        bool ok = windows_tests::oracle_holds(c.mesh, host, result, c.name);
        // Each CHECK stands before `&& ok` so that it always runs and counts, even after an
        // earlier check has failed.
        ok = CHECK_EQ(result, c.result) && ok;
        ok = CHECK(host.end_code() == c.end_code) && ok;
        ok = CHECK_EQ(host.progress().created, c.monitors) && ok;
        if (c.monitors)
            ok = CHECK_EQ(host.progress().total, 1040u) && ok;
        // The case's name is printed once, after all its checks, if any of them failed.
        if (!ok)
            std::cout << "    " << c.name << "\n";
    }
}

namespace
{

// When VirtualQuery fails, the zero-initialised info gives a protection of 0, which matches
// neither PAGE_READONLY nor PAGE_READWRITE.
DWORD protection(const void *at)
{
    MEMORY_BASIC_INFORMATION info{};
    ::VirtualQuery(at, &info, sizeof info);
    return info.Protect;
}

} // namespace

// Runs with and without read-only records and checks four kinds of memory: the polygon record, its
// point array, a point record, and the records handed to a scan callback.
CASE(read_only_records_lie_on_pages_that_cannot_be_written)
{
    for (bool read_only : {false, true})
    {
        minihost::host host(testing_support::square());
        host.read_only_records = read_only;
        const DWORD wanted = read_only ? PAGE_READONLY : PAGE_READWRITE;
        testing_support::run_in_edit(host,
                                     [&](mesh_edit &op)
                                     {
                                         const polygon_record *polygon =
                                             op.polygon_info(op.state, minihost::host::polygon_handle(11));
                                         CHECK_EQ(protection(polygon), wanted);
                                         CHECK_EQ(protection(polygon->points), wanted);
                                         CHECK_EQ(protection(op.point_info(op.state, polygon->points[0])), wanted);
                                         // Starting at 0 makes the check fail if the callback is
                                         // never called; each call overwrites the value, so it
                                         // ends as the protection of the last record scanned.
                                         DWORD scanned = 0;
                                         op.scan_polygons(
                                             op.state,
                                             [](void *context, const polygon_record *record) -> int32_t
                                             {
                                                 *static_cast<DWORD *>(context) = protection(record);
                                                 return 0;
                                             },
                                             &scanned, SCAN_MODE);
                                         CHECK_EQ(scanned, wanted);
                                         return 0;
                                     });
    }
}
