// Reading the input's bytes as the reading phase: the bar moves by bytes,
// and a slow source (a FIFO, a terminal, a network file system) is waited
// on so that Escape and Ctrl-C are heard while it gives nothing.
#pragma once

#include <string>

#include "tool/terminal/progress.h"

namespace tool
{

// `-` as an input: the mesh comes on standard input.
inline bool is_stdin(const std::string &path)
{
    return path == "-";
}

// How messages and the report name an input: "stdin" for `-`, else the
// path as given.
inline std::string input_name(const std::string &path)
{
    return is_stdin(path) ? "stdin" : path;
}

// Every byte of the file, or of standard input for `-`. Throws input_error for a file that is missing, a
// folder or unreadable, run_stopped when the user asks to stop. It begins
// the reading phase at twice a regular file's size: the parse of the text
// goes on with the second half.
std::string read_input(const std::string &path, phase_progress &progress);

} // namespace tool
