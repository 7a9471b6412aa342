#include "tool/pictures/page.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <map>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "tool/report/face_kind.h"

namespace tool
{

// the template and the viewer's script, carried by the tool (generated at
// build time from tool/pictures/viewer)
extern const unsigned char page_template[];
extern const size_t page_template_size;
extern const unsigned char viewer_script[];
extern const size_t viewer_script_size;

namespace
{

using json = nlohmann::ordered_json;

// the legend's key of each kind of face, by which the page fills it
const char *const fill_keys[face_kind_count] = {"not_selected",         "selected_other", "spun",
                                                "duplicate_edge",       "non_convex",     "opposite_winding",
                                                "degenerate",           "opened_edge",    "mixed_surfaces",
                                                "neighbour_taken",      "no_neighbour",   "degenerate_unpaired",
                                                "degenerate_neighbour", "reverted"};

struct legend_entry
{
    const char *key, *label, *colour, *swatch;
    bool problem;
};

// the SVG's legend, in its order and colours
const legend_entry legend[] = {
    {"not_selected", "not selected", "#f0f0f0", "face", false},
    {"selected_other", "selected, not a triangle", "#dce8f5", "face", false},
    {"spun", "spun pair", "#c8e6c9", "face", false},
    {"diagonal", "diagonal before and after the spin", "#1b5e20", "line", false},
    {"duplicate_edge", "duplicate edge", "#f06292", "face", true},
    {"non_convex", "not convex", "#ef5350", "face", true},
    {"opposite_winding", "wound oppositely", "#ffa726", "face", true},
    {"degenerate", "degenerate", "#8d6e63", "face", true},
    {"opened_edge", "opened edge", "#26c6da", "face", true},
    {"mixed_surfaces", "two materials", "#7986cb", "face", false},
    {"neighbour_taken", "unpaired, neighbour taken", "#ffee58", "face", false},
    {"no_neighbour", "unpaired, no neighbour", "#fff9c4", "face", false},
    {"degenerate_unpaired", "unpaired, no area", "#bcaaa4", "face", false},
    {"degenerate_neighbour", "unpaired, by a degenerate", "#ffe0b2", "face", false},
    {"reverted", "reverted pair", "#b0bec5", "face", false},
    {"seams", "seam corner", "#6a1b9a", "ring", false},
};

// JSON text made safe to stand in a script element, appended to `out`
void append_escaped(std::string &out, std::string_view text)
{
    for (size_t k = 0; k < text.size(); ++k)
    {
        char c = text[k];
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9
        else if (c == '\xe2' && k + 2 < text.size() && text[k + 1] == '\x80' &&
                 (text[k + 2] == '\xa8' || text[k + 2] == '\xa9'))
        {
            out += text[k + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            k += 2;
        }
        else
            out += c;
    }
}

std::string dumped(const json &v)
{
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string base64(const std::vector<uint8_t> &bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t k = 0; k < bytes.size(); k += 3)
    {
        size_t left = bytes.size() - k;
        uint32_t word = uint32_t(bytes[k]) << 16 | (left > 1 ? uint32_t(bytes[k + 1]) << 8 : 0) |
                        (left > 2 ? uint32_t(bytes[k + 2]) : 0);
        out += digits[word >> 18 & 63];
        out += digits[word >> 12 & 63];
        out += left > 1 ? digits[word >> 6 & 63] : '=';
        out += left > 2 ? digits[word & 63] : '=';
    }
    return out;
}

// the text a list of `bytes` bytes takes in the page
size_t base64_size(size_t bytes)
{
    return (bytes + 2) / 3 * 4;
}

// A list of whole numbers as the page's typed arrays take them: the bytes of
// the narrowest unsigned type that holds them all, little-endian, in base64.
// A mesh of fewer than 65,536 points has its corners in two bytes each.
json typed(std::span<const uint32_t> values)
{
    uint32_t most = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    int width = most < 256 ? 1 : most < 65536 ? 2 : 4;
    std::vector<uint8_t> bytes;
    bytes.reserve(values.size() * size_t(width));
    for (uint32_t v : values)
        for (int b = 0; b < width; ++b)
            bytes.push_back(uint8_t(v >> (8 * b)));
    return {{"type", width == 1 ? "uint8" : width == 2 ? "uint16" : "uint32"}, {"base64", base64(bytes)}};
}

// the same, or null where the k-th number is k + 1 (a face's number when no
// face is left out or dropped)
json counted(std::span<const uint32_t> values)
{
    for (size_t k = 0; k < values.size(); ++k)
        if (values[k] != k + 1)
            return typed(values);
    return nullptr;
}

// null where every value is 0
json typed_or_none(std::span<const uint32_t> values)
{
    bool any = std::any_of(values.begin(), values.end(), [](uint32_t v) { return v != 0; });
    return any ? typed(values) : json(nullptr);
}

// coordinates as the GPU takes them, 32-bit floats
json typed(std::span<const float> values)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(values.size() * 4);
    for (float f : values)
    {
        auto v = std::bit_cast<uint32_t>(f);
        for (int b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(v >> (8 * b)));
    }
    return {{"type", "float32"}, {"base64", base64(bytes)}};
}

// One side's faces, a list a field, each face's entries in its order.
struct face_columns
{
    std::vector<uint32_t> input, output, sizes, corners, kind, group, material;

