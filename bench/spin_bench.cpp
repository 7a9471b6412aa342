// The command's speed in the stand-in host, phase by phase, against a mesh
// library building the same triangle mesh and flipping the same edges.
//
//   spin_bench [--table] [--smoke] [benchmark flags]
//
// --smoke runs every benchmark at one tiny size (the test suite does, so
// that they never rot); --table prints one table of all results at the end.
#include <benchmark/benchmark.h>

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/direct.h"
#include "kit/fault_shim.h"
#include "kit/generators.h"
#include "minihost/loader.h"
#include "minihost/minihost.h"
#include "spin/spin.h"

namespace
{

using clock_type = std::chrono::steady_clock;

// Measures on the monotonic steady clock and returns seconds as a double, so every phase and
// iteration time in this file is in seconds until the reporter turns it into milliseconds.
double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// A selection to run the command on, with what the runs learn about it.
struct workload
{
    std::string name;
    int size = 0;
    minihost::mesh mesh;
    // Host ids, not handles, one entry per pair in the order the pairing produced them; bench_host
    // and bench_openmesh replay exactly these pairs, so all three benchmarks of a case work on the
    // same edges.
    std::vector<std::pair<uint32_t, uint32_t>> pairs; // as the command pairs them
    // Read from the fault shim's counters while it is armed around one run of the linked-in
    // command, and divided by the requested size in bench_command.
    size_t peak_bytes = 0;                            // of the command's own allocations
    bool grid = false;
};

// Lays out roughly half as many squares as triangles in a near 2:1 grid. For 1000: squares 500,
// rows int(sqrt(250)) = 15, cols 500/15 = 33, so 990 triangles; for 64: squares 32, rows 4, cols
// 8, exactly 64. The max(…, 1) guards keep a 1-triangle request at one square.
minihost::mesh grid_of(int triangles)
{
    int squares = std::max(triangles / 2, 1);
    int rows = std::max(int(std::sqrt(squares / 2.0)), 1);
    int cols = std::max(squares / rows, 1);
    return testing_support::grid_mesh(cols, rows, -cols / 2.0);
}

// Any name not matched above, "slivers" included, falls through to sliver_mesh. The shuffle seed
// is fixed at 2024, so every call for the same size yields the same face order.
minihost::mesh make_mesh(const std::string &name, int size)
{
    if (name == "rows")
        return grid_of(size);
    if (name == "shuffled")
        return testing_support::shuffled(grid_of(size), 2024);
    if (name == "star")
        return testing_support::star_mesh(size);
    if (name == "copies")
        return testing_support::copies_mesh(size);
    if (name == "fan")
        return testing_support::fan_mesh(size);
    return testing_support::sliver_mesh(size);
}

// Collects, orders and pairs the selection as the command does; the phases'
// times go to times when given.
struct phase_times
{
    // Seconds per phase; a phase that does not run (fewer than two triangles, or spin off) keeps
    // its zero.
    double collect = 0, order = 0, pair = 0, spin = 0;
};

// Drives the command's phases one by one inside a single edit, timing each: collect by scanning
// polygons, order, pair, then optionally spin. It returns the pairs as host ids whether or not
// they were spun.
std::vector<std::pair<uint32_t, uint32_t>> run_phases(minihost::host &host, phase_times *times, bool spin,
                                                      bool plain_scan = false)
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    testing_support::run_in_edit(host,
                                 [&](mesh_edit &op)
                                 {
                                     phase_times t;
                                     // The polygon buffer starts as a one-entry malloc block and
                                     // is released with std::free once the phases are done.
                                     spin_data d{&op, 0, static_cast<polygon_id *>(std::malloc(sizeof(polygon_id))), 0};
                                     auto start = clock_type::now();
                                     op.scan_polygons(op.state, collect_triangle, &d, SCAN_MODE);
                                     t.collect = seconds_since(start);

                                     size_t n = size_t(d.count);
                                     std::vector<polygon_id> sortpolys(n), sharepolys(n);
                                     std::vector<int32_t> sortflag(n), shareflag(n);
                                     int32_t positive_count = 0, share_count = 0;
                                     // With fewer than two triangles no pair can form, so
                                     // ordering, pairing and spinning are skipped, their times
                                     // stay zero and no pairs are returned.
                                     if (n >= 2)
                                     {
                                         start = clock_type::now();
                                         order_sides(&d, sortpolys.data(), sortflag.data(), &positive_count);
                                         t.order = seconds_since(start);

                                         start = clock_type::now();
                                         (plain_scan ? pair_triangles_scan
                                                     : pair_triangles)(&d, sortpolys.data(), sharepolys.data(),
                                                                       shareflag.data(), &share_count, nullptr);
                                         t.pair = seconds_since(start);

                                         // sharepolys holds the partners of each pair side by side
                                         // and share_count counts entries, hence the step of two:
                                         // a share_count of 6 gives three pairs.
                                         for (int32_t e = 0; e < share_count; e += 2)
                                             pairs.emplace_back(minihost::host::id_of(sharepolys[size_t(e)]),
                                                                minihost::host::id_of(sharepolys[size_t(e) + 1]));
                                         // Without spin the mesh is left as collected;
                                         // workload_for relies on this to learn the pairs cheaply.
                                         if (spin)
                                         {
                                             start = clock_type::now();
                                             spin_edges(&op, sharepolys.data(), share_count, positive_count, nullptr);
                                             t.spin = seconds_since(start);
                                         }
                                     }
                                     std::free(d.polygons);
                                     if (times)
                                         *times = t;
                                     return 0;
                                 });
    return pairs;
}

