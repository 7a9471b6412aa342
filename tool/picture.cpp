/*
 * Builds the run's picture as SVG text: every input face is given a class by what the command did
 * to it, an axis to look along is chosen, each face is boxed in that view, and a window (the whole
 * mesh, or the region around the selection when there are too many faces) is scaled into a square
 * panel. The picture class does all of this in its constructor, in an order where each step reads
 * what the one before it filled. svg() then sets the stroke width from how densely faces are drawn
 * and writes two panels (before and after) plus a legend. svg_picture is the only way in.
 */
#include "tool/picture.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "tool/svg.h"

namespace tool
{

namespace
{

// Layout in pixels: the panels are 560 square and start 60 down, and the legend starts at 60 + 560
// + 30 = 650. With picture_width 1200, the left panel sits at x 20 and the right one at 1200 − 20
// − 560 = 620, which leaves a 40 pixel gap between them.
const int margin = 20;
const int panel = 560;
const int panel_top = 60;
const int legend_top = panel_top + panel + 30;

// what a face is drawn as; the order is the order of drawing and of the legend
enum face_class
{
    // The value indexes fills and panel_paths::faces and is stored in a uint8_t. panel_svg writes
    // the paths in this order, so a later class is painted over an earlier one.
    not_selected,
    selected_other, // selected, but not a triangle the command takes
    spun_fine,
    duplicate_edge,
    non_convex,
    opposite_winding,
    degenerate,
    opened_edge,
    mixed_surfaces,
    unpaired_taken,
    unpaired_free,
    unpaired_degenerate,        // of no area itself
    unpaired_beside_degenerate, // its neighbour or partner went to a pair with a degenerate triangle
    reverted,                   // spun by the command, put back by --revert
    class_count,
};

// One colour per face_class in enum order; the array must stay class_count long.
const char *const fills[class_count] = {"#f0f0f0", "#dce8f5", "#c8e6c9", "#f06292", "#ef5350", "#ffa726", "#8d6e63",
                                        "#26c6da", "#7986cb", "#ffee58", "#fff9c4", "#bcaaa4", "#ffe0b2", "#b0bec5"};
const char *const diagonal_colour = "#1b5e20";
const char *const seam_colour = "#6a1b9a";

// Looking along one axis from its positive side, with the other two as a
// right-handed picture: along z x goes right and y up, along y x goes right
// and z down, along x y goes right and z up.
struct view
{
    char axis = 'z';

    point2 operator()(const vec3 &p) const
    {
        switch (axis)
        {
        case 'x':
            return {p.y, p.z};
        case 'y':
            return {p.x, -p.z};
        default:
            return {p.x, p.y};
        }
    }
};

// The extent of points in space, and the axis along which it is flattest.
struct extent
{
    // Starting at opposite extremes lets the first add() set both bounds. With no points at all,
    // every difference is −2e300, no test in flattest() passes, and the view stays along z.
    vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};

    void add(const vec3 &p)
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    view flattest() const
    {
        // ties go to z, then y: meshes are most often drawn in the x-y plane
        view v;
        // Example: extents x 10, y 2, z 2 give best 2 on z; y is not strictly smaller and x is
        // larger, so z is kept.
        double best = hi.z - lo.z;
        if (hi.y - lo.y < best)
            v.axis = 'y', best = hi.y - lo.y;
        if (hi.x - lo.x < best)
            v.axis = 'x';
        return v;
    }
};

// A panel's drawing: one path per class of face, the diagonals, the seams.
struct panel_paths
{
    path_data faces[class_count];
    path_data diagonals, seams;
};

class picture
{
  public:
    // The steps must run in this order: choose_view reads selected_faces from classify,
    // measure_faces projects through the chosen view, choose_window reads the boxes, and
    // fit_window scales the window.
    picture(const obj_file &input_file, const mesh &result_mesh, const edit_trace &trace, const reasons &found)
        : input(input_file), result(result_mesh), edits(trace), why(found)
    {
        classify();
        choose_view();
        measure_faces();
        choose_window();
        fit_window();
    }

    std::string svg();

