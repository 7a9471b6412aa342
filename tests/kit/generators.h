// Meshes made by rule for tests, benchmarks and fuzzers, and a check of a
// mesh's structure after a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "minihost/mesh.h"

namespace testing_support
{

using minihost::mesh;

// The tool's built-in mesh, as a mesh: a 3 x 2 grid of squares across
// x = 0, each square split into two selected triangles.
mesh builtin_mesh();

// Generated test and benchmark meshes: a cols x rows grid of squares, two
// triangles each, with x running from x0 in steps of 1.
mesh grid_mesh(int cols, int rows, double x0 = 0.0);

// The same points and polygons with the same ids, the polygons in an order
// drawn from seed.
mesh shuffled(const mesh &m, uint32_t seed);

// Selections that make a naive pairing quadratic, n triangles each, around x = 0:
// a star around one point whose triangles share no edge,
mesh star_mesh(int n);
// n copies of one triangle,
mesh copies_mesh(int n);
// a non-manifold fan of n triangles on one edge,
mesh fan_mesh(int n);
// slivers collapsed onto one edge and its ends: (a, a, b), (a, b, b), (b, a, a), (a, a, a), ...
mesh sliver_mesh(int n);

// Structural problems of a mesh: polygons naming missing points, a polygon
// count other than the expected one. Empty when the mesh is sound.
std::vector<std::string> check(const mesh &m, size_t expected_polygons);

} // namespace testing_support
