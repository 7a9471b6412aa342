// The stand-in host itself: what the command's tests rely on.
#include <cmath>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kit/meshes.h"
#include "minihost/minihost.h"

using minihost::host;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::square;

namespace
{

// The test's own steps, run as the command inside one mesh edit.
std::function<void(mesh_edit *, service_lookup_fn)> script;

// Command entry handed to the host: it opens one edit with arguments 0, 0, 1, runs the current
// script inside it and always returns 0. Whether the edit ends, and with which code, is left to
// the script; a script that never calls end_edit leaves the edit open.
int32_t scripted(int32_t, service_lookup_fn lookup, command_record *command)
{
    mesh_edit *op = command->begin_edit(0, 0, 1);
    script(op, lookup);
    return 0;
}

// h.run takes a plain function pointer with no context argument, so the steps are parked in the
// file-level script before the run. Returns whatever the host's run returns.
int32_t run_script(host &h, std::function<void(mesh_edit *, service_lookup_fn)> steps)
{
    script = std::move(steps);
    return h.run(&scripted);
}

// Looks the message service up again on every call, which is why the logs below show one "Info
// Messages" lookup before each error line.
void show_error(service_lookup_fn lookup, const char *line)
{
    auto *messages = static_cast<const message_service *>(lookup(SERVICE_MESSAGES, USE_ACQUIRE));
    messages->error(line, "");
}

// Three endings are tried: code 0, code 4 and no end_edit at all. The edit's result is kept in
// every case, but the host's current mesh takes it on only for code 0.
TEST(stand_in_host, edit_result_is_kept_then_committed_only_for_code_0)
{
    // the edit turns square() into triangle 11 alone plus a PTCH 13 on 102 103 104 in S2
    minihost::mesh edited = square();
    // The expected result is built with the same mesh operations the script asks of the host: 12
    // goes, and a PTCH 13 on S2 comes.
    edited.remove_polygon(12);
    edited.add_polygon({102, 103, 104}, POLYTYPE_PTCH, "S2", true, 13);

    // An empty optional stands for a script that never calls end_edit, so end_code() is expected
    // to stay empty too.
    const std::optional<int32_t> no_end;
    for (std::optional<int32_t> code : {std::optional<int32_t>(0), std::optional<int32_t>(4), no_end})
    {
        SCOPED_TRACE(code ? std::to_string(*code) : "edit left open");
        host h(square());
        run_script(h,
                   [&](mesh_edit *op, service_lookup_fn)
                   {
                       // The surface is read from 12's record before 12 is removed, so the new
                       // PTCH lands on S2, as in the expected mesh.
                       const polygon_record *twelve = op->polygon_info(op->state, host::polygon_handle(12));
                       const void *surface = twelve->surface;
                       op->remove_polygon(op->state, host::polygon_handle(12));
                       point_id points[3] = {host::point_handle(102), host::point_handle(103), host::point_handle(104)};
                       op->add_polygon(op->state, POLYTYPE_PTCH, nullptr, surface, 3, points);
                       if (code)
                           op->end_edit(op->state, *code, 2);
                   });

        ASSERT_TRUE(h.edit_result());
        EXPECT_EQ(*h.edit_result(), edited);
        EXPECT_EQ(h.end_code(), code);
        EXPECT_EQ(h.current(), code == 0 ? edited : square());

        // a host that lets the result go keeps its mesh as it was
        h.forget_edit_result();
        EXPECT_FALSE(h.edit_result());
        EXPECT_EQ(h.current(), code == 0 ? edited : square());
    }
}

// The edit changes the host's mesh in place: a discard must take back every
// kind of change exactly, and the edit's result must still show them.
TEST(stand_in_host, a_discarded_edit_is_taken_back_whatever_it_did)
{
    // square() less 11, plus 13 on an unknown surface; 14 added and removed again
    minihost::mesh edited = square();
    // The expected mesh records the unknown surface handle 99 under the name "?". The polygon
    // added and removed again does not appear, though it still takes id 14.
    edited.remove_polygon(11);
    edited.add_polygon({104, 103, 102}, POLYTYPE_FACE, "?", true, 13);

    auto edit = [](mesh_edit *op)
    {
        point_id points[3] = {host::point_handle(104), host::point_handle(103), host::point_handle(102)};
        op->remove_polygon(op->state, host::polygon_handle(11));
        op->add_polygon(op->state, POLYTYPE_FACE, nullptr, host::surface_handle(99), 3, points);
        // Adding and then removing the same polygon inside one edit checks that a take-back copes
        // with a change that is already undone.
        polygon_id again = op->add_polygon(op->state, POLYTYPE_FACE, nullptr, host::surface_handle(0), 3, points);
        op->remove_polygon(op->state, again);
    };
    for (bool left_open : {false, true})
    {
        SCOPED_TRACE(left_open ? "left open" : "code 4");
        host h(square());
        run_script(h,
                   [&](mesh_edit *op, service_lookup_fn)
                   {
                       edit(op);
                       if (!left_open)
                           op->end_edit(op->state, 4, 2);
                   });
        // The surface list is compared on its own as well, so a discarded edit must not leave a
        // surface it introduced.
        EXPECT_EQ(h.current(), square());
        EXPECT_EQ(h.current().surfaces(), square().surfaces());
        ASSERT_TRUE(h.edit_result());
        EXPECT_EQ(*h.edit_result(), edited);

        // the host goes on from the mesh it had: the next edit numbers as the discarded one did
        run_script(h,
                   [&](mesh_edit *op, service_lookup_fn)
                   {
                       edit(op);
                       op->end_edit(op->state, 0, 2);
                   });
        EXPECT_EQ(h.current(), edited);
        EXPECT_EQ(*h.edit_result(), edited);
    }
}

// step_count counts every step either way, while the step values themselves are stored only with
// keep_steps. Here that gives 2 steps, and the values {1, 2} only when keep is set.
TEST(stand_in_host, monitor_steps_are_counted_and_kept_only_when_asked)
{
    for (bool keep : {false, true})
    {
        host h(square());
        h.keep_steps = keep;
        run_script(h,
                   [](mesh_edit *op, service_lookup_fn lookup)
                   {
                       auto *monitors = static_cast<const monitor_service *>(lookup(SERVICE_MONITOR, USE_TRANSIENT));
                       monitor *m = monitors->create("t", "c");
                       m->init(m->data, 3);
                       m->step(m->data, 1);
                       m->step(m->data, 2);
                       m->done(m->data);
                       monitors->destroy(m);
                       op->end_edit(op->state, 0, 2);
                   });
        EXPECT_EQ(h.progress().step_count, 2u);
        EXPECT_EQ(h.progress().steps, keep ? std::vector<uint32_t>({1, 2}) : std::vector<uint32_t>());
    }
}

// Every case runs on a three-polygon strip. With the fault on, the scan visits at most `after`
// polygons and then returns scan_result. For example, after 2 visits 1 and 2 and returns -3, while
// after 5 stops at the mesh's end and still returns 7.
TEST(stand_in_host, failing_scan_returns_its_value_after_k_polygons)
{
    struct scan_case
    {
        bool fails;
        size_t after;
        std::vector<uint32_t> visited;
        int32_t result;
    };
    const scan_case cases[] = {
        {false, 0, {1, 2, 3}, 0}, {true, 0, {}, 7},        {true, 2, {1, 2}, -3},
        {true, 3, {1, 2, 3}, 7},  {true, 5, {1, 2, 3}, 7}, // more than the mesh holds: all, then the value
        {true, 1, {1}, 0},                                 // a scan cut short that still answers 0
    };
    for (const scan_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "after " << c.after << " result " << c.result);
        host h(testing_support::strip(3));
        // These three fault fields are set on every case. With scan_fails false, the other two
        // should have no effect.
        h.fault.scan_fails = c.fails;
        h.fault.scan_fail_after = c.after;
        h.fault.scan_result = c.result;

        std::vector<uint32_t> visited;
        int32_t result = 0;
        run_script(h,
                   [&](mesh_edit *op, service_lookup_fn)
                   {
                       // The visitor always returns 0, so any early stop comes from the host's
                       // fault and never from the callback.
                       auto visit = [](void *context, const polygon_record *p) -> int32_t
                       {
                           static_cast<std::vector<uint32_t> *>(context)->push_back(host::id_of(p->id));
                           return 0;
                       };
                       result = op->scan_polygons(op->state, visit, &visited, 1);
                       op->end_edit(op->state, 0, 2);
                   });
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(result, c.result);
    }
}