    json done() const
    {
        bool triangles = std::all_of(sizes.begin(), sizes.end(), [](uint32_t n) { return n == 3; });
        return {{"count", input.size()},
                {"input", counted(input)},
                {"output", counted(output)},
                {"sizes", triangles ? json(nullptr) : typed(sizes)},
                {"corners", typed(corners)},
                {"kind", typed(kind)},
                {"group", typed_or_none(group)},
                {"material", typed_or_none(material)}};
    }
};

// what the page says of each input face, by face number
struct face_facts
{
    const char *fill = fill_keys[not_selected];
    std::vector<const char *> reasons;
};

class page_data
{
  public:
    page_data(const mesh_file &input_file, const mesh &result_mesh, const edit_trace &trace, const run_summary &summary,
              phase_progress *watcher)
        : input(input_file), result(result_mesh), edits(trace), s(summary), progress(watcher)
    {
    }

    // the data as JSON text, escaped for the page
    std::string make(size_t cap);

  private:
    void classify();
    std::vector<uint8_t> choose(size_t cap);
    vec3 middle(std::span<const int> points) const;
    uint32_t name_index(uint32_t name, std::vector<std::string> &list,
                        std::unordered_map<uint32_t, uint32_t> &seen) const;
    uint32_t kind_index(uint32_t face);
    void step(size_t item, size_t bytes = 0);

