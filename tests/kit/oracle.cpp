/*
 * Judges a finished run of the edge-spin command against a model of the host calls it must make
 * and the mesh it must leave, given the mesh before, the host after and facts of the run. judge
 * splits the host's log into host calls and allocator records, then walks the command's phases in
 * order (opening, collection, work arrays, side order, pairing, spin), appending each phase's
 * expected calls to want. Where a phase must end the run, it judges the closing and the mesh kept.
 * The fixed phases are compared line by line. Pairing may have gone through an index or by the
 * plain scan, so each possible switch point is tried and accepted when the edge spin that follows
 * matches. The faults set on the host steer the model, and the result is a list of problems in
 * words, empty when the run agrees.
 */
#include "kit/oracle.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

namespace testing_support
{

namespace
{

using lines = std::vector<std::string>;
using tri = std::array<uint32_t, 3>;
using minihost::mesh;
using minihost::polygon;

// Sentinel for a position that does not exist: what nth_read returns, and what null_call and
// null_index hold when no read answered null.
constexpr size_t none = std::numeric_limits<size_t>::max();

// The info line expected in the closing of an aborted run when the message service exists.
const std::string abort_info = "info \"DaviVere :\" \"Operation aborted at user request\"";

// An error message as logged, with an empty second field; finish expects it just before the
// closing.
std::string error_line(const std::string &text)
{
    return "error \"" + text + "\" \"\"";
}

// The message for a failed allocation, naming the array the block was for, such as dat.polygons or
// sortflag.
std::string out_of_memory(const char *array)
{
    return std::string("Out of memory (malloc failed for ") + array + ")";
}

// Lines logged by the allocation shim; every other log line counts as a host call.
bool from_shim(const std::string &line)
{
    return line.starts_with("malloc ") || line.starts_with("calloc ") || line.starts_with("realloc ") ||
           line.starts_with("free ");
}

// The add_polygon call expected for a spun triangle: from's type name, 0, its surface's name, a
// corner count of 3, then the new point ids.
std::string add_line(const mesh &m, const polygon &from, const tri &points)
{
    return "add_polygon " + minihost::type_name(from.type) + " 0 " + m.surfaces()[from.surface] + " 3 " +
           std::to_string(points[0]) + " " + std::to_string(points[1]) + " " + std::to_string(points[2]);
}

bool lists(const tri &t, uint32_t id)
{
    return t[0] == id || t[1] == id || t[2] == id;
}

// tris_adjacent's counting rule: each entry of the second triangle counts
// once, and one entry of the first may match several of them
bool adjacent(const tri &first, const tri &second)
{
    std::array<bool, 3> used{};
    int matches = 0;
    // For first (5 5 6) and second (5 6 7): the first 5 takes entry 0, the second 5 finds no free
    // 5, and 6 takes entry 1, so there are 2 matches and they are adjacent. Swapped, the single 5
    // takes both 5s and the 6 makes a third match, so they are not adjacent.
    for (uint32_t id : first)
        for (size_t j = 0; j < 3; ++j)
            if (!used[j] && second[j] == id)
                used[j] = true, ++matches;
    return matches == 2;
}

struct pair_of
{
    uint32_t a, b; // first and second member
};

// The plain scan of pairing: its pairs and every record it reads, in order;
// the read numbered null_read (from 1) answers null and fails its test.
struct scan_outcome
{
    std::vector<pair_of> pairs;
    // The ids in read order, two per test: the later triangle first, then the earlier one.
    std::vector<uint32_t> reads;
};

// A null_read of 0 never matches, because reads.size() is at least 1 wherever it is compared.
// taken marks only later triangles, so an earlier one already paired as a later one is skipped
// when the outer loop reaches it.
scan_outcome scan_pairs(std::span<const uint32_t> order, std::span<const tri> points, size_t null_read)
{
    scan_outcome out;
    std::vector<bool> taken(order.size());
    for (size_t o = 0; o + 1 < order.size(); ++o)
    {
        if (taken[o])
            continue;
        for (size_t i = o + 1; i < order.size(); ++i)
        {
            if (taken[i])
                continue;
            out.reads.push_back(order[i]);
            // A null answer ends this test at once: a null first read leaves order[o] unread, and
            // the next candidate i is tried.
            if (out.reads.size() == null_read)
                continue;
            out.reads.push_back(order[o]);
            if (out.reads.size() == null_read)
                continue;
            // The later triangle goes first; the rule is not symmetric, so swapping the arguments
            // can change the pairs.
            if (adjacent(points[i], points[o]))
            {
                out.pairs.push_back({order[o], order[i]});
                taken[i] = true;
                break;
            }
        }
    }
    return out;
}

// The pairs an index forms: the same greedy choice, each triangle read once
// in order; a triangle whose read answered null is adjacent to nothing.
std::vector<pair_of> index_pairs(std::span<const uint32_t> order, std::span<const tri> points, uint32_t excluded)
{
    std::vector<pair_of> pairs;
    std::vector<bool> taken(order.size());
    for (size_t o = 0; o + 1 < order.size(); ++o)
    {
        // The excluded triangle, the one whose read answered null, takes no part either as the
        // first of a pair or as a candidate.
        if (taken[o] || order[o] == excluded)
            continue;
        for (size_t i = o + 1; i < order.size(); ++i)
            if (!taken[i] && order[i] != excluded && adjacent(points[i], points[o]))
            {
                pairs.push_back({order[o], order[i]});
                taken[i] = true;
                break;
            }
    }
    return pairs;
}

// One pair's new point lists: list_a replaces polygon a and list_b replaces polygon b.
struct replacement
{
    uint32_t a, b;
    tri list_a, list_b;
};

// The edge spin's host calls and changes for one pair list.
struct spin_plan
{
    // The spin's expected host calls, before the closing.
    lines calls;
    std::vector<replacement> replaced;
    bool aborted = false;
    size_t null_call = none; // index in calls of the read answered null
};

// steps_before is the number of steps pairing made, so pair k's step is number steps_before + k +
// 1 of the run and is compared with abort_at. null_read is the id whose polygon_info answers null,
// or 0 for none.
spin_plan plan_spin(const mesh &original, std::span<const pair_of> pairs, size_t positive_count, bool monitored,
                    uint64_t steps_before, uint64_t abort_at, uint32_t null_read)
{
    spin_plan plan;
    auto points = [&](uint32_t id)
    {
        const std::vector<uint32_t> &p = original.find(id)->points();
        return tri{p[0], p[1], p[2]};
    };
    auto read = [&](uint32_t id)
    {
        plan.calls.push_back("polygon_info " + std::to_string(id));
        if (id != null_read)
            return true;
        plan.null_call = plan.calls.size() - 1;
        return false;
    };

    for (size_t k = 0; k < pairs.size(); ++k)
    {
        if (monitored)
        {
            // Each pair steps the monitor by 2 before its reads. On the aborting step the run
            // ends, so that pair's reads and edits are not expected.
            plan.calls.push_back("step 2");
            if (steps_before + k + 1 == abort_at)
            {
                plan.aborted = true;
                break;
            }
        }
        auto [a, b] = pairs[k];
        // When a answers null, b is never read because of the short-circuit, and the pair stays
        // unspun.
        if (!read(a) || !read(b))
            continue;
        tri pa = points(a), pb = points(b);

        // i finds a's apex, its first point not in b, and j does the same for b. A sliver has
        // none: against (5 6 7), (5 5 6) has every point in the other, so j reaches 3.
        size_t i = 0;
        while (i < 3 && lists(pb, pa[i]))
            ++i;
        size_t j = 0;
        while (j < 3 && lists(pa, pb[j]))
            ++j;
        if (i == 3 || j == 3)
            continue; // no apex: the pair stays as it is
        // For the square, a = 11 (101 102 103) and b = 12 (101 103 104) give p = 102, u = 103, v =
        // 101 and q = 104. Both lie on the positive side, so pair 0 is front: a becomes (104 101
        // 102) and b becomes (102 103 104), splitting the square along 102-104.
        uint32_t p = pa[i], u = pa[(i + 1) % 3], v = pa[(i + 2) % 3], q = pb[j];

        // Pair k is front while 2k is below positive_count: with 4 positives, pairs 0 and 1 are
        // front and pair 2 is not. A back pair gets the same two new triangles, rotated, with a
        // and b swapped.
        bool front = 2 * k < positive_count;
        replacement r{a, b, front ? tri{q, v, p} : tri{q, p, u}, front ? tri{p, u, q} : tri{p, q, v}};
        // In the calls, b is removed and re-added before a.
        plan.calls.push_back("remove_polygon " + std::to_string(b));
        plan.calls.push_back(add_line(original, *original.find(b), r.list_b));
        plan.calls.push_back("remove_polygon " + std::to_string(a));
        plan.calls.push_back(add_line(original, *original.find(a), r.list_a));
        plan.replaced.push_back(r);
    }
    return plan;
}

// offset makes the reported position count from the start of the whole call list; a list that runs
// out first shows as "the end".
std::string where_differ(std::span<const std::string> got, std::span<const std::string> want, size_t offset)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    std::string g = i < got.size() ? "'" + got[i] + "'" : "the end";
    std::string w = i < want.size() ? "'" + want[i] + "'" : "the end";
    return "host call " + std::to_string(offset + i) + ": got " + g + ", expected " + w;
}

class judge
{
  public:
    judge(const mesh &before, const minihost::host &after, const run_facts &told)
        : original(before), host(after), f(after.fault), facts(told)
    {
        // Frees other than "free ?" are not tracked. Each malloc, calloc or realloc becomes one
        // allocation record, resize for realloc and failed when the line ends in "-> null".
        for (const std::string &line : host.log())
        {
            if (!from_shim(line))
                calls.push_back(line);
            else if (line == "free ?")
                problems.push_back("freed a block it did not allocate");
            else if (!line.starts_with("free "))
                allocations.push_back({line.starts_with("realloc "), line.ends_with("-> null")});
        }
        // A count of blocks still allocated, when the run reported one, must be 0.
        if (facts.live_blocks && *facts.live_blocks != 0)
            problems.push_back(std::to_string(*facts.live_blocks) + " blocks left allocated");
    }

