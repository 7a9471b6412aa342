// Whole runs of the minihost tool on grids with their faces shuffled and in
// rows, written as OBJ, GLB, binary PLY and binary STL, beside `gzip -1` of
// the same file and, for OBJ, the whole job's floor (job_floor) and the same
// job done with OpenMesh (openmesh_job), all measured in the same run: each
// child's CPU time and peak memory come from its own wait4, so that no run
// is charged another's peak.
//
//   tool_bench --tool PATH --make-grid PATH --floor PATH [--openmesh PATH]
//              --dir DIR [--sizes 1000000,3000000] [--repeat 3]
//              [--formats obj,glb,ply,stl] [--orders shuffled,rows]
//
// Prints two tables. The first, a row per size, order and format: the
// tool's phases (its time line), its CPU time, wall / CPU and peak bytes
// per triangle (for OBJ also with --json), the same file through gzip -1
// and (OBJ) through the floor, and the ratios. The second, OBJ alone: the
// tool against the floor, OpenMesh and gzip -1, with the phases of the floor
// and of OpenMesh and each one's peak. Then the growth from 1M to 3M, and
// a table of the goals set for the tool, each with the range of what the
// runs measured for it and whether all of them meet it. Each time is the
// least of the repeats; each peak the largest. Every format's run must spin
// as many pairs as the others' of the same grid (the STL's points meet only
// by the tool's weld), and the floor's and OpenMesh's output must hold the
// tool's triangles, or the bench fails.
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
#include <charconv>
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
    std::error_code not_regular;
    uintmax_t size = std::filesystem::file_size(path, not_regular);
    std::string text(not_regular ? 0 : size_t(size), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    return text;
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

void keep_least(std::map<std::string, double> &into, const std::map<std::string, double> &from)
{
    for (const auto &[name, ms] : from)
        if (!into.contains(name) || ms < into[name])
            into[name] = ms;
}

// a child's least CPU and wall time, largest peak and least phase times
// over the repeats
struct timed
{
    double cpu = 1e300, wall = 1e300, peak = 0;
    std::map<std::string, double> ms;

    void add(const child_run &r, const std::map<std::string, double> &phases = {})
    {
        cpu = std::min(cpu, r.cpu_s);
        wall = std::min(wall, r.wall_s);
        peak = std::max(peak, r.peak_bytes);
        keep_least(ms, phases);
    }
    bool ran() const { return peak > 0; }
};

struct measured
{
    std::string format; // the grid file's extension
    std::string order;  // of its faces: shuffled or rows
    long size = 0;      // asked of make_grid
    long triangles = 0;
    long spun = -1; // pairs, from the summary
    double file_mb = 0;
    timed tool;     // with -o
    timed json;     // the same with --json, its phases from time_ms
    timed gzip;     // gzip -1 of the grid
    timed floor;    // job_floor (OBJ)
    timed openmesh; // openmesh_job (OBJ)
};

// the "name value name value ..." line of job_floor and openmesh_job
std::map<std::string, double> word_values(const std::string &out)
{
    std::map<std::string, double> values;
    std::istringstream words(out);
    std::string name;
    for (double value = 0; words >> name >> value;)
        values[name] = value;
    return values;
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
// (relative ones resolved)
std::vector<std::array<long, 3>> triangles_of(const std::string &path, size_t &not_triangles)
{
    std::string text = read_text(path);
    std::vector<std::array<long, 3>> triangles;
    long points = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    for (const char *at = text.data(), *end = at + text.size(); at < end;)
    {
        const char *eol = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        if (!eol)
            eol = end;
        if (eol - at > 1 && at[0] == 'v' && blank(at[1]))
            ++points;
        else if (eol - at > 1 && at[0] == 'f' && blank(at[1]))
        {
            std::vector<long> corners;
            for (const char *p = at + 1; p < eol && *p != '#';)
            {
                if (blank(*p))
                {
                    ++p;
                    continue;
                }
                long index = 0;
                p = std::from_chars(p, eol, index).ptr;
                corners.push_back(index < 0 ? points + index + 1 : index);
                while (p < eol && !blank(*p))
                    ++p; // texture and normal indices
            }
            if (corners.size() == 3)
            {
                std::sort(corners.begin(), corners.end());
                triangles.push_back({corners[0], corners[1], corners[2]});
            }
            else
                ++not_triangles;
        }
        at = eol + 1;
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// "" when the files hold the same triangles, else what differs
std::string triangle_difference(const std::string &a_path, const std::string &b_path)
{
    size_t odd_a = 0, odd_b = 0;
    std::vector<std::array<long, 3>> a = triangles_of(a_path, odd_a), b = triangles_of(b_path, odd_b);
    std::vector<std::array<long, 3>> only_a, only_b;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
    if (only_a.empty() && only_b.empty() && odd_a == odd_b)
        return {};
    return std::to_string(a.size()) + " and " + std::to_string(b.size()) + " triangles; " +
           std::to_string(only_a.size()) + " only in the first, " + std::to_string(only_b.size()) +
           " only in the second; " + std::to_string(odd_a) + " and " + std::to_string(odd_b) + " other faces";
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
        std::string difference = triangle_difference(argv[2], argv[3]);
        std::printf("%s\n", difference.empty() ? "the same triangles" : difference.c_str());
        return difference.empty() ? 0 : 1;
    }
    std::fprintf(stderr, "tool_bench: bad helper arguments\n");
    return 2;
}

} // namespace

// The tool against the goals set for it, each over every run that bears on
// it: a range of the measured figures, and whether every one meets it.
// The Blender row of the goals: "Blender / ours: 6.1x the CPU time, ..." as
// bench/blender printed it into `blender_result`, when it ran
std::string blender_ratio(const std::string &blender_result)
{
    if (blender_result.empty() || !exists(blender_result))
        return {};
    std::istringstream lines(read_text(blender_result));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Blender / ours: ", 0) == 0)
            return line.substr(16, line.find('x') - 16);
    return {};
}

void print_goals(const std::vector<measured> &rows, const std::string &blender_result)
{
    auto size_class = [](long triangles) { return triangles < 2000000 ? 1 : triangles < 6000000 ? 3 : 10; };
    struct range
    {
        double low = 1e300, high = -1e300;
        void add(double v) { low = std::min(low, v), high = std::max(high, v); }
        bool empty() const { return high < low; }
        // bytes a triangle in whole bytes, ratios to a hundredth
        std::string text(const char *unit) const
        {
            const char *number = *unit == 0 && low > 10 ? "%.0f" : "%.2f";
            return empty()       ? "-"
                   : low == high ? fmt(number, low) + unit
                                 : fmt(number, low) + "-" + fmt(number, high) + unit;
        }
    };
    struct goal
    {
        std::string name, aim, measured;
        bool met = true, any = false;
    };
    std::vector<goal> goals;
    auto add = [&](const std::string &name, const std::string &aim, auto &&each)
    {
        goal g{name, aim, "", true, false};
        for (int size : {1, 3, 10})
        {
            std::string part = each(size, g);
            if (!part.empty())
                g.measured += (g.measured.empty() ? "" : "; ") + part;
        }
        if (g.any)
            goals.push_back(g);
    };
    auto within = [&](int size, const char *order, const std::string &format, auto &&of, double limit, goal &g)
    {
        range r;
        for (const measured &m : rows)
            if (size_class(m.triangles) == size && m.order == order && (format.empty() || m.format == format))
                if (double v = of(m); v > 0)
                    r.add(v), g.met &= v <= limit, g.any = true;
        return r;
    };
    auto both_orders = [&](int size, goal &g, const std::string &format, auto &&of, double shuffled_limit,
                           double rows_limit, const char *unit)
    {
        range a = within(size, "shuffled", format, of, shuffled_limit, g);
        range b = within(size, "rows", format, of, rows_limit, g);
        if (a.empty() && b.empty())
            return std::string();
        return std::to_string(size) + "M: " + a.text(unit) + " shuffled, " + b.text(unit) + " rows";
    };
    add("CPU against the job's floor", "<= 1.5x",
        [&](int size, goal &g)
        {
            return both_orders(
                size, g, "obj", [](const measured &m) { return m.floor.ran() ? m.tool.cpu / m.floor.cpu : 0; }, 1.5,
                1.5, "x");
        });
    add("CPU against gzip -1 of the same file", "<= 2.0x shuffled, <= 1.2x rows",
        [&](int size, goal &g)
        {
            return both_orders(
                size, g, "", [](const measured &m) { return m.gzip.ran() ? m.tool.cpu / m.gzip.cpu : 0; }, 2.0, 1.2,
                "x");
        });
    add("wall against our own CPU", "<= 0.7",
        [&](int size, goal &g)
        {
            return both_orders(
                size, g, "", [](const measured &m) { return m.tool.wall / m.tool.cpu; }, 0.7, 0.7, "");
        });
    add("peak bytes a triangle", "<= 200",
        [&](int size, goal &g)
        {
            return both_orders(
                size, g, "", [](const measured &m) { return m.tool.peak / double(m.triangles); }, 200, 200, "");
        });
    // a larger size against 1M, the same format and order
    auto growth = [&](int size, goal &g, double limit, bool memory)
    {
        if (size == 1)
            return std::string();
        range r;
        for (const measured &big : rows)
            for (const measured &one : rows)
                if (size_class(big.triangles) == size && size_class(one.triangles) == 1 && big.format == one.format &&
                    big.order == one.order)
                {
                    double v = memory ? big.tool.peak / one.tool.peak : big.tool.cpu / one.tool.cpu;
                    r.add(v), g.met &= v <= limit, g.any = true;
                }
        return r.empty() ? std::string() : std::to_string(size) + "M: " + r.text("x");
    };
    add("CPU against the 1M run's", "<= 3.3x at 3M, <= 10.5x at 10M",
        [&](int size, goal &g) { return growth(size, g, size == 3 ? 3.3 : 10.5, false); });
    add("peak against the 1M run's", "<= 3.3x at 3M",
        [&](int size, goal &g) { return size == 3 ? growth(size, g, 3.3, true) : std::string(); });

    // the 10M runs themselves, and Blender: rows even when they did not run
    goal ten{"10M triangles", "runs; CPU and peak in the rows above", "", true, false};
    for (const measured &m : rows)
        if (size_class(m.triangles) == 10)
        {
            ten.measured += (ten.measured.empty() ? "" : ", ") + m.format + " " + m.order + " " +
                            fmt("%.1f s CPU", m.tool.cpu) + fmt(", %.0f B/tri", m.tool.peak / double(m.triangles));
            ten.any = true;
        }
    if (!ten.any)
        ten.measured = "not run here (`--sizes 1000000,10000000`)";
    goals.push_back(ten);
    goal blender{"Blender's CPU against ours (1M shuffled OBJ)", ">= 12x", "", true, true};
    if (std::string ratio = blender_ratio(blender_result); !ratio.empty())
        blender.measured = ratio + "x (bench/blender, in this run)", blender.met = std::atof(ratio.c_str()) >= 12;
    else
        blender.measured = "not measured: no Blender here (`bench/blender --install`)", blender.any = false;
    goals.push_back(blender);

    std::printf("\nAgainst the goals (every run above that bears on each):\n\n");
    std::printf("| goal | aim | measured | met |\n|---|---|---|---|\n");
    for (const goal &g : goals)
        std::printf("| %s | %s | %s | %s |\n", g.name.c_str(), g.aim.c_str(), g.measured.c_str(),
                    !g.any ? "-" : g.met ? "yes" : "no");
}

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
    std::string tool, make_grid, floor, openmesh, dir, blender_result;
    std::vector<long> sizes{1000000, 3000000};
    std::vector<std::string> formats{"obj", "glb", "ply", "stl"}, orders{"shuffled", "rows"};
    int repeat = 3;
    auto list_of =
        [](const std::string &value, std::initializer_list<std::string> known, std::vector<std::string> &into)
    {
        into.clear();
        std::istringstream list(value);
        for (std::string item; std::getline(list, item, ',');)
        {
            if (std::find(known.begin(), known.end(), item) == known.end())
                return "unknown `" + item + "`";
            into.push_back(item);
        }
        return std::string();
    };
    for (int i = 1; i + 1 < argc; i += 2)
    {
        std::string option = argv[i], value = argv[i + 1], problem;
        if (option == "--tool")
            tool = value;
        else if (option == "--make-grid")
            make_grid = value;
        else if (option == "--floor")
            floor = value;
        else if (option == "--openmesh")
            openmesh = value;
        else if (option == "--dir")
            dir = value;
        else if (option == "--blender-result")
            blender_result = value;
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
            problem = list_of(value, {"obj", "glb", "ply", "stl"}, formats);
        else if (option == "--orders")
            problem = list_of(value, {"shuffled", "rows"}, orders);
        if (!problem.empty())
        {
            std::fprintf(stderr, "tool_bench: %s: %s\n", option.c_str(), problem.c_str());
            return 2;
        }
    }
    if (tool.empty() || make_grid.empty() || floor.empty() || dir.empty())
    {
        std::fprintf(stderr, "usage: tool_bench --tool PATH --make-grid PATH --floor PATH [--openmesh PATH] --dir DIR "
                             "[--sizes N,N] [--repeat N] [--formats obj,glb,ply,stl] [--orders shuffled,rows] "
                             "[--blender-result FILE]\n");
        return 2;
    }

    std::vector<measured> rows;
    try
    {
        std::filesystem::create_directories(dir);
        for (long size : sizes)
            for (const std::string &order : orders)
                for (const std::string &format : formats)
                {
                    measured m;
                    m.format = format;
                    m.order = order;
                    m.size = size;
                    m.triangles = size;
                    std::string name = std::to_string(size) + (order == "rows" ? "-rows" : "");
                    std::string grid = dir + "/grid" + name + "." + format, spun = dir + "/spun" + name + "." + format;
                    std::string floor_out = dir + "/floor" + name + ".obj",
                                openmesh_out = dir + "/openmesh" + name + ".obj";
                    std::string out = dir + "/stdout.txt";
                    if (!exists(grid))
                        run_child({make_grid, std::to_string(size), grid, order == "rows" ? "rows" : "2024"}, out, dir);
                    struct stat st
                    {
                    };
                    ::stat(grid.c_str(), &st);
                    m.file_mb = double(st.st_size) / 1e6;

                    for (int k = 0; k < repeat; ++k)
                    {
                        std::fprintf(stderr, "%s: run %d of %d\n", grid.c_str(), k + 1, repeat);
                        child_run ours = run_child({tool, grid, "-o", spun}, out, dir);
                        m.tool.add(ours, time_line(ours.out));
                        // the grid's exact triangle count, and what was spun
                        m.triangles = summary_count(ours.out, "input", "faces");
                        m.spun = summary_count(ours.out, "spun", "pairs");
                        if (m.triangles <= 0 || m.spun <= 0)
                            throw std::runtime_error(grid + ": the tool read no faces or spun no pair");

                        m.gzip.add(run_child({"gzip", "-1", "-c", grid}, "/dev/null", dir));
                        if (format != "obj")
                            continue;

                        child_run as_json = run_child({tool, grid, "-o", spun, "--json"}, out, dir);
                        std::map<std::string, double> json_ms;
                        nlohmann::json report = nlohmann::json::parse(as_json.out);
                        for (const auto &[key, value] : report["time_ms"].items())
                            json_ms[key] = value.get<double>();
                        m.json.add(as_json, json_ms);

                        // with the huge pages the tool asks for on a large file
                        child_run job =
                            run_child({"env", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1", floor, grid, floor_out}, out, dir);
                        m.floor.add(job, word_values(job.out));
                        if (!openmesh.empty())
                        {
                            child_run peer = run_child({openmesh, grid, openmesh_out}, out, dir);
                            m.openmesh.add(peer, word_values(peer.out));
                        }

                        // the floor and the peer do the tool's job: the same triangles
                        if (k == 0)
                            for (const std::string &other : {floor_out, openmesh_out})
                                if (other == floor_out || !openmesh.empty())
                                    if (std::string d = triangle_difference(spun, other); !d.empty())
                                        throw std::runtime_error(grid + ": the tool's and " + other +
                                                                 "'s output differ: " + d);
                    }
                    for (const std::string &done : {spun, floor_out, openmesh_out})
                        std::remove(done.c_str());

                    // the same grid in every format: the same faces, the same pairs
                    for (const measured &other : rows)
                        if (other.size == m.size && other.order == m.order &&
                            (other.triangles != m.triangles || other.spun != m.spun))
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

    auto ratio = [](const timed &a, const timed &b) { return b.ran() ? fmt("%.1f", a.cpu / b.cpu) : std::string("-"); };
    auto per_triangle = [](const timed &t, const measured &m)
    { return t.ran() ? fmt("%.0f", t.peak / double(m.triangles)) : std::string("-"); };
    auto phases = [](const timed &t, std::initializer_list<const char *> names)
    {
        if (!t.ran())
            return std::string("-");
        std::string text;
        for (const char *name : names)
            text += (text.empty() ? "" : " / ") + ms_text(t.ms, name);
        return text;
    };

    std::printf("\nWhole tool runs (`minihost grid.EXT -o out.EXT`) on grids with their faces shuffled and in rows; "
                "times are the least of %d runs, CPU is user + system of the child alone, peaks its own maximum "
                "resident set (wait4). --json and the floor are OBJ's alone.\n\n",
                repeat);
    std::printf(
        "| triangles | order | format | file MB | read ms | command ms | reasons ms | write ms | CPU s | wall s | "
        "wall/CPU | peak B/tri | --json peak B/tri | gzip -1 CPU s | ours/gzip | floor CPU s | ours/floor | "
        "read/floor read | write/floor write |\n");
    std::printf("|---:|:---|:---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const measured &m : rows)
    {
        auto against_floor = [&](const char *name)
        {
            auto ours = m.tool.ms.find(name), floor_ms = m.floor.ms.find(name);
            return ours == m.tool.ms.end() || floor_ms == m.floor.ms.end() || floor_ms->second <= 0
                       ? std::string("-")
                       : fmt("%.1f", ours->second / floor_ms->second);
        };
        std::printf(
            "| %ld | %s | %s | %.1f | %s | %s | %s | %s | %.2f | %.2f | %.2f | %s | %s | %.2f | %.1f | %s | %s | "
            "%s | %s |\n",
            m.triangles, m.order.c_str(), m.format.c_str(), m.file_mb, ms_text(m.tool.ms, "read").c_str(),
            ms_text(m.tool.ms, "command").c_str(), ms_text(m.tool.ms, "reasons").c_str(),
            ms_text(m.tool.ms, "write").c_str(), m.tool.cpu, m.tool.wall, m.tool.wall / m.tool.cpu,
            per_triangle(m.tool, m).c_str(), per_triangle(m.json, m).c_str(), m.gzip.cpu, m.tool.cpu / m.gzip.cpu,
            m.floor.ran() ? fmt("%.2f", m.floor.cpu).c_str() : "-", ratio(m.tool, m.floor).c_str(),
            against_floor("read").c_str(), against_floor("write").c_str());
    }

    if (std::any_of(rows.begin(), rows.end(), [](const measured &m) { return m.floor.ran(); }))
    {
        std::printf("\nThe whole job on the OBJ grids: the tool against its floor (job_floor: the same edit, written "
                    "for speed alone), the same job with OpenMesh (its reader, its flips of the same pairs, its "
                    "writer) and gzip -1 of the file; the floor's and OpenMesh's phases in ms (wall).\n\n");
        std::printf("| triangles | order | tool CPU s | floor CPU s | OpenMesh CPU s | gzip -1 CPU s | tool/floor | "
                    "tool/OpenMesh | tool/gzip | floor/gzip | floor read / order / pair / spin / write | OpenMesh "
                    "read / pair / flip / write | tool peak B/tri | floor peak B/tri | OpenMesh peak B/tri |\n");
        std::printf("|---:|:---|---:|---:|---:|---:|---:|---:|---:|---:|:---|:---|---:|---:|---:|\n");
        for (const measured &m : rows)
            if (m.floor.ran())
                std::printf(
                    "| %ld | %s | %.2f | %.2f | %s | %.2f | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                    m.triangles, m.order.c_str(), m.tool.cpu, m.floor.cpu,
                    m.openmesh.ran() ? fmt("%.2f", m.openmesh.cpu).c_str() : "-", m.gzip.cpu,
                    ratio(m.tool, m.floor).c_str(), ratio(m.tool, m.openmesh).c_str(), ratio(m.tool, m.gzip).c_str(),
                    ratio(m.floor, m.gzip).c_str(), phases(m.floor, {"read", "order", "pair", "spin", "write"}).c_str(),
                    phases(m.openmesh, {"read", "pair", "spin", "write"}).c_str(), per_triangle(m.tool, m).c_str(),
                    per_triangle(m.floor, m).c_str(), per_triangle(m.openmesh, m).c_str());
    }

    // growth from 1M to 3M, where both ran
    std::printf("\n");
    for (const std::string &order : orders)
        for (const std::string &format : formats)
        {
            const measured *one = nullptr, *three = nullptr;
            for (const measured &m : rows)
            {
                if (m.format != format || m.order != order)
                    continue;
                if (m.triangles >= 900000 && m.triangles <= 1100000)
                    one = &m;
                if (m.triangles >= 2700000 && m.triangles <= 3300000)
                    three = &m;
            }
            if (!one || !three)
                continue;
            auto growth = [&](const char *label, timed measured::*of)
            {
                const timed &a = one->*of, &b = three->*of;
                if (a.ran() && b.ran())
                    std::printf(", %s CPU %.2fx, peak %.2fx", label, b.cpu / a.cpu, b.peak / a.peak);
            };
            std::printf("%s, %s, 3M against 1M (%.2fx the triangles)", format.c_str(), order.c_str(),
                        double(three->triangles) / double(one->triangles));
            growth("tool", &measured::tool);
            growth("--json", &measured::json);
            growth("floor", &measured::floor);
            growth("OpenMesh", &measured::openmesh);
            std::printf("\n");
        }
    for (const measured &m : rows)
    {
        if (!m.json.ran())
            continue;
        std::printf("%ld %s: --json CPU %.2f s (%+.0f %%), peak %+.1f %%; --json time_ms %s\n", m.triangles,
                    m.order.c_str(), m.json.cpu, 100 * (m.json.cpu / m.tool.cpu - 1),
                    100 * (m.json.peak / m.tool.peak - 1),
                    [&]
                    {
                        std::string text;
                        for (const auto &[name, ms] : m.json.ms)
                            text += (text.empty() ? "" : ", ") + name + " " + fmt("%.0f", ms);
                        return text;
                    }()
                        .c_str());
    }
    print_goals(rows, blender_result);
    return 0;
}