    const mesh_file &input;
    const mesh &result;
    const edit_trace &edits;
    const run_summary &s;
    phase_progress *progress;
    size_t told = 0;                // the bytes of data the bar has heard of
    std::vector<face_facts> facts;  // by face number
    std::vector<uint32_t> replaced; // by face number: the polygon in its place, 0 for none
    // the distinct fills and reasons of the faces held, each face's an index
    std::map<std::pair<const char *, std::vector<const char *>>, uint32_t> kind_numbers;
    json kind_list = json::array();
};

// Every few thousand items of a pass the bar hears of the bytes made so far
// and the user's stop is heard: a pass over a million faces takes seconds.
void page_data::step(size_t item, size_t bytes)
{
    if (!progress || item % 2048 != 0)
        return;
    if (progress->advance(bytes > told ? bytes - told : 0))
        throw run_stopped{"writing"};
    told = std::max(told, bytes);
}

void page_data::classify()
{
    size_t faces = input.faces.size();
    facts.assign(faces + 1, {});
    replaced = edits.in_place_of(faces);
    std::vector<face_kind> kinds = face_kinds(faces, result, s.why);
    for (size_t f = 1; f <= faces; ++f)
    {
        facts[f].fill = fill_keys[kinds[f]];
        step(f);
    }

    // and every reason of each face, beside the one it is filled by
    auto pair_keys = [](const spun_pair &p, std::vector<const char *> &keys)
    {
        for (const pair_reason &r : pair_reasons)
            if (p.*r.flag)
                keys.push_back(r.key);
    };
    for (const spun_pair &p : s.why.pairs)
        for (uint32_t face : p.faces)
            pair_keys(p, facts[face].reasons);
    for (const spun_pair &p : s.why.reverted)
        for (uint32_t face : p.faces)
        {
            facts[face].reasons.push_back(fill_keys[reverted]);
            pair_keys(p, facts[face].reasons);
        }
    for (const unpaired_triangle &t : s.why.unpaired)
        for (auto [flag, key] : {std::pair{t.degenerate, degenerate_unpaired_hint.key},
                                 {t.degenerate_neighbour, degenerate_neighbour_hint.key},
                                 {t.neighbour_taken, taken_hint.key},
                                 {t.no_neighbour(), no_neighbour_hint.key}})
            if (flag)
                facts[t.face].reasons.push_back(key);
    for (const seam_corner &c : s.why.seams)
    {
        std::vector<const char *> &r = facts[c.face].reasons;
        if (std::find(r.begin(), r.end(), seam_hint.key) == r.end())
            r.push_back(seam_hint.key);
    }
}

vec3 page_data::middle(std::span<const int> points) const
{
    vec3 m{0, 0, 0};
    for (int index : points)
        if (const vec3 *p = result.point(uint32_t(index) + 1))
            m = {m.x + p->x, m.y + p->y, m.z + p->z};
    double n = points.empty() ? 1 : double(points.size());
    return {m.x / n, m.y / n, m.z / n};
}

// The faces the page holds, by face number: all of them up to the cap; above
// it the `cap` faces nearest the middle of the problem pairs, else of the
// selection, else of the mesh.
std::vector<uint8_t> page_data::choose(size_t cap)
{
    size_t faces = input.faces.size();
    std::vector<uint8_t> kept(faces + 1, 1);
    kept[0] = 0;
    if (faces <= cap)
        return kept;

    auto problem = [&](uint32_t f)
    {
        for (const char *r : facts[f].reasons)
            for (const legend_entry &l : legend)
                if (l.problem && std::string_view(l.key) == r)
                    return true;
        return false;
    };
    std::vector<uint32_t> focus;
    for (uint32_t f = 1; f <= faces; ++f)
    {
        if (problem(f))
            focus.push_back(f);
        step(f);
    }
    if (focus.empty())
        for (uint32_t f = 1; f <= faces; ++f)
            if (facts[f].fill != fill_keys[not_selected])
                focus.push_back(f);
    vec3 centre{0, 0, 0};
    size_t counted = 0;
    auto add = [&](uint32_t f)
    {
        vec3 m = middle(input.faces.points_of(f - 1));
        centre = {centre.x + m.x, centre.y + m.y, centre.z + m.z};
        step(++counted);
    };
    if (focus.empty())
        for (uint32_t f = 1; f <= faces; ++f)
            add(f);
    for (uint32_t f : focus)
        add(f);
    centre = {centre.x / double(counted), centre.y / double(counted), centre.z / double(counted)};

    std::vector<std::pair<double, uint32_t>> by_distance(faces);
    for (uint32_t f = 1; f <= faces; ++f)
    {
        vec3 m = middle(input.faces.points_of(f - 1));
        by_distance[f - 1] = {std::hypot(m.x - centre.x, m.y - centre.y, m.z - centre.z), f};
        step(f);
    }
    std::nth_element(by_distance.begin(), by_distance.begin() + long(cap), by_distance.end());
    std::fill(kept.begin(), kept.end(), 0);
    for (size_t k = 0; k < cap; ++k)
        kept[by_distance[k].second] = 1;
    return kept;
}

// 0 for no name, else 1 + its index in `list`
uint32_t page_data::name_index(uint32_t name, std::vector<std::string> &list,
                               std::unordered_map<uint32_t, uint32_t> &seen) const
{
    if (name == 0)
        return 0;
    auto [at, added] = seen.try_emplace(name, uint32_t(list.size()));
    if (added)
        list.push_back(input.names[name]);
    return at->second + 1;
}

// the index of the face's fill and reasons in the page's `kinds`; `face` 0
// for a triangle in no input face's place
uint32_t page_data::kind_index(uint32_t face)
{
    std::pair<const char *, std::vector<const char *>> key{fill_keys[spun_fine], {}};
    if (face != 0)
        key = {facts[face].fill, facts[face].reasons};
    auto [at, added] = kind_numbers.try_emplace(key, uint32_t(kind_list.size()));
    if (added)
        kind_list.push_back({{"fill", key.first}, {"reasons", key.second}});
    return at->second;
}

std::string page_data::make(size_t cap)
{
    classify();
    size_t faces = input.faces.size();
    std::vector<uint8_t> kept = choose(cap);
    size_t included = size_t(std::count(kept.begin(), kept.end(), uint8_t(1)));
    std::vector<uint32_t> output = output_numbers(faces, result, edits);

    json data;
    data["schema"] = 2;
    data["file"] = s.input;
    json reasons = json::object();
    for (const pair_reason &r : pair_reasons)
        reasons[r.key] = s.why.count(r.flag);
    reasons[taken_hint.key] = s.why.neighbour_taken();
    reasons[no_neighbour_hint.key] = s.why.no_neighbour();
    reasons[degenerate_unpaired_hint.key] = s.why.count(&unpaired_triangle::degenerate);
    reasons[degenerate_neighbour_hint.key] = s.why.count(&unpaired_triangle::degenerate_neighbour);
    reasons[seam_hint.key] = s.why.seams.size();
    data["counts"] = {{"points", s.points},
                      {"faces", s.faces},
                      {"selected", s.selected},
                      {"triangles", s.selected_triangles},
                      {"ignored", s.ignored},
                      {"spun", s.pairs},
                      {"unpaired", s.why.unpaired.size()},
                      {"reasons", reasons}};
    if (s.reverting)
        data["counts"]["reverted"] = s.why.reverted.size();
    data["cap"] = included == faces ? json(nullptr) : json{{"limit", cap}, {"included", included}, {"total", faces}};

    // the points the page holds, every one when nothing is left out
    size_t point_total = s.points;
    std::vector<uint32_t> point_numbers;
    if (included != faces)
    {
        std::vector<uint8_t> used(point_total + 1, 0);
        auto use = [&](uint32_t id)
        {
            if (id <= point_total)
                used[id] = 1;
        };
        for (uint32_t f = 1; f <= faces; ++f)
        {
            step(f);
            if (!kept[f])
                continue;
            for (int index : input.faces.points_of(f - 1))
                use(uint32_t(index) + 1);
            if (const polygon *p = replaced[f] ? result.find(replaced[f]) : nullptr)
                for (uint32_t id : p->points())
                    use(id);
        }
        for (uint32_t id = 1; id <= point_total; ++id)
            if (used[id])
                point_numbers.push_back(id);
    }
    if (included == faces)
    {
        point_numbers.resize(point_total);
        for (uint32_t id = 1; id <= point_total; ++id)
            point_numbers[id - 1] = id;
    }
    // a corner's place among the points held; one past the last for a point
    // the page does not hold
    std::vector<uint32_t> slot_of(point_total + 1, uint32_t(point_numbers.size()));
    for (size_t k = 0; k < point_numbers.size(); ++k)
        slot_of[point_numbers[k]] = uint32_t(k);
    auto slot = [&](uint32_t id) { return id <= point_total ? slot_of[id] : uint32_t(point_numbers.size()); };
    int corner_width = point_numbers.size() < 256 ? 1 : point_numbers.size() < 65536 ? 2 : 4;

    // The points relative to the middle of their box, worked out in double:
    // the viewer's 32-bit floats keep seven digits, and a mesh far from the
    // file's origin would have none left for its own shape.
    vec3 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()};
    vec3 high{-low.x, -low.y, -low.z};
    for (uint32_t id : point_numbers)
        if (const vec3 *p = result.point(id); p && std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z))
        {
            low = {std::min(low.x, p->x), std::min(low.y, p->y), std::min(low.z, p->z)};
            high = {std::max(high.x, p->x), std::max(high.y, p->y), std::max(high.z, p->z)};
        }
    vec3 origin{0, 0, 0};
    if (low.x <= high.x)
        origin = {low.x / 2 + high.x / 2, low.y / 2 + high.y / 2, low.z / 2 + high.z / 2};
    std::vector<float> points;
    points.reserve(point_numbers.size() * 3);
    for (size_t k = 0; k < point_numbers.size(); ++k)
    {
        const vec3 *p = result.point(point_numbers[k]);
        vec3 v = p ? *p : origin;
        points.push_back(float(v.x - origin.x));
        points.push_back(float(v.y - origin.y));
        points.push_back(float(v.z - origin.z));
        step(k, base64_size(points.size() * 4));
    }
    size_t made = base64_size(points.size() * 4);

