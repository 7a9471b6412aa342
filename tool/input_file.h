// Reading the input's bytes as the reading phase: the bar moves by bytes,
// and a slow source (a FIFO, a terminal, a network file system) is waited
// on so that Escape and Ctrl-C are heard while it gives nothing.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A regular file's bytes given back while they are not wanted (the command
// and the reasons read the tables made of them; only the writer reads them
// again) and read again when they are. What comes back must be what went:
// a file changed meanwhile is refused rather than half copied.
class set_aside_bytes
{
  public:
    // Empties `text` when `path` is a regular file, noting its size and a
    // digest of it; keeps it otherwise (standard input, a FIFO, a device).
    void release(std::string &text, const std::string &path);
    // Puts the bytes back; throws input_error naming the file when it can
    // no longer be read or holds other bytes.
    void restore(std::string &text) const;
    bool released() const { return !path.empty(); }
    // the bytes' size, whether they are set aside or not
    size_t size(const std::string &text) const { return released() ? bytes : text.size(); }

  private:
    std::string path;
    size_t bytes = 0;
    uint64_t digest = 0;
};

} // namespace tool