    // verdict moves problems out, so each judge gives a single verdict.
    std::vector<std::string> verdict()
    {
        run();
        return std::move(problems);
    }

  private:
    struct allocation
    {
        bool resize, failed;
    };

    // The run, phase by phase as the command goes; each phase returns false
    // when the run must have ended there (the closing is then judged).
    void run()
    {
        if (judge_opening() && judge_collection() && judge_work_arrays({"sortpolys", "sortflag"}))
        {
            // Side order has no exit of its own; its reads join want and are checked with
            // everything before them by judge_calls_so_far.
            judge_side_order();
            if (judge_work_arrays({"sharepolys", "shareflag"}) && judge_calls_so_far())
                judge_pairing();
        }
    }

    // the edit and the two service lookups
    bool judge_opening()
    {
        want.push_back("begin_edit 0 0 1");
        // Only a run whose edit opened but which found no monitor service returns 2; every other
        // run returns 0, a null begin_edit included.
        int32_t result = !f.begin_edit_null && f.no_monitor_service ? 2 : 0;
        if (facts.result != result)
            problems.push_back("activation result " + std::to_string(facts.result) + ", expected " +
                               std::to_string(result));
        // When begin_edit answers null, only that call is expected, with no end_edit and an
        // unchanged mesh.
        if (f.begin_edit_null)
        {
            compare(calls, want);
            if (host.end_code())
                problems.push_back("an edit that never opened was ended");
            if (!(host.current() == original))
                problems.push_back("the mesh changed without an edit");
            return false;
        }

        want.push_back("lookup \"Info Messages\" 1");
        want.push_back("lookup \"QDX: Dynamic Monitor\" 0");
        // Without a monitor service the run must end before any allocation, with code 0 and no
        // message.
        if (f.no_monitor_service)
        {
            if (!allocations.empty())
                problems.push_back("allocated without a monitor service");
            finish(0);
            return false;
        }
        return true;
    }