// Builds each (case, size) workload once and keeps it in a function-local static map for the whole
// process. Every benchmark of that case shares the mesh, pairs and peak, and the build cost is
// paid before any timed loop. The unique_ptr keeps returned references valid as the map grows.
workload &workload_for(const std::string &name, int size)
{
    static std::map<std::pair<std::string, int>, std::unique_ptr<workload>> made;
    std::unique_ptr<workload> &w = made[{name, size}];
    if (w)
        return *w;

    w = std::make_unique<workload>();
    w->name = name;
    w->size = size;
    w->mesh = make_mesh(name, size);
    w->grid = name == "rows" || name == "shuffled";

    // A first host learns the pairs without spinning and with its log off, so it does not disturb
    // the counted run below.
    minihost::host quiet(w->mesh);
    quiet.keep_log = false;
    w->pairs = run_phases(quiet, nullptr, false);

    // the command linked in, its allocations counted by the shim
    minihost::host counted(w->mesh);
    counted.keep_log = false;
    counted.keep_messages = false;
    {
        // The shim is armed only for this scope, and peak_bytes is read before it is disarmed, so
        // only the command's run is counted.
        fault_shim::armed shim;
        counted.run(&spin_activate);
        w->peak_bytes = fault_shim::state().peak_bytes;
    }
    return *w;
}

// Loads the plugin from PLUGIN_PATH once (static) and looks up the command's activate function.
// bench_command times this loaded module, while peak_bytes comes from the linked-in spin_activate.
activate_fn loaded_command()
{
    static minihost::plugin module(PLUGIN_PATH);
    return module.server(SERVER_CLASS, SERVER_NAME);
}

// Each iteration builds a fresh host from the cached mesh before the clock starts, so only
// host.run is timed and every run starts from the unspun mesh.
void bench_command(benchmark::State &state, std::string name, int size)
{
    workload &w = workload_for(name, size);
    activate_fn activate = loaded_command();
    for (auto _ : state)
    {
        minihost::host host(w.mesh);
        host.keep_log = false;
        host.keep_messages = false;
        auto start = clock_type::now();
        host.run(activate);
        state.SetIterationTime(seconds_since(start));
    }
    // the driver's arrays: dat.polygons, sortpolys, sharepolys, sortflag, shareflag
    double arrays = double(3 * sizeof(polygon_id) + 2 * sizeof(int32_t));
    // Both counters divide by the requested size, not the actual triangle count, so a rows grid of
    // 990 triangles at size 1000 is charged per 1000.
    state.counters["peak_B_per_tri"] = double(w.peak_bytes) / size;
    // Subtracts the per-triangle bytes of the five driver arrays named above, leaving what the
    // command allocates beyond them.
    state.counters["index_B_per_tri"] = double(w.peak_bytes) / size - arrays;
}

