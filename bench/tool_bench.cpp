// Whole runs of the minihost tool on shuffled grids written as OBJ, GLB,
// binary PLY and binary STL, beside `gzip -1` of the same file and, for
// OBJ, the one-pass floor (obj_floor), all measured in the same run: each
// child's CPU time and peak memory come from its own wait4, so that no run
// is charged another's peak.
//
//   tool_bench --tool PATH --make-grid PATH --floor PATH --dir DIR
//              [--sizes 100000,1000000,3000000] [--repeat 3]
//              [--formats obj,glb,ply,stl]
//
// Prints one table, a row per size and format: the tool's phases (its time
// line), its CPU time and peak bytes per triangle (for OBJ also with
// --json), the same file through gzip -1 and (OBJ) through the floor, the
// ratios and the growth from 1M to 3M. Each time is the least of the
// repeats; each peak the largest. Every format's run must spin as many
// pairs as the others' of the same grid (the STL's points meet only by the
// tool's weld), or the bench fails.
//
// bench/blender uses three helpers of the same program:
//   tool_bench --measure OUT -- COMMAND...  runs COMMAND, its stdout to OUT;
//                                           prints "cpu S wall S peak BYTES"
//   tool_bench --edges REPORT.json          the spun pairs' old edges, "a b" a line
//   tool_bench --same-triangles A.obj B.obj the two files' triangles as sets of
//                                           point numbers; exit 1 when they differ
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace
{

struct child_run
{
    double wall_s = 0, cpu_s = 0;
    double peak_bytes = 0;
    std::string out; // its stdout
};

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs argv with stdout to out_path and stderr to /dev/null; throws unless
// it exits 0. The child's peak counts its parent's too, as the kernel keeps
// the peak of the memory the child ran on before its exec: only a small
// parent gives a child's own (see run_child).
child_run spawn_and_wait(const std::vector<std::string> &args, const std::string &out_path)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawned));

    int status = 0;
    struct rusage usage
    {
    };
    if (::wait4(child, &status, 0, &usage) != child)
        throw std::runtime_error("wait4 failed for " + args[0]);
    child_run r;
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    r.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    r.peak_bytes = double(usage.ru_maxrss) * 1024; // kB on Linux
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed (status " + std::to_string(status) + ")");
    r.out = read_text(out_path);
    return r;
}

// The same through a fresh, small copy of this program (--measure), so that
// the child's peak is its own, whatever this process has read meanwhile.
child_run run_child(const std::vector<std::string> &args, const std::string &out_path, const std::string &scratch)
{
    std::vector<std::string> wrapped{"/proc/self/exe", "--measure", out_path, "--"};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    std::istringstream words(spawn_and_wait(wrapped, scratch + "/measure.txt").out);
    std::string label;
    child_run r;
    words >> label >> r.cpu_s >> label >> r.wall_s >> label >> r.peak_bytes;
    r.out = read_text(out_path);
    return r;
}

// the times of the tool's "time" line: "time  read 1.0 ms, command 2.0 ms, ..."
std::map<std::string, double> time_line(const std::string &out)
{
    std::map<std::string, double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        if (!line.starts_with("time "))
            continue;
        std::istringstream words(line.substr(5));
        std::string name, unit;
        double value = 0;
        while (words >> name >> value >> unit)
            times[name] = value;
    }
    return times;
}