    // the scan visits the polygons in mesh order, a failing one the first so
    // many of them; the block of `dat.polygons` grows with each triangle taken
    bool judge_collection()
    {
        // dat.polygons is a plain allocation made before the scan; each taken triangle later grows
        // it by a realloc.
        if (next_allocation_failed())
            return finish(0, out_of_memory("dat.polygons")), false;
        want.push_back("scan_polygons 1");

        all = original.polygon_list();
        // A failing scan visits only the first scan_fail_after polygons, and scan_result becomes
        // the code.
        size_t visited = f.scan_fails ? std::min(all.size(), f.scan_fail_after) : all.size();
        int32_t scan_code = f.scan_fails ? f.scan_result : 0;
        bool growth_failed = false;
        for (size_t i = 0; i < visited && !growth_failed; ++i)
        {
            const polygon &p = all[i];
            // Only selected three-point polygons of the two types are taken, and each one taken
            // costs one growth.
            if ((p.flags & POLYFLAG_SELECTED) && p.points().size() == 3 &&
                (p.type == POLYTYPE_FACE || p.type == POLYTYPE_PTCH))
            {
                growth_failed = next_allocation_failed(true);
                if (!growth_failed)
                    collected.push_back(&p);
            }
        }
        // A non-zero scan code is judged before a growth failure: when both occur, the run must
        // end with the scan's code and no message.
        if (scan_code != 0)
            return finish(scan_code), false;
        if (growth_failed)
            return finish(0, out_of_memory("dat.polygons")), false;
        n = collected.size();
        if (n < 2)
            return finish(0, "Select 2 or more adjacent Triangles to spin their shared edges"), false;

        // Above 512 triangles a monitor is created. A null create leaves the run unmonitored; a
        // created monitor is initialised to 2n, for example 1026 for 513 triangles.
        if (n > 512)
        {
            want.push_back("create \"DaviVere\" \"ESC to abort\"");
            monitored = !f.create_null;
            if (monitored)
                want.push_back("init " + std::to_string(2 * n));
        }
        return true;
    }

