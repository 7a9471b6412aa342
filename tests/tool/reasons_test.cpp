// The reasons against a plain restatement of the command's pairing, on
// small random meshes full of triangles that repeat a point: the pairs the
// command formed but did not spin are found again from outside.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "minihost/loader.h"
#include "minihost/minihost.h"
#include "tool/formats/obj/obj_read.h"
#include "tool/report/reasons.h"
#include "tool/selection.h"

namespace
{

using tri = std::array<uint32_t, 3>;

// each entry of the second counted once; an entry of the first may match several
bool adjacent(const tri &first, const tri &second)
{
    bool used[3] = {false, false, false};
    int matches = 0;
    for (uint32_t p : first)
        for (int j = 0; j < 3; ++j)
            if (!used[j] && second[size_t(j)] == p)
                used[j] = true, ++matches;
    return matches == 2;
}

bool lists(const tri &t, uint32_t p)
{
    return t[0] == p || t[1] == p || t[2] == p;
}

struct greedy_pair
{
    uint32_t a, b; // faces, from 1: the current triangle and its partner
    bool spun;     // each lists a point the other lacks
};

// every face selected, x > 0 first by the sum of the x's, each taking the
// first later free neighbour
std::vector<greedy_pair> pair_greedily(const std::vector<tri> &faces, const std::vector<double> &x)
{
    std::vector<uint32_t> order;
    for (int side = 1; side >= 0; --side)
        for (uint32_t f = 0; f < faces.size(); ++f)
        {
            double s = x[faces[f][0]] + x[faces[f][1]];
            if ((s + x[faces[f][2]] > 0.0) == bool(side))
                order.push_back(f);
        }
    std::vector<greedy_pair> pairs;
    std::vector<bool> taken(order.size());
    for (size_t o = 0; o < order.size(); ++o)
    {
        if (taken[o])
            continue;
        for (size_t i = o + 1; i < order.size(); ++i)
            if (!taken[i] && adjacent(faces[order[i]], faces[order[o]]))
            {
                const tri &a = faces[order[o]], &b = faces[order[i]];
                bool a_apex = !lists(b, a[0]) || !lists(b, a[1]) || !lists(b, a[2]);
                bool b_apex = !lists(a, b[0]) || !lists(a, b[1]) || !lists(a, b[2]);
                pairs.push_back({order[o] + 1, order[i] + 1, a_apex && b_apex});
                taken[i] = true;
                break;
            }
    }
    return pairs;
}

TEST(reasons, pairs_formed_but_not_spun_are_found_as_the_command_formed_them)
{
    minihost::plugin module(PLUGIN_PATH);
    activate_fn activate = module.server(SERVER_CLASS, SERVER_NAME);
    std::mt19937 rng(20261212);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };

    int unspun_seen = 0;
    for (int round = 0; round < 400; ++round)
    {
        int points = pick(3, 7);
        std::string text;
        std::vector<double> x(size_t(points) + 1, 0);
        for (int p = 1; p <= points; ++p)
        {
            x[size_t(p)] = pick(-3, 3);
            text += "v " + std::to_string(int(x[size_t(p)])) + " " + std::to_string(pick(0, 3)) + " " +
                    std::to_string(pick(0, 1)) + "\n";
        }
        std::vector<tri> faces(size_t(pick(2, 24)));
        for (tri &t : faces)
        {
            t = {uint32_t(pick(1, points)), uint32_t(pick(1, points)), uint32_t(pick(1, points))};
            text += "f " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
        }

        tool::mesh_file file = tool::parse_obj(text, "random.obj");
        tool::apply_selection(file, {});
        minihost::host host(file.model);
        host.keep_log = false;
        host.keep_messages = false;
        tool::edit_trace trace;
        host.on_edit = [&](uint32_t polygon, bool added) { added ? trace.added(polygon) : trace.removed(polygon); };
        if (host.run(activate) != 0 || host.end_code() != 0)
            continue; // no pair at all: the command says so and edits nothing
        tool::reasons why = tool::find_reasons(file, std::as_const(host).current(), trace);

        std::map<uint32_t, uint32_t> expected, found;
        size_t spun = 0;
        for (const greedy_pair &p : pair_greedily(faces, x))
            if (p.spun)
                ++spun;
            else
                expected[p.a] = p.b, expected[p.b] = p.a, ++unspun_seen;
        ASSERT_EQ(why.pairs.size(), spun) << text;
        for (const tool::unpaired_triangle &t : why.unpaired)
        {
            // a triangle the command paired has a neighbour, and one of the two no area
            EXPECT_EQ(t.no_neighbour(), !t.neighbour_taken && !expected.contains(t.face)) << text;
            if (t.partner)
            {
                found[t.face] = t.partner;
                EXPECT_TRUE(t.degenerate || t.degenerate_neighbour) << text;
            }
        }
        EXPECT_EQ(found, expected) << text;
    }
    // the meshes are small and crowded enough to show the case many times
    EXPECT_GT(unspun_seen, 50);
}

} // namespace
