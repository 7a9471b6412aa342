// minihost: runs the plug-in's command on a mesh file, as the modelling
// host would, and writes the edited mesh.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#endif

#include "tool/terminal/progress.h"
#include "tool/terminal/terminal.h"
#include "tool/tool.h"

#ifndef PLUGIN_PATH
#define PLUGIN_PATH "build/pluginServer.p"
#endif

#ifdef __GLIBC__
namespace
{

// A large mesh's tables are fresh memory, and where the kernel hands out
// transparent huge pages only on request, each 4 KB page of them costs a
// fault: at 1M triangles 110,000 faults, 40 % of the run's CPU time on the
// development machine. glibc's malloc asks for huge pages only when told at
// start-up (the tunable glibc.malloc.hugetlb), so a run whose arguments
// name a file of 16 MB or more starts itself again, so told: 2.4 s of CPU
// down to 1.25 s on a 1M-triangle OBJ, 1.9 s to 0.8 s in row order, the peak
// within 5 %. A tunable already set, by the user or by that first start, is
// left as it is; where the start cannot be repeated the run goes on as it is.
void start_again_with_huge_pages(char **argv)
{
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb"))
        return;
    std::ifstream policy("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes{std::istreambuf_iterator<char>(policy), std::istreambuf_iterator<char>()};
    if (modes.find("[madvise]") == std::string::npos)
        return;
    bool large = false;
    for (char **arg = argv + 1; *arg && !large; ++arg)
    {
        struct stat file;
        large = stat(*arg, &file) == 0 && S_ISREG(file.st_mode) && file.st_size >= (off_t(16) << 20);
    }
    if (!large)
        return;
    std::string told = std::string(tunables ? tunables : "") + (tunables && *tunables ? ":" : "") +
                       "glibc.malloc.hugetlb=1";
    if (setenv("GLIBC_TUNABLES", told.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // not started again: go on without
    if (tunables)
        setenv("GLIBC_TUNABLES", tunables, 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

} // namespace
#endif

int main(int argc, char **argv)
{
#ifdef __GLIBC__
    start_again_with_huge_pages(argv);
    // A run holds a few large tables at a time, each given back when its
    // phase ends. With the threshold fixed, every block of 1 MB or more is
    // a mapping of its own and goes back to the system when freed; left to
    // itself the allocator raises the threshold after the first such free
    // and keeps the later tables in a heap it cannot shrink: a fifth of the
    // peak on a large mesh.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    tool::tool_options options;
    options.plugin = PLUGIN_PATH;

    CLI::App app("Spins the shared edges of selected triangles in a mesh file (OBJ, PLY, OFF, STL, glTF\n"
                 "or GLB): the plug-in's command \"Dudi_Daz_Adevi\", run once by a stand-in host. The output\n"
                 "keeps the input's bytes but for the spun faces' records. Without INPUT it runs on a small\n"
                 "built-in mesh. Given several files, or --out-dir, it runs on each in turn (a batch)\n"
                 "and prints a line per file, then the totals.",
                 "minihost");
    app.add_option("input", options.inputs,
                   "the mesh to edit: .obj, .ply, .off, .stl, .gltf or .glb, the format confirmed by\n"
                   "the content; - reads it from stdin (the format from the content); without it,\n"
                   "a built-in mesh; several make a batch\n"
                   "e.g. minihost examples/strip.obj, or: gunzip -c mesh.obj.gz | minihost - -o out.obj")
        ->type_name("INPUT");
    app.add_option("-o,--output", options.output,
                   "write the edited mesh here, in the input's format, atomically; untouched bytes\n"
                   "stay as they were;\n"
                   "nothing is written when the command fails or is aborted; - for stdout;\n"
                   "one input only (a batch writes to --out-dir)\n"
                   "e.g. minihost examples/grid.obj -o build/grid-spun.obj")
        ->type_name("OUT");
    app.add_option("--out-dir", options.out_dir,
                   "a batch: write each edited mesh into this folder (made if missing) under its\n"
                   "input's file name; inputs of the same name, or a result that would replace\n"
                   "an input, are refused before anything runs; material files are not copied\n"
                   "e.g. minihost --out-dir spun examples/fan.obj examples/strip.obj")
        ->type_name("DIR");
    app.add_option("-s,--select", options.select,
                   "the faces selected: all (the default), group:NAME (a `g` or `o` name),\n"
                   "material:NAME (a `usemtl` name) or faces:LIST (numbers from 1 in file\n"
                   "order, and ranges); repeat to add more\n"
                   "e.g. --select material:red --select faces:1,4,7-9")
        ->type_name("WHICH")
        ->allow_extra_args(false);
    app.add_flag("-n,--dry-run", options.dry_run,
                 "run the command and report, then discard the edit and write nothing\n"
                 "e.g. minihost examples/fan.obj -o out.obj --dry-run");
    app.add_flag("--log", options.log,
                 "print every call the command made to the host, before the summary\n"
                 "e.g. minihost examples/strip.obj --log");
    app.add_flag("--json", options.json,
                 "print the summary as one JSON object instead, with the face numbers behind\n"
                 "each count (the README lists its fields); --log puts the call log in it;\n"
                 "a batch prints one object a line per file, then {\"totals\": ...}\n"
                 "e.g. minihost examples/grid.obj --json");
    app.add_flag("--pairs", options.all_pairs,
                 "list every spun pair after the summary, not only the first 10\n"
                 "e.g. minihost examples/grid.obj --pairs");
    app.add_flag("--weld", options.weld,
                 "points at exactly the same position are one point for the command, so that\n"
                 "faces split at a texture or normal seam share their edge; each corner keeps\n"
                 "its own vertex, texture coordinate and normal; STL files are always welded\n"
                 "e.g. minihost scan.obj --weld -o out.obj");
    app.add_option("--svg", options.picture,
                   "draw the mesh before and after into an SVG picture, with the spun diagonals,\n"
                   "the pairs that went wrong and the triangles left unpaired; also on a dry run;\n"
                   "a batch: a folder (made if missing) with NAME.svg for each input NAME.obj (.ply...)\n"
                   "e.g. minihost examples/grid.obj --svg build/grid-report.svg")
        ->type_name("OUT.svg");
    // the names in the order --help lists them
    const std::pair<const char *, tool::picture_view> views[] = {
        {"auto", tool::picture_view::automatic}, {"front", tool::picture_view::front},
        {"back", tool::picture_view::back},      {"left", tool::picture_view::left},
        {"right", tool::picture_view::right},    {"top", tool::picture_view::top},
        {"bottom", tool::picture_view::bottom}};
    const std::pair<const char *, tool::picture_zoom> zooms[] = {{"problems", tool::picture_zoom::problems},
                                                                 {"selection", tool::picture_zoom::selection},
                                                                 {"all", tool::picture_zoom::all}};
    std::string view = "auto", zoom = "problems";
    std::vector<std::string> view_names, zoom_names;
    for (const auto &[name, v] : views)
        view_names.push_back(name);
    for (const auto &[name, z] : zooms)
        zoom_names.push_back(name);
    app.add_option("--view", view,
                   "where the SVG sees the mesh from: front (+z), back, left, right (+x), top (+y),\n"
                   "bottom, or auto (the default: along the axis in which the selection is\n"
                   "flattest); faces are shaded, the far ones drawn first, backs washed out\n"
                   "e.g. minihost bunny.obj --svg bunny.svg --view front")
        ->type_name("SIDE")
        ->check(CLI::IsMember(view_names));
    app.add_option("--zoom", zoom,
                   "what the SVG frames: problems (the default: the pairs that damaged the mesh,\n"
                   "each numbered, or the selection when there are none), selection, or all\n"
                   "e.g. minihost bunny.obj --svg bunny.svg --zoom all")
        ->type_name("WHAT")
        ->check(CLI::IsMember(zoom_names));
    app.add_option("--html", options.page,
                   "write the mesh before and after into one self-contained HTML page to look at\n"
                   "in 3D in a browser: faces coloured by reason, a click on a face names it;\n"
                   "above 200000 faces only the selection's surroundings; also on a dry run;\n"
                   "a batch: a folder (made if missing) with NAME.html for each input NAME.obj (.ply...)\n"
                   "e.g. minihost examples/grid.obj --html build/grid-report.html")
        ->type_name("OUT.html");
    CLI::Option *revert = app.add_option("--revert", options.revert,
                                         "after the command's edit, put back as they were the two faces of every spun\n"
                                         "pair with any of these reasons (the summary's names or the JSON's keys):\n"
                                         "duplicate, non-convex, winding, degenerate, opened, surfaces, seams; the\n"
                                         "report is then the written mesh's, with the pairs put back listed\n"
                                         "e.g. --revert duplicate,non-convex,winding,degenerate,opened")
                              ->type_name("REASON,...");
    app.add_option("--plugin", options.plugin,
                   "the plug-in file to load\n"
                   "e.g. --plugin build/pluginServer.p")
        ->type_name("PATH")
        ->default_str(PLUGIN_PATH);
    app.set_version_flag("--version", std::string("minihost ") + SPIN_VERSION, "print the version and exit");
    app.footer("Escape aborts while the bar shows: reading, spinning, checking, drawing or\n"
               "writing; Ctrl-C does the same, then ends the tool by its signal (130 in the\n"
               "shell).\n"
               "In a batch they discard the file under way and start no other; the files done\n"
               "stay written. Files in parallel: find assets -name '*.obj' -print0 |\n"
               "  xargs -0 -P 2 -n 4 minihost --out-dir spun\n"
               "Over several hosts: GNU parallel with --sshloginfile (the README's recipe).\n\n"
               "Exit codes (a batch: the largest of its files', 7 counting as 0):\n"
               "  0    done (the summary tells what was spun)\n"
               "  1    the command showed an error or failed; nothing written\n"
               "  2    bad usage, or a file that cannot be read, used or written (the message\n"
               "       names file and line); refused outputs\n"
               "  3    aborted with Escape; the edit discarded, nothing written\n"
               "  4    out of memory; nothing written\n"
               "  5    the reader of stdout or of a stream output closed it early (| head); the\n"
               "       file outputs are in place\n"
               "  6    a fault of the tool itself (an unexpected exception): please report it\n"
               "  7    nothing to spin: the selection held fewer than two triangles (only\n"
               "       quadrilaterals, say); nothing written\n"
               "  130  Ctrl-C (SIGINT): as 3, then ended by the signal; SIGTERM 143 and\n"
               "       SIGHUP 129 likewise");

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::CallForHelp &)
    {
        std::fputs(app.help().c_str(), stdout);
        return tool::exit_ok;
    }
    catch (const CLI::CallForVersion &version)
    {
        std::puts(version.what());
        return tool::exit_ok;
    }
    catch (const CLI::ParseError &e)
    {
        std::fprintf(stderr, "minihost: %s\nRun with --help for more information.\n", e.what());
        return tool::exit_bad_input;
    }

    options.reverting = revert->count() > 0;
    for (const auto &[name, v] : views)
        if (view == name)
            options.drawing.view = v;
    for (const auto &[name, z] : zooms)
        if (zoom == name)
            options.drawing.zoom = z;

    // a reader that goes away (| head) is a failed write, answered where it happens
    std::signal(SIGPIPE, SIG_IGN);

    // every failure of a run ends here, after the run's clean-up: the
    // terminal as it was, the temporaries removed
    int code = tool::exit_internal;
    try
    {
        code = tool::run_tool(options);
    }
    catch (const tool::run_stopped &stopped)
    {
        std::fprintf(stderr, "minihost: aborted while %s; nothing written\n", stopped.phase);
        code = tool::exit_aborted;
    }
    catch (const std::bad_alloc &)
    {
        std::fprintf(stderr, "minihost: out of memory; nothing written\n");
        code = tool::exit_out_of_memory;
    }
    catch (const std::runtime_error &e)
    {
        std::fprintf(stderr, "minihost: %s\n", e.what());
        code = tool::exit_bad_input;
    }
    catch (const std::exception &e)
    {
        std::fprintf(stderr, "minihost: internal error: %s\n", e.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "minihost: internal error\n");
    }

    // Ctrl-C (SIGTERM, SIGHUP) ends the tool by its signal, so that a shell
    // loop over many files stops too
    if (int signal = tool::terminal::stop_signal())
    {
        std::fflush(nullptr);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return code;
}