    bool judge_work_arrays(std::initializer_list<const char *> arrays)
    {
        for (const char *array : arrays)
            if (next_allocation_failed())
                return finish(0, out_of_memory(array)), false;
        return true;
    }

    // the sign of the centroid's x, from the coordinates; a null record
    // leaves the triangle on the other side
    void judge_side_order()
    {
        // polygon_info_null_at numbers polygon reads from 1 and point_info_null_at numbers point
        // reads. A null polygon skips that triangle's point reads, and a null or missing point
        // stops the rest of them.
        uint64_t polygon_reads = 0, point_reads = 0;
        std::vector<uint32_t> rest;
        for (const polygon *t : collected)
        {
            want.push_back("polygon_info " + std::to_string(t->id));
            bool whole = ++polygon_reads != f.polygon_info_null_at;
            double x[3] = {};
            for (size_t k = 0; k < 3 && whole; ++k)
            {
                want.push_back("point_info " + std::to_string(t->points()[k]));
                const minihost::vec3 *point = original.point(t->points()[k]);
                whole = ++point_reads != f.point_info_null_at && point;
                if (whole)
                    x[k] = point->x;
            }
            // The sum is formed as (x0 + x1) + x2, since another grouping can round a sum near 0
            // to the other sign. It must be strictly greater than 0: sums of 0, -0 and NaN go to
            // the rest. For example, x = 1, 2, 2 sums to 5 and counts as positive, while -3, -2,
            // -3 goes to the rest.
            double s = x[0] + x[1];
            double sum = s + x[2];
            (whole && sum > 0.0 ? order : rest).push_back(t->id);
        }
        // Each side keeps collection order: the positives come first, then the rest.
        positives = order.size();
        order.insert(order.end(), rest.begin(), rest.end());
    }