// With plain_scan, spin is turned off and only the pairing time counts as the iteration time;
// otherwise all four phases do. The per-phase sums become averages through kAvgIterations.
void bench_phases(benchmark::State &state, std::string name, int size, bool plain_scan)
{
    workload &w = workload_for(name, size);
    phase_times sum;
    for (auto _ : state)
    {
        minihost::host host(w.mesh);
        host.keep_log = false;
        phase_times t;
        run_phases(host, &t, !plain_scan, plain_scan);
        sum.collect += t.collect, sum.order += t.order, sum.pair += t.pair, sum.spin += t.spin;
        state.SetIterationTime(plain_scan ? t.pair : t.collect + t.order + t.pair + t.spin);
    }
    auto average = [](double s) { return benchmark::Counter(s, benchmark::Counter::kAvgIterations); };
    state.counters["collect_s"] = average(sum.collect);
    state.counters["order_s"] = average(sum.order);
    state.counters["pair_s"] = average(sum.pair);
    state.counters["spin_s"] = average(sum.spin);
}

// The host's own share: the calls the command makes, made with no command
// between them, from opening the edit to committing it.
void bench_host(benchmark::State &state, std::string name, int size)
{
    // After the shared workload is fetched, each iteration times the whole edit on a fresh host,
    // including opening and committing it.
    workload &w = workload_for(name, size);
    for (auto _ : state)
    {
        minihost::host host(w.mesh);
        host.keep_log = false;
        auto start = clock_type::now();
        testing_support::run_in_edit(host,
                                     [&](mesh_edit &op)
                                     {
                                         std::vector<polygon_id> ids;
                                         // Collects every polygon id in one scan with mode 1,
                                         // using a capturing-free lambda with the vector passed as
                                         // context.
                                         op.scan_polygons(
                                             op.state,
                                             [](void *context, const polygon_record *p)
                                             {
                                                 static_cast<std::vector<polygon_id> *>(context)->push_back(p->id);
                                                 return 0;
                                             },
                                             &ids, 1);
                                         // Summing the points' x positions and passing the sum to
                                         // DoNotOptimize keeps these reads from being optimized
                                         // away.
                                         double x = 0;
                                         for (polygon_id id : ids)
                                         {
                                             const polygon_record *p = op.polygon_info(op.state, id);
                                             // Only the first three points are read, matching the
                                             // triangles these workloads contain.
                                             point_id points[3] = {p->points[0], p->points[1], p->points[2]};
                                             for (point_id point : points)
                                                 x += op.point_info(op.state, point)->position[0];
                                         }
                                         for (polygon_id id : ids)
                                             op.polygon_info(op.state, id);
                                         // Replays each learned pair as two removals and two
                                         // additions. Both new faces carry a's surface and the
                                         // original point lists, so the calls are made but no edge
                                         // is actually spun.
                                         for (auto [a, b] : w.pairs)
                                         {
                                             // polygon_handle turns the stored host ids back into
                                             // handles, undoing the id_of conversion in
                                             // run_phases.
                                             polygon_id ha = minihost::host::polygon_handle(a),
                                                        hb = minihost::host::polygon_handle(b);
                                             const polygon_record *p = op.polygon_info(op.state, ha);
                                             point_id pa[3] = {p->points[0], p->points[1], p->points[2]};
                                             const void *surface = p->surface;
                                             p = op.polygon_info(op.state, hb);
                                             point_id pb[3] = {p->points[0], p->points[1], p->points[2]};
                                             op.remove_polygon(op.state, hb);
                                             op.add_polygon(op.state, POLYTYPE_FACE, nullptr, surface, 3, pb);
                                             op.remove_polygon(op.state, ha);
                                             op.add_polygon(op.state, POLYTYPE_FACE, nullptr, surface, 3, pa);
                                         }
                                         benchmark::DoNotOptimize(x);
                                         return 0;
                                     });
        state.SetIterationTime(seconds_since(start));
    }
}