    std::vector<std::string> groups, materials;
    std::unordered_map<uint32_t, uint32_t> group_seen, material_seen;
    face_columns before, after;
    auto describe = [&](face_columns &side, uint32_t f)
    {
        side.kind.push_back(kind_index(f));
        std::span<const uint32_t> group_list = input.groups(f - 1);
        uint32_t group = group_list.empty() ? input.attributes_of(f - 1).object : group_list.front();
        side.group.push_back(name_index(group, groups, group_seen));
        side.material.push_back(name_index(input.attributes_of(f - 1).material, materials, material_seen));
    };
    for (uint32_t f = 1; f <= faces; ++f)
    {
        step(f, made + base64_size((before.corners.size() + after.corners.size()) * size_t(corner_width)));
        if (!kept[f])
            continue;
        std::span<const int> read = input.faces.points_of(f - 1);
        before.input.push_back(f);
        before.output.push_back(output[f]);
        before.sizes.push_back(uint32_t(read.size()));
        for (int index : read)
            before.corners.push_back(slot(uint32_t(index) + 1));
        describe(before, f);
        if (output[f] == 0)
            continue;
        after.input.push_back(f);
        after.output.push_back(output[f]);
        if (const polygon *now = result.find(replaced[f] ? replaced[f] : f))
        {
            after.sizes.push_back(uint32_t(now->points().size()));
            for (uint32_t id : now->points())
                after.corners.push_back(slot(id));
        }
        else
        {
            after.sizes.push_back(uint32_t(read.size()));
            for (int index : read)
                after.corners.push_back(slot(uint32_t(index) + 1));
        }
        describe(after, f);
    }
    // triangles added in no face's place come after the file's faces
    uint32_t next = faces == 0 ? 1 : *std::max_element(output.begin(), output.end()) + 1;
    for (uint32_t id : edits.unplaced)
        if (const polygon *p = result.find(id))
        {
            uint32_t number = next++;
            if (included != faces)
                continue;
            after.input.push_back(0);
            after.output.push_back(number);
            after.sizes.push_back(uint32_t(p->points().size()));
            for (uint32_t point : p->points())
                after.corners.push_back(slot(point));
            after.kind.push_back(kind_index(0));
            after.group.push_back(0);
            after.material.push_back(0);
        }