  private:
    // the steps of the constructor
    void classify();
    void choose_view();
    void measure_faces();
    void choose_window();
    void fit_window();

    box selection_bounds() const;
    box window_around_focus(const box &selection) const;
    size_t faces_inside(const box &window) const;
    point2 focus() const;

    // an input face's point ids (from 0, as the `v` lines count)
    std::span<const int> corners(uint32_t face) const { return input.faces.points_of(face - 1); }
    box bounds(std::span<const int> points) const;
    box bounds(std::span<const uint32_t> points) const;
    point2 to_panel(point2 p) const
    {
        // SVG y grows downward, so y is measured from window.y1. Example: window 0..100 on both
        // axes, pad 10, scale 5.4, offset 0: (0,100) maps to (10,10) and (100,0) maps to
        // (550,550).
        return {pad + (p.x - window.x0) * scale + offset.x, pad + (window.y1 - p.y) * scale + offset.y};
    }
    point2 at(uint32_t point) const
    {
        // A point id the result does not hold is drawn at the view's origin, mapped into the panel
        // like any other point.
        const vec3 *p = result.point(point);
        return to_panel(p ? looking(*p) : point2{});
    }

    template <typename Points> void draw_face(path_data &path, const Points &points, uint32_t first_id) const;
    void draw_edge(path_data &path, const uint32_t (&edge)[2]) const;
    panel_paths draw(bool after) const;
    std::string panel_svg(const panel_paths &paths, int left, const char *label) const;
    std::string legend() const;
    std::string title(size_t drawn) const;

    const obj_file &input;
    const mesh &result;
    const edit_trace &edits;
    const reasons &why;