using om_mesh = OpenMesh::TriMesh_ArrayKernelT<>;

// The library is handed the mesh as arrays, as read from a file, and builds
// its own; then it finds each pair's shared edge and flips it.
void bench_openmesh(benchmark::State &state, std::string name, int size)
{
    // The mesh is converted to flat arrays outside the timed loop. point_index maps host point ids
    // to vertex positions and face_index maps host polygon ids to face positions in the order they
    // are added.
    workload &w = workload_for(name, size);
    std::vector<uint32_t> point_ids = w.mesh.point_ids();
    std::vector<om_mesh::Point> positions;
    // Sized from the last entry of point_ids, with a single slot when there are no points, so it
    // can be indexed directly by id.
    std::vector<uint32_t> point_index(point_ids.empty() ? 1 : point_ids.back() + 1);
    for (uint32_t id : point_ids)
    {
        const minihost::vec3 &p = *w.mesh.point(id);
        point_index[id] = uint32_t(positions.size());
        positions.emplace_back(float(p.x), float(p.y), float(p.z));
    }
    std::vector<std::array<uint32_t, 3>> faces;
    std::vector<size_t> face_index;
    w.mesh.each_polygon(
        [&](const minihost::polygon &p)
        {
            if (face_index.size() <= p.id)
                face_index.resize(p.id + 1);
            face_index[p.id] = faces.size();
            faces.push_back({point_index[p.points()[0]], point_index[p.points()[1]], point_index[p.points()[2]]});
        });
    std::vector<std::pair<size_t, size_t>> pairs;
    // Translates the learned pairs from host polygon ids to face positions, which are then used as
    // OpenMesh face handle indices.
    for (auto [a, b] : w.pairs)
        pairs.emplace_back(face_index[a], face_index[b]);

    size_t flipped = 0;
    for (auto _ : state)
    {
        auto start = clock_type::now();
        om_mesh om;
        // Edges are reserved as 3F/2, since each triangle has three edges and each interior edge
        // is shared by two faces: 990 faces reserve 1485.
        om.reserve(positions.size(), 3 * faces.size() / 2, faces.size());
        std::vector<om_mesh::VertexHandle> vertex;
        vertex.reserve(positions.size());
        for (const om_mesh::Point &p : positions)
            vertex.push_back(om.add_vertex(p));
        for (const auto &f : faces)
            om.add_face(vertex[f[0]], vertex[f[1]], vertex[f[2]]);

        // Reset every iteration, so the reported counter is the last iteration's count.
        flipped = 0;
        for (auto [a, b] : pairs)
        {
            om_mesh::FaceHandle fa = om.face_handle(int(a)), fb = om.face_handle(int(b));
            // Walks a's halfedges until the opposite one belongs to b; that edge is the shared
            // one, and the loop stops at the first match whether or not the flip is allowed.
            for (om_mesh::HalfedgeHandle h : om.fh_range(fa))
                if (om.face_handle(om.opposite_halfedge_handle(h)) == fb)
                {
                    om_mesh::EdgeHandle e = om.edge_handle(h);
                    if (om.is_flip_ok(e))
                        om.flip(e), ++flipped;
                    break;
                }
        }
        state.SetIterationTime(seconds_since(start));
    }
    state.counters["flipped"] = double(flipped);
}