// With polygon_info_null_at = 3, the calls go 11 first, 12 second and 11 third. Only that third
// call answers null.
TEST(stand_in_host, records_are_spoiled_by_the_next_call_of_the_same_operation)
{
    host h(square());
    h.fault.polygon_info_null_at = 3;
    run_script(h,
               [&](mesh_edit *op, service_lookup_fn)
               {
                   const polygon_record *kept = op->polygon_info(op->state, host::polygon_handle(11));
                   // The point list pointer is kept apart from the record to show that the host
                   // reuses the list's storage as well as the record.
                   const point_id *kept_points = kept->points;
                   const point_record *point = op->point_info(op->state, host::point_handle(102));
                   EXPECT_EQ(point->position[0], 2.0);

                   // the next call overwrites the record and its point list
                   EXPECT_EQ(op->polygon_info(op->state, host::polygon_handle(12)), kept);
                   // The same record now describes polygon 12, and kept_points[1] has become 103,
                   // 12's second point.
                   EXPECT_EQ(host::id_of(kept->id), 12u);
                   EXPECT_EQ(host::id_of(kept_points[1]), 103u);
                   EXPECT_EQ(kept->type, POLYTYPE_PTCH);

                   // a null answer (here the third call) spoils it too
                   EXPECT_EQ(op->polygon_info(op->state, host::polygon_handle(11)), nullptr);
                   // A null answer still wipes the shared record: id null, zero points, type 0 and
                   // every point slot null.
                   EXPECT_EQ(kept->id, nullptr);
                   EXPECT_EQ(kept->point_count, 0);
                   EXPECT_EQ(kept->type, 0u);
                   EXPECT_THAT(std::vector<point_id>(kept_points, kept_points + 3), testing::Each(nullptr));

                   // A point read that fails spoils the earlier point record too, leaving its
                   // position NaN.
                   EXPECT_EQ(op->point_info(op->state, host::point_handle(999)), nullptr);
                   EXPECT_TRUE(std::isnan(point->position[0]));

                   // and the scan's record does not outlive the scan
                   const polygon_record *scanned = nullptr;
                   op->scan_polygons(
                       op->state,
                       [](void *context, const polygon_record *p) -> int32_t
                       {
                           *static_cast<const polygon_record **>(context) = p;
                           return 0;
                       },
                       &scanned, 1);
                   // The record captured during the scan is emptied once the scan returns, so a
                   // visitor must copy anything it needs.
                   ASSERT_NE(scanned, nullptr);
                   EXPECT_EQ(scanned->point_count, 0);
                   op->end_edit(op->state, 0, 2);
               });
}

