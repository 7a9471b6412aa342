/*
 * Words a run_summary as aligned lines: input, skipped face lines, selection, pairs spun, pairs
 * reverted, the reasons with their faces, files written, times, then the spun pairs. face_names
 * gives every face a list shows its printed name. Lists stop after pairs_listed items with a count
 * of the rest; all_pairs lifts that limit only for the reverted list and the closing pair listing.
 * Reasons are printed only for a run whose outcome is done.
 */
#include "tool/report/summary.h"

#include <algorithm>
#include <iterator>

namespace tool
{

std::string face_names::operator()(uint32_t face) const
{
    // 0 names no face and is never looked up in the parts.
    if (face == 0)
        return "0";
    // parts must be sorted by first_face, which counts from 0, hence face - 1; the part before the
    // first one starting after the face is the only one that can hold it.
    auto part = std::upper_bound(parts.begin(), parts.end(), size_t(face) - 1,
                                 [](size_t f, const numbered_part &p) { return f < p.first_face; });
    if (part == parts.begin())
        return std::to_string(face);
    --part;
    size_t index = size_t(face) - 1 - part->first_face;
    // A face past the end of that part lies outside every part and keeps its file number.
    if (index >= part->faces)
        return std::to_string(face);
    // For a part "grid", primitive 0, first_face 10 and 4 faces: face 12 gives index 1,
    // "grid[0]:1"; face 15 gives index 4 and prints as 15.
    return part->mesh + "[" + std::to_string(part->primitive) + "]:" + std::to_string(index);
}

namespace
{

// long lists of pairs help nobody on a terminal
const size_t pairs_listed = 10;

// ": faces 3, 7, 9" or ": faces 3+10, 4+9", cut short like the pair list
template <typename T, typename F> std::string face_list(const std::vector<T> &items, F &&text_of)
{
    std::string text;
    size_t n = 0;
    for (const T &item : items)
    {
        // Checked before adding, so 13 items print the first 10 and ", ... and 3 more"; exactly 10
        // print whole.
        if (n++ == pairs_listed)
            return text + ", ... and " + std::to_string(items.size() - pairs_listed) + " more";
        text += (text.empty() ? ": faces " : ", ") + text_of(item);
    }
    return text;
}

std::string pair_text(const face_names &name, const spun_pair &p)
{
    return name(p.faces[0]) + "+" + name(p.faces[1]);
}

// a count, what it counts, the faces behind it and, when there are any, what it means
void count_line(std::FILE *out, const char *label, size_t n, const std::string &what, const std::string &faces,
                const char *hint)
{
    // Labels are padded to 10 columns like every summary line; the hint follows under an empty
    // label, only for a nonzero count.
    std::fprintf(out, "%-10s %zu %s%s\n", label, n, what.c_str(), faces.c_str());
    if (n > 0)
        std::fprintf(out, "%-10s %s\n", "", hint);
}

void print_reasons(std::FILE *out, const reasons &why, const face_names &name)
{
    for (const pair_reason &r : pair_reasons)
    {
        // Each reason filters the pairs itself, so a pair with two flags appears under both.
        std::vector<spun_pair> pairs;
        std::copy_if(why.pairs.begin(), why.pairs.end(), std::back_inserter(pairs),
                     [&](const spun_pair &p) { return p.*r.flag; });
        count_line(out, r.label, pairs.size(), std::string(plural(pairs.size(), "pair ", "pairs ")) + r.what,
                   face_list(pairs, [&](const spun_pair &p) { return pair_text(name, p); }), r.hint);
    }
    // Seams count new corners, not pairs: a triangle with two seam corners is listed twice.
    size_t seams = why.seams.size();
    count_line(out, seam_hint.label, seams, std::string(plural(seams, "new corner ", "new corners ")) + seam_hint.what,
               face_list(why.seams, [&](const seam_corner &c) { return name(c.face); }), seam_hint.hint);

    size_t n = why.unpaired.size();
    std::fprintf(out, "unpaired   %zu selected %s left as %s%s\n", n, plural(n, "triangle", "triangles"),
                 plural(n, "it was", "they were"),
                 face_list(why.unpaired, [&](const unpaired_triangle &t) { return name(t.face); }).c_str());
    // each line a kind of the unpaired triangles, its label indented under theirs
    auto unpaired_line = [&](const count_hint &h, auto keep)
    {
        std::vector<unpaired_triangle> these;
        std::copy_if(why.unpaired.begin(), why.unpaired.end(), std::back_inserter(these), keep);
        // A label starting with a space is kept as given; others are indented two spaces under
        // "unpaired".
        std::string label = h.label[0] == ' ' ? h.label : "  " + std::string(h.label);
        count_line(out, label.c_str(), these.size(), h.what,
                   face_list(these, [&](const unpaired_triangle &t) { return name(t.face); }), h.hint);
    };
    unpaired_line(taken_hint, [](const unpaired_triangle &t) { return t.neighbour_taken; });
    unpaired_line(no_neighbour_hint, [](const unpaired_triangle &t) { return t.no_neighbour(); });
    unpaired_line(degenerate_unpaired_hint, [](const unpaired_triangle &t) { return t.degenerate; });
    unpaired_line(degenerate_neighbour_hint, [](const unpaired_triangle &t) { return t.degenerate_neighbour; });
    // a triangle may be of two kinds (taken and beside degenerate, of no
    // area and with no neighbour): the counts then add up to more
    std::vector<unpaired_triangle> overlap;
    std::copy_if(
        why.unpaired.begin(), why.unpaired.end(), std::back_inserter(overlap),
        [](const unpaired_triangle &t) {
            // neighbour_taken and no_neighbour never both hold, since no_neighbour requires the
            // other false; degenerate and degenerate_neighbour can join either.
            return int(t.neighbour_taken) + int(t.no_neighbour()) + int(t.degenerate) + int(t.degenerate_neighbour) > 1;
        });
    // Printed only when some triangle falls under two or more kinds.
    if (!overlap.empty())
        std::fprintf(out, "  overlap  %zu %s counted under more than one kind above%s\n", overlap.size(),
                     plural(overlap.size(), "triangle", "triangles"),
                     face_list(overlap, [&](const unpaired_triangle &t) { return name(t.face); }).c_str());
}

// "duplicate, non-convex", the labels of a pair's reasons
std::string reason_labels(const spun_pair &p)
{
    std::string labels;
    for (const pair_reason &r : pair_reasons)
        if (p.*r.flag)
            labels += (labels.empty() ? "" : ", ") + std::string(r.label);
    // A reverted pair may have been put back for its seams, so they are named after the
    // pair_reasons labels.
    if (p.seams)
        labels += (labels.empty() ? "" : ", ") + std::string(seam_hint.label);
    return labels;
}

// Unlike reason_labels, leaves seams out and yields nothing for a pair with no pair_reasons flag;
// otherwise two spaces and the labels in brackets, as "  (duplicate, winding)".
std::string reason_tags(const spun_pair &p)
{
    std::string tags;
    for (const pair_reason &r : pair_reasons)
        if (p.*r.flag)
            tags += (tags.empty() ? "  (" : ", ") + std::string(r.label);
    return tags.empty() ? tags : tags + ")";
}

// "#3 faces 1+2 (duplicate), #7 faces 5+9 (non-convex, winding)", the
// first few or every one
std::string reverted_list(const std::vector<spun_pair> &reverted, bool all_pairs, const face_names &name)
{
    std::string text;
    size_t n = 0;
    for (const spun_pair &p : reverted)
    {
        // n counts only without all_pairs, so the cut and its --pairs note apply only then.
        if (!all_pairs && n++ == pairs_listed)
            return text + ", ... and " + std::to_string(reverted.size() - pairs_listed) +
                   " more (--pairs lists them all)";
        text += (text.empty() ? ": " : ", ") + ("#" + std::to_string(p.number)) + " faces " + pair_text(name, p) +
                " (" + reason_labels(p) + ")";
    }
    return text;
}

// `f` lines of fewer than 3 points are copied but are no faces: the face
// numbers of the report pass over them
void print_skipped_lines(std::FILE *out, const std::vector<size_t> &lines)
{
    // No line when every f line had 3 or more points.
    if (lines.empty())
        return;
    std::string listed;
    // At most pairs_listed line numbers, then a count of the rest.
    for (size_t i = 0; i < lines.size() && i < pairs_listed; ++i)
        listed += (i ? ", " : "") + std::to_string(lines[i]);
    if (lines.size() > pairs_listed)
        listed += ", ... and " + std::to_string(lines.size() - pairs_listed) + " more";
    std::fprintf(out, "%-10s %zu `f` %s of fewer than 3 points, copied but no faces: face numbers skip %s (%s %s)\n",
                 "skipped", lines.size(), plural(lines.size(), "line", "lines"), plural(lines.size(), "it", "them"),
                 plural(lines.size(), "line", "lines"), listed.c_str());
}

} // namespace

std::string selection_kinds(const run_summary &s)
{
    std::string text =
        std::to_string(s.selected_triangles) + " " + plural(s.selected_triangles, "triangle", "triangles");
    if (s.quadrilaterals > 0)
        text +=
            ", " + std::to_string(s.quadrilaterals) + " " + plural(s.quadrilaterals, "quadrilateral", "quadrilaterals");
    // ignored includes the quadrilaterals: ignored 9 with 7 quadrilaterals gives ", 7
    // quadrilaterals, 2 other polygons". Triangles are named even at 0.
    if (size_t other = s.ignored - s.quadrilaterals; other > 0)
        text += ", " + std::to_string(other) + " other " + plural(other, "polygon", "polygons");
    return text;
}

void print_summary(std::FILE *out, const run_summary &s, bool all_pairs)
{
    const face_names name{s.parts};
    std::fprintf(out, "input      %s: %zu %s, %zu %s\n", s.input.c_str(), s.points, plural(s.points, "point", "points"),
                 s.faces, plural(s.faces, "face", "faces"));
    print_skipped_lines(out, s.skipped_face_lines);
    std::fprintf(out, "selected   %zu %s: %zu %s, %zu other %s ignored\n", s.selected,
                 plural(s.selected, "face", "faces"), s.selected_triangles,
                 plural(s.selected_triangles, "triangle", "triangles"), s.ignored,
                 plural(s.ignored, "polygon", "polygons"));

    // A failed or aborted command's pairs are counted but noted as discarded.
    const char *pairs_note = s.outcome == run_outcome::aborted          ? " before the abort, all discarded"
                             : s.outcome == run_outcome::command_failed ? ", all discarded"
                                                                        : "";
    // Where non-triangles were selected, the hint asks to triangulate them first.
    if (s.outcome == run_outcome::nothing_to_spin)
        std::fprintf(out, "spun       nothing to spin: %zu %s selected: %s\n%-10s %s\n", s.selected,
                     plural(s.selected, "face", "faces"), selection_kinds(s).c_str(), "",
                     s.ignored > 0 ? "the command spins pairs of triangles that share an edge: triangulate these "
                                     "faces first, or select such triangles"
                                   : "the command spins pairs of triangles that share an edge: select two or more "
                                     "such triangles");
    else
        std::fprintf(out, "spun       %zu %s%s\n", s.pairs, plural(s.pairs, "pair", "pairs"), pairs_note);
    // Shown for a completed run given --revert even when nothing was put back; the rounds appear
    // only when pairs were.
    if (s.outcome == run_outcome::done && s.reverting)
    {
        size_t n = s.why.reverted.size();
        std::string rounds =
            n == 0 ? "" : ", in " + std::to_string(s.revert_rounds) + " " + plural(s.revert_rounds, "round", "rounds");
        std::fprintf(out, "reverted   %zu %s spun by the command and put back as %s%s%s\n", n,
                     plural(n, "pair", "pairs"), plural(n, "it was", "they were"), rounds.c_str(),
                     reverted_list(s.why.reverted, all_pairs, name).c_str());
    }
    if (s.outcome == run_outcome::done)
        print_reasons(out, s.why, name);
    if (!s.output.empty())
        std::fprintf(out, "written    %s\n", s.output.c_str());
    else
        std::fprintf(out, "written    nothing: %s\n", s.not_written.c_str());
    if (!s.picture.empty())
        std::fprintf(out, "picture    %s\n", s.picture.c_str());
    if (!s.page.empty())
        std::fprintf(out, "page       %s\n", s.page.c_str());
    std::fprintf(out, "time       read %.1f ms, command %.1f ms, reasons %.1f ms, write %.1f ms\n", s.read_ms,
                 s.command_ms, s.reasons_ms, s.write_ms);

    const std::vector<spun_pair> &spun = s.why.pairs;
    // Without all_pairs, the first 10 of why.pairs, ordered by lower face number, then a line
    // counting the rest.
    size_t listed = all_pairs ? spun.size() : std::min(spun.size(), pairs_listed);
    for (size_t i = 0; i < listed; ++i)
    {
        const spun_pair &p = spun[i];
        std::fprintf(out, "  #%u faces %s: edge %u-%u -> %u-%u%s\n", p.number, pair_text(name, p).c_str(),
                     p.old_diagonal[0], p.old_diagonal[1], p.new_diagonal[0], p.new_diagonal[1],
                     reason_tags(p).c_str());
    }
    if (spun.size() > listed)
        std::fprintf(out, "  ... and %zu more (--pairs lists them all)\n", spun.size() - listed);
}

} // namespace tool