// Prints everything as one table once the runs are over.
class table_reporter : public benchmark::ConsoleReporter
{
  public:
    // Passes each batch to the console output first, then files every plain iteration run under
    // (case, size) so print_table can join the kinds into one row.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // kind/case/size[/manual_time]
            std::string name = run.benchmark_name();
            std::vector<std::string> parts;
            // Splits on '/': "command/rows/1000/manual_time" gives command, rows, 1000 and
            // manual_time. Names with fewer than three pieces are skipped below.
            for (size_t at = 0, next; at <= name.size(); at = next + 1)
            {
                next = name.find('/', at);
                if (next == std::string::npos)
                    next = name.size();
                parts.push_back(name.substr(at, next - at));
            }
            if (parts.size() < 3)
                continue;
            result &r = results[{parts[1], std::stoi(parts[2])}];
            // The adjusted real time is in the run's own unit; with the millisecond unit set at
            // registration, 12.5 becomes 0.0125 s.
            double seconds = run.GetAdjustedRealTime() * unit_seconds(run.time_unit);
            auto counter = [&](const char *key)
            {
                auto it = run.counters.find(key);
                return it == run.counters.end() ? 0.0 : double(it->second);
            };
            if (parts[0] == "command")
            {
                r.command = seconds;
                r.peak = counter("peak_B_per_tri");
                r.index = counter("index_B_per_tri");
            }
            else if (parts[0] == "phases")
                r.collect = counter("collect_s"), r.order = counter("order_s"), r.pair = counter("pair_s"),
                r.spin = counter("spin_s");
            else if (parts[0] == "host")
                r.host = seconds;
            else if (parts[0] == "openmesh")
                r.openmesh = seconds;
            else if (parts[0] == "scan")
                r.scan = seconds;
        }
    }

    // Writes Markdown tables to stdout. A value of zero or less means not measured and prints as
    // "-".
    void print_table() const
    {
        auto ms = [](double s)
        {
            char text[32];
            if (s <= 0)
                return std::string("-");
            // Milliseconds with precision that shrinks as the value grows: 0.0042 s prints 4.200,
            // 0.25 s prints 250.0, and 3 s prints 3000.
            std::snprintf(text, sizeof text, s < 0.01 ? "%.3f" : s < 1 ? "%.1f" : "%.0f", s * 1000);
            return std::string(text);
        };
        auto times = [](double a, double b)
        {
            char text[32];
            if (a <= 0 || b <= 0)
                return std::string("-");
            std::snprintf(text, sizeof text, "%.2f", a / b);
            return std::string(text);
        };

        std::printf("Times in ms (average of the runs). growth: against the previous size of the same case.\n\n");
        std::printf("| size | case | command | collect | order | pairing | spin | host share | OpenMesh | ratio | "
                    "growth | pairing growth | peak B/tri | index B/tri |\n");
        std::printf("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        // Cases appear in this fixed order. Within a case the map is ordered by size, so
        // "previous" is the next smaller size that has a command time, and the growth columns
        // compare adjacent sizes.
        for (const char *order : {"rows", "shuffled", "star", "copies", "fan", "slivers"})
        {
            const result *previous = nullptr;
            for (const auto &[key, r] : results)
            {
                if (key.first != order || r.command <= 0)
                    continue;
                std::printf("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %.1f | %.1f |\n", key.second,
                            order, ms(r.command).c_str(), ms(r.collect).c_str(), ms(r.order).c_str(),
                            ms(r.pair).c_str(), ms(r.spin).c_str(), ms(r.host).c_str(), ms(r.openmesh).c_str(),
                            times(r.command, r.openmesh).c_str(),
                            previous ? times(r.command, previous->command).c_str() : "-",
                            previous ? times(r.pair, previous->pair).c_str() : "-", r.peak, r.index);
                previous = &r;
            }
        }

        // The plain scan only runs at the scan sizes; larger shuffled sizes get its time
        // extrapolated quadratically from the largest measured one. For example, 0.5 s at 10000
        // becomes 0.5 × 10² = 50 s at 100000.
        std::printf("\nThe plain scan (pairing alone, shuffled grid):\n\n| size | plain scan | indexed |\n"
                    "|---:|---:|---:|\n");
        double last = 0;
        int last_size = 0;
        for (const auto &[key, r] : results)
            if (key.first == "shuffled" && r.scan > 0)
            {
                std::printf("| %d | %s | %s |\n", key.second, ms(r.scan).c_str(), ms(r.pair).c_str());
                last = r.scan, last_size = key.second;
            }
        for (const auto &[key, r] : results)
            if (key.first == "shuffled" && key.second > last_size && last > 0)
            {
                double factor = double(key.second) / last_size;
                std::printf("| %d | %s (extrapolated, n^2) | %s |\n", key.second, ms(last * factor * factor).c_str(),
                            ms(r.pair).c_str());
            }
    }

  private:
    // Every field starts at zero, so a kind that never ran for a (case, size) prints "-" rather
    // than a number.
    struct result
    {
        double command = 0, collect = 0, order = 0, pair = 0, spin = 0, host = 0, openmesh = 0, scan = 0;
        double peak = 0, index = 0;
    };
    std::map<std::pair<std::string, int>, result> results;

    // Every unit not listed, kSecond included, maps to 1.
    static double unit_seconds(benchmark::TimeUnit unit)
    {
        switch (unit)
        {
        case benchmark::kNanosecond:
            return 1e-9;
        case benchmark::kMicrosecond:
            return 1e-6;
        case benchmark::kMillisecond:
            return 1e-3;
        default:
            return 1;
        }
    }
};

