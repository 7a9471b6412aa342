/*
 * Tests order_sides, which reads each collected polygon's record and its three points through the
 * mesh_edit callbacks, puts the positive triangles ahead of the rest in sortpolys, flags each
 * collected position in sortflag and counts the positive ones. The order helper runs it inside a
 * host edit and turns the handles it gets back into numeric ids. The cases check the order the
 * groups come out in, the exact sequence of reads, and that every read and the result come out the
 * same under each SSE control register mode. They also check that a null record sends a triangle
 * to the other side, and that a failed allocation of sortpolys or sortflag means no record is
 * read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "kit/command.h"
#include "kit/direct.h"
#include "kit/phases.h"
#include "kit/side_cases.h"
#include "spin/spin.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

// found by the tests' names through argument-dependent lookup
static void PrintTo(const fp_mode &mode, std::ostream *out)
{
    *out << "MXCSR 0x" << std::hex << mode.csr;
}

namespace
{

struct ordering
{
    // Ids in the order order_sides wrote them, positive group first.
    std::vector<uint32_t> sortpolys;
    // One entry per collected position, in collection order: 1 where that triangle was positive, 0
    // otherwise.
    std::vector<int32_t> sortflag;
    int32_t positive_count = 0;
};

// Runs order_sides once on the given polygon ids inside an edit of host, and returns its three
// outputs with handles turned back into ids.
ordering order(minihost::host &host, const std::vector<uint32_t> &collected)
{
    ordering out;
    testing_support::run_in_edit(host,
                                 [&](mesh_edit &op)
                                 {
                                     std::vector<polygon_id> polygons = testing_support::handles(collected);
                                     // The count is taken from the handle vector, so sortpolys and
                                     // sortflag below must be exactly that long.
                                     spin_data d{&op, int32_t(polygons.size()), polygons.data(), 0};
                                     std::vector<polygon_id> sortpolys(polygons.size());
                                     // Zeroed before the call, so a position order_sides leaves
                                     // unset reads as 0 rather than as a stale value.
                                     out.sortflag.assign(polygons.size(), 0);
                                     order_sides(&d, sortpolys.data(), out.sortflag.data(), &out.positive_count);
                                     // Converted while the edit is still open, because the handles
                                     // belong to this edit.
                                     out.sortpolys = testing_support::ids(sortpolys.data(), sortpolys.size());
                                     return 0;
                                 });
    return out;
}

// Each triangle made of points of its own, all at the given x.
minihost::mesh triangles_at(const std::vector<double> &xs)
{
    minihost::mesh m;
    for (double x : xs)
    {
        uint32_t p = m.add_point({x, 0, 0});
        uint32_t q = m.add_point({x, 1, 0});
        uint32_t r = m.add_point({x, 0, 1});
        m.add_polygon({p, q, r});
    }
    return m;
}

// The five triangles of the worked example; point 2 is in all of them.
//
//   triangle  points     x of the points
//   11        1 2 3      -1    0    0
//   12        4 5 2       1    2    0
//   13        1 4 3      -1    1    0
//   14        6 2 3       0.5  0    0
//   15        7 2 3       NaN  0    0
minihost::mesh worked_example()
{
    minihost::mesh m;
    // Point ids start at 1, so these x values belong to points 1 to 7 in turn; point 7 gets the
    // NaN.
    const double xs[] = {-1, 0, 0, 1, 2, 0.5, NAN};
    for (double x : xs)
        m.add_point({x, 0, 0});
    m.add_polygon({1, 2, 3}, POLYTYPE_FACE, "default", true, 11);
    m.add_polygon({4, 5, 2}, POLYTYPE_FACE, "default", true, 12);
    m.add_polygon({1, 4, 3}, POLYTYPE_FACE, "default", true, 13);
    m.add_polygon({6, 2, 3}, POLYTYPE_FACE, "default", true, 14);
    m.add_polygon({7, 2, 3}, POLYTYPE_FACE, "default", true, 15);
    return m;
}

TEST(side_order, worked_example_reads_each_point_once_per_triangle)
{
    minihost::host host(worked_example());
    ordering result = order(host, {11, 12, 13, 14, 15});

    // Triangle 12 (x 1, 2, 0) and triangle 14 (x 0.5, 0, 0) come first, in collection order.
    // Triangle 11 (sum -1), triangle 13 (x -1, 1, 0) and triangle 15 (a NaN) follow, also in
    // collection order.
    EXPECT_THAT(result.sortpolys, ElementsAre(12, 14, 11, 13, 15));
    // Indexed by collection position rather than by sortpolys, so the 1s mark 12 and 14, the
    // second and fourth collected.
    EXPECT_THAT(result.sortflag, ElementsAre(0, 1, 0, 1, 0));
    EXPECT_EQ(result.positive_count, 2);
    // Point 2 is shared by all five triangles and is still read once for each of them, straight
    // after that triangle's polygon_info, with no caching across triangles.
    EXPECT_THAT(testing_support::edit_calls(host),
                ElementsAre("polygon_info 11", "point_info 1", "point_info 2", "point_info 3", //
                            "polygon_info 12", "point_info 4", "point_info 5", "point_info 2", //
                            "polygon_info 13", "point_info 1", "point_info 4", "point_info 3", //
                            "polygon_info 14", "point_info 6", "point_info 2", "point_info 3", //
                            "polygon_info 15", "point_info 7", "point_info 2", "point_info 3"));
}

// The host's thread enters side ordering in the mode under test; the test's
// own code and the stand-in host's set-up run in the default mode.
class side_order_in_mode : public testing::TestWithParam<fp_mode>
{
};

// Hands side ordering's reads on to the stand-in host, noting the SSE
// control register that each of the host's callbacks meets.
struct mode_witness
{
    mesh_edit edit;
    mesh_edit *host;
    std::vector<unsigned> seen;

    // The copy keeps every other callback of op; only the two reads are replaced. Because
    // edit.state points at this object, a witness must not be copied or moved once it is built.
    explicit mode_witness(mesh_edit &op) : edit(op), host(&op)
    {
        edit.state = this;
        edit.polygon_info = [](void *state, polygon_id polygon)
        {
            auto &w = *static_cast<mode_witness *>(state);
            w.seen.push_back(_mm_getcsr());
            // Forwards with the host's own state, since the host's callback cannot read the
            // witness.
            return w.host->polygon_info(w.host->state, polygon);
        };
        edit.point_info = [](void *state, point_id point)
        {
            auto &w = *static_cast<mode_witness *>(state);
            w.seen.push_back(_mm_getcsr());
            return w.host->point_info(w.host->state, point);
        };
    }
};

TEST_P(side_order_in_mode, decides_as_in_the_default_mode_and_hands_the_mode_back)
{
    const fp_mode &mode = GetParam();
    // The first listed mode is taken as the default that the test's own code runs in.
    const unsigned default_csr = fp_modes[0].csr;
    for (const side_case &c : side_cases)
    {
        SCOPED_TRACE(c.name);
        minihost::mesh m;
        // A side case gives the x of the single triangle's three points, which become points 1 to
        // 3.
        for (double x : c.x)
            m.add_point({x, 0, 0});
        m.add_polygon({1, 2, 3});
        minihost::host host(std::move(m));

        int32_t sortflag = 0, positive_count = 0;
        unsigned after = 0;
        std::vector<unsigned> seen;
        testing_support::run_in_edit(host,
                              [&](mesh_edit &op)
                              {
                                  mode_witness witness(op);
                                  // One polygon_info and three point_info reads are expected, so
                                  // the recording never grows the vector inside a callback.
                                  witness.seen.reserve(4);
                                  polygon_id polygons[1] = {minihost::host::polygon_handle(1)};
                                  polygon_id sortpolys[1] = {};
                                  spin_data d{&witness.edit, 1, polygons, 0};
                                  // The mode is set only for the span of order_sides, and the
                                  // register is read back at once, before anything else can change
                                  // it.
                                  _mm_setcsr(mode.csr);
                                  order_sides(&d, sortpolys, &sortflag, &positive_count);
                                  after = _mm_getcsr();
                                  // Restored before returning to the host, so the host's code and
                                  // the checks run in the default mode.
                                  _mm_setcsr(default_csr);
                                  seen = witness.seen;
                                  return 0;
                              });
        EXPECT_EQ(positive_count, c.positive);
        EXPECT_EQ(sortflag, c.positive);
        // Four reads, each of them meeting the mode under test, which shows order_sides does not
        // switch the mode before it calls back.
        EXPECT_THAT(seen, ElementsAre(mode.csr, mode.csr, mode.csr, mode.csr));
        // The register left behind is checked against what mxcsr_wanted_after gives for this mode.
        EXPECT_EQ(after, mxcsr_wanted_after(mode, after));
    }
}

// Each instance takes the mode's name, so a failure names the mode.
INSTANTIATE_TEST_SUITE_P(modes, side_order_in_mode, testing::ValuesIn(fp_modes),
                         [](const testing::TestParamInfo<fp_mode> &mode) { return std::string(mode.param.name); });

TEST(side_order, positive_side_first_each_group_in_collection_order)
{
    struct
    {
        const char *name;
        std::vector<double> xs; // one x per triangle, collected in this order
        std::vector<uint32_t> sortpolys;
        std::vector<int32_t> sortflag;
    } cases[] = {
        {"all positive", {1, 2, 3}, {1, 2, 3}, {1, 1, 1}},
        {"none positive", {-1, 0, NAN}, {1, 2, 3}, {0, 0, 0}},
        {"only the second positive", {-1, 1}, {2, 1}, {0, 1}},
        {"interleaved", {1, -1, 2, -2, 3}, {1, 3, 5, 2, 4}, {1, 0, 1, 0, 1}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        minihost::host host(triangles_at(c.xs));
        std::vector<uint32_t> collected;
        for (uint32_t id = 1; id <= c.xs.size(); ++id)
            collected.push_back(id);

        ordering result = order(host, collected);
        EXPECT_EQ(result.sortpolys, c.sortpolys);
        EXPECT_EQ(result.sortflag, c.sortflag);
        // The count must equal the number of 1s in the flags.
        EXPECT_EQ(result.positive_count, std::count(c.sortflag.begin(), c.sortflag.end(), 1));
    }
}

TEST(side_order, a_missing_record_ends_that_triangles_test_on_the_other_side)
{
    // two positive triangles, 11 = (1 2 3) and 12 = (4 5 6); the first one's
    // k-th read answers null
    const std::vector<std::string> second = {"polygon_info 12", "point_info 4", "point_info 5", "point_info 6"};
    struct
    {
        const char *name;
        minihost::faults fault;
        std::vector<std::string> first; // the first triangle's reads
    } cases[] = {
        {"polygon record", {.polygon_info_null_at = 1}, {"polygon_info 11"}},
        {"first point", {.point_info_null_at = 1}, {"polygon_info 11", "point_info 1"}},
        {"second point", {.point_info_null_at = 2}, {"polygon_info 11", "point_info 1", "point_info 2"}},
        {"third point", {.point_info_null_at = 3}, {"polygon_info 11", "point_info 1", "point_info 2", "point_info 3"}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        minihost::mesh m;
        // All six points are at x 1, so both triangles would be positive without the injected
        // null.
        for (int i = 0; i < 6; ++i)
            m.add_point({1, double(i), 0});
        m.add_polygon({1, 2, 3}, POLYTYPE_FACE, "default", true, 11);
        m.add_polygon({4, 5, 6}, POLYTYPE_FACE, "default", true, 12);
        minihost::host host(std::move(m));
        // The null_at counters count calls of that kind, and triangle 11 is read first, so each
        // count falls inside triangle 11's reads.
        host.fault = c.fault;

        ordering result = order(host, {11, 12});
        // A null at any of the four reads puts triangle 11 behind 12 and leaves one positive
        // triangle.
        EXPECT_THAT(result.sortpolys, ElementsAre(12, 11));
        EXPECT_EQ(result.positive_count, 1);
        std::vector<std::string> calls = c.first;
        calls.insert(calls.end(), second.begin(), second.end());
        // Triangle 11's reads stop at the null answer, and triangle 12 is still read in full
        // afterwards.
        EXPECT_EQ(testing_support::edit_calls(host), calls);
    }
}

TEST(side_order, no_record_is_read_when_its_arrays_are_missing)
{
    // allocations: dat.polygons, its growth to 1 and to 2, sortpolys, sortflag
    struct
    {
        uint64_t fail_at;
        const char *message;
    } cases[] = {
        {4, "error \"Out of memory (malloc failed for sortpolys)\" \"\""},
        {5, "error \"Out of memory (malloc failed for sortflag)\" \"\""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.message);
        minihost::host host(triangles_at({1, 1}));
        // The command still returns 0 after the failure.
        EXPECT_EQ(testing_support::run_linked(host, c.fail_at), 0);
        // The expected sequence goes straight from the scan to the error message and then ends the
        // edit; there are no reads in between.
        EXPECT_THAT(testing_support::host_calls(host),
                    ElementsAre("begin_edit 0 0 1", "lookup \"Info Messages\" 1", "lookup \"QDX: Dynamic Monitor\" 0",
                                "scan_polygons 1", c.message, "lookup \"Info Messages\" 2", "end_edit 0 2"));
    }
}

} // namespace