// The inner run on b happens while a's script is still running. Afterwards a's lookup must reach
// a's services again: its messages go to a's log, and a's monitor service is back though b had
// none.
TEST(stand_in_host, two_hosts_keep_their_state_apart)
{
    host a(square());
    host b(testing_support::strip(3));
    b.fault.no_monitor_service = true;

    // b runs while a's command is still running: a's services must answer for a again afterwards
    run_script(a,
               [&](mesh_edit *op, service_lookup_fn lookup)
               {
                   show_error(lookup, "a1");
                   run_script(b,
                              [&](mesh_edit *inner, service_lookup_fn inner_lookup)
                              {
                                  show_error(inner_lookup, "b");
                                  EXPECT_EQ(inner_lookup(SERVICE_MONITOR, USE_TRANSIENT), nullptr);
                                  inner->remove_polygon(inner->state, host::polygon_handle(1));
                                  inner->end_edit(inner->state, 0, 2);
                              });
                   show_error(lookup, "a2");
                   EXPECT_NE(lookup(SERVICE_MONITOR, USE_TRANSIENT), nullptr);
                   op->end_edit(op->state, 4, 2);
               });

    // a's log holds none of b's calls. Each show_error adds its own lookup line, and the monitor
    // lookup is logged with 0.
    EXPECT_THAT(a.log(), ElementsAre("begin_edit 0 0 1", "lookup \"Info Messages\" 1", "error \"a1\" \"\"",
                                     "lookup \"Info Messages\" 1", "error \"a2\" \"\"",
                                     "lookup \"QDX: Dynamic Monitor\" 0", "end_edit 4 2"));
    EXPECT_THAT(b.log(), ElementsAre("begin_edit 0 0 1", "lookup \"Info Messages\" 1", "error \"b\" \"\"",
                                     "lookup \"QDX: Dynamic Monitor\" 0", "remove_polygon 1", "end_edit 0 2"));
    // a ended with code 4, so its mesh is untouched, while b committed the removal of polygon 1
    // from its three.
    EXPECT_EQ(a.current(), square());
    EXPECT_EQ(b.current().polygon_count(), 2u);
}

// check(mesh, count) returns one line per problem: first a wrong polygon count, then each missing
// point named by a polygon. The new polygon is reported as 13, the id after 11 and 12.
TEST(stand_in_host, checker_names_missing_points_and_a_wrong_count)
{
    minihost::mesh m = square();
    EXPECT_THAT(testing_support::check(m, 2), IsEmpty());

    m.add_polygon({101, 105, 106});
    EXPECT_THAT(testing_support::check(m, 2),
                ElementsAre("polygon count 3, expected 2", "polygon 13 names missing point 105",
                            "polygon 13 names missing point 106"));
}