// Smoke mode runs every kind at 64 triangles. Otherwise the grids go up to a million, while the
// other four cases and the plain scan stop at smaller sizes.
void register_all(bool smoke)
{
    std::vector<int> sizes = smoke ? std::vector<int>{64} : std::vector<int>{1000, 10000, 100000, 1000000};
    std::vector<int> worst_sizes = smoke ? std::vector<int>{64} : std::vector<int>{10000, 100000};
    std::vector<int> scan_sizes = smoke ? std::vector<int>{64} : std::vector<int>{1000, 10000};

    // Names follow kind/case/size, which ReportRuns splits back apart. UseManualTime makes the
    // SetIterationTime values count rather than the loop's wall time.
    auto add = [](const std::string &kind, const std::string &name, int size, auto &&body)
    {
        benchmark::RegisterBenchmark((kind + "/" + name + "/" + std::to_string(size)).c_str(), body)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    for (const char *order : {"rows", "shuffled"})
        for (int size : sizes)
        {
            // The lambdas capture the case's string literal and the size by value, so they remain
            // valid after this function returns.
            add("command", order, size, [=](benchmark::State &s) { bench_command(s, order, size); });
            add("phases", order, size, [=](benchmark::State &s) { bench_phases(s, order, size, false); });
            add("host", order, size, [=](benchmark::State &s) { bench_host(s, order, size); });
            add("openmesh", order, size, [=](benchmark::State &s) { bench_openmesh(s, order, size); });
        }
    for (const char *name : {"star", "copies", "fan", "slivers"})
        for (int size : worst_sizes)
        {
            add("command", name, size, [=](benchmark::State &s) { bench_command(s, name, size); });
            add("phases", name, size, [=](benchmark::State &s) { bench_phases(s, name, size, false); });
        }
    for (int size : scan_sizes)
        add("scan", "shuffled", size, [=](benchmark::State &s) { bench_phases(s, "shuffled", size, true); });
}

} // namespace

int main(int argc, char **argv)
{
    bool smoke = false, table = false;
    std::vector<char *> args;
    // Starting at 0 keeps argv[0] in args. Only --smoke and --table are removed, since Initialize
    // would otherwise report them as unrecognized.
    for (int i = 0; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strcmp(argv[i], "--table") == 0)
            table = true;
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    // Any flag left over after Initialize makes the program exit with 1 before anything is
    // registered or run.
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    register_all(smoke);
    if (!table)
    {
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }
    // the runs' own lines go to stderr, the table to stdout
    table_reporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_table();
    return 0;
}
