// The driver: its early exits, its messages, the monitor and every failed
// allocation, seen in the host's call log with the command's allocations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kit/allocations.h"
#include "kit/command.h"
#include "kit/meshes.h"
#include "spin/spin.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing_support::lines;
using testing_support::opened;
using testing_support::run_linked;
using testing_support::square;
using testing_support::strip;

namespace
{

namespace plan = testing_support::allocations;

// the parts' lines one after another
lines joined(std::initializer_list<lines> parts)
{
    // The parts are concatenated in the order given, so callers build a log from shared prefixes
    // and per-case middles.
    lines all;
    for (const lines &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Every driver test runs under the leak_checked fixture, which adds nothing here.
class driver : public testing_support::leak_checked
{
};

// The driver's own calls: the log without the phases' record reads, mesh
// changes and monitor steps.
lines driver_calls(const minihost::host &host)
{
    lines calls;
    for (const std::string &line : host.log())
    {
        // A line is dropped when it starts with any of the prefixes below.
        bool phase = false;
        // These prefixes end in a space, so monitor lines such as "done" and "destroy", allocation
        // lines and messages stay in the driver's list.
        for (const char *prefix : {"polygon_info ", "point_info ", "remove_polygon ", "add_polygon ", "step "})
            phase = phase || line.starts_with(prefix);
        if (!phase)
            calls.push_back(line);
    }
    return calls;
}

// the lines from the first one equal to first on
lines from(const lines &all, const std::string &first)
{
    // If first never occurs, find returns the end and the result is empty, so the comparison fails
    // instead of reading past the log.
    auto it = std::find(all.begin(), all.end(), first);
    return lines(it, all.end());
}

// The logged creation of the monitor; from() starts here to cut off what collection logged before
// it.
const std::string create_monitor = "create \"DaviVere\" \"ESC to abort\"";
const std::string release = testing_support::release_messages;
// The request logged when fewer than two triangles are collected.
const std::string select_two = "error \"Select 2 or more adjacent Triangles to spin their shared edges\" \"\"";

// Builds the message logged when an allocation fails for the named array;
// out_of_memory("sortflag") gives the error line that names sortflag.
std::string out_of_memory(const char *array)
{
    return "error \"Out of memory (malloc failed for " + std::string(array) + ")\" \"\"";
}

TEST_F(driver, begin_edit_null_makes_no_other_call)
{
    minihost::host host(square());
    // With begin_edit returning null there is no edit to end, so end_edit is never logged and
    // end_code stays empty.
    host.fault.begin_edit_null = true;
    EXPECT_EQ(run_linked(host), 0);
    EXPECT_THAT(host.log(), ElementsAre("begin_edit 0 0 1"));
    EXPECT_EQ(host.end_code(), std::nullopt);
}

TEST_F(driver, missing_monitor_service_sets_nothing_up_ends_the_edit_and_returns_2)
{
    minihost::host host(square());
    host.fault.no_monitor_service = true;
    // Sentinel values are planted in dat; finding them unchanged after the run shows the driver
    // set nothing up without the monitor service.
    mesh_edit *stale_op = reinterpret_cast<mesh_edit *>(uintptr_t(0x10));
    polygon_id *stale_polygons = reinterpret_cast<polygon_id *>(uintptr_t(0x20));
    dat = {stale_op, 77, stale_polygons, 1};

    // This is the only case here where the run returns 2 rather than 0, and the log holds only the
    // release line and the ended edit.
    EXPECT_EQ(run_linked(host), 2);
    EXPECT_THAT(host.log(), ElementsAreArray(opened({release, "end_edit 0 2"})));
    // No allocation at all: the driver stops before the first dat.polygons block.
    EXPECT_EQ(fault_shim::state().allocations, 0u);
    EXPECT_TRUE(dat.op == stale_op && dat.count == 77 && dat.polygons == stale_polygons && dat.growth_failed == 1);
    EXPECT_EQ(host.current(), square());
}

TEST_F(driver, missing_message_service_only_silences_the_messages)
{
    // one triangle: the request for two is not shown, the rest is as usual
    minihost::host lone(square(false));
    // Without the message service the request for two triangles is not logged, but the growth, the
    // free and the end are.
    lone.fault.no_message_service = true;
    EXPECT_EQ(run_linked(lone), 0);
    EXPECT_THAT(lone.log(), ElementsAreArray(opened({plan::polygons_first(), "scan_polygons 1", plan::polygons_grown(1),
                                                     plan::freed(plan::polygons_grown(1)), release, "end_edit 0 2"})));

    // a complete run edits the mesh as it does with the service
    minihost::host silent(square());
    silent.fault.no_message_service = true;
    minihost::host told(square());
    // The same square is run with and without the service; equal meshes afterwards show that the
    // service only changes what is shown.
    run_linked(silent);
    run_linked(told);
    EXPECT_EQ(silent.end_code(), 0);
    EXPECT_NE(silent.current(), square());
    EXPECT_EQ(silent.current(), told.current());
}

TEST_F(driver, fewer_than_two_triangles_ask_for_two)
{
    struct few_case
    {
        const char *name;
        minihost::mesh mesh;
        lines collected;
    };
    // Clearing the flags of the one remaining triangle leaves nothing selected.
    minihost::mesh unselected = square(false);
    unselected.find(11)->flags = 0;
    minihost::mesh quadrilateral = square();
    // Both triangles are replaced by one four-point polygon, which collection never takes.
    quadrilateral.remove_polygon(11);
    quadrilateral.remove_polygon(12);
    quadrilateral.add_polygon({101, 102, 103, 104});
    const few_case cases[] = {
        {"no polygon", minihost::mesh{}, {}},
        {"nothing selected", unselected, {}},
        {"only a quadrilateral", quadrilateral, {}},
        {"one triangle", square(false), {plan::polygons_grown(1)}},
    };
    for (const few_case &c : cases)
    {
        SCOPED_TRACE(c.name);
        minihost::host host(c.mesh);
        EXPECT_EQ(run_linked(host), 0);

        // the block holds one id whether or not the triangle grew it
        lines expected = opened({plan::polygons_first(), "scan_polygons 1"});
        // Only the one-triangle case logs a growth between the scan and the request.
        expected.insert(expected.end(), c.collected.begin(), c.collected.end());
        // The free is named after the first block in every case, even after the growth to one.
        expected.insert(expected.end(), {select_two, plan::freed(plan::polygons_first()), release, "end_edit 0 2"});
        EXPECT_EQ(host.log(), expected);
    }
}

TEST_F(driver, each_failed_allocation_names_its_array_and_frees_the_ones_before)
{
    // square(): 1 dat.polygons, 2 and 3 its growth, 4 sortpolys, 5 sortflag,
    // 6 sharepolys, 7 shareflag; freed sortflag, sortpolys, sharepolys,
    // shareflag, then the latest block of dat.polygons
    struct failure_case
    {
        // fail_at counts allocations from 1 in run order, and freed lists allocation numbers as
        // fault_shim recorded them.
        uint64_t fail_at;
        lines calls;
        std::vector<uint64_t> freed;
    };
    const std::string polygons = plan::polygons_grown(2), sortpolys = plan::sortpolys(2), sortflag = plan::sortflag(2),
                      sharepolys = plan::sharepolys(2), shareflag = plan::shareflag(2);
    // The log through the second growth, shared by every case that fails after collection.
    const lines collected = opened({plan::polygons_first(), "scan_polygons 1", plan::polygons_grown(1), polygons});
    const lines ended = {release, "end_edit 0 2"};
    const failure_case cases[] = {
        {1, opened({plan::failed(plan::polygons_first()), out_of_memory("dat.polygons"), release, "end_edit 0 2"}), {}},
        {4,
         joined({collected, {plan::failed(sortpolys), out_of_memory("sortpolys"), plan::freed(polygons)}, ended}),
         {3}},
        {5,
         joined({collected,
                 {sortpolys, plan::failed(sortflag), out_of_memory("sortflag"), plan::freed(sortpolys),
                  plan::freed(polygons)},
                 ended}),
         {4, 3}},
        {6,
         joined({collected,
                 {sortpolys, sortflag, plan::failed(sharepolys), out_of_memory("sharepolys"), plan::freed(sortflag),
                  plan::freed(sortpolys), plan::freed(polygons)},
                 ended}),
         {5, 4, 3}},
        {7,
         joined({collected,
                 {sortpolys, sortflag, sharepolys, plan::failed(shareflag), out_of_memory("shareflag"),
                  plan::freed(sortflag), plan::freed(sortpolys), plan::freed(sharepolys), plan::freed(polygons)},
                 ended}),
         {5, 4, 6, 3}},
    };
    for (const failure_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "allocation " << c.fail_at);
        minihost::host host(square());
        EXPECT_EQ(run_linked(host, c.fail_at), 0);
        EXPECT_EQ(driver_calls(host), c.calls);
        EXPECT_EQ(fault_shim::state().freed, c.freed);
        EXPECT_EQ(fault_shim::state().live_blocks, 0);
        // Every failure still ends the edit with code 0 and leaves the mesh as it was.
        EXPECT_EQ(host.end_code(), 0);
        EXPECT_EQ(*host.edit_result(), square());
    }
}

TEST_F(driver, monitor_opens_above_512_triangles)
{
    struct monitor_case
    {
        int triangles;
        bool create_null;
        lines monitor_calls;
        bool steps;
    };
    // 512 triangles open no monitor and 513 do, so the monitor appears only above 512.
    const monitor_case cases[] = {
        {512, false, {}, false},
        {513, false, {create_monitor, "init 1026", "done", "destroy"}, true},
        {513, true, {create_monitor}, false}, // no monitor: the run goes on and cannot be aborted
    };
    for (const monitor_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.triangles << (c.create_null ? " create null" : ""));
        minihost::host host(strip(c.triangles));
        // With create returning null only the create line is logged, and no step is taken.
        host.fault.create_null = c.create_null;

        EXPECT_EQ(run_linked(host), 0);
        lines monitor_calls;
        for (const std::string &line : driver_calls(host))
            for (const char *prefix : {"create ", "init ", "done", "destroy"})
                if (line.starts_with(prefix))
                    monitor_calls.push_back(line);
        EXPECT_EQ(monitor_calls, c.monitor_calls);
        EXPECT_EQ(host.progress().step_count != 0, c.steps);
        EXPECT_THAT(host.messages(), IsEmpty());
        EXPECT_EQ(host.end_code(), 0);
        // In all three cases the mesh is changed, so a missing monitor does not stop the edit.
        EXPECT_NE(host.current(), strip(c.triangles));
    }
}

TEST_F(driver, complete_run_closes_the_monitor_before_freeing_the_arrays)
{
    minihost::host host(strip(513));
    EXPECT_EQ(run_linked(host), 0);

    // the work arrays are made once the monitor is open, each for 513 elements
    lines calls = from(driver_calls(host), create_monitor);
    // Checked before slicing so that begin() + 6 stays within the log.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_THAT(lines(calls.begin(), calls.begin() + 6),
                ElementsAre(create_monitor, "init 1026", plan::sortpolys(513), plan::sortflag(513),
                            plan::sharepolys(513), plan::shareflag(513)));

