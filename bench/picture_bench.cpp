// The picture's cost against what it draws: one polygon of N corners round
// a circle, with a cone of 8 triangles over it to spin, against a cone of N
// triangles over the same circle. The file is read, the command run and the
// reasons found once for each; the picture alone is timed. The polygon is
// drawn in full, the cone simplified: their ratio says whether a polygon
// costs by its corners, as the triangles do.
//
//   picture_bench [--smoke] [benchmark flags]
//
// --smoke draws each at one small size (the test suite does, so that they
// never rot). The runs go to stderr, then the ratios to stdout.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "kit/linked.h"
#include "minihost/minihost.h"
#include "tool/edit_trace.h"
#include "tool/formats/obj/obj_read.h"
#include "tool/pictures/picture.h"
#include "tool/report/reasons.h"
#include "tool/selection.h"

namespace
{

// N points round a circle and an apex over its middle; the polygon of all
// N with a cone of 8 triangles over it, or the cone of N triangles alone
std::string circle_obj(int corners, bool polygon)
{
    std::string obj;
    char line[64];
    for (int k = 0; k < corners; ++k)
    {
        double a = 2 * std::numbers::pi * k / corners;
        std::snprintf(line, sizeof line, "v %.6f %.6f 0\n", std::cos(a), std::sin(a));
        obj += line;
    }
    obj += "v 0 0 0.5\n";
    std::string apex = std::to_string(corners + 1);
    int cone = polygon ? 8 : corners;
    if (polygon)
    {
        obj += "f";
        for (int k = 1; k <= corners; ++k)
            obj += " " + std::to_string(k);
        obj += "\n";
    }
    for (int k = 0; k < cone; ++k)
        obj += "f " + std::to_string(int64_t(k) * corners / cone + 1) + " " +
               std::to_string(int64_t((k + 1) % cone) * corners / cone + 1) + " " + apex + "\n";
    return obj;
}

// what the picture is drawn from: the file, the command's result, its
// trace and the reasons, as the tool has them when it draws
struct spun_file
{
    tool::mesh_file file;
    std::unique_ptr<minihost::host> host;
    tool::edit_trace trace;
    tool::reasons why;
};

const spun_file &spun(int corners, bool polygon)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<spun_file>> made;
    std::unique_ptr<spun_file> &s = made[{corners, polygon}];
    if (!s)
    {
        s = std::make_unique<spun_file>();
        s->file = tool::parse_obj(circle_obj(corners, polygon), polygon ? "polygon.obj" : "cone.obj");
        tool::apply_selection(s->file, {});
        s->host = std::make_unique<minihost::host>(s->file.model);
        s->host->on_edit = [t = &s->trace](uint32_t id, bool added) { added ? t->added(id) : t->removed(id); };
        if (s->host->run(&testing_support::linked_activate) != 0 || s->host->end_code() != 0)
            std::fprintf(stderr, "picture_bench: the command failed on %d corners\n", corners);
        s->why = tool::find_reasons(s->file, s->host->current(), s->trace);
    }
    return *s;
}

void bench_picture(benchmark::State &state, int corners, bool polygon)
{
    const spun_file &s = spun(corners, polygon);
    size_t bytes = 0;
    for (auto _ : state)
    {
        std::string svg = tool::svg_picture(s.file, s.host->current(), s.trace, s.why);
        bytes = svg.size();
        benchmark::DoNotOptimize(svg.data());
    }
    state.counters["svg_bytes"] = double(bytes);
    state.counters["pairs"] = double(s.why.pairs.size());
}

// the runs as they come, then each polygon's CPU time against its cone's
class ratio_reporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
            {
                // picture/polygon/N or picture/triangles/N
                std::string name = run.benchmark_name();
                size_t a = name.find('/'), b = name.rfind('/');
                times[{std::stoi(name.substr(b + 1)), name.substr(a + 1, b - a - 1)}] = run.GetAdjustedCPUTime();
            }
    }
    void print_ratios() const
    {
        for (const auto &[key, polygon_time] : times)
            if (key.second == "polygon")
                if (auto cone = times.find({key.first, "triangles"}); cone != times.end())
                    std::printf("%d corners: one polygon %.2f ms, %d triangles %.2f ms (CPU), ratio %.2f\n", key.first,
                                polygon_time, key.first, cone->second, polygon_time / cone->second);
    }

  private:
    std::map<std::pair<int, std::string>, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    bool smoke = false;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            args.push_back(argv[i]);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    for (int corners : smoke ? std::vector<int>{300} : std::vector<int>{30000, 300000})
        for (bool polygon : {true, false})
            benchmark::RegisterBenchmark(
                ("picture/" + std::string(polygon ? "polygon" : "triangles") + "/" + std::to_string(corners)).c_str(),
                [=](benchmark::State &s) { bench_picture(s, corners, polygon); })
                ->Unit(benchmark::kMillisecond);
    ratio_reporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    return 0;
}