bool exists(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

struct measured
{
    std::string format; // the grid file's extension
    long size = 0;      // asked of make_grid
    long triangles = 0;
    long spun = -1; // pairs, from the summary
    double file_mb = 0;
    double cpu = 1e300, wall = 1e300, peak = 0; // the tool with -o
    std::map<std::string, double> phase_ms;     // its time line, least of the repeats
    double json_cpu = 1e300, json_peak = 0;     // the same with --json
    std::map<std::string, double> json_ms;      // --json's time_ms
    double gzip_cpu = 1e300;
    double floor_cpu = 1e300, floor_peak = 0, floor_read_ms = 1e300, floor_write_ms = 1e300;
};

void keep_least(std::map<std::string, double> &into, const std::map<std::string, double> &from)
{
    for (const auto &[name, ms] : from)
        if (!into.contains(name) || ms < into[name])
            into[name] = ms;
}

std::string fmt(const char *format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string ms_text(const std::map<std::string, double> &times, const char *name)
{
    auto it = times.find(name);
    return it == times.end() ? "-" : fmt("%.0f", it->second);
}

// the triangles of an OBJ's f lines, each as its sorted point numbers
std::vector<std::array<long, 3>> triangles_of(const std::string &path, size_t &not_triangles)
{
    std::vector<std::array<long, 3>> triangles;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        if (!line.starts_with("f "))
            continue;
        std::istringstream corners(line.substr(2));
        std::vector<long> points;
        for (std::string corner; corners >> corner;)
            points.push_back(std::atol(corner.c_str())); // the point, before any '/'
        if (points.size() != 3)
        {
            ++not_triangles;
            continue;
        }
        std::sort(points.begin(), points.end());
        triangles.push_back({points[0], points[1], points[2]});
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// the number before `word` on the summary line that starts with `label`
long summary_count(const std::string &out, const std::string &label, const std::string &word)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        if (!line.starts_with(label + " "))
            continue;
        std::istringstream words(line.substr(label.size()));
        long value = -1;
        for (std::string item; words >> item;)
        {
            if (item.starts_with(word))
                return value;
            value = std::isdigit(static_cast<unsigned char>(item[0])) ? std::atol(item.c_str()) : -1;
        }
    }
    return -1;
}

int helper(int argc, char **argv)
{
    std::string mode = argv[1];
    if (mode == "--measure" && argc > 4 && std::string(argv[3]) == "--")
    {
        child_run r = spawn_and_wait(std::vector<std::string>(argv + 4, argv + argc), argv[2]);
        std::printf("cpu %.3f wall %.3f peak %.0f\n", r.cpu_s, r.wall_s, r.peak_bytes);
        return 0;
    }
    if (mode == "--edges" && argc == 3)
    {
        nlohmann::json report = nlohmann::json::parse(read_text(argv[2]));
        for (const auto &pair : report["spun"]["pairs"])
            std::printf("%u %u\n", pair["old_edge"][0].get<unsigned>(), pair["old_edge"][1].get<unsigned>());
        return 0;
    }
    if (mode == "--same-triangles" && argc == 4)
    {
        size_t odd_a = 0, odd_b = 0;
        std::vector<std::array<long, 3>> a = triangles_of(argv[2], odd_a), b = triangles_of(argv[3], odd_b);
        std::vector<std::array<long, 3>> only_a, only_b;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
        std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
        std::printf("%zu and %zu triangles; %zu only in the first, %zu only in the second; %zu and %zu other faces\n",
                    a.size(), b.size(), only_a.size(), only_b.size(), odd_a, odd_b);
        return only_a.empty() && only_b.empty() && odd_a == odd_b ? 0 : 1;
    }
    std::fprintf(stderr, "tool_bench: bad helper arguments\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && (std::string(argv[1]) == "--measure" || std::string(argv[1]) == "--edges" ||
                     std::string(argv[1]) == "--same-triangles"))
    {
        try
        {
            return helper(argc, argv);
        }
        catch (const std::exception &e)
        {
            std::fprintf(stderr, "tool_bench: %s\n", e.what());
            return 2;
        }
    }
    std::string tool, make_grid, floor, dir;
    std::vector<long> sizes{100000, 1000000, 3000000};
    std::vector<std::string> formats{"obj", "glb", "ply", "stl"};
    int repeat = 3;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        std::string option = argv[i], value = argv[i + 1];
        if (option == "--tool")
            tool = value;
        else if (option == "--make-grid")
            make_grid = value;
        else if (option == "--floor")
            floor = value;
        else if (option == "--dir")
            dir = value;
        else if (option == "--repeat")
            repeat = std::max(1, std::atoi(value.c_str()));
        else if (option == "--sizes")
        {
            sizes.clear();
            std::istringstream list(value);
            for (std::string item; std::getline(list, item, ',');)
                sizes.push_back(std::atol(item.c_str()));
        }
        else if (option == "--formats")
        {
            formats.clear();
            std::istringstream list(value);
            for (std::string item; std::getline(list, item, ',');)
            {
                if (item != "obj" && item != "glb" && item != "ply" && item != "stl")
                {
                    std::fprintf(stderr, "tool_bench: unknown format `%s` (obj, glb, ply or stl)\n", item.c_str());
                    return 2;
                }
                formats.push_back(item);
            }
        }
    }
    if (tool.empty() || make_grid.empty() || floor.empty() || dir.empty())
    {
        std::fprintf(stderr, "usage: tool_bench --tool PATH --make-grid PATH --floor PATH --dir DIR "
                             "[--sizes N,N] [--repeat N] [--formats obj,glb,ply,stl]\n");
        return 2;
    }

    std::vector<measured> rows;
    try
    {
        std::filesystem::create_directories(dir);
        for (long size : sizes)
            for (const std::string &format : formats)
            {
                measured m;
                m.format = format;
                m.size = size;
                m.triangles = size;
                std::string name = std::to_string(size);
                std::string grid = dir + "/grid" + name + "." + format, spun = dir + "/spun" + name + "." + format;
                std::string out = dir + "/stdout.txt";
                if (!exists(grid))
                    run_child({make_grid, std::to_string(size), grid}, out, dir);
                struct stat st
                {
                };
                ::stat(grid.c_str(), &st);
                m.file_mb = double(st.st_size) / 1e6;

                for (int k = 0; k < repeat; ++k)
                {
                    std::fprintf(stderr, "%s: run %d of %d\n", grid.c_str(), k + 1, repeat);
                    child_run ours = run_child({tool, grid, "-o", spun}, out, dir);
                    m.cpu = std::min(m.cpu, ours.cpu_s);
                    m.wall = std::min(m.wall, ours.wall_s);
                    m.peak = std::max(m.peak, ours.peak_bytes);
                    keep_least(m.phase_ms, time_line(ours.out));
                    // the grid's exact triangle count, and what was spun
                    m.triangles = summary_count(ours.out, "input", "faces");
                    m.spun = summary_count(ours.out, "spun", "pairs");
                    if (m.triangles <= 0 || m.spun <= 0)
                        throw std::runtime_error(grid + ": the tool read no faces or spun no pair");

                    child_run gzip = run_child({"gzip", "-1", "-c", grid}, "/dev/null", dir);
                    m.gzip_cpu = std::min(m.gzip_cpu, gzip.cpu_s);
                    if (format != "obj")
                        continue;

                    child_run as_json = run_child({tool, grid, "-o", spun, "--json"}, out, dir);
                    m.json_cpu = std::min(m.json_cpu, as_json.cpu_s);
                    m.json_peak = std::max(m.json_peak, as_json.peak_bytes);
                    std::map<std::string, double> json_ms;
                    nlohmann::json report = nlohmann::json::parse(as_json.out);
                    for (const auto &[key, value] : report["time_ms"].items())
                        json_ms[key] = value.get<double>();
                    keep_least(m.json_ms, json_ms);

                    child_run one_pass = run_child({floor, grid, spun}, out, dir);
                    m.floor_cpu = std::min(m.floor_cpu, one_pass.cpu_s);
                    m.floor_peak = std::max(m.floor_peak, one_pass.peak_bytes);
                    std::istringstream words(one_pass.out);
                    std::string label;
                    double read_ms = 0, write_ms = 0;
                    words >> label >> read_ms >> label >> write_ms;
                    m.floor_read_ms = std::min(m.floor_read_ms, read_ms);
                    m.floor_write_ms = std::min(m.floor_write_ms, write_ms);
                }
                std::remove(spun.c_str());

                // the same grid in every format: the same faces, the same pairs
                for (const measured &other : rows)
                    if (other.size == m.size && (other.triangles != m.triangles || other.spun != m.spun))
                        throw std::runtime_error(grid + ": " + std::to_string(m.triangles) + " faces and " +
                                                 std::to_string(m.spun) + " pairs spun, but " +
                                                 std::to_string(other.triangles) + " and " +
                                                 std::to_string(other.spun) + " in the " + other.format);
                rows.push_back(m);
            }
    }
    catch (const std::exception &e)
    {
        std::fprintf(stderr, "tool_bench: %s\n", e.what());
        return 1;
    }

    std::printf("\nWhole tool runs (`minihost grid.EXT -o out.EXT`) on shuffled grids; times are the least of %d "
                "runs, CPU is user + system of the child alone, peaks its own maximum resident set (wait4). "
                "--json and the floor are OBJ's alone.\n\n",
                repeat);
    std::printf("| triangles | format | file MB | read ms | command ms | reasons ms | write ms | CPU s | wall s | "
                "peak B/tri | --json peak B/tri | gzip -1 CPU s | floor CPU s | ours/gzip | ours/floor | "
                "read/floor read | write/floor write |\n");
    std::printf("|---:|:---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const measured &m : rows)
    {
        double tri = double(m.triangles);
        bool obj = m.format == "obj";
        auto phase = [&](const char *name)
        {
            auto it = m.phase_ms.find(name);
            return it == m.phase_ms.end() ? 0.0 : it->second;
        };
        auto against_floor = [&](const char *name, double floor_ms)
        { return obj && phase(name) > 0 ? fmt("%.1f", phase(name) / floor_ms) : std::string("-"); };
        std::printf("| %ld | %s | %.1f | %s | %s | %s | %s | %.2f | %.2f | %.0f | %s | %.2f | %s | %.1f | %s | %s | %s "
                    "|\n",
                    m.triangles, m.format.c_str(), m.file_mb, ms_text(m.phase_ms, "read").c_str(),
                    ms_text(m.phase_ms, "command").c_str(), ms_text(m.phase_ms, "reasons").c_str(),
                    ms_text(m.phase_ms, "write").c_str(), m.cpu, m.wall, m.peak / tri,
                    obj ? fmt("%.0f", m.json_peak / tri).c_str() : "-", m.gzip_cpu,
                    obj ? fmt("%.2f", m.floor_cpu).c_str() : "-", m.cpu / m.gzip_cpu,
                    obj ? fmt("%.1f", m.cpu / m.floor_cpu).c_str() : "-", against_floor("read", m.floor_read_ms).c_str(),
                    against_floor("write", m.floor_write_ms).c_str());
    }

    // growth from 1M to 3M, where both ran
    for (const std::string &format : formats)
    {
        const measured *one = nullptr, *three = nullptr;
        for (const measured &m : rows)
        {
            if (m.format != format)
                continue;
            if (m.triangles >= 900000 && m.triangles <= 1100000)
                one = &m;
            if (m.triangles >= 2700000 && m.triangles <= 3300000)
                three = &m;
        }
        if (!one || !three)
            continue;
        std::printf("\n%s, 3M against 1M: CPU %.2fx, peak memory %.2fx", format.c_str(), three->cpu / one->cpu,
                    three->peak / one->peak);
        if (format == "obj")
            std::printf(", --json peak %.2fx", three->json_peak / one->json_peak);
        std::printf(" (%.2fx the triangles)\n", double(three->triangles) / double(one->triangles));
    }
    for (const measured &m : rows)
    {
        if (m.format != "obj")
            continue;
        std::printf("%ld: --json CPU %.2f s (%+.0f %%), peak %+.1f %%; floor peak %.0f B/tri; --json time_ms %s\n",
                    m.triangles, m.json_cpu, 100 * (m.json_cpu / m.cpu - 1), 100 * (m.json_peak / m.peak - 1),
                    m.floor_peak / double(m.triangles),
                    [&]
                    {
                        std::string text;
                        for (const auto &[name, ms] : m.json_ms)
                            text += (text.empty() ? "" : ", ") + name + " " + fmt("%.0f", ms);
                        return text;
                    }()
                        .c_str());
    }
    return 0;
}