    // everything up to pairing is fixed: compared line by line
    bool judge_calls_so_far()
    {
        // Only the first want.size() calls are compared; a shorter log fails here at "the end".
        if (!compare(std::span(calls).first(std::min(calls.size(), want.size())), want))
            return false;
        // Side order makes the run's first polygon_info reads, so this count agrees with the one
        // used there. The index lies past want only when the null falls in pairing or the spin.
        null_call = nth_read(f.polygon_info_null_at);
        return true;
    }

    // Pairing may read through an index (each triangle once, in order) and
    // fall back to the plain scan at any point of it; each way it could have
    // gone is tried, and the edge spin must follow one.
    void judge_pairing()
    {
        std::span<const std::string> after(calls.begin() + std::ptrdiff_t(want.size()), calls.end());
        // A monitored pairing steps n - 1 times; an abort at one of those steps means the run
        // ended in pairing.
        uint64_t steps = monitored ? n - 1 : 0;
        if (monitored && f.abort_at_step >= 1 && f.abort_at_step <= steps)
            return judge_pairing_abort(after);

        std::vector<tri> points;
        for (uint32_t id : order)
        {
            const std::vector<uint32_t> &p = original.find(id)->points();
            points.push_back({p[0], p[1], p[2]});
        }

        // at and ids give the position and id of each polygon_info read after the fixed prefix;
        // null_index is the null read's number among them.
        std::vector<size_t> at;
        std::vector<uint32_t> ids;
        size_t null_index = none;
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i].starts_with("polygon_info "))
            {
                if (want.size() + i == null_call)
                    null_index = ids.size();
                at.push_back(i);
                ids.push_back(read_id(after[i]));
            }
        // The position just past the reads-th read and any "step 1" lines after it, which is where
        // pairing must end.
        auto ends_after = [&](size_t reads)
        {
            size_t end = reads == 0 ? 0 : at[reads - 1] + 1;
            while (end < after.size() && after[end] == "step 1")
                ++end;
            return end;
        };