// A polygon is looked up where its id says while ids come in order; an id
// given out of order, a compaction or an undo must not lose any polygon.
TEST(stand_in_host, mesh_finds_every_polygon_by_id_whatever_the_order_of_ids)
{
    // Both helpers read ids back: ids gives the iteration order, and found gives 0 for an id that
    // finds nothing.
    auto ids = [](const minihost::mesh &m)
    {
        std::vector<uint32_t> list;
        m.each_polygon([&](const minihost::polygon &p) { list.push_back(p.id); });
        return list;
    };
    auto found = [](const minihost::mesh &m, std::initializer_list<uint32_t> wanted)
    {
        std::vector<uint32_t> list;
        for (uint32_t id : wanted)
            list.push_back(m.find(id) ? m.find(id)->id : 0);
        return list;
    };

    minihost::mesh m;
    for (int k = 0; k < 4; ++k)
        m.add_polygon({1, 2, 3});
    m.remove_polygon(2);
    // Four polygons get ids 1 to 4, and removing 2 leaves a hole that find must skip. Id 5 was
    // never given out.
    EXPECT_THAT(found(m, {1, 2, 3, 4, 5}), ElementsAre(1, 0, 3, 4, 0));

    // taken back inside a change, the mesh looks polygons up as before
    m.begin_changes();
    // Id 9 is given out of order inside a change. It must still be found, and so must 4, which
    // sits after the removed 3.
    m.add_polygon({3, 2, 1}, POLYTYPE_FACE, "default", true, 9);
    m.remove_polygon(3);
    EXPECT_THAT(found(m, {1, 3, 4, 9}), ElementsAre(1, 0, 4, 9));
    // Ending the change with false takes it back: 3 returns and 9 disappears.
    m.end_changes(false);
    EXPECT_THAT(found(m, {1, 3, 4, 9}), ElementsAre(1, 3, 4, 0));

    // Id 2 is reused after its removal. It now comes last in iteration order, yet find(2) still
    // reaches it.
    m.add_polygon({3, 2, 1}, POLYTYPE_FACE, "default", true, 2); // id 2 again, now last
    EXPECT_THAT(ids(m), ElementsAre(1, 3, 4, 2));
    EXPECT_THAT(found(m, {1, 2, 3, 4}), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(std::vector<uint32_t>(m.find(2)->points()), ElementsAre(3, 2, 1));

    for (uint32_t id : {1, 3, 4})
        m.remove_polygon(id);
    // After 1, 3 and 4 are removed, the compaction drops the holes. The next polygon then gets id
    // 5, not a freed 1, 3 or 4.
    m.compact(); // four holes and one polygon: the holes go
    uint32_t added = m.add_polygon({1, 2, 3});
    EXPECT_EQ(added, 5u);
    EXPECT_THAT(ids(m), ElementsAre(2, 5));
    EXPECT_THAT(found(m, {1, 2, 3, 4, 5}), ElementsAre(0, 2, 0, 0, 5));
    EXPECT_EQ(m, minihost::mesh(m));

    // every hole goes, however few, when asked
    m.add_polygon({2, 3, 1});
    m.remove_polygon(5);
    minihost::mesh before = m;
    // compact(true) drops even a single hole. Ids, points and order stay the same, so the mesh
    // still equals its copy from before.
    m.compact(true);
    EXPECT_THAT(ids(m), ElementsAre(2, 6));
    EXPECT_THAT(found(m, {2, 5, 6}), ElementsAre(2, 0, 6));
    EXPECT_THAT(std::vector<uint32_t>(m.find(6)->points()), ElementsAre(2, 3, 1));
    EXPECT_EQ(m, before); // the same polygons in the same order
}

// Points are compared bit for bit. A NaN therefore equals itself, while 0 and -0.0 count as
// different points.
TEST(stand_in_host, meshes_compare_their_points_bit_for_bit)
{
    minihost::mesh m = square();
    m.add_point({std::nan(""), -0.0, 0}, 105);
    EXPECT_EQ(m, minihost::mesh(m)); // a NaN is itself

    minihost::mesh zero = square();
    zero.add_point({0, 0, 0}, 105);
    minihost::mesh negative_zero = square();
    negative_zero.add_point({-0.0, 0, 0}, 105);
    EXPECT_NE(zero, negative_zero);
}

} // namespace
