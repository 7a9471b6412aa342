// The before-and-after page of a run: one self-contained HTML file, the
// page template with the run's data and the bundled viewer script inside
// (tool/pictures/viewer/README.md gives the data's fields).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/formats/obj/obj_read.h"
#include "tool/report/summary.h"
#include "tool/terminal/progress.h"

namespace tool
{

// Above this many faces the page holds only the selection's surroundings,
// the faces nearest what most needs seeing: a browser stays responsive and
// the file stays under twenty megabytes.
inline constexpr size_t page_faces = 200000;

// The data as it goes inside the page's script element: JSON with `<`,
// `>`, `&`, U+2028 and U+2029 written as escapes, so that no name from the
// file can end the element or open a comment.
std::string page_json(std::string_view json);

// The template cut at its two markers, found in the template only, with the
// data and the script put in their places. Throws std::logic_error when the
// template lacks a marker or holds one twice.
std::string fill_page(std::string_view page_template, std::string_view data, std::string_view script);

// the bytes of every page beside its data: the template and the script
size_t page_frame_size();

// About the bytes of the page of `input`, for the bar: the frame, a face's
// before and after and its share of the pairs, a point's coordinates.
size_t page_size_guess(const mesh_file &input, size_t cap = page_faces);

// The page of a finished run: `result` and `edits` as for find_reasons,
// `s` with its reasons found. `cap` faces at most. `progress` hears of the
// data's bytes as they are made; throws run_stopped when the user asks.
std::string html_page(const mesh_file &input, const mesh &result, const edit_trace &edits, const run_summary &s,
                      size_t cap = page_faces, phase_progress *progress = nullptr);

} // namespace tool