    // the pairs with a face in the page, in the order spun, the pairs put
    // back by --revert among them, marked so
    std::vector<std::pair<const spun_pair *, bool>> spun_order;
    for (const spun_pair &p : s.why.pairs)
        spun_order.emplace_back(&p, false);
    for (const spun_pair &p : s.why.reverted)
        spun_order.emplace_back(&p, true);
    std::sort(spun_order.begin(), spun_order.end(),
              [](const auto &a, const auto &b) { return a.first->number < b.first->number; });
    std::vector<uint32_t> pair_number, pair_input, pair_output, old_edge, new_edge, pair_reason_bits, pair_reverted;
    for (auto [listed, was_reverted] : spun_order)
    {
        const spun_pair &p = *listed;
        if (!kept[p.faces[0]] && !kept[p.faces[1]])
            continue;
        pair_number.push_back(p.number);
        pair_input.insert(pair_input.end(), {p.faces[0], p.faces[1]});
        pair_output.insert(pair_output.end(), {p.output[0], p.output[1]});
        old_edge.insert(old_edge.end(), {p.old_diagonal[0], p.old_diagonal[1]});
        new_edge.insert(new_edge.end(), {p.new_diagonal[0], p.new_diagonal[1]});
        uint32_t bits = 0;
        for (size_t k = 0; k < std::size(pair_reasons); ++k)
            if (p.*pair_reasons[k].flag)
                bits |= 1u << k;
        pair_reason_bits.push_back(bits);
        pair_reverted.push_back(was_reverted ? 1 : 0);
    }
    json reason_keys = json::array();
    for (const pair_reason &r : pair_reasons)
        reason_keys.push_back(r.key);
    std::vector<uint32_t> seam_input, seam_output, seam_point;
    for (const seam_corner &c : s.why.seams)
        if (kept[c.face])
        {
            seam_input.push_back(c.face);
            seam_output.push_back(c.output);
            seam_point.push_back(c.point);
        }

