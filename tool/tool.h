// The minihost tool: reads an OBJ file, runs the plug-in's command once on
// the selected faces, reports, and writes the edited mesh; or does so for
// each of many files in one call (a batch).
#pragma once

#include <string>
#include <vector>

#include "tool/pictures/picture.h"

namespace tool
{

// The tool's exit codes, as --help and the README give them.
enum exit_code
{
    exit_ok = 0,
    exit_command_error = 1,   // the command showed an error or failed; nothing written
    exit_bad_input = 2,       // bad usage, or a file that cannot be read, used or written
    exit_aborted = 3,         // Escape; the edit discarded, nothing written (Ctrl-C ends by its signal)
    exit_out_of_memory = 4,   // nothing written
    exit_stream_closed = 5,   // the reader of stdout or of a stream output closed it early (`| head`)
    exit_internal = 6,        // an unexpected fault of the tool itself
    exit_nothing_to_spin = 7, // the selection held fewer than two triangles; nothing written
};

struct tool_options
{
    std::vector<std::string> inputs; // as given; several, or any with out_dir, make a batch
    std::string input;               // the file a run reads; empty: the built-in mesh
    std::string output;              // empty: write nothing
    std::string out_dir;             // a batch's meshes go here, each under its input's name
    std::vector<std::string> select;
    bool dry_run = false;
    bool log = false;
    bool json = false;      // the summary as JSON on stdout
    bool all_pairs = false; // the text summary lists every spun pair, not the first few
    std::string picture;    // empty: draw no SVG; in a batch, a folder
    std::string page;       // empty: write no HTML page; in a batch, a folder
    bool weld = false;      // --weld: vertices at one position are one point (STL always)
    bool reverting = false; // --revert was given
    std::string revert;     // its reasons, comma-separated
    std::string plugin;
    // the SVG's view and what it frames
    picture_options drawing;
};

// Runs the whole tool: messages and the progress bar on stderr, the call
// log and the summary on stdout (on stderr when an output takes stdout).
// Returns an exit_code, in a batch the largest of its files'; throws what
// main reports: output_error, input_error, usage_error, run_stopped,
// std::bad_alloc (in a batch, only for what stops it before its first file).
int run_tool(const tool_options &options);

} // namespace tool