    std::vector<uint8_t> kind;      // by face number
    std::vector<uint32_t> replaced; // by face number: the polygon in its place, 0 for none
    std::vector<uint32_t> selected_faces;
    std::vector<box> face_boxes; // by face number, as seen
    std::vector<point2> middles; // by face number, as seen
    box all;                     // every face, as seen
    view looking;
    box window;
    bool whole = true; // the whole mesh is drawn
    double scale = 1, pad = 10, stroke = 0.5;
    point2 offset;
};

void picture::classify()
{
    // Sized faces + 1 so that face numbers, which start at 1, index directly; slot 0 is unused.
    size_t faces = input.faces.size();
    kind.assign(faces + 1, not_selected);
    replaced = edits.in_place_of(faces);

    // Only selected polygons whose id is an input face number are marked. The loops below then
    // overwrite a face's class with the more specific one from the reasons, in the order pairs,
    // reverted, unpaired.
    result.each_polygon(
        [&](const polygon &p)
        {
            if (p.id <= faces && (p.flags & POLYFLAG_SELECTED))
                kind[p.id] = selected_other;
        });
    for (const spun_pair &p : why.pairs)
    {
        // The first reason set wins, in enum order, so a pair that is both non-convex and
        // degenerate is drawn as non-convex.
        face_class c = p.duplicate_edge     ? duplicate_edge
                       : p.non_convex       ? non_convex
                       : p.opposite_winding ? opposite_winding
                       : p.degenerate       ? degenerate
                       : p.opened_edge      ? opened_edge
                       : p.mixed_surfaces   ? mixed_surfaces
                                            : spun_fine;
        // selected_faces gets only faces named in the reasons, never the selected_other ones; the
        // view and the window are built around these.
        for (uint32_t f : p.faces)
            kind[f] = uint8_t(c), selected_faces.push_back(f);
    }
    for (const spun_pair &p : why.reverted)
        for (uint32_t f : p.faces)
            kind[f] = reverted, selected_faces.push_back(f);
    for (const unpaired_triangle &t : why.unpaired)
    {
        face_class c = t.degenerate             ? unpaired_degenerate
                       : t.degenerate_neighbour ? unpaired_beside_degenerate
                       : t.neighbour_taken      ? unpaired_taken
                                                : unpaired_free;
        kind[t.face] = uint8_t(c), selected_faces.push_back(t.face);
    }
}

// This overload takes the file's point indices, counted from 0, and adds 1 to reach mesh ids. The
// uint32_t overload below takes mesh ids as they are. Points the result lacks are skipped in both.
box picture::bounds(std::span<const int> points) const
{
    box b;
    for (int index : points)
        if (const vec3 *p = result.point(uint32_t(index) + 1))
            b.add(looking(*p));
    return b;
}

box picture::bounds(std::span<const uint32_t> points) const
{
    box b;
    for (uint32_t id : points)
        if (const vec3 *p = result.point(id))
            b.add(looking(*p));
    return b;
}

// along the axis in which the selection (or, with none, the mesh) is flattest
void picture::choose_view()
{
    // Uses the true 3D corners, not the projected ones, because the view is not chosen yet. All
    // faces are used only when no face is named in the reasons.
    extent e;
    auto take = [&](uint32_t face)
    {
        for (int index : corners(face))
            if (const vec3 *p = result.point(uint32_t(index) + 1))
                e.add(*p);
    };
    if (selected_faces.empty())
        for (uint32_t f = 1; f <= input.faces.size(); ++f)
            take(f);
    for (uint32_t f : selected_faces)
        take(f);
    looking = e.flattest();
}

void picture::measure_faces()
{
    size_t faces = input.faces.size();
    // Boxes and middles are in view coordinates; `all` grows by every face box and becomes the
    // default window.
    face_boxes.assign(faces + 1, box{});
    middles.assign(faces + 1, point2{});
    for (uint32_t f = 1; f <= faces; ++f)
    {
        face_boxes[f] = bounds(corners(f));
        middles[f] = face_boxes[f].middle();
        all.add(face_boxes[f]);
    }
}

// the middle of what most needs seeing: a pair gone wrong, then a triangle
// left unpaired, then any pair
point2 picture::focus() const
{
    // Only a pair's first face is tested, since both faces of a pair get the same class in
    // classify().
    for (const spun_pair &p : why.pairs)
        if (kind[p.faces[0]] != spun_fine)
            return face_boxes[p.faces[0]].middle();
    // Returns on the first unpaired triangle, if there is one.
    for (const unpaired_triangle &t : why.unpaired)
        return face_boxes[t.face].middle();
    if (!why.pairs.empty())
        return face_boxes[why.pairs.front().faces[0]].middle();
    return all.middle();
}

size_t picture::faces_inside(const box &w) const
{
    // Starts at begin() + 1 to skip the unused slot 0.
    return size_t(std::count_if(middles.begin() + 1, middles.end(), [&](point2 m) { return w.holds(m); }));
}

box picture::selection_bounds() const
{
    box selection;
    for (uint32_t f : selected_faces)
        selection.add(face_boxes[f]);
    // Without any face named in the reasons, the whole mesh stands in for the selection.
    return selection.empty() ? all : selection;
}

// a square around the focus, kept within the selection, shrunk until it
// holds about the budget's faces
box picture::window_around_focus(const box &selection) const
{
    // This is only called when there are more than picture_faces faces, so reach has at least 3001
    // entries and index 3000 is in range.
    size_t faces = input.faces.size();
    point2 c = focus();
    std::vector<double> reach(faces);
    for (uint32_t f = 1; f <= faces; ++f)
        reach[f - 1] = std::max(std::abs(middles[f].x - c.x), std::abs(middles[f].y - c.y));
    // After this, reach[3000] is the 3001st smallest reach, so a square of that half-width holds
    // about picture_faces middles before it is moved.
    std::nth_element(reach.begin(), reach.begin() + long(picture_faces), reach.end());
    double h = reach[picture_faces];
    box chosen;
    for (int tries = 0; tries < 8; ++tries)
    {
        // On an axis where the selection is narrower than the square, the square is centred on the
        // selection; otherwise the centre is clamped so the square stays inside the selection.
        // Moving the square changes how many faces it holds, which is why the loop counts again.
        auto within = [](double centre, double lo, double hi, double half)
        { return hi - lo <= 2 * half ? (lo + hi) / 2 : std::clamp(centre, lo + half, hi - half); };
        point2 at{within(c.x, selection.x0, selection.x1, h), within(c.y, selection.y0, selection.y1, h)};
        chosen = {at.x - h, at.y - h, at.x + h, at.y + h};
        size_t inside = faces_inside(chosen);
        // The square is accepted at up to 3750 faces (3000 × 5/4). Otherwise h shrinks by the
        // square root of the ratio, because the count follows the area: 6000 inside gives h ×
        // 0.707. After 8 tries the last square is kept whatever it holds.
        if (inside <= picture_faces * 5 / 4)
            break;
        h *= std::sqrt(double(picture_faces) / double(inside));
    }
    return chosen;
}

// the whole mesh, or above the budget the selection's surroundings
void picture::choose_window()
{
    // Up to picture_faces faces, the window is the whole mesh and whole stays true.
    window = all;
    if (input.faces.size() <= picture_faces)
        return;
    whole = false;
    // the selection with a rim around it, if that is small enough
    box selection = selection_bounds();
    // The rim is 5% of the selection's diagonal: a 30 × 40 selection gets a rim of 2.5 on each
    // side.
    double rim = 0.05 * std::hypot(selection.x1 - selection.x0, selection.y1 - selection.y0);
    window = {selection.x0 - rim, selection.y0 - rim, selection.x1 + rim, selection.y1 + rim};
    if (faces_inside(window) > picture_faces)
        window = window_around_focus(selection);
}

void picture::fit_window()
{
    // The room is 560 − 2 × 10 = 540. Example: a 200 × 100 window gets scale 2.7, and the shorter
    // side is centred with offset y (540 − 270) / 2 = 135. A window of zero size keeps scale 1.
    double w = window.x1 - window.x0, h = window.y1 - window.y0;
    double room = panel - 2 * pad;
    double longest = std::max(w, h);
    scale = longest > 0 ? room / longest : 1;
    offset = {(room - w * scale) / 2, (room - h * scale) / 2};
}

// points as ids counted from first_id: 1 for the mesh's, 0 for the file's
template <typename Points> void picture::draw_face(path_data &path, const Points &points, uint32_t first_id) const
{
    // first_id 0 (file indices) gives shift 1; first_id 1 (mesh ids) gives shift 0 through
    // unsigned arithmetic.
    if (points.size() < 2)
        return;
    uint32_t shift = 1 - first_id;
    path.move(at(uint32_t(points[0]) + shift));
    for (size_t k = 1; k < points.size(); ++k)
        path.line(at(uint32_t(points[k]) + shift));
    path.close();
}

void picture::draw_edge(path_data &path, const uint32_t (&edge)[2]) const
{
    // An edge whose first id is 0 has no diagonal. Edges whose two ends box entirely outside the
    // window are not drawn.
    if (edge[0] == 0 || !window.meets(bounds(std::span<const uint32_t>(edge, 2))))
        return;
    path.move(at(edge[0]));
    path.line(at(edge[1]));
}

panel_paths picture::draw(bool after) const
{
    panel_paths paths;
    for (uint32_t f = 1; f <= input.faces.size(); ++f)
    {
        // In the after panel, a face that was replaced is drawn as its replacement polygon. If
        // that polygon is no longer in the result, the face is left out. Otherwise the face's file
        // corners are drawn, at the result's positions.
        const polygon *now = after && replaced[f] != 0 ? result.find(replaced[f]) : nullptr;
        if (after && replaced[f] != 0 && !now)
            continue;
        if (now)
        {
            std::span<const uint32_t> points(now->points.data(), now->points.size());
            if (whole || window.meets(bounds(points)))
                draw_face(paths.faces[kind[f]], points, 1);
        }
        else if (whole || window.meets(face_boxes[f]))
            draw_face(paths.faces[kind[f]], corners(f), 0);
    }
    // Triangles the edit placed in no face's stead appear only after, coloured as spun pairs.
    if (after)
        for (uint32_t id : edits.unplaced)
            if (const polygon *p = result.find(id))
            {
                std::span<const uint32_t> points(p->points.data(), p->points.size());
                if (window.meets(bounds(points)))
                    draw_face(paths.faces[spun_fine], points, 1);
            }

    // The before panel draws old diagonals and the after panel draws new ones. Seam circles use
    // the stroke that svg() has already set.
    for (const spun_pair &p : why.pairs)
        draw_edge(paths.diagonals, after ? p.new_diagonal : p.old_diagonal);
    if (after)
        for (const seam_corner &c : why.seams)
            if (const vec3 *p = result.point(c.point); p && window.holds(looking(*p)))
                paths.seams.circle(at(c.point), std::clamp(stroke * 5, 1.5, 4.0));
    return paths;
}

std::string picture::panel_svg(const panel_paths &paths, int left, const char *label) const
{
    // The label's baseline is 52, just above the panel. The group is translated to the panel and
    // clipped by the "panel" clipPath defined in svg().
    std::string s =
        "<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(panel_top - 8) + "\">" + label + "</text>\n";
    s += "<g transform=\"translate(" + std::to_string(left) + " " + std::to_string(panel_top) +
         ")\" clip-path=\"url(#panel)\">\n";
    s += "<rect width=\"" + std::to_string(panel) + "\" height=\"" + std::to_string(panel) +
         "\" fill=\"white\" stroke=\"#888\"/>\n";
    s += "<g stroke=\"#555\" stroke-width=\"" + fixed(stroke) + "\" stroke-linejoin=\"round\">\n";
    for (int c = 0; c < class_count; ++c)
        if (!paths.faces[c].empty())
            s += "<path fill=\"" + std::string(fills[c]) + "\" d=\"" + paths.faces[c].str() + "\"/>\n";
    s += "</g>\n";
    // Diagonals are dashed only in the panel labelled "before", so the two panels stay
    // distinguishable.
    if (!paths.diagonals.empty())
        s += "<path fill=\"none\" stroke=\"" + std::string(diagonal_colour) + "\" stroke-width=\"" +
             fixed(std::clamp(stroke * 2.5, 0.5, 2.5)) + "\" stroke-linecap=\"round\"" +
             (std::string(label) == "before" ? " stroke-dasharray=\"" + fixed(stroke * 6 + 1) + "\"" : "") + " d=\"" +
             paths.diagonals.str() + "\"/>\n";
    if (!paths.seams.empty())
        s += "<path fill=\"none\" stroke=\"" + std::string(seam_colour) + "\" stroke-width=\"" +
             fixed(std::clamp(stroke * 2, 0.5, 1.5)) + "\" d=\"" + paths.seams.str() + "\"/>\n";
    return s + "</g>\n";
}

std::string picture::legend() const
{
    // The 16 items fill 4 columns of (1200 − 40) / 4 = 290 pixels and rows 24 apart from y 650.
    // The fourth row sits at 722, with text on baseline 734, inside the 740 pixel height.
    size_t unpaired_taken_count = why.neighbour_taken();
    struct item
    {
        int swatch; // a face class, or -1 for the diagonal, -2 for a seam
        std::string text;
    };
    const item items[] = {
        {not_selected, "not selected"},
        {selected_other, "selected, not a triangle"},
        {spun_fine, "spun pair (" + std::to_string(why.pairs.size()) + ")"},
        {-1, "diagonal before and after the spin"},
        {duplicate_edge, "duplicate edge (" + std::to_string(why.count(&spun_pair::duplicate_edge)) + ")"},
        {non_convex, "not convex (" + std::to_string(why.count(&spun_pair::non_convex)) + ")"},
        {opposite_winding, "wound oppositely (" + std::to_string(why.count(&spun_pair::opposite_winding)) + ")"},
        {degenerate, "degenerate (" + std::to_string(why.count(&spun_pair::degenerate)) + ")"},
        {opened_edge, "opened edge (" + std::to_string(why.count(&spun_pair::opened_edge)) + ")"},
        {mixed_surfaces, "two materials (" + std::to_string(why.count(&spun_pair::mixed_surfaces)) + ")"},
        {unpaired_taken, "unpaired, neighbour taken (" + std::to_string(unpaired_taken_count) + ")"},
        {unpaired_free, "unpaired, no neighbour (" + std::to_string(why.no_neighbour()) + ")"},
        {unpaired_degenerate, "unpaired, no area (" + std::to_string(why.count(&unpaired_triangle::degenerate)) + ")"},
        {unpaired_beside_degenerate,
         "unpaired, by a degenerate (" + std::to_string(why.count(&unpaired_triangle::degenerate_neighbour)) + ")"},
        {reverted, "reverted pair (" + std::to_string(why.reverted.size()) + ")"},
        {-2, "seam corner (" + std::to_string(why.seams.size()) + ")"},
    };
    std::string s;
    const int column = (picture_width - 2 * margin) / 4;
    int n = 0;
    for (const item &i : items)
    {
        int x = margin + column * (n % 4), y = legend_top + 24 * (n / 4);
        ++n;
        std::string at = "x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"";
        if (i.swatch >= 0)
            s += "<rect " + at + " width=\"14\" height=\"14\" fill=\"" + fills[i.swatch] + "\" stroke=\"#555\"/>";
        else if (i.swatch == -1)
            s += "<path d=\"M" + std::to_string(x) + " " + std::to_string(y + 14) + "l14-14\" stroke=\"" +
                 diagonal_colour + "\" stroke-width=\"2\"/>";
        else
            s += "<circle cx=\"" + std::to_string(x + 7) + "\" cy=\"" + std::to_string(y + 7) +
                 "\" r=\"4\" fill=\"none\" stroke=\"" + seam_colour + "\" stroke-width=\"1.5\"/>";
        s += "<text x=\"" + std::to_string(x + 20) + "\" y=\"" + std::to_string(y + 12) + "\">" + escaped(i.text) +
             "</text>\n";
    }
    return s;
}

std::string picture::title(size_t drawn) const
{
    // Pluralises "face", then names the axis as its letter.
    std::string title = escaped(input.name) + ": " + std::to_string(input.faces.size()) +
                        (input.faces.size() == 1 ? " face" : " faces") + ", seen along " + looking.axis;
    if (!whole)
        title += "; " + std::to_string(drawn) + " of them drawn, around the selection";
    return title;
}

std::string picture::svg()
{
    // strokes thin as the triangles get small, so that dense meshes stay readable
    size_t drawn = whole ? input.faces.size()
                         : size_t(std::count_if(face_boxes.begin() + 1, face_boxes.end(),
                                                [&](const box &b) { return window.meets(b); }));
    double area = (window.x1 - window.x0) * (window.y1 - window.y0) * scale * scale;
    // This is the side of a right triangle with an equal share of the drawn area. Example: a full
    // 540 × 540 window with 3000 faces gives sqrt(194.4) ≈ 13.9, so the stroke is 0.56. With
    // nothing drawn, the edge is 560 and the stroke is clamped to 0.8.
    double edge = drawn ? std::sqrt(2 * std::max(area, 1.0) / double(drawn)) : double(panel);
    stroke = std::clamp(edge / 25, 0.1, 0.8);
    panel_paths before = draw(false);
    panel_paths after = draw(true);

    std::string w = std::to_string(picture_width), h = std::to_string(picture_height);
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                    "\" viewBox=\"0 0 " + w + " " + h + "\" font-family=\"sans-serif\" font-size=\"13\">\n";
    s += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"white\"/>\n";
    s += "<clipPath id=\"panel\"><rect width=\"" + std::to_string(panel) + "\" height=\"" + std::to_string(panel) +
         "\"/></clipPath>\n";
    s += "<text x=\"" + std::to_string(margin) + "\" y=\"26\" font-size=\"15\">" + title(drawn) + "</text>\n";
    s += panel_svg(before, margin, "before");
    // The right panel is placed so its right edge keeps the same margin as the left panel's left
    // edge.
    s += panel_svg(after, picture_width - margin - panel, "after");
    s += legend();
    return s + "</svg>\n";
}

} // namespace

std::string svg_picture(const obj_file &input, const mesh &result, const edit_trace &edits, const reasons &why)
{
    // svg() changes stroke, so it is called on a temporary picture built here for this one call.
    return picture(input, result, edits, why).svg();
}

} // namespace tool