        std::vector<std::string> first_objection;
        // Every option is judged in full, and the first objection is kept to report if none
        // succeeds.
        auto judge_option = [&](const std::vector<pair_of> &pairs, size_t end)
        {
            std::vector<std::string> objection = judge_spin(after, end, pairs, positives, steps);
            if (first_objection.empty())
                first_objection = objection;
            return objection.empty();
        };
        // c is how many index reads came before a fallback to the scan, and reads 1..c must follow
        // order. With order (11 12), an index reads 11 then 12 and the scan reads 12 then 11, so
        // the reads 11, 12, 11 are tried as one index read followed by the scan.
        for (size_t c = 0; c <= std::min(n, ids.size()); ++c)
        {
            if (c > 0 && ids[c - 1] != order[c - 1])
                break;
            // The index's pairs can be the outcome only once all n triangles were read through it;
            // the null read's id is excluded when it fell among those reads.
            if (c == n && judge_option(index_pairs(order, points, null_index < n ? ids[null_index] : 0), ends_after(n)))
                return;
            // The plain scan's first read is order[1], the later triangle of its first test.
            if (c < ids.size() && ids[c] == order[1])
            {
                // The scan numbers its null read from its own first read, as null_index - c + 1.
                scan_outcome scan =
                    scan_pairs(order, points, null_index != none && null_index >= c ? null_index - c + 1 : 0);
                if (c + scan.reads.size() <= ids.size() &&
                    std::equal(scan.reads.begin(), scan.reads.end(), ids.begin() + std::ptrdiff_t(c)) &&
                    judge_option(scan.pairs, ends_after(c + scan.reads.size())))
                    return;
            }
        }
        if (first_objection.empty())
            first_objection.push_back("pairing read neither through an index nor by the plain scan");
        problems.insert(problems.end(), first_objection.begin(), first_objection.end());
    }

    // pairing's lines up to `end`, then the edge spin of its pairs and the closing
    std::vector<std::string> judge_spin(std::span<const std::string> after, size_t end,
                                        const std::vector<pair_of> &pairs, size_t positive_count, uint64_t steps)
    {
        size_t spin_begins = want.size() + end;
        // A null read is passed on only when it lies at or after the spin's first call; one in
        // pairing or side order is not.
        uint32_t null_read = null_call != none && null_call >= spin_begins ? read_id(calls[null_call]) : 0;
        spin_plan plan = plan_spin(original, pairs, positive_count, monitored, steps, f.abort_at_step, null_read);
        // An abort during the spin ends with code 4; a spin that runs through ends with code 0.
        int32_t code = plan.aborted ? 4 : 0;
        lines tail = plan.calls;
        append_closing(tail, code, plan.aborted);

        std::vector<std::string> objection = pairing_objection(after.first(end), steps, false);
        // The spin and closing must match the log to its end. When a read answered null, matching
        // calls are not enough: the null must fall on the read the plan marked.
        if (!std::equal(tail.begin(), tail.end(), after.begin() + std::ptrdiff_t(end), after.end()))
            objection.push_back("edge spin: " + where_differ(after.subspan(end), tail, spin_begins));
        else if (null_read != 0 && null_call != spin_begins + plan.null_call)
            objection.push_back("the edge spin read on after the null read of " + std::to_string(null_read));

        // The expected edit result applies each replacement as the calls do, b before a, each
        // polygon re-added with its old type and surface.
        mesh expected = original;
        for (const replacement &r : plan.replaced)
        {
            const polygon a = *original.find(r.a), b = *original.find(r.b);
            expected.remove_polygon(r.b);
            expected.add_polygon(r.list_b, b.type, original.surfaces()[b.surface]);
            expected.remove_polygon(r.a);
            expected.add_polygon(r.list_a, a.type, original.surfaces()[a.surface]);
        }
        kept_objection(objection, code, expected);
        return objection;
    }

    // an abort at a step of pairing: nothing of the mesh touched
    void judge_pairing_abort(std::span<const std::string> after)
    {
        lines closing;
        append_closing(closing, 4, true);
        // The log must end with the abort closing: abort info, done, destroy, the lookup and
        // end_edit 4.
        if (after.size() < closing.size() ||
            !std::equal(closing.begin(), closing.end(), after.end() - std::ptrdiff_t(closing.size())))
        {
            problems.push_back("abort in pairing: " +
                               where_differ(after.last(std::min(after.size(), closing.size())), closing, 0));
            return;
        }
        std::span<const std::string> pairing = after.first(after.size() - closing.size());
        // Pairing must have stepped exactly abort_at_step times, with the step as its last call.
        std::vector<std::string> objection = pairing_objection(pairing, f.abort_at_step, true);
        // No pairs are owed, so the edit result must equal the original.
        kept_objection(objection, 4, original);
        problems.insert(problems.end(), objection.begin(), objection.end());
    }

    // pairing reads records and steps by 1; nothing else
    std::vector<std::string> pairing_objection(std::span<const std::string> pairing, uint64_t steps,
                                               bool ends_with_step)
    {
        std::vector<std::string> objection;
        uint64_t seen = 0;
        for (const std::string &line : pairing)
        {
            if (line == "step 1")
                ++seen;
            else if (!line.starts_with("polygon_info "))
                objection.push_back("pairing made the call '" + line + "'");
        }
        if (seen != steps)
            objection.push_back("pairing stepped " + std::to_string(seen) + " times, expected " +
                                std::to_string(steps));
        if (ends_with_step && (pairing.empty() || pairing.back() != "step 1"))
            objection.push_back("calls after the aborting step");
        return objection;
    }

    // an exit before the edge spin: the expected calls to the end, nothing changed
    void finish(int32_t code, const std::string &message = {})
    {
        // The error line is expected only when the message service exists. The closing follows,
        // the whole log must match, and the mesh must be unchanged.
        if (!message.empty() && !f.no_message_service)
            want.push_back(error_line(message));
        append_closing(want, code, false);
        compare(calls, want);
        std::vector<std::string> objection;
        kept_objection(objection, code, original);
        problems.insert(problems.end(), objection.begin(), objection.end());
    }

    void append_closing(lines &out, int32_t code, bool aborted) const
    {
        // Abort info is expected only on abort and only with a message service; done and destroy
        // are expected only when a monitor was created.
        if (aborted && !f.no_message_service)
            out.push_back(abort_info);
        if (monitored)
        {
            out.push_back("done");
            out.push_back("destroy");
        }
        out.push_back("lookup \"Info Messages\" 2");
        out.push_back("end_edit " + std::to_string(code) + " 2");
    }

    void kept_objection(std::vector<std::string> &objection, int32_t code, const mesh &expected) const
    {
        // The end code must match, and the edit's result must equal expected. The host must keep
        // the edit result on code 0 and the original on any other code.
        if (host.end_code() != code)
            objection.push_back("end_edit code " +
                                (host.end_code() ? std::to_string(*host.end_code()) : std::string("missing")) +
                                ", expected " + std::to_string(code));
        if (!host.edit_result() || !(*host.edit_result() == expected))
            objection.push_back("the edit result differs from the original by other than the pairs owed");
        if (!(host.current() == (code == 0 ? expected : original)))
            objection.push_back("the host kept other than " +
                                std::string(code == 0 ? "the edit result" : "the original"));
    }

    bool compare(std::span<const std::string> got, std::span<const std::string> expected)
    {
        // The lengths must be equal too; only the first difference is reported.
        if (std::equal(got.begin(), got.end(), expected.begin(), expected.end()))
            return true;
        problems.push_back(where_differ(got, expected, 0));
        return false;
    }

    // the next allocation, as the shim logged it; false when not counted
    bool next_allocation_failed(bool resize = false)
    {
        // When allocations were not logged, each one counts as having succeeded and none is
        // checked.
        if (!facts.allocations_logged)
            return false;
        // A missing record, or one of the wrong kind, is reported and the cursor moved to the end,
        // so each later expected allocation is reported missing as well.
        if (next_allocation >= allocations.size() || allocations[next_allocation].resize != resize)
        {
            problems.push_back(std::string("missing ") + (resize ? "growth" : "allocation") + " #" +
                               std::to_string(next_allocation + 1));
            next_allocation = allocations.size();
            return false;
        }
        return allocations[next_allocation++].failed;
    }

    static uint32_t read_id(const std::string &line)
    {
        // sizeof "polygon_info" is 13 with its terminating zero, the length of "polygon_info "
        // with its space, so the id's digits start there.
        return uint32_t(std::stoul(line.substr(sizeof "polygon_info")));
    }

    // the index in calls of the k-th polygon_info, counted from 1
    size_t nth_read(uint64_t k) const
    {
        // For k = 0 the loop does not run and none is returned.
        for (size_t i = 0; i < calls.size() && k != 0; ++i)
            if (calls[i].starts_with("polygon_info ") && --k == 0)
                return i;
        return none;
    }

    const mesh &original;
    const minihost::host &host;
    // The fault settings the host ran with, which steer every phase.
    const minihost::faults &f;
    const run_facts &facts;
    // The log's host calls, with the allocator lines removed.
    lines calls;
    // Allocator records in log order, consumed one by one by next_allocation_failed.
    std::vector<allocation> allocations;
    size_t next_allocation = 0;
    // The calls expected so far, grown phase by phase.
    lines want;
    std::vector<polygon> all;               // the original's polygons in scan order
    std::vector<const polygon *> collected; // the triangles the command must have taken
    size_t n = 0;                           // how many
    std::vector<uint32_t> order;            // their ids, positive side first
    size_t positives = 0;                   // of them on the positive side
    // Set when more than 512 triangles were taken and create answered.
    bool monitored = false;
    size_t null_call = none; // the read answered null, as an index in calls
    // Everything found wrong, returned by verdict.
    std::vector<std::string> problems;
};

} // namespace

std::vector<std::string> oracle(const mesh &original, const minihost::host &host, const run_facts &facts)
{
    return judge(original, host, facts).verdict();
}

} // namespace testing_support
