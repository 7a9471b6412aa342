#include "tool/report/reasons.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <unordered_map>

#include "tool/report/command_rules.h"

namespace tool
{

namespace
{

vec3 operator-(const vec3 &a, const vec3 &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

vec3 operator+(const vec3 &a, const vec3 &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

double dot(const vec3 &a, const vec3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

vec3 cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

uint64_t edge_key(uint32_t a, uint32_t b)
{
    return a < b ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a;
}

bool lists(const triangle &t, uint32_t point)
{
    return std::find(t.begin(), t.end(), point) != t.end();
}

// twice the area, along the normal of the triangle's winding
vec3 normal(const vec3 *a, const vec3 *b, const vec3 *c)
{
    if (!a || !b || !c)
        return {};
    return cross(*b - *a, *c - *a);
}

// Below this sine (or cosine) of an angle, two directions count as in line
// (or at right angles): rounding leaves a few units of the last place in a
// product of coordinates that is 0 in exact arithmetic, never exactly 0.
const double tolerance = 1e-12;

// Whether a cross product of two edges is nothing against their lengths:
// the sine of their angle below the tolerance, or an edge of no length.
bool flat(const vec3 &product, const vec3 &e1, const vec3 &e2)
{
    return dot(product, product) <= tolerance * tolerance * dot(e1, e1) * dot(e2, e2);
}

// Whether a points against b, or stands at right angles to it within the
// tolerance: the cosine of their angle at most 1e-12, measured against
// their lengths as flat() measures a sine.
bool facing_away(const vec3 &a, const vec3 &b)
{
    double d = dot(a, b);
    return d <= 0 || d * d <= tolerance * tolerance * dot(a, a) * dot(b, b);
}

bool repeats_a_point(const triangle &t)
{
    return t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
}

// A triangle of no area: a point repeated, or its points in a line (or on
// one spot), found where `at` finds its points. One whose point is missing
// is not judged.
template <typename At> bool degenerate_triangle(const triangle &t, At &&at)
{
    if (repeats_a_point(t))
        return true;
    const vec3 *a = at(t[0]), *b = at(t[1]), *c = at(t[2]);
    return a && b && c && flat(normal(a, b, c), *b - *a, *c - *a);
}

bool degenerate_triangle(const mesh &m, const triangle &t)
{
    return degenerate_triangle(t, [&](uint32_t id) { return m.point(id); });
}

// The four points of a pair's quadrilateral, each looked up in the mesh
// once: on a large mesh each lookup is a read from anywhere in memory.
struct quadrilateral
{
    uint32_t id[4];
    const vec3 *at[4];

    quadrilateral(const mesh &m, uint32_t p, uint32_t u, uint32_t q, uint32_t v) : id{p, u, q, v}
    {
        for (size_t k = 0; k < 4; ++k)
            at[k] = m.point(id[k]);
    }
    const vec3 *point(const mesh &m, uint32_t point) const
    {
        for (size_t k = 0; k < 4; ++k)
            if (id[k] == point)
                return at[k];
        return m.point(point);
    }
    bool complete() const { return at[0] && at[1] && at[2] && at[3]; }
};

void judge_geometry(spun_pair &pair, const triangle &a, const triangle &b, const polygon *new_b, const polygon *new_a,
                    const mesh &result)
{
    // the apex of A, the shared edge U-V after it in A's order, the apex of B
    int i = 0;
    while (i < 3 && lists(b, a[size_t(i)]))
        ++i;
    auto q = std::find_if(b.begin(), b.end(), [&](uint32_t p) { return !lists(a, p); });
    if (i == 3 || q == b.end())
        return;
    uint32_t p = a[size_t(i)], u = a[size_t(i + 1) % 3], v = a[size_t(i + 2) % 3];
    pair.old_diagonal[0] = std::min(u, v), pair.old_diagonal[1] = std::max(u, v);
    pair.new_diagonal[0] = std::min(p, *q), pair.new_diagonal[1] = std::max(p, *q);

    // wound alike, B runs the shared edge from V to U
    size_t at_u = size_t(std::find(b.begin(), b.end(), u) - b.begin());
    pair.opposite_winding = at_u < 3 && b[(at_u + 1) % 3] == v;

    // The quadrilateral P, U, Q, V faces as A and B wound like A do together
    // (twice its area is the cross product of its diagonals); a new triangle
    // facing against it lies across a reflex corner. One edge-on to it (at
    // right angles, within rounding), a flat new triangle, or a
    // quadrilateral of no area, folds the surface as much.
    quadrilateral quad(result, p, u, *q, v);
    auto in_quad = [&](uint32_t id) { return quad.point(result, id); };
    pair.degenerate = degenerate_triangle(a, in_quad) || degenerate_triangle(b, in_quad);
    if (!quad.complete())
        return;
    vec3 facing = normal(quad.at[0], quad.at[1], quad.at[3]) + normal(quad.at[1], quad.at[2], quad.at[3]);
    if (flat(facing, *quad.at[2] - *quad.at[0], *quad.at[3] - *quad.at[1]))
    {
        pair.non_convex = true;
        return;
    }
    for (const polygon *added : {new_b, new_a})
    {
        if (!added || added->points().size() != 3)
            continue;
        const vec3 *x = quad.point(result, added->points()[0]), *y = quad.point(result, added->points()[1]),
                   *z = quad.point(result, added->points()[2]);
        if (!x || !y || !z)
            continue;
        vec3 n = normal(x, y, z);
        if (facing_away(n, facing) || flat(n, *y - *x, *z - *x))
            pair.non_convex = true;
    }
}

} // namespace

const pair_reason pair_reasons[6] = {
    {"duplicate_edge", "duplicate", &spun_pair::duplicate_edge, "whose new diagonal is an edge of another face too",
     "that edge now borders three faces or more: the mesh is no longer manifold there"},
    {"non_convex", "non-convex", &spun_pair::non_convex, "whose quadrilateral was not convex",
     "a new triangle faces the other way or is flat: the surface folds over itself there"},
    {"opposite_winding", "winding", &spun_pair::opposite_winding, "whose two faces were wound oppositely",
     "both new triangles face the way the first face did: the other one's side is turned over"},
    {"degenerate", "degenerate", &spun_pair::degenerate,
     "with a triangle of no area (a point repeated, or its points in a line)",
     "such a triangle has no real edge to spin: the new triangles repeat or fold others; delete or weld it first"},
    {"opened_edge", "opened", &spun_pair::opened_edge, "whose old diagonal a third face shared",
     "that edge stayed, bordering fewer faces: an open edge or a changed seam of the mesh there"},
    {"mixed_surfaces", "surfaces", &spun_pair::mixed_surfaces, "that mixed two materials",
     "each new triangle keeps one old face's material: the border between the two moves"},
};

bool is_problem(const spun_pair &pair)
{
    return pair.duplicate_edge || pair.non_convex || pair.opposite_winding || pair.degenerate || pair.opened_edge;
}

const count_hint taken_hint = {"neighbour_taken", "taken", "next to a selected triangle that another pair took",
                               "pairing is greedy: select these again, with a free neighbour, to spin them"};

const count_hint no_neighbour_hint = {
    "no_neighbour", "  no neighbour", "with no selected triangle sharing an edge with them",
    "a triangle is spun with a neighbour only: select one of its neighbours with it to spin it"};

const count_hint degenerate_unpaired_hint = {"degenerate_unpaired", "  degenerate",
                                             "of no area themselves (a point repeated, or their points in a line)",
                                             "a triangle of no area has no edge worth spinning: delete or weld it"};

const count_hint degenerate_neighbour_hint = {
    "degenerate_neighbour", "  beside degenerate",
    "whose neighbour went to a pair with a degenerate triangle, or that were paired with one",
    "a triangle of no area was paired with them or took their neighbour: delete or weld it, then spin these again"};

const count_hint seam_hint = {"seams", "seams", "where the old pair disagreed on texture coordinate or normal",
                              "each took its own face's value: texture or shading may jump across the new diagonal"};

size_t reasons::count(bool spun_pair::*flag) const
{
    return size_t(std::count_if(pairs.begin(), pairs.end(), [&](const spun_pair &p) { return p.*flag; }));
}

size_t reasons::count(bool unpaired_triangle::*flag) const
{
    return size_t(std::count_if(unpaired.begin(), unpaired.end(), [&](const unpaired_triangle &t) { return t.*flag; }));
}

size_t reasons::no_neighbour() const
{
    return size_t(
        std::count_if(unpaired.begin(), unpaired.end(), [](const unpaired_triangle &t) { return t.no_neighbour(); }));
}

std::vector<uint32_t> output_numbers(size_t faces, const mesh &result, const edit_trace &edits)
{
    std::vector<uint8_t> dropped(faces + 1, 0);
    for (const edit_trace::replacement &r : edits.replaced)
        if (r.removed >= 1 && r.removed <= faces && !(r.added && result.find(r.added)))
            dropped[r.removed] = 1;
    std::vector<uint32_t> numbers(faces + 1, 0);
    uint32_t next = 1;
    for (size_t face = 1; face <= faces; ++face)
        if (!dropped[face])
            numbers[face] = next++;
    return numbers;
}

namespace
{

// What became of a face the command took into a pair.
enum pair_mark : uint8_t
{
    not_paired,
    paired_plain,
    paired_degenerate, // in a pair with a triangle of no area
};

// What the steps below share: the input, the result and the faces' numbers
// in the output.
struct run_view
{
    const mesh_file &input;
    const mesh &result;
    const edit_trace &edits;
    std::vector<uint32_t> number; // by input face number
    std::vector<uint8_t> paired;  // by input face number: a pair_mark
    // the two triangles that took each pair's places, B's first, in the
    // order of reasons::pairs before it is sorted; null where none did
    std::vector<const polygon *> new_triangles;

    // whether face n (from 1) is a triangle of the input: the command takes no other
    bool triangle_face(uint32_t n) const
    {
        return n >= 1 && n <= input.faces.size() && input.faces.corner_count(n - 1) == 3;
    }
    triangle points_of(uint32_t n) const
    {
        std::span<const int> p = input.faces.points_of(n - 1);
        return {uint32_t(p[0]) + 1, uint32_t(p[1]) + 1, uint32_t(p[2]) + 1};
    }
    const polygon *added(const edit_trace::replacement &r) const { return r.added ? result.find(r.added) : nullptr; }
};

// Each new corner on a point of both old faces takes its own face's vertex
// and attributes: a seam where the two disagreed. Two vertices of a welded
// point disagree unless a vertex is its position alone (STL).
void find_seams(const run_view &run, uint32_t face_a, uint32_t face_b, const edit_trace::replacement &r,
                std::vector<seam_corner> &seams)
{
    const polygon *added = run.added(r);
    if (!added)
        return;
    const face_table &faces = run.input.faces;
    for (uint32_t point : added->points())
    {
        corner in_a = faces.corner_of(face_a - 1, point), in_b = faces.corner_of(face_b - 1, point);
        if (in_a.point >= 0 && in_b.point >= 0 &&
            (in_a.texcoord != in_b.texcoord || in_a.normal != in_b.normal ||
             (!run.input.bare_vertices && in_a.point != in_b.point)))
            seams.push_back({r.removed, run.number[r.removed], point});
    }
}

// The pairs as the command replaced them: B went first, then A, each
// followed by the triangle that took its place. On a large mesh each pair's
// faces and points lie anywhere in memory: a batch of pairs reads its faces,
// then asks for all their points, and only then judges them, so that those
// reads overlap instead of waiting one after another.
void find_pairs(run_view &run, reasons &why)
{
    // what no pair can have is not looked up for each pair
    const std::vector<face_attributes> &sets = run.input.attributes;
    bool several_materials =
        std::any_of(sets.begin(), sets.end(), [&](const face_attributes &a) { return a.material != sets[0].material; });
    // a seam needs attributes, or welded vertices that may differ
    bool attributed = run.input.faces.attributed() || (run.input.welded() && !run.input.bare_vertices);

    struct pending
    {
        const edit_trace::replacement *a, *b;
        triangle points_a, points_b;
    };
    const size_t batch_size = 32;
    pending batch[batch_size];
    size_t batched = 0;
    auto judge_batch = [&]
    {
        for (size_t i = 0; i < batched; ++i)
            for (const triangle *t : {&batch[i].points_a, &batch[i].points_b})
                for (uint32_t point : *t)
                    __builtin_prefetch(run.result.point(point));
        for (size_t i = 0; i < batched; ++i)
        {
            const edit_trace::replacement &ra = *batch[i].a, &rb = *batch[i].b;
            spun_pair pair;
            // the trace holds the pairs in the order spun, B's removal first
            pair.number = rb.pair;
            pair.faces[0] = std::min(ra.removed, rb.removed), pair.faces[1] = std::max(ra.removed, rb.removed);
            pair.output[0] = run.number[pair.faces[0]], pair.output[1] = run.number[pair.faces[1]];
            const polygon *new_a = run.added(ra), *new_b = run.added(rb);
            judge_geometry(pair, batch[i].points_a, batch[i].points_b, new_b, new_a, run.result);
            pair.mixed_surfaces = several_materials && run.input.attributes_of(ra.removed - 1).material !=
                                                           run.input.attributes_of(rb.removed - 1).material;
            run.paired[ra.removed] = run.paired[rb.removed] = pair.degenerate ? paired_degenerate : paired_plain;
            if (attributed)
            {
                size_t before = why.seams.size();
                find_seams(run, ra.removed, rb.removed, rb, why.seams);
                find_seams(run, ra.removed, rb.removed, ra, why.seams);
                pair.seams = why.seams.size() > before;
            }
            why.pairs.push_back(pair);
            run.new_triangles.push_back(new_b);
            run.new_triangles.push_back(new_a);
        }
        batched = 0;
    };

    const std::vector<edit_trace::replacement> &replaced = run.edits.replaced;
    why.pairs.reserve(why.pairs.size() + replaced.size() / 2);
    run.new_triangles.reserve(replaced.size());
    for (size_t k = 0; k + 1 < replaced.size(); k += 2)
    {
        const edit_trace::replacement &rb = replaced[k], &ra = replaced[k + 1];
        if (!run.triangle_face(ra.removed) || !run.triangle_face(rb.removed))
            continue;
        run.paired[ra.removed] = run.paired[rb.removed] = paired_plain;
        batch[batched++] = {&ra, &rb, run.points_of(ra.removed), run.points_of(rb.removed)};
        if (batched == batch_size)
            judge_batch();
    }
    judge_batch();
}

// A flat open-addressing table keyed by point pairs, each key holding a
// number: no allocation per key, one probe sequence per lookup, about 18
// bytes a key. Most lookups are for keys it does not hold (every edge of the
// mesh against a few diagonals): a bit for each hash of its keys, in an
// array that stays in the cache, answers those without reading the table.
class edge_table
{
  public:
    static constexpr uint32_t none = ~uint32_t(0);

    // the table is two thirds full at most
    explicit edge_table(size_t keys) : slots(keys + keys / 2 + 16, 0), values(slots.size(), 0)
    {
        // sixteen bits a key: about one lookup of a missing key in sixteen reads the table
        size_t bits = 1024;
        while (bits < keys * 16)
            bits *= 2;
        filter.assign(bits / 64, 0);
        filter_shift = 64 - unsigned(std::countr_zero(bits));
    }
    // the place of a key, or none when the key is not in the table
    uint32_t find(uint64_t key) const
    {
        uint64_t bit = filter_bit(key);
        if (!(filter[bit / 64] >> (bit % 64) & 1))
            return none;
        for (size_t at = slot(key);; at = next(at))
        {
            if (slots[at] == key)
                return uint32_t(at);
            if (slots[at] == 0)
                return none;
        }
    }
    // the place of a key, added with the number 0 when new
    uint32_t place(uint64_t key)
    {
        uint64_t bit = filter_bit(key);
        filter[bit / 64] |= uint64_t(1) << (bit % 64);
        size_t at = slot(key);
        while (slots[at] != key && slots[at] != 0)
            at = next(at);
        slots[at] = key;
        return uint32_t(at);
    }
    // the number at a place
    uint32_t &number(uint32_t at) { return values[at]; }

  private:
    // the hash's high bits, scaled to the table (of fewer than 2^32 slots)
    size_t slot(uint64_t key) const { return size_t(((key * 0x9E3779B97F4A7C15ull) >> 32) * slots.size() >> 32); }
    size_t next(size_t at) const { return at + 1 == slots.size() ? 0 : at + 1; }
    uint64_t filter_bit(uint64_t key) const { return (key * 0xC2B2AE3D27D4EB4Full) >> filter_shift; }

    std::vector<uint64_t> slots; // 0 marks a free slot: point ids start at 1
    std::vector<uint32_t> values;
    std::vector<uint64_t> filter;
    unsigned filter_shift = 0;
};

// A new diagonal met by a face other than its pair's two, and an old
// diagonal that a face other than its pair's two kept. Every diagonal's
// faces in the result are counted in one table: each pair's own new
// triangles are checked against its own new diagonal directly; only their
// other edges, and the edges of every other polygon, are looked up. Two
// pairs may share a diagonal: the counts meet in the table at the end.
void mark_duplicates(const run_view &run, reasons &why)
{
    const size_t pairs = why.pairs.size();
    edge_table meets(2 * pairs);
    const uint32_t none = edge_table::none;
    // each pair's diagonals' places in the table
    std::vector<uint32_t> count_of(pairs, none), old_count_of(pairs, none);
    for (size_t i = 0; i < pairs; ++i)
        if (const spun_pair &pair = why.pairs[i]; pair.new_diagonal[0] != 0)
        {
            count_of[i] = meets.place(edge_key(pair.new_diagonal[0], pair.new_diagonal[1]));
            // a degenerate pair's "old diagonal" may be a point's edge to itself: no edge
            if (pair.old_diagonal[0] != pair.old_diagonal[1])
                old_count_of[i] = meets.place(edge_key(pair.old_diagonal[0], pair.old_diagonal[1]));
        }

    auto count_edges = [&](const polygon &p, uint64_t own)
    {
        size_t n = p.points().size();
        uint32_t owned = 0;
        for (size_t k = 0; k < n; ++k)
        {
            uint64_t key = edge_key(p.points()[k], p.points()[k + 1 == n ? 0 : k + 1]);
            if (key == own)
                ++owned;
            else if (uint32_t at = meets.find(key); at != none)
                ++meets.number(at);
        }
        return owned;
    };
    std::vector<uint32_t> own_count(pairs, 0);
    std::vector<uint8_t> is_new(run.result.polygon_count() + run.input.faces.size() + 1, 0);
    for (size_t i = 0; i < pairs; ++i)
    {
        const spun_pair &pair = why.pairs[i];
        uint64_t own = count_of[i] != none ? edge_key(pair.new_diagonal[0], pair.new_diagonal[1]) : 0;
        for (const polygon *p : {run.new_triangles[2 * i], run.new_triangles[2 * i + 1]})
            if (p && p->id < is_new.size() && !is_new[p->id])
            {
                is_new[p->id] = 1;
                own_count[i] += count_edges(*p, own);
            }
    }
    run.result.each_polygon(
        [&](const polygon &p)
        {
            if (p.id >= is_new.size() || !is_new[p.id])
                count_edges(p, 0);
        });

    for (size_t i = 0; i < pairs; ++i)
        if (count_of[i] != none)
            meets.number(count_of[i]) += own_count[i];
    for (size_t i = 0; i < pairs; ++i)
        if (count_of[i] != none)
            why.pairs[i].duplicate_edge = meets.number(count_of[i]) > 2;

    // Each pair takes its old diagonal's two faces away and gives its new
    // diagonal two, so an edge keeps its count of faces only where as many
    // pairs made it as unmade it. An old diagonal still in the result with
    // more pairs unmaking it than making it kept a third face: it borders
    // fewer faces than before (one: it is open). Few old diagonals stay, so
    // only theirs are balanced, in a table small enough for the cache.
    std::vector<size_t> kept_old;
    for (size_t i = 0; i < pairs; ++i)
        if (old_count_of[i] != none && meets.number(old_count_of[i]) > 0)
            kept_old.push_back(i);
    if (kept_old.empty())
        return;
    edge_table stayed(kept_old.size());
    std::vector<int32_t> balance(1, 0); // [0] for the edges of no concern
    for (size_t i : kept_old)
        if (uint32_t &slot = stayed.number(stayed.place(edge_key(why.pairs[i].old_diagonal[0], why.pairs[i].old_diagonal[1])));
            !slot)
            slot = uint32_t(balance.size()), balance.push_back(0);
    auto balance_at = [&](const uint32_t(&edge)[2]) -> int32_t &
    {
        uint32_t at = stayed.find(edge_key(edge[0], edge[1]));
        return balance[at == edge_table::none ? 0 : stayed.number(at)];
    };
    for (const spun_pair &pair : why.pairs)
        if (pair.new_diagonal[0] != 0)
            ++balance_at(pair.old_diagonal), --balance_at(pair.new_diagonal);
    for (size_t i : kept_old)
        why.pairs[i].opened_edge = balance_at(why.pairs[i].old_diagonal) > 0;
}

// The triangles the command took and left: selected ones still in place,
// in face order, but for the faces of pairs put back since.
void find_unpaired(const run_view &run, reasons &why)
{
    for (uint32_t n = 1; n <= run.input.faces.size(); ++n)
        if (const polygon *p = run.result.find(n); p && !run.paired[n] && command_takes(*p) && run.triangle_face(n))
            why.unpaired.push_back({n, run.number[n]});

    // their points lie anywhere in memory: a batch asks for all of them
    // before it judges any, so that the reads overlap
    const size_t batch = 32;
    for (size_t first = 0; first < why.unpaired.size(); first += batch)
    {
        size_t end = std::min(first + batch, why.unpaired.size());
        for (size_t u = first; u < end; ++u)
            for (uint32_t point : run.points_of(why.unpaired[u].face))
                __builtin_prefetch(run.result.point(point));
        for (size_t u = first; u < end; ++u)
            why.unpaired[u].degenerate = degenerate_triangle(run.result, run.points_of(why.unpaired[u].face));
    }
}

// Pairs the command formed but did not spin. The command skips a pair whose
// later triangle (the candidate) lists only points of the other: that takes
// a point repeated, (1 1 2) beside (1 2 3). Both stay in place, so the trace
// has no word of them: the pairing is followed again here over the
// triangles left in place, with the command's rules (its order, the first
// later free neighbour), the candidates being the ones that repeat a point.
// Where no unpaired triangle repeats a point there is nothing to follow.
// Spun pairs need no following: had a triangle left in place found a free
// neighbour that was spun, it would have been spun with it.
void find_unspun(run_view &run, reasons &why)
{
    std::vector<triangle> points(why.unpaired.size());
    bool any = false;
    for (size_t u = 0; u < why.unpaired.size(); ++u)
    {
        points[u] = run.points_of(why.unpaired[u].face);
        any |= repeats_a_point(points[u]);
    }
    if (!any)
        return;

    // the command's order: centres at x > 0 first (the sign of the sum, added
    // as the command adds it), each side in face order
    auto positive = [&](const triangle &t)
    {
        const vec3 *a = run.result.point(t[0]), *b = run.result.point(t[1]), *c = run.result.point(t[2]);
        if (!a || !b || !c)
            return false;
        double s = a->x + b->x;
        return s + c->x > 0.0;
    };
    std::vector<uint32_t> order;
    for (int side = 1; side >= 0; --side)
        for (uint32_t u = 0; u < why.unpaired.size(); ++u)
            if (positive(points[u]) == bool(side))
                order.push_back(u);
    std::vector<uint32_t> place(why.unpaired.size());
    for (uint32_t k = 0; k < order.size(); ++k)
        place[order[k]] = k;

    // the candidates on each point, in the command's order; a point repeated
    // stands once. Many candidates on one point that fail the same triangle
    // are read again by each: the walk is quadratic only in such a crowd.
    std::unordered_map<uint32_t, std::vector<uint32_t>> on_point;
    for (uint32_t u : order)
        if (const triangle &t = points[u]; repeats_a_point(t))
            for (size_t k = 0; k < 3; ++k)
                if (std::find(t.begin(), t.begin() + long(k), t[k]) == t.begin() + long(k))
                    on_point[t[k]].push_back(u);

    std::vector<uint8_t> taken(why.unpaired.size(), 0);
    for (uint32_t o : order)
    {
        if (taken[o])
            continue;
        uint32_t found = uint32_t(-1);
        for (uint32_t point : points[o])
        {
            auto at = on_point.find(point);
            if (at == on_point.end())
                continue;
            const std::vector<uint32_t> &list = at->second;
            auto from = std::upper_bound(list.begin(), list.end(), place[o],
                                         [&](uint32_t k, uint32_t u) { return k < place[u]; });
            for (auto c = from; c != list.end(); ++c)
            {
                if (found != uint32_t(-1) && place[*c] >= place[found])
                    break;
                if (!taken[*c] && command_adjacent(points[*c], points[o]))
                {
                    found = *c;
                    break;
                }
            }
        }
        if (found == uint32_t(-1))
            continue;
        taken[found] = 1;
        why.unpaired[o].partner = why.unpaired[found].face;
        why.unpaired[found].partner = why.unpaired[o].face;
        run.paired[why.unpaired[o].face] = run.paired[why.unpaired[found].face] = paired_degenerate;
    }
}

// An unpaired triangle next to one a pair took, and one whose neighbour's
// pair (or its own, not spun) holds a degenerate triangle. Its edges go
// into a table of chains (the first entry of each key, then each entry's
// next), so that each paired triangle's edges find the unpaired ones on
// them; the unpaired triangles' points are kept in a row of their own,
// small enough to stay in the cache.
void mark_taken(const run_view &run, reasons &why)
{
    if (why.unpaired.empty())
        return;
    struct entry
    {
        uint32_t unpaired, next; // next is an entry + 1, 0 for none
    };
    std::vector<entry> entries;
    entries.reserve(why.unpaired.size() * 3);
    std::vector<triangle> unpaired_points;
    unpaired_points.reserve(why.unpaired.size());
    edge_table first(why.unpaired.size() * 3);
    for (uint32_t u = 0; u < why.unpaired.size(); ++u)
    {
        triangle t = unpaired_points.emplace_back(run.points_of(why.unpaired[u].face));
        for (size_t k = 0; k < 3; ++k)
        {
            uint32_t &head = first.number(first.place(edge_key(t[k], t[(k + 1) % 3])));
            entries.push_back({u, head});
            head = uint32_t(entries.size());
        }
    }
    std::vector<uint8_t> taken(why.unpaired.size(), 0), beside(why.unpaired.size(), 0);
    for (uint32_t n = 1; n <= run.input.faces.size(); ++n)
    {
        if (!run.paired[n])
            continue;
        bool degenerate_pair = run.paired[n] == paired_degenerate;
        triangle t = run.points_of(n);
        for (size_t k = 0; k < 3; ++k)
        {
            uint32_t at = first.find(edge_key(t[k], t[(k + 1) % 3]));
            for (uint32_t e = at == edge_table::none ? 0 : first.number(at); e != 0; e = entries[e - 1].next)
            {
                uint32_t u = entries[e - 1].unpaired;
                // its own partner, not spun, took no neighbour from it
                if (why.unpaired[u].partner == n || (taken[u] && (beside[u] || !degenerate_pair)) ||
                    !command_adjacent(t, unpaired_points[u]))
                    continue;
                taken[u] = 1;
                beside[u] |= degenerate_pair;
            }
        }
    }
    for (size_t u = 0; u < why.unpaired.size(); ++u)
    {
        unpaired_triangle &t = why.unpaired[u];
        t.neighbour_taken = taken[u];
        // a partner not spun is degenerate, or the triangle itself is
        t.degenerate_neighbour = !t.degenerate && (beside[u] || t.partner != 0);
    }
}

// Orders items by a face number (from 1, at most `faces`), keeping the
// order of items of one face: a counting sort, linear in both.
// Stable, items of one face keeping their order, and in place: each item's
// place is counted out, then the items are moved along the cycles of
// places, so that no second copy of a long list is held.
template <typename T, typename Face> void order_by_face(std::vector<T> &items, size_t faces, Face face_of)
{
    std::vector<uint32_t> place(items.size());
    {
        std::vector<uint32_t> start(faces + 2, 0);
        for (const T &item : items)
            ++start[face_of(item) + 1];
        for (size_t f = 1; f < start.size(); ++f)
            start[f] += start[f - 1];
        for (size_t i = 0; i < items.size(); ++i)
            place[i] = start[face_of(items[i])]++;
    }
    for (size_t i = 0; i < items.size(); ++i)
        while (place[i] != i)
        {
            size_t to = place[i];
            std::swap(items[i], items[to]);
            std::swap(place[i], place[to]);
        }
}

} // namespace

reasons find_reasons(const mesh_file &input, const mesh &result, const edit_trace &edits,
                     std::vector<spun_pair> reverted, phase_progress *progress)
{
    // each step is a pass over the pairs or the unpaired triangles: between
    // them the bar moves and a stop is heard
    auto step = [&]
    {
        if (progress && progress->advance(1))
            throw run_stopped{"checking"};
    };
    const size_t faces = input.faces.size();
    run_view run{input, result, edits, output_numbers(faces, result, edits), std::vector<uint8_t>(faces + 1, 0), {}};
    reasons why;
    // the faces of a pair put back have their numbers in this result
    for (spun_pair &p : reverted)
        for (size_t k = 0; k < 2; ++k)
            if (uint32_t f = p.faces[k]; f >= 1 && f <= faces)
            {
                run.paired[f] = p.degenerate ? paired_degenerate : paired_plain;
                p.output[k] = run.number[f];
            }
    why.reverted = std::move(reverted);
    find_pairs(run, why);
    step();
    mark_duplicates(run, why);
    std::vector<const polygon *>().swap(run.new_triangles);
    step();
    find_unpaired(run, why);
    step();
    find_unspun(run, why);
    step();
    mark_taken(run, why);
    step();

    order_by_face(why.pairs, faces, [](const spun_pair &p) { return p.faces[0]; });
    order_by_face(why.seams, faces, [](const seam_corner &c) { return c.face; });
    order_by_face(why.reverted, faces, [](const spun_pair &p) { return p.faces[0]; });
    step();
    return why;
}

} // namespace tool
