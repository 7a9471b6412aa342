// What one run of the tool did, kept apart from how it is shown, so that
// other forms of the report can be added beside the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/formats/mesh_file.h"
#include "tool/report/reasons.h"

namespace tool
{

enum class run_outcome
{
    done,           // the command ran to its end without an error
    command_failed, // it showed an error or ended its edit with a nonzero code
    aborted,        // the user stopped it; the edit was discarded
    // the selection held fewer than two triangles: the command could pair
    // none and said so; nothing changed
    nothing_to_spin,
};

struct run_summary
{
    std::string input; // the file, or "(built-in mesh)"
    size_t points = 0, faces = 0;
    // the lines of `f` lines of fewer than 3 points: no faces, so that face numbers pass over them
    std::vector<size_t> skipped_face_lines;
    // the runs of faces the format numbers by themselves (glTF's primitives)
    std::vector<numbered_part> parts;
    size_t selected = 0;           // faces selected
    size_t selected_triangles = 0; // of which triangles the command takes
    size_t ignored = 0;            // selected, but not a triangle of type FACE or PTCH
    size_t quadrilaterals = 0;     // of which four-cornered
    size_t pairs = 0;              // spun, and not reverted since
    bool reverting = false;        // --revert was given: the report says what it put back
    size_t revert_rounds = 0;      // the rounds of putting pairs back until no kept pair had a named reason
    reasons why;                   // what each selected triangle came to, once the command is done
    run_outcome outcome = run_outcome::done;
    std::string output;      // the file written; empty when none was
    std::string not_written; // why not, when there is no output
    std::string picture;     // the SVG written; empty when none was
    std::string page;        // the HTML page written; empty when none was
    double read_ms = 0, command_ms = 0, reasons_ms = 0, write_ms = 0;
    int exit_code = -1; // in a batch, the file's own; -1 outside one
};

// A face as the text of a report names it: its number (from 1) in the
// file's order, or, in a run of faces the format numbers by themselves,
// "grid[0]:5": the part and the face's number in it.
struct face_names
{
    const std::vector<numbered_part> &parts;
    std::string operator()(uint32_t face) const;
};

// "face" or "faces" for n, as the text of a summary words a count
inline const char *plural(size_t n, const char *one, const char *many)
{
    return n == 1 ? one : many;
}

// What the selection held: "0 triangles, 7 quadrilaterals", and the other
// polygons where there are any.
std::string selection_kinds(const run_summary &s);

// The summary as a few aligned lines of text, with the first few spun
// pairs or, with all_pairs, every one.
void print_summary(std::FILE *out, const run_summary &s, bool all_pairs = false);

// The summary as one JSON object on one line, with every face number behind
// each count, written as it is produced; the host call log goes in too when
// given.
void print_json_summary(std::FILE *out, const run_summary &s, const std::vector<std::string> *log = nullptr);

} // namespace tool
