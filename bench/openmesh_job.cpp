// The whole job as a C++ user would write it with OpenMesh instead of the
// tool: OpenMesh's OBJ reader, the command's pairs found through OpenMesh's
// face neighbours (every face of the file a triangle, in file order, the
// positive side of x = 0 first, each paired with the earliest later free
// neighbour), OpenMesh's flip of each pair's shared edge, OpenMesh's OBJ
// writer. It gives the command's triangles on a manifold mesh such as the
// benchmarks' grids.
//
//   openmesh_job IN.obj OUT.obj
//
// Prints "read MS pair MS spin MS write MS points N faces N pairs N".
#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace
{

using clock_type = std::chrono::steady_clock;
using trimesh = OpenMesh::TriMesh_ArrayKernelT<>;

double ms_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: openmesh_job IN.obj OUT.obj\n");
        return 2;
    }
    auto start = clock_type::now();
    trimesh mesh;
    if (!OpenMesh::IO::read_mesh(mesh, argv[1]))
    {
        std::fprintf(stderr, "openmesh_job: cannot read %s\n", argv[1]);
        return 2;
    }
    double read_ms = ms_since(start);

    // the positive side first, each side in face order
    start = clock_type::now();
    size_t n = mesh.n_faces();
    std::vector<trimesh::FaceHandle> order;
    order.reserve(n);
    std::vector<uint8_t> positive(n);
    for (trimesh::FaceHandle f : mesh.faces())
    {
        double sum = 0;
        for (trimesh::VertexHandle v : mesh.fv_range(f))
            sum += double(mesh.point(v)[0]);
        positive[size_t(f.idx())] = sum > 0.0;
    }
    for (int side = 1; side >= 0; --side)
        for (trimesh::FaceHandle f : mesh.faces())
            if (positive[size_t(f.idx())] == side)
                order.push_back(f);
    std::vector<size_t> position(n);
    for (size_t pos = 0; pos < n; ++pos)
        position[size_t(order[pos].idx())] = pos;

    std::vector<uint8_t> taken(n);
    std::vector<std::pair<trimesh::FaceHandle, trimesh::FaceHandle>> pairs;
    for (size_t o = 0; o + 1 < n; ++o)
    {
        if (taken[o])
            continue;
        size_t best = n;
        for (trimesh::FaceHandle g : mesh.ff_range(order[o]))
        {
            size_t pos = position[size_t(g.idx())];
            if (pos > o && pos < best && !taken[pos])
                best = pos;
        }
        if (best < n)
        {
            pairs.emplace_back(order[o], order[best]);
            taken[best] = 1;
        }
    }
    double pair_ms = ms_since(start);

    start = clock_type::now();
    for (auto [a, b] : pairs)
        for (trimesh::HalfedgeHandle h : mesh.fh_range(a))
            if (mesh.opposite_face_handle(h) == b)
            {
                trimesh::EdgeHandle shared = mesh.edge_handle(h);
                if (mesh.is_flip_ok(shared))
                    mesh.flip(shared);
                break;
            }
    double spin_ms = ms_since(start);

    start = clock_type::now();
    if (!OpenMesh::IO::write_mesh(mesh, argv[2]))
    {
        std::fprintf(stderr, "openmesh_job: cannot write %s\n", argv[2]);
        return 2;
    }
    double write_ms = ms_since(start);
    std::printf("read %.1f pair %.1f spin %.1f write %.1f points %zu faces %zu pairs %zu\n", read_ms, pair_ms, spin_ms,
                write_ms, mesh.n_vertices(), n, pairs.size());
    return 0;
}
