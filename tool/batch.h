// Many files in one call: where each file's results go, what is refused
// before the first file runs, and the report: a line (or a JSON object) per
// file, then the totals.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/report/summary.h"
#include "tool/terminal/progress.h"
#include "tool/tool.h"

namespace tool
{

// Several inputs, or any with --out-dir, so that calls of any size (as
// xargs makes them) write and report alike.
bool is_batch(const tool_options &options);

// One file of a batch and where its results go; empty where none is written.
struct batch_file
{
    std::string input, output, picture, page;
};

// Each input's results: its mesh as OUT-DIR/NAME, its picture and page as
// FOLDER/STEM.svg and FOLDER/STEM.html, the folders made when missing (not
// the meshes' on a dry run). Refuses, by usage_error or output_error, with any folder it
// made removed again: -o, the built-in mesh, an input given twice (through
// links too), two results in one file (inputs of the same name), a result
// that is an input or the plug-in file.
std::vector<batch_file> plan_batch(const tool_options &options, phase_progress &progress);

// What the files of a batch came to, for its last line.
struct batch_totals
{
    size_t files = 0; // given, started or not
    size_t done = 0, nothing_to_spin = 0, command_failed = 0, aborted = 0, errors = 0;
    size_t faces = 0, pairs = 0, written = 0;
    int exit_code = 0; // the largest of the files', a file with nothing to spin counting as done

    void add(const run_summary &s, int code);
    // a file that could not run, or was stopped outside the command
    void add_error(bool stopped, int code);
};

// A file that ran: its line, with the mesh, picture and page written or why not.
void print_file_line(std::FILE *out, const run_summary &s);

// A file that could not run (unreadable, malformed, no face selected, out
// of memory) or that was stopped outside the command: its line, or with
// json its short object.
void print_file_error(std::FILE *out, bool json, const std::string &input, bool stopped, const std::string &why,
                      int code);

// The last line, or with json the last object {"totals": {...}}.
void print_totals(std::FILE *out, bool json, const batch_totals &t);

} // namespace tool
