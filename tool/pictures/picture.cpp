#include "tool/pictures/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "tool/pictures/svg.h"
#include "tool/report/face_kind.h"

namespace tool
{

namespace
{

const int margin = 20;
const int panel = 560;
const int panel_top = 60;
const int legend_top = panel_top + panel + 30;

// what a face is drawn as; the order is the order of the legend
using face_class = face_kind;
constexpr int class_count = face_kind_count;

const char *const fills[class_count] = {"#f0f0f0", "#dce8f5", "#c8e6c9", "#f06292", "#ef5350", "#ffa726", "#8d6e63",
                                        "#26c6da", "#7986cb", "#ffee58", "#fff9c4", "#bcaaa4", "#ffe0b2", "#b0bec5"};
// when simplifying merges faces into one triangle, the most telling one shows
const int telling[class_count] = {0, 1, 2, 5, 5, 5, 5, 5, 3, 4, 4, 4, 4, 3};
const char *const diagonal_colour = "#1b5e20";
const char *const seam_colour = "#6a1b9a";
// a numbered pair's ring is its reason's colour, darker: it shows on its own faces
const double ring_tint = 0.6;

vec3 operator-(const vec3 &a, const vec3 &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

vec3 operator+(const vec3 &a, const vec3 &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

vec3 operator*(const vec3 &a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}

double dot(const vec3 &a, const vec3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

vec3 cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A way of looking at the mesh: the picture's right and up and the way
// towards the eye, a right-handed frame. Seen through it a point has x to
// the right, y up and z towards the eye (its depth).
struct camera
{
    vec3 right{1, 0, 0}, up{0, 1, 0}, toward{0, 0, 1};
    std::string seen = "along z";

    vec3 operator()(const vec3 &p) const { return {dot(p, right), dot(p, up), dot(p, toward)}; }
};

camera named_view(picture_view v)
{
    switch (v)
    {
    case picture_view::back:
        return {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, "from the back"};
    case picture_view::left:
        return {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, "from the left"};
    case picture_view::right:
        return {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, "from the right"};
    case picture_view::top:
        return {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, "from the top"};
    case picture_view::bottom:
        return {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, "from the bottom"};
    default:
        return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, "from the front"};
    }
}

// The light comes from just above and left of the eye, so that faces
// turned towards the viewer are the brightest and the shape reads as in a
// photograph.
const vec3 light = []
{
    vec3 l{-0.35, 0.5, 1};
    return l * (1 / std::sqrt(dot(l, l)));
}();

// a class's colour k times as bright, its hue kept; washed out towards white
std::string tinted(int cls, double k, bool washed)
{
    unsigned rgb = unsigned(std::stoul(fills[cls] + 1, nullptr, 16));
    char text[8];
    int c[3];
    for (int i = 0; i < 3; ++i)
    {
        double v = double((rgb >> (16 - 8 * i)) & 0xff) * k;
        if (washed)
            v = 0.4 * v + 0.6 * 255;
        c[i] = int(std::lround(std::clamp(v, 0.0, 255.0)));
    }
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
    return text;
}

// A face's fill: its class's colour (its hue kept, so that the reasons stay
// recognisable), darker as the face turns from the light; seen from behind,
// washed out towards white so that the front surface reads clearly. The
// light is taken in steps, fewer behind: faces alike in depth order then
// share a path, which keeps a large mesh's file small.
std::string shaded(int cls, const vec3 &normal, bool back)
{
    double length = std::sqrt(dot(normal, normal));
    double lit =
        length > 0 && length < std::numeric_limits<double>::infinity() ? std::abs(dot(normal, light)) / length : 0.8;
    double steps = back ? 3 : 24;
    return tinted(cls, 0.4 + 0.7 * std::round(lit * steps) / steps, back);
}

// The extent of points in space, and the axis along which it is flattest.
struct extent
{
    vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};

    void add(const vec3 &p)
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    char flattest() const
    {
        // ties go to z, then y: meshes are most often drawn in the x-y plane
        char axis = 'z';
        double best = hi.z - lo.z;
        if (hi.y - lo.y < best)
            axis = 'y', best = hi.y - lo.y;
        if (hi.x - lo.x < best)
            axis = 'x';
        return axis;
    }
};

// three numbers as one key: a cell of the simplifying grid, or a triangle
// by its three points
struct triple
{
    int64_t a, b, c;
    bool operator==(const triple &) const = default;
};

struct triple_hash
{
    size_t operator()(const triple &t) const
    {
        uint64_t h = (uint64_t(t.a) * 0x9E3779B97F4A7C15ULL ^ uint64_t(t.b)) * 0xC2B2AE3D27D4EB4FULL ^ uint64_t(t.c);
        return size_t(h ^ (h >> 31));
    }
};

// One thing drawn in a panel, in the order of depth: a face, a diagonal or
// a seam corner, its points seen through the camera.
struct item
{
    enum type_t : uint8_t
    {
        face,
        diagonal,
        seam,
    };
    double depth = 0; // of its middle, larger nearer the eye
    type_t type = face;
    uint8_t cls = 0;
    bool back = false; // seen from behind
    uint32_t first = 0, count = 0;
    vec3 normal;
};

struct panel_items
{
    std::vector<vec3> corners;
    std::vector<item> items;
};

// The drawing's share of the bar and where it hears a stop: counted in
// corners and pixel rows, against a total guessed from the passes ahead;
// a pass adds one for each corner, so that one polygon of a million
// corners is no step too long.
class drawing_steps
{
  public:
    explicit drawing_steps(phase_progress *watcher) : progress(watcher) {}

    void expect(uint64_t n) { total += n; }
    void add(uint64_t n)
    {
        pending += n;
        if (pending >= 4096)
            tell();
    }
    void tell()
    {
        done += pending, pending = 0;
        if (progress && progress->reach(std::min(done, total), total))
            throw run_stopped{"drawing"};
    }

  private:
    phase_progress *progress;
    uint64_t done = 0, pending = 0, total = 0;
};

// Pixels on one row of a panel, x0 to x1 both included.
struct pixel_run
{
    int y, x0, x1;
};

// Faces of up to this many corners are tested for what they hide as the
// fan of triangles they are drawn with; larger ones by their outline.
const size_t fan_corners = 16;

// a pixel's row or column within the panel, from a place on it that may be
// far off or not a number (at an edge then)
int in_panel(double v)
{
    return int(v >= 0 ? v <= panel - 1 ? v : panel - 1 : 0);
}

// The pixels of the triangle abc whose middles it holds, edges included.
// Each row is looked at only between where its edges cross it (and a pixel
// more each side, for rounding): each pixel there is settled by the exact
// test, so that the runs are those a look at every pixel of the box finds.
void triangle_runs(point2 a, point2 b, point2 c, std::vector<pixel_run> &runs)
{
    double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0)
        return;
    auto edge = [&](const point2 &p, const point2 &q, double x, double y)
    { return ((q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x)) * area >= 0; };
    int x0 = in_panel(std::floor(std::min({a.x, b.x, c.x}))), x1 = in_panel(std::ceil(std::max({a.x, b.x, c.x})));
    int y0 = in_panel(std::floor(std::min({a.y, b.y, c.y}))), y1 = in_panel(std::ceil(std::max({a.y, b.y, c.y})));
    // a corner far off: its crossings lose the pixel's precision, every
    // pixel of the box is looked at
    const double near = 1e9;
    bool crossings =
        std::max({std::abs(a.x), std::abs(b.x), std::abs(c.x), std::abs(a.y), std::abs(b.y), std::abs(c.y)}) < near;
    const point2 *ends[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    for (int y = y0; y <= y1; ++y)
    {
        double py = y + 0.5;
        int from = x0, to = x1;
        if (crossings)
        {
            double lo = -near, hi = near;
            for (const auto &e : ends)
            {
                const point2 &p = *e[0], &q = *e[1];
                double dy = q.y - p.y;
                if (dy == 0)
                    continue; // level: the test settles the whole row
                double x = p.x + (q.x - p.x) * (py - p.y) / dy;
                if ((dy > 0) == (area > 0))
                    hi = std::min(hi, x);
                else
                    lo = std::max(lo, x);
            }
            from = std::max(from, in_panel(std::floor(lo - 0.5) - 1));
            to = std::min(to, in_panel(std::ceil(hi - 0.5) + 1));
        }
        for (int x = from; x <= to; ++x)
        {
            double px = x + 0.5;
            if (!(edge(a, b, px, py) && edge(b, c, px, py) && edge(c, a, px, py)))
                continue;
            if (!runs.empty() && runs.back().y == y && runs.back().x1 == x - 1)
                runs.back().x1 = x;
            else
                runs.push_back({y, x, x});
        }
    }
}

// The pixels whose middles a polygon's outline winds around (as the SVG
// fills it), row by row: each edge is met only on the rows it crosses.
void polygon_runs(std::span<const point2> at, std::vector<pixel_run> &runs, drawing_steps &progress)
{
    struct edge
    {
        point2 p, q;
        int first, last; // rows whose middles it crosses, p.y included, q.y not
        int up;
    };
    std::vector<edge> edges;
    for (size_t k = 0; k < at.size(); ++k)
    {
        progress.add(1);
        point2 p = at[k], q = at[(k + 1) % at.size()];
        if (!(p.y != q.y && std::isfinite(p.y) && std::isfinite(q.y)))
            continue;
        int up = q.y > p.y ? 1 : -1;
        if (up < 0)
            std::swap(p, q);
        double first = std::ceil(p.y - 0.5), last = std::ceil(q.y - 0.5) - 1;
        if (first > panel - 1 || last < 0 || first > last)
            continue;
        edges.push_back({p, q, int(std::max(first, 0.0)), int(std::min(last, double(panel - 1))), up});
    }
    std::sort(edges.begin(), edges.end(), [](const edge &a, const edge &b) { return a.first < b.first; });

    std::vector<const edge *> active;
    std::vector<std::pair<double, int>> crossings;
    size_t next = 0;
    for (int y = edges.empty() ? panel : edges.front().first; y < panel; ++y)
    {
        if (active.empty() && next == edges.size())
            break;
        progress.add(1 + active.size());
        std::erase_if(active, [&](const edge *e) { return e->last < y; });
        for (; next < edges.size() && edges[next].first == y; ++next)
            active.push_back(&edges[next]);
        double py = y + 0.5;
        crossings.clear();
        for (const edge *e : active)
        {
            double x = e->p.x + (e->q.x - e->p.x) * (py - e->p.y) / (e->q.y - e->p.y);
            crossings.push_back({std::isnan(x) ? -1e300 : x, e->up});
        }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        double enter = 0;
        for (const auto &[x, up] : crossings)
        {
            if (winding == 0)
                enter = x;
            winding += up;
            if (winding != 0)
                continue;
            double from = std::ceil(enter - 0.5), to = std::floor(x - 0.5);
            if (from <= panel - 1 && to >= 0 && from <= to)
                runs.push_back({y, int(std::max(from, 0.0)), int(std::min(to, double(panel - 1)))});
        }
    }
}

// A problem pair marked in both panels, where its diagonals run.
struct marker
{
    const spun_pair *pair;
    int cls;
    bool hidden; // both faces seen from behind
};

class picture
{
  public:
    picture(const mesh_file &input_file, const mesh &result_mesh, const edit_trace &trace, const reasons &found,
            const picture_options &chosen, phase_progress *watcher)
        : input(input_file), result(result_mesh), edits(trace), why(found), options(chosen), progress(watcher)
    {
        // each pass over the corners: the view, their boxes, and for each
        // panel its faces, what they hide and their path
        corner_count = input.faces.points.size() + input.faces.size();
        progress.expect(8 * corner_count);
        progress.tell();
        classify();
        choose_view();
        measure_faces();
        choose_window();
        fit_window();
        if (simplified)
            choose_cell();
        choose_markers();
    }

    std::string svg();

  private:
    // the steps of the constructor
    void classify();
    void choose_view();
    void measure_faces();
    void choose_window();
    void fit_window();
    void choose_cell();
    void choose_markers();
    point2 focus() const;
    box window_around_focus(const box &selection) const;

    // an input face's point ids (from 0, as the `v` lines count)
    std::span<const int> corners(uint32_t face) const { return input.faces.points_of(face - 1); }
    // a point through the camera; false for none, or one that is not a
    // number or infinite, whose faces are left out
    bool seen(uint32_t point, vec3 &at) const
    {
        const vec3 *p = result.point(point);
        if (!p || !std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z))
            return false;
        at = looking(*p);
        return true;
    }
    point2 to_panel(const vec3 &p) const
    {
        return {pad + (p.x - window.x0) * scale + offset.x, pad + (window.y1 - p.y) * scale + offset.y};
    }
    template <typename Visit> void each_polygon(bool after, Visit &&visit) const;
    size_t simplify(bool after, double cell, panel_items *into) const;
    panel_items draw(bool after) const;
    void leave_out_hidden(panel_items &drawn) const;
    std::string panel_svg(const panel_items &drawn, int left, bool after) const;
    std::string markers_svg(bool after) const;
    std::string legend() const;
    std::string title() const;

    const mesh_file &input;
    const mesh &result;
    const edit_trace &edits;
    const reasons &why;
    picture_options options;
    mutable drawing_steps progress;
    uint64_t corner_count = 0; // and one a face: the work of a pass over them all

    std::vector<uint8_t> kind;      // by face number
    std::vector<uint32_t> replaced; // by face number: the polygon in its place, 0 for none
    std::vector<uint32_t> selected_faces;
    std::vector<box> face_boxes; // by face number, as seen
    box all;                     // every face, as seen
    camera looking;
    box window;
    const char *around = "";
    size_t in_view = 0;          // input faces that meet the window
    bool whole = true;           // the window holds the whole mesh
    bool simplified = false;     // too many faces in view: drawn simplified
    double cell = 0;             // the simplifying's grid, in the mesh's units
    size_t simple_faces = 0;     // the before panel's triangles once simplified
    std::vector<marker> marks;   // the numbered problem pairs, by number
    std::vector<uint8_t> marked; // by place in why.pairs: numbered
    size_t problems = 0;
    double scale = 1, pad = 10, stroke = 0.5;
    point2 offset;
};

void picture::classify()
{
    size_t faces = input.faces.size();
    replaced = edits.in_place_of(faces);
    kind.clear();
    for (face_kind k : face_kinds(faces, result, why))
        kind.push_back(uint8_t(k));

    for (const spun_pair &p : why.pairs)
    {
        selected_faces.insert(selected_faces.end(), std::begin(p.faces), std::end(p.faces));
        problems += is_problem(p);
    }
    for (const spun_pair &p : why.reverted)
        selected_faces.insert(selected_faces.end(), std::begin(p.faces), std::end(p.faces));
    for (const unpaired_triangle &t : why.unpaired)
        selected_faces.push_back(t.face);
}

// Along the axis in which the selection (or, with none, the mesh) is
// flattest, from the side most of its area faces: a flat mesh is seen from
// its front, not washed out as a back.
void picture::choose_view()
{
    if (options.view != picture_view::automatic)
    {
        looking = named_view(options.view);
        return;
    }
    extent e;
    vec3 towards, away; // the area facing each way along each axis
    auto take = [&](uint32_t face)
    {
        std::span<const int> points = corners(face);
        progress.add(1);
        const vec3 *first = nullptr, *last = nullptr;
        for (int index : points)
        {
            progress.add(1);
            if (const vec3 *p = result.point(uint32_t(index) + 1);
                p && std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z))
            {
                e.add(*p);
                if (first && last)
                {
                    vec3 n = cross(*last - *first, *p - *first);
                    towards = towards + vec3{std::max(n.x, 0.0), std::max(n.y, 0.0), std::max(n.z, 0.0)};
                    away = away + vec3{std::max(-n.x, 0.0), std::max(-n.y, 0.0), std::max(-n.z, 0.0)};
                }
                if (!first)
                    first = p;
                else
                    last = p;
            }
        }
    };
    if (selected_faces.empty())
        for (uint32_t f = 1; f <= input.faces.size(); ++f)
            take(f);
    for (uint32_t f : selected_faces)
        take(f);
    char axis = e.flattest();
    // a closed mesh faces both ways alike: it is seen from the positive side
    auto along = [&](const vec3 &v) { return axis == 'x' ? v.x : axis == 'y' ? v.y : v.z; };
    bool from_below = along(away) > 2 * along(towards);
    std::string seen = std::string("along ") + axis + (from_below ? std::string(" (from -") + axis + ")" : "");
    double s = from_below ? -1 : 1;
    // from the positive side: along z x goes right and y up, along y x goes
    // right and z down, along x -z goes right and y up (as the sides are
    // seen: most meshes stand with y up)
    if (axis == 'z')
        looking = {{s, 0, 0}, {0, 1, 0}, {0, 0, s}, seen};
    else if (axis == 'y')
        looking = {{1, 0, 0}, {0, 0, -s}, {0, s, 0}, seen};
    else
        looking = {{0, 0, -s}, {0, 1, 0}, {s, 0, 0}, seen};
}

void picture::measure_faces()
{
    size_t faces = input.faces.size();
    face_boxes.assign(faces + 1, box{});
    for (uint32_t f = 1; f <= faces; ++f)
    {
        for (int index : corners(f))
        {
            progress.add(1);
            if (vec3 p; seen(uint32_t(index) + 1, p))
                face_boxes[f].add(point2{p.x, p.y});
        }
        all.add(face_boxes[f]);
        progress.add(1);
    }
}

// What the zoom asks for, with a rim; past the budget drawn simplified.
void picture::choose_window()
{
    auto longest = [](const box &b) { return std::max(b.x1 - b.x0, b.y1 - b.y0); };
    auto widened = [](const box &b, double rim) { return box{b.x0 - rim, b.y0 - rim, b.x1 + rim, b.y1 + rim}; };
    window = all;
    box target;
    if (options.zoom == picture_zoom::problems && problems > 0)
    {
        for (const spun_pair &p : why.pairs)
            if (is_problem(p))
                target.add(face_boxes[p.faces[0]]), target.add(face_boxes[p.faces[1]]);
        // a lone pair keeps some of the mesh around it, to be found again
        target = widened(target, std::max(0.3 * longest(target), 0.12 * longest(all)));
        around = "around the problem pairs";
    }
    box selection;
    for (uint32_t f : selected_faces)
        selection.add(face_boxes[f]);
    bool around_selection = target.empty() && options.zoom != picture_zoom::all && !selection.empty();
    if (around_selection)
    {
        target = widened(selection, 0.05 * std::hypot(selection.x1 - selection.x0, selection.y1 - selection.y0));
        around = "around the selection";
    }
    whole = target.empty() || all.empty() ||
            (target.x0 <= all.x0 && target.y0 <= all.y0 && target.x1 >= all.x1 && target.y1 >= all.y1);
    if (!whole)
    {
        // square, as the panel is: what fills the panel is drawn
        point2 c = target.middle();
        double h = longest(target) / 2;
        window = {c.x - h, c.y - h, c.x + h, c.y + h};
    }
    auto meeting = [&](const box &w)
    {
        progress.add(face_boxes.size());
        return size_t(
            std::count_if(face_boxes.begin() + 1, face_boxes.end(), [&](const box &b) { return w.meets(b); }));
    };
    in_view = whole ? input.faces.size() : meeting(window);
    if (in_view <= picture_faces * 5 / 4)
        return;
    // too many faces: the selection is drawn in full around what most
    // needs seeing, the problem pairs and the whole mesh simplified
    if (around_selection)
    {
        window = window_around_focus(selection);
        whole = false;
        in_view = meeting(window);
    }
    else
    {
        simplified = true;
        progress.expect(6 * corner_count); // the tries for the grid's cell
    }
}

// the middle of what most needs seeing: a pair gone wrong, then a triangle
// left unpaired, then any pair
point2 picture::focus() const
{
    for (const spun_pair &p : why.pairs)
        if (is_problem(p))
            return face_boxes[p.faces[0]].middle();
    for (const unpaired_triangle &t : why.unpaired)
        return face_boxes[t.face].middle();
    if (!why.pairs.empty())
        return face_boxes[why.pairs.front().faces[0]].middle();
    return all.middle();
}

// a square around the focus, kept within the selection, shrunk until it
// holds about the budget's faces
box picture::window_around_focus(const box &selection) const
{
    size_t faces = input.faces.size();
    point2 c = focus();
    auto faces_inside = [&](const box &w)
    {
        progress.add(face_boxes.size());
        return size_t(
            std::count_if(face_boxes.begin() + 1, face_boxes.end(), [&](const box &b) { return w.holds(b.middle()); }));
    };
    std::vector<double> reach(faces);
    for (uint32_t f = 1; f <= faces; ++f)
    {
        point2 m = face_boxes[f].middle();
        reach[f - 1] = std::max(std::abs(m.x - c.x), std::abs(m.y - c.y));
    }
    std::nth_element(reach.begin(), reach.begin() + long(picture_faces), reach.end());
    double h = reach[picture_faces];
    box chosen;
    for (int tries = 0; tries < 8; ++tries)
    {
        auto within = [](double centre, double lo, double hi, double half)
        { return hi - lo <= 2 * half ? (lo + hi) / 2 : std::clamp(centre, lo + half, hi - half); };
        point2 at{within(c.x, selection.x0, selection.x1, h), within(c.y, selection.y0, selection.y1, h)};
        chosen = {at.x - h, at.y - h, at.x + h, at.y + h};
        size_t inside = faces_inside(chosen);
        if (inside <= picture_faces * 5 / 4)
            break;
        h *= std::sqrt(double(picture_faces) / double(inside));
    }
    return chosen;
}

void picture::fit_window()
{
    double w = window.x1 - window.x0, h = window.y1 - window.y0;
    double room = panel - 2 * pad;
    double longest = std::max(w, h);
    scale = longest > 0 ? room / longest : 1;
    offset = {(room - w * scale) / 2, (room - h * scale) / 2};
}

// a grid coarse enough that the faces in view come to about the budget
void picture::choose_cell()
{
    double side = std::max(window.x1 - window.x0, window.y1 - window.y0);
    cell = side / std::sqrt(double(picture_faces) / 2);
    if (!(cell > 0 && cell < std::numeric_limits<double>::infinity()))
        cell = 1; // all in one point, or no extent to measure: nothing to see either way
    double best = 0;
    for (int tries = 0; tries < 6; ++tries)
    {
        size_t n = simplify(false, cell, nullptr);
        if (n <= picture_faces * 6 / 5 && (best == 0 || n > simple_faces))
            best = cell, simple_faces = n;
        if (n <= picture_faces * 6 / 5 && n >= picture_faces * 3 / 4)
            break;
        cell *= std::sqrt(double(std::max<size_t>(n, 1)) / double(picture_faces));
    }
    if (best > 0)
        cell = best;
    else
        simple_faces = simplify(false, cell, nullptr);
}

// The problem pairs in view to number: the first few by number of those
// that face the viewer, then of those seen from behind, which on a closed
// mesh the front hides; on a crowded mesh spread apart.
void picture::choose_markers()
{
    for (const spun_pair &p : why.pairs)
    {
        vec3 a, b;
        if (!is_problem(p) || p.new_diagonal[0] == 0 || !seen(p.new_diagonal[0], a) || !seen(p.new_diagonal[1], b) ||
            !window.holds(point2{(a.x + b.x) / 2, (a.y + b.y) / 2}))
            continue;
        bool hidden = true;
        for (uint32_t f : p.faces)
        {
            std::span<const int> c = corners(f);
            vec3 d;
            if (c.size() >= 3 && seen(uint32_t(c[0]) + 1, a) && seen(uint32_t(c[1]) + 1, b) &&
                seen(uint32_t(c[2]) + 1, d) && cross(b - a, d - a).z >= 0)
                hidden = false;
        }
        marks.push_back({&p, kind[p.faces[0]], hidden});
    }
    auto by_number = [](const marker &a, const marker &b) { return a.pair->number < b.pair->number; };
    std::sort(marks.begin(), marks.end(),
              [&](const marker &a, const marker &b) { return a.hidden != b.hidden ? b.hidden : by_number(a, b); });
    // when not all can be numbered, a pair right beside one already
    // numbered is found through it: its number would only cover the other's
    std::vector<marker> kept;
    std::vector<point2> at;
    for (const marker &m : marks)
    {
        if (kept.size() == picture_labels)
            break;
        vec3 a, b;
        seen(m.pair->new_diagonal[0], a), seen(m.pair->new_diagonal[1], b);
        point2 p = to_panel((a + b) * 0.5);
        if (marks.size() <= picture_labels ||
            std::none_of(at.begin(), at.end(), [&](point2 q) { return std::hypot(p.x - q.x, p.y - q.y) < 18; }))
            kept.push_back(m), at.push_back(p);
    }
    marks = std::move(kept);
    std::sort(marks.begin(), marks.end(), by_number);
    marked.assign(why.pairs.size(), 0);
    for (const marker &m : marks)
        marked[size_t(m.pair - why.pairs.data())] = 1;
}

// Each polygon a panel shows, as visit(face number or 0, class, point ids):
// the input's faces before, the result's polygon in each face's place after
// (and those placed nowhere).
template <typename Visit> void picture::each_polygon(bool after, Visit &&visit) const
{
    std::vector<uint32_t> ids;
    for (uint32_t f = 1; f <= input.faces.size(); ++f)
    {
        const polygon *now = after && replaced[f] != 0 ? result.find(replaced[f]) : nullptr;
        if (after && replaced[f] != 0 && !now)
            continue;
        if (now)
            visit(f, kind[f], now->points());
        else if (whole || window.meets(face_boxes[f]))
        {
            ids.clear();
            for (int index : corners(f))
                ids.push_back(uint32_t(index) + 1);
            visit(f, kind[f], std::span<const uint32_t>(ids));
        }
    }
    if (after)
        for (uint32_t id : edits.unplaced)
            if (const polygon *p = result.find(id))
                visit(0u, uint8_t(spun_fine), p->points());
}

// Vertex clustering: every point moves to the middle of the points in its
// cell of a grid (aligned with the view), faces that shrink to a line or a
// point go, and of the faces that become the same triangle the most telling
// one stays. Returns the triangles left; fills `into` when given.
size_t picture::simplify(bool after, double side, panel_items *into) const
{
    struct cluster
    {
        vec3 sum;
        uint32_t count = 0;
    };
    std::vector<cluster> clusters;
    std::unordered_map<triple, uint32_t, triple_hash> cluster_of;
    struct triangle
    {
        uint32_t at[3];
        uint8_t cls;
    };
    std::vector<triangle> triangles;
    std::unordered_map<triple, uint32_t, triple_hash> triangle_of;
    // a cell's number along an axis; a point far out of any frame (or not
    // a number) shares a cell with its like, never a value out of range
    auto cell_of = [&](double v)
    {
        double c = std::floor(v / side);
        return c > -1e15 && c < 1e15 ? int64_t(c) : 0;
    };

    std::vector<vec3> points;
    std::vector<uint32_t> at;
    each_polygon(
        after,
        [&](uint32_t, uint8_t cls, std::span<const uint32_t> ids)
        {
            progress.add(1);
            points.clear();
            box b;
            for (uint32_t id : ids)
            {
                progress.add(1);
                vec3 p;
                if (!seen(id, p))
                    return;
                b.add(point2{p.x, p.y});
                points.push_back(p);
            }
            if (!whole && !window.meets(b))
                return;
            at.clear();
            for (const vec3 &p : points)
            {
                progress.add(1);
                auto [it, fresh] =
                    cluster_of.try_emplace(triple{cell_of(p.x), cell_of(p.y), cell_of(p.z)}, uint32_t(clusters.size()));
                if (fresh)
                    clusters.push_back({});
                clusters[it->second].sum = clusters[it->second].sum + p;
                ++clusters[it->second].count;
                at.push_back(it->second);
            }
            for (size_t k = 1; k + 1 < at.size(); ++k)
            {
                triangle t{{at[0], at[k], at[k + 1]}, cls};
                if (t.at[0] == t.at[1] || t.at[1] == t.at[2] || t.at[0] == t.at[2])
                    continue;
                uint32_t s[3] = {t.at[0], t.at[1], t.at[2]};
                std::sort(s, s + 3);
                auto [it, fresh] = triangle_of.try_emplace(triple{s[0], s[1], s[2]}, uint32_t(triangles.size()));
                if (fresh)
                    triangles.push_back(t);
                else if (telling[cls] > telling[triangles[it->second].cls])
                    triangles[it->second] = t;
            }
        });
    if (into)
    {
        for (cluster &c : clusters)
            into->corners.push_back(c.sum * (1.0 / c.count));
        for (const triangle &t : triangles)
        {
            const vec3 &a = into->corners[t.at[0]], &b = into->corners[t.at[1]], &c = into->corners[t.at[2]];
            item i;
            i.cls = t.cls;
            i.normal = cross(b - a, c - a);
            i.back = i.normal.z < 0;
            i.depth = (a.z + b.z + c.z) / 3;
            i.first = uint32_t(into->corners.size());
            i.count = 3;
            into->corners.insert(into->corners.end(), {a, b, c});
            into->items.push_back(i);
        }
    }
    return triangles.size();
}

// A panel's drawing, farthest first.
panel_items picture::draw(bool after) const
{
    panel_items drawn;
    const double unset = -std::numeric_limits<double>::infinity();
    std::vector<double> depth_of(input.faces.size() + 1, unset);
    std::vector<uint8_t> back_of(input.faces.size() + 1, 0);
    if (simplified)
        simplify(after, cell, &drawn);
    else
        each_polygon(after,
                     [&](uint32_t f, uint8_t cls, std::span<const uint32_t> ids)
                     {
                         progress.add(1);
                         item i;
                         i.cls = cls;
                         i.first = uint32_t(drawn.corners.size());
                         box b;
                         for (uint32_t id : ids)
                         {
                             progress.add(1);
                             vec3 p;
                             if (!seen(id, p))
                             {
                                 drawn.corners.resize(i.first);
                                 return;
                             }
                             b.add(point2{p.x, p.y});
                             drawn.corners.push_back(p);
                         }
                         if (!whole && !window.meets(b))
                         {
                             drawn.corners.resize(i.first);
                             return;
                         }
                         i.count = uint32_t(ids.size());
                         // Newell's normal: right for any polygon, flat or not
                         for (uint32_t k = 0; k < i.count; ++k)
                         {
                             const vec3 &p = drawn.corners[i.first + k],
                                        &q = drawn.corners[i.first + (k + 1) % i.count];
                             i.normal = i.normal + cross(p, q);
                             i.depth += p.z / i.count;
                         }
                         i.back = i.normal.z < 0;
                         drawn.items.push_back(i);
                         if (f != 0)
                             depth_of[f] = i.depth, back_of[f] = i.back;
                     });

    // a diagonal is drawn just after the nearer of its pair's faces, which
    // would hide it otherwise; simplified, after the coarse faces around it
    for (const spun_pair &p : why.pairs)
    {
        const uint32_t(&edge)[2] = after ? p.new_diagonal : p.old_diagonal;
        vec3 a, b;
        if (edge[0] == 0 || (simplified && !marked[size_t(&p - why.pairs.data())]) || !seen(edge[0], a) ||
            !seen(edge[1], b))
            continue;
        box bounds;
        bounds.add(point2{a.x, a.y});
        bounds.add(point2{b.x, b.y});
        if (!window.meets(bounds))
            continue;
        item i;
        i.type = item::diagonal;
        i.depth = std::max({(a.z + b.z) / 2 + (simplified ? cell : 0), depth_of[p.faces[0]], depth_of[p.faces[1]]});
        i.back = back_of[p.faces[0]] && back_of[p.faces[1]];
        i.first = uint32_t(drawn.corners.size());
        i.count = 2;
        drawn.corners.insert(drawn.corners.end(), {a, b});
        drawn.items.push_back(i);
    }
    if (after && !simplified)
        for (const seam_corner &c : why.seams)
            if (vec3 p; seen(c.point, p) && window.holds(point2{p.x, p.y}))
            {
                item i;
                i.type = item::seam;
                i.depth = c.face < depth_of.size() && depth_of[c.face] != unset ? depth_of[c.face] : p.z;
                i.back = c.face < back_of.size() && back_of[c.face];
                i.first = uint32_t(drawn.corners.size());
                i.count = 1;
                drawn.corners.push_back(p);
                drawn.items.push_back(i);
            }
    std::stable_sort(drawn.items.begin(), drawn.items.end(),
                     [](const item &a, const item &b)
                     { return a.depth != b.depth ? a.depth < b.depth : a.type < b.type; });
    leave_out_hidden(drawn);
    return drawn;
}

// What nearer faces cover at every pixel would be painted over: left out,
// it halves the file of a closed mesh, whose back is all hidden. Taken
// from the nearest on, each face at the middles of the pixels it covers
// (a face too thin to cover one, at its middle); a diagonal or a seam at
// points along it.
void picture::leave_out_hidden(panel_items &drawn) const
{
    std::vector<uint8_t> covered(size_t(panel) * panel, 0);
    auto pixel = [&](double x, double y) -> uint8_t *
    {
        if (!(x >= 0 && y >= 0 && x < panel && y < panel))
            return nullptr;
        return &covered[size_t(y) * panel + size_t(x)];
    };
    std::vector<point2> at;
    std::vector<pixel_run> runs;
    std::vector<uint8_t> shown(drawn.items.size(), 0);
    for (size_t n = drawn.items.size(); n-- > 0;)
    {
        const item &i = drawn.items[n];
        at.clear();
        for (uint32_t k = 0; k < i.count; ++k)
            at.push_back(to_panel(drawn.corners[i.first + k])), progress.add(1);
        if (i.type != item::face)
        {
            // points 2 pixels apart, both ends included
            double length = i.count == 2 ? std::hypot(at[1].x - at[0].x, at[1].y - at[0].y) : 0;
            int steps = (length / 2 < 1000 ? int(length / 2) : 1000) + 1; // a length not a number: 1000
            for (int k = 0; k <= steps && !shown[n]; ++k)
            {
                double t = i.count == 2 ? double(k) / steps : 0;
                uint8_t *c = pixel(at[0].x + (at.back().x - at[0].x) * t, at[0].y + (at.back().y - at[0].y) * t);
                shown[n] = c && !*c;
            }
            progress.add(1);
            continue;
        }
        runs.clear();
        // a face of a few corners is taken as the fan of triangles it is
        // drawn with; a large polygon as what its outline holds, which
        // costs its corners and rows, not its slivers' boxes
        if (at.size() <= fan_corners)
            for (size_t k = 1; k + 1 < at.size(); ++k)
                triangle_runs(at[0], at[k], at[k + 1], runs);
        else
            polygon_runs(at, runs, progress);
        progress.add(runs.size());
        if (runs.empty())
        {
            point2 middle;
            for (const point2 &p : at)
                middle = {middle.x + p.x / double(at.size()), middle.y + p.y / double(at.size())};
            uint8_t *c = pixel(middle.x, middle.y);
            shown[n] = c && !*c;
            continue;
        }
        for (const pixel_run &r : runs)
        {
            uint8_t *row = &covered[size_t(r.y) * panel];
            if (std::find(row + r.x0, row + r.x1 + 1, 0) != row + r.x1 + 1)
            {
                shown[n] = 1;
                break;
            }
        }
        for (const pixel_run &r : runs)
            std::fill(&covered[size_t(r.y) * panel + size_t(r.x0)], &covered[size_t(r.y) * panel + size_t(r.x1)] + 1,
                      uint8_t(1));
    }
    size_t kept = 0;
    for (size_t n = 0; n < drawn.items.size(); ++n)
        if (shown[n])
            drawn.items[kept++] = drawn.items[n];
    drawn.items.resize(kept);
}

std::string picture::panel_svg(const panel_items &drawn, int left, bool after) const
{
    const char *label = after ? "after" : "before";
    std::string s =
        "<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(panel_top - 8) + "\">" + label + "</text>\n";
    s += "<g id=\"" + std::string(label) + "\" transform=\"translate(" + std::to_string(left) + " " +
         std::to_string(panel_top) + ")\" clip-path=\"url(#panel)\" data-window=\"" + fixed(window.x0) + " " +
         fixed(window.y0) + " " + fixed(window.x1) + " " + fixed(window.y1) + "\">\n";
    s += "<rect width=\"" + std::to_string(panel) + "\" height=\"" + std::to_string(panel) +
         "\" fill=\"white\" stroke=\"#888\"/>\n";
    s += "<g stroke=\"#444\" stroke-width=\"" + fixed(stroke) + "\" stroke-opacity=\"" + (simplified ? "0.25" : "0.6") +
         "\" stroke-linejoin=\"round\">\n";

    // neighbours in the order that look alike share one path: a flat mesh
    // is a few paths, as before there was depth
    path_data path;
    std::string attributes;
    auto flush = [&]
    {
        if (!path.empty())
            s += "<path" + attributes + " d=\"" + path.str() + "\"/>\n";
        path = path_data();
    };
    double ring = std::clamp(stroke * 5, 1.5, 4.0);
    for (const item &i : drawn.items)
    {
        progress.add(1);
        std::string now = i.type == item::face ? (i.back ? " class=\"b\"" : "") + std::string(" fill=\"") +
                                                     shaded(i.cls, i.normal, i.back) + "\""
                          : i.type == item::diagonal ? (i.back ? " class=\"d b\"" : " class=\"d\"")
                                                     : (i.back ? " class=\"s b\"" : " class=\"s\"");
        if (now != attributes)
            flush(), attributes = now;
        const vec3 *c = &drawn.corners[i.first];
        if (i.type == item::seam)
            path.circle(to_panel(c[0]), ring);
        else
        {
            path.move(to_panel(c[0]));
            for (uint32_t k = 1; k < i.count; ++k)
                path.line(to_panel(c[k])), progress.add(1);
            if (i.type == item::face)
                path.close();
        }
    }
    flush();
    s += "</g>\n";
    return s + markers_svg(after) + "</g>\n";
}

// A ring around the middle of each numbered pair's diagonal, in its
// reason's colour, and its number beside it: within the panel, never over
// another number, and over no ring where there is room elsewhere. A number
// with no such place is left out; its ring stays.
std::string picture::markers_svg(bool after) const
{
    if (marks.empty())
        return "";
    const double r = 7;
    // a number's box from its baseline: 12 px bold, a digit under 9 px
    // wide, 12 px above the baseline and 3 below
    const double char_width = 9, h = 12, below = 3, rim = 2;
    path_data halo, rings[2][class_count]; // facing the viewer, then seen from behind
    auto overlap = [](const box &a, const box &b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; };
    // the rings first: a number covers no ring
    std::vector<point2> centres;
    std::vector<box> rings_at, numbers_at;
    for (const marker &m : marks)
    {
        const uint32_t(&edge)[2] = after ? m.pair->new_diagonal : m.pair->old_diagonal;
        vec3 a, b;
        centres.push_back(seen(edge[0], a) && seen(edge[1], b) ? to_panel((a + b) * 0.5) : point2{-1e9, -1e9});
        const point2 &c = centres.back();
        rings_at.push_back({c.x - r, c.y - r, c.x + r, c.y + r});
    }
    std::string labels;
    for (size_t n = 0; n < marks.size(); ++n)
    {
        const marker &m = marks[n];
        point2 at = centres[n];
        if (at.x == -1e9)
            continue;
        halo.circle(at, r);
        rings[m.hidden][m.cls].circle(at, r);
        // a ring out of the panel is clipped: a number there would be far from it
        if (!(at.x >= 0 && at.y >= 0 && at.x <= panel && at.y <= panel))
            continue;
        std::string text = "#" + std::to_string(m.pair->number);
        double w = char_width * double(text.size());
        if (w > panel - 2 * rim)
            continue;
        // around the ring, the nearest places first; each moved into the panel
        const point2 places[] = {{r + 2, -r - 1},          {r + 2, r + h},
                                 {-r - 2 - w, -r - 1},     {-r - 2 - w, r + h},
                                 {-w / 2, -r - 4},         {-w / 2, r + h + 3},
                                 {r + 2, -r - h - 4},      {r + 2, r + 2 * h + 4},
                                 {-r - 2 - w, -r - h - 4}, {-r - 2 - w, r + 2 * h + 4},
                                 {r + w / 2, -r - 2 * h},  {r + w / 2, r + 3 * h}};
        auto place = [&](point2 step)
        {
            double x = std::clamp(at.x + step.x, rim, panel - rim - w);
            double y = std::clamp(at.y + step.y, rim + h, panel - rim - below);
            return box{x, y - h, x + w, y + below};
        };
        auto free_of = [&](const std::vector<box> &taken, const box &b)
        { return std::none_of(taken.begin(), taken.end(), [&](const box &o) { return overlap(b, o); }); };
        std::optional<box> chosen;
        for (bool over_rings : {false, true})
            for (size_t k = 0; k < std::size(places) && !chosen; ++k)
                if (box b = place(places[k]); free_of(numbers_at, b) && (over_rings || free_of(rings_at, b)))
                    chosen = b;
        if (!chosen)
            continue;
        numbers_at.push_back(*chosen);
        labels += "<text class=\"l" + std::string(m.hidden ? " b" : "") + "\" x=\"" + fixed(chosen->x0) + "\" y=\"" +
                  fixed(chosen->y1 - below) + "\">" + text + "</text>\n";
    }
    std::string s = "<path fill=\"none\" stroke=\"white\" stroke-width=\"5\" d=\"" + halo.str() + "\"/>\n";
    for (int hidden = 0; hidden < 2; ++hidden)
        for (int c = 0; c < class_count; ++c)
            if (!rings[hidden][c].empty())
                s += std::string("<path class=\"m") + (hidden ? " b" : "") + "\" stroke=\"" +
                     tinted(c, ring_tint, false) + "\" d=\"" + rings[hidden][c].str() + "\"/>\n";
    return s + labels;
}

std::string picture::legend() const
{
    size_t unpaired_taken_count = why.neighbour_taken();
    struct entry
    {
        int swatch; // a face class, or -1 for the diagonal, -2 for a seam, -3 for a numbered pair
        std::string text;
    };
    const entry items[] = {
        {not_selected, "not selected"},
        {selected_other, "selected, not a triangle"},
        {spun_fine, "spun pair (" + std::to_string(why.pairs.size()) + ")"},
        {-1, simplified ? "diagonal, of numbered pairs only" : "diagonal before and after the spin"},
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
        {-2, "seam corner (" + std::to_string(why.seams.size()) + (simplified ? "; not drawn)" : ")")},
        {-3, marks.size() < problems
                 ? "problem pair #n (" + std::to_string(marks.size()) + " of " + std::to_string(problems) + " numbered)"
                 : "problem pair #n"},
    };
    std::string s;
    const int column = (picture_width - 2 * margin) / 4;
    int n = 0;
    for (const entry &i : items)
    {
        int x = margin + column * (n % 4), y = legend_top + 24 * (n / 4);
        ++n;
        std::string at = "x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"";
        if (i.swatch >= 0)
            s += "<rect " + at + " width=\"14\" height=\"14\" fill=\"" + fills[i.swatch] + "\" stroke=\"#555\"/>";
        else if (i.swatch == -1)
            s += "<path d=\"M" + std::to_string(x) + " " + std::to_string(y + 14) + "l14-14\" stroke=\"" +
                 diagonal_colour + "\" stroke-width=\"2\"/>";
        else if (i.swatch == -2)
            s += "<circle cx=\"" + std::to_string(x + 7) + "\" cy=\"" + std::to_string(y + 7) +
                 "\" r=\"4\" fill=\"none\" stroke=\"" + seam_colour + "\" stroke-width=\"1.5\"/>";
        else
            s += "<circle cx=\"" + std::to_string(x + 7) + "\" cy=\"" + std::to_string(y + 7) +
                 "\" r=\"6\" class=\"m\" stroke=\"" + tinted(non_convex, ring_tint, false) + "\"/>";
        s += "<text x=\"" + std::to_string(x + 20) + "\" y=\"" + std::to_string(y + 12) + "\">" + escaped(i.text) +
             "</text>\n";
    }
    return s;
}

std::string picture::title() const
{
    std::string title = escaped(input.name) + ": " + std::to_string(input.faces.size()) +
                        (input.faces.size() == 1 ? " face" : " faces") + ", seen " + looking.seen;
    if (!whole && in_view < input.faces.size())
        title += "; " + std::to_string(in_view) + " of them " + (simplified ? "in view, " : "drawn, ") + around;
    else if (!whole)
        title += std::string("; ") + around;
    if (simplified)
        title += "; simplified to " + std::to_string(simple_faces) + " triangles";
    return title;
}

std::string picture::svg()
{
    // strokes thin as the triangles get small, so that dense meshes stay readable
    size_t drawn = simplified ? simple_faces : in_view;
    double area = (window.x1 - window.x0) * (window.y1 - window.y0) * scale * scale;
    double edge = drawn ? std::sqrt(2 * std::max(area, 1.0) / double(drawn)) : double(panel);
    stroke = std::clamp(edge / 25, 0.1, 0.8);
    panel_items before = draw(false);
    panel_items after = draw(true);

    std::string w = std::to_string(picture_width), h = std::to_string(picture_height);
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                    "\" viewBox=\"0 0 " + w + " " + h + "\" font-family=\"sans-serif\" font-size=\"13\">\n";
    // faces seen from behind and what lies on them are faint; the diagonals
    // are dashed before the spin
    s += std::string("<style>.b{stroke-opacity:0.15}") + ".d{fill:none;stroke:" + diagonal_colour +
         ";stroke-opacity:1;stroke-linecap:round;stroke-width:" + fixed(std::clamp(stroke * 2.5, 0.5, 2.5)) +
         "px}.d.b{stroke-opacity:0.3}#before .d{stroke-dasharray:" + fixed(stroke * 6 + 1) +
         "px}.s{fill:none;stroke:" + seam_colour +
         ";stroke-opacity:1;stroke-width:" + fixed(std::clamp(stroke * 2, 0.5, 1.5)) +
         "px}.s.b{stroke-opacity:0.3}.m{fill:none;stroke-width:2.5px}.m.b{stroke-opacity:0.45}"
         ".l{font-size:12px;font-weight:bold;paint-order:stroke;stroke:white;stroke-width:3px;"
         "stroke-linejoin:round}.l.b{fill:#777}</style>\n";
    s += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"white\"/>\n";
    s += "<clipPath id=\"panel\"><rect width=\"" + std::to_string(panel) + "\" height=\"" + std::to_string(panel) +
         "\"/></clipPath>\n";
    s += "<text x=\"" + std::to_string(margin) + "\" y=\"26\" font-size=\"15\">" + title() + "</text>\n";
    s += panel_svg(before, margin, false);
    s += panel_svg(after, picture_width - margin - panel, true);
    s += legend();
    return s + "</svg>\n";
}

} // namespace

std::string svg_picture(const mesh_file &input, const mesh &result, const edit_trace &edits, const reasons &why,
                        const picture_options &options, phase_progress *progress)
{
    return picture(input, result, edits, why, options, progress).svg();
}

} // namespace tool
