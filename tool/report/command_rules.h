// What the tool knows of the command's rules, in one place: which polygons
// it takes and when it counts two triangles adjacent. The tool reads a run
// from outside, as a host would, so it states these rules again rather than
// asking the command; the oracle of the tests states them a third time on
// purpose, as an independent judge.
#pragma once

#include <array>
#include <cstdint>

#include "host/host.h"
#include "minihost/mesh.h"

namespace tool
{

using triangle = std::array<uint32_t, 3>;

// The command takes the selected three-point polygons of type FACE or PTCH.
inline bool command_takes(const minihost::polygon &p)
{
    return (p.flags & POLYFLAG_SELECTED) && p.points().size() == 3 &&
           (p.type == POLYTYPE_FACE || p.type == POLYTYPE_PTCH);
}

// Two triangles are adjacent as the command counts it: two of their point
// ids match, each point of the second counted once.
inline bool command_adjacent(const triangle &a, const triangle &b)
{
    bool used[3] = {false, false, false};
    int matches = 0;
    for (uint32_t p : a)
        for (int j = 0; j < 3; ++j)
            if (!used[j] && b[size_t(j)] == p)
                ++matches, used[j] = true;
    return matches == 2;
}

} // namespace tool