    // the clean-up ends every complete run, whatever the phases did before it
    ASSERT_GE(calls.size(), 9u);
    EXPECT_THAT(lines(calls.end() - 9, calls.end()),
                ElementsAre("done", "destroy", plan::freed(plan::sortflag(513)), plan::freed(plan::sortpolys(513)),
                            plan::freed(plan::sharepolys(513)), plan::freed(plan::shareflag(513)),
                            plan::freed(plan::polygons_grown(513)), release, "end_edit 0 2"));
    const std::vector<uint64_t> &freed = fault_shim::state().freed;
    ASSERT_GE(freed.size(), 5u);
    // Allocations 2 to 514 are the growth and 515 to 518 the four arrays, so the frees read
    // sortflag, sortpolys, sharepolys, shareflag, then the final dat.polygons block, allocation
    // 514.
    EXPECT_THAT(std::vector<uint64_t>(freed.end() - 5, freed.end()), ElementsAre(516, 515, 517, 518, 514));
    EXPECT_THAT(host.messages(), IsEmpty());
}

TEST_F(driver, failed_allocation_with_the_monitor_open_is_shown_before_it_closes)
{
    // strip(513): 1 dat.polygons, 2 to 514 its growth, then the four arrays
    struct failure_case
    {
        uint64_t fail_at;
        lines calls; // from the monitor's creation on
    };
    const std::string polygons = plan::polygons_grown(513), sortpolys = plan::sortpolys(513),
                      sortflag = plan::sortflag(513), sharepolys = plan::sharepolys(513),
                      shareflag = plan::shareflag(513);
    const lines opened_monitor = {create_monitor, "init 1026"};
    const lines closed = {"done", "destroy"}, ended = {release, "end_edit 0 2"};
    // Allocations 515 to 518 fail in turn; in each case the error is logged while the monitor is
    // open, and the frees follow done and destroy.
    const failure_case cases[] = {
        {515, joined({opened_monitor,
                      {plan::failed(sortpolys), out_of_memory("sortpolys")},
                      closed,
                      {plan::freed(polygons)},
                      ended})},
        {516, joined({opened_monitor,
                      {sortpolys, plan::failed(sortflag), out_of_memory("sortflag")},
                      closed,
                      {plan::freed(sortpolys), plan::freed(polygons)},
                      ended})},
        {517, joined({opened_monitor,
                      {sortpolys, sortflag, plan::failed(sharepolys), out_of_memory("sharepolys")},
                      closed,
                      {plan::freed(sortflag), plan::freed(sortpolys), plan::freed(polygons)},
                      ended})},
        {518, joined({opened_monitor,
                      {sortpolys, sortflag, sharepolys, plan::failed(shareflag), out_of_memory("shareflag")},
                      closed,
                      {plan::freed(sortflag), plan::freed(sortpolys), plan::freed(sharepolys), plan::freed(polygons)},
                      ended})},
    };
    for (const failure_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "allocation " << c.fail_at);
        minihost::host host(strip(513));
        EXPECT_EQ(run_linked(host, c.fail_at), 0);
        EXPECT_EQ(from(driver_calls(host), create_monitor), c.calls);
        // Each failure comes before any phase runs, so the monitor takes no step.
        EXPECT_EQ(host.progress().step_count, 0u);
        EXPECT_EQ(fault_shim::state().live_blocks, 0);
        // However far allocation got, the edit result is the unchanged strip.
        EXPECT_EQ(*host.edit_result(), strip(513));
    }
}

} // namespace