    data["names"] = {{"groups", groups}, {"materials", materials}};
    data["origin"] = {origin.x, origin.y, origin.z};
    json entries = json::array();
    for (const legend_entry &l : legend)
        entries.push_back(
            {{"key", l.key}, {"label", l.label}, {"colour", l.colour}, {"swatch", l.swatch}, {"problem", l.problem}});
    data["legend"] = std::move(entries);
    data["kinds"] = std::move(kind_list);
    data["seams"] = {{"count", seam_input.size()},
                     {"input", typed(seam_input)},
                     {"output", typed(seam_output)},
                     {"point", typed(seam_point)}};
    data["pairs"] = {{"count", pair_number.size()},
                     {"number", counted(pair_number)},
                     {"input", typed(pair_input)},
                     {"output", pair_output == pair_input ? json(nullptr) : typed(pair_output)},
                     {"old_edge", typed(old_edge)},
                     {"new_edge", typed(new_edge)},
                     {"reason_keys", std::move(reason_keys)},
                     {"reasons", typed(pair_reason_bits)},
                     {"reverted", typed_or_none(pair_reverted)}};
    data["point_numbers"] = included == faces ? json(nullptr) : typed(point_numbers);
    // the mesh last, where a reader of the text finds the rest first
    data["points"] = typed(points);
    data["before"] = before.done();
    data["after"] = after.done();
    std::string text;
    append_escaped(text, dumped(data));
    step(0, text.size());
    return text;
}

std::pair<std::string_view, std::string_view> cut(std::string_view text, std::string_view marker)
{
    size_t at = text.find(marker);
    if (at == std::string_view::npos || text.find(marker, at + 1) != std::string_view::npos)
        throw std::logic_error("the page template must hold " + std::string(marker) + " exactly once");
    return {text.substr(0, at), text.substr(at + marker.size())};
}

} // namespace

std::string page_json(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    append_escaped(out, text);
    return out;
}

std::string fill_page(std::string_view page, std::string_view data, std::string_view script)
{
    auto [head, rest] = cut(page, "@@MESH_DATA@@");
    auto [middle, tail] = cut(rest, "@@VIEWER_SCRIPT@@");
    std::string out;
    out.reserve(head.size() + data.size() + middle.size() + script.size() + tail.size());
    out.append(head).append(data).append(middle).append(script).append(tail);
    return out;
}

size_t page_frame_size()
{
    return page_template_size + viewer_script_size;
}

size_t page_size_guess(const mesh_file &input, size_t cap)
{
    // a face's corners before and after, in two bytes each below 65,536
    // points, its kinds, and half a pair (two face numbers, two diagonals, its
    // reasons); a point's three floats; all in base64
    size_t points = input.model.point_count();
    size_t corner = points < 65536 ? 2 : 4;
    size_t face = 6 * corner + 2 + (8 + 4 * corner + 1) / 2;
    return page_frame_size() + std::min(input.faces.size(), cap) * face * 4 / 3 + points * 16;
}

std::string html_page(const mesh_file &input, const mesh &result, const edit_trace &edits, const run_summary &s,
                      size_t cap, phase_progress *progress)
{
    std::string text = page_data(input, result, edits, s, progress).make(cap);
    return fill_page(std::string_view(reinterpret_cast<const char *>(page_template), page_template_size), text,
                     std::string_view(reinterpret_cast<const char *>(viewer_script), viewer_script_size));
}

} // namespace tool
