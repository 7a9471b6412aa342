#include "tool/pictures/page.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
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

// A list of many elements, each dumped and escaped as it comes: a large
// mesh's faces as one JSON value would take ten times the page's size in
// memory, and a second pass over the whole text would hold the bar still.
class dumped_list
{
  public:
    void push_back(const json &v)
    {
        text += text.size() > 1 ? "," : "";
        append_escaped(text, dumped(v));
    }
    // a coordinate as the viewer's 32-bit float takes it, in the shortest
    // text that reads back as that float; null where it is no number, as
    // the JSON writer has it
    void push_back(double coordinate)
    {
        text += text.size() > 1 ? "," : "";
        auto f = float(coordinate);
        if (!std::isfinite(f))
        {
            text += std::isfinite(coordinate) ? dumped(coordinate) : "null";
            return;
        }
        char digits[32];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, f).ptr);
    }
    size_t size() const { return text.size(); }
    std::string done() { return std::move(text) + "]"; }

  private:
    std::string text = "[";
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
    json name_index(uint32_t name, std::vector<std::string> &list, std::unordered_map<uint32_t, size_t> &seen) const;
    void step(size_t item, size_t bytes = 0);

    const mesh_file &input;
    const mesh &result;
    const edit_trace &edits;
    const run_summary &s;
    phase_progress *progress;
    size_t told = 0;                // the bytes of data the bar has heard of
    std::vector<face_facts> facts;  // by face number
    std::vector<uint32_t> replaced; // by face number: the polygon in its place, 0 for none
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

json page_data::name_index(uint32_t name, std::vector<std::string> &list,
                           std::unordered_map<uint32_t, size_t> &seen) const
{
    if (name == 0)
        return nullptr;
    auto [at, added] = seen.try_emplace(name, list.size());
    if (added)
        list.push_back(input.names[name]);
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
    data["schema"] = 1;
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
                for (uint32_t id : p->points)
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
    dumped_list points;
    for (size_t k = 0; k < point_numbers.size(); ++k)
    {
        const vec3 *p = result.point(point_numbers[k]);
        vec3 v = p ? *p : origin;
        points.push_back(v.x - origin.x);
        points.push_back(v.y - origin.y);
        points.push_back(v.z - origin.z);
        step(k, points.size());
    }

    std::vector<std::string> groups, materials;
    std::unordered_map<uint32_t, size_t> group_seen, material_seen;
    auto describe = [&](json &face, uint32_t f)
    {
        const face_facts &about = facts[f];
        face["fill"] = about.fill;
        face["reasons"] = json::array();
        for (const char *r : about.reasons)
            face["reasons"].push_back(r);
        std::span<const uint32_t> group_list = input.groups(f - 1);
        uint32_t group = group_list.empty() ? input.attributes_of(f - 1).object : group_list.front();
        if (json g = name_index(group, groups, group_seen); !g.is_null())
            face["group"] = g;
        if (json m = name_index(input.attributes_of(f - 1).material, materials, material_seen); !m.is_null())
            face["material"] = m;
    };

    dumped_list before, after;
    for (uint32_t f = 1; f <= faces; ++f)
    {
        step(f, points.size() + before.size() + after.size());
        if (!kept[f])
            continue;
        json face = {{"input", f}, {"output", output[f]}, {"points", json::array()}};
        for (int index : input.faces.points_of(f - 1))
            face["points"].push_back(index + 1);
        describe(face, f);
        before.push_back(std::move(face));
        if (output[f] == 0)
            continue;
        const polygon *now = result.find(replaced[f] ? replaced[f] : f);
        json placed = {{"output", output[f]}, {"input", f}, {"points", json::array()}};
        if (now)
            for (uint32_t id : now->points)
                placed["points"].push_back(id);
        else
            for (int index : input.faces.points_of(f - 1))
                placed["points"].push_back(index + 1);
        describe(placed, f);
        after.push_back(std::move(placed));
    }
    // triangles added in no face's place come after the file's faces
    uint32_t next = faces == 0 ? 1 : *std::max_element(output.begin(), output.end()) + 1;
    for (uint32_t id : edits.unplaced)
        if (const polygon *p = result.find(id))
        {
            uint32_t number = next++;
            if (included != faces)
                continue;
            json face = {{"output", number},
                         {"input", 0},
                         {"points", json::array()},
                         {"fill", fill_keys[spun_fine]},
                         {"reasons", json::array()}};
            for (uint32_t point : p->points)
                face["points"].push_back(point);
            after.push_back(std::move(face));
        }

    dumped_list pairs;
    // the page lists them in the order spun
    // the pairs put back by --revert among them, marked so
    std::vector<std::pair<const spun_pair *, bool>> spun_order;
    for (const spun_pair &p : s.why.pairs)
        spun_order.emplace_back(&p, false);
    for (const spun_pair &p : s.why.reverted)
        spun_order.emplace_back(&p, true);
    std::sort(spun_order.begin(), spun_order.end(),
              [](const auto &a, const auto &b) { return a.first->number < b.first->number; });
    for (auto [listed, was_reverted] : spun_order)
    {
        const spun_pair &p = *listed;
        if (!kept[p.faces[0]] && !kept[p.faces[1]])
            continue;
        json pair = {{"number", p.number},
                     {"input", {p.faces[0], p.faces[1]}},
                     {"output", {p.output[0], p.output[1]}},
                     {"old_edge", {p.old_diagonal[0], p.old_diagonal[1]}},
                     {"new_edge", {p.new_diagonal[0], p.new_diagonal[1]}},
                     {"reasons", json::array()}};
        for (const pair_reason &r : pair_reasons)
            if (p.*r.flag)
                pair["reasons"].push_back(r.key);
        if (was_reverted)
            pair["reverted"] = true;
        pairs.push_back(std::move(pair));
    }
    json seams = json::array();
    for (const seam_corner &c : s.why.seams)
        if (kept[c.face])
            seams.push_back({{"input", c.face}, {"output", c.output}, {"point", c.point}});

    data["names"] = {{"groups", groups}, {"materials", materials}};
    if (included != faces)
        data["point_numbers"] = point_numbers;
    data["origin"] = {origin.x, origin.y, origin.z};
    data["seams"] = std::move(seams);
    json entries = json::array();
    for (const legend_entry &l : legend)
        entries.push_back(
            {{"key", l.key}, {"label", l.label}, {"colour", l.colour}, {"swatch", l.swatch}, {"problem", l.problem}});
    data["legend"] = std::move(entries);
    // the large lists put in after the rest
    std::string text;
    append_escaped(text, dumped(data));
    text.pop_back();
    for (auto [key, list] : {std::pair{"points", &points}, {"before", &before}, {"after", &after}, {"pairs", &pairs}})
        text += ",\"" + std::string(key) + "\":" + list->done();
    return text + "}";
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
    return page_frame_size() + std::min(input.faces.size(), cap) * 240 + input.model.point_count() * 30;
}

std::string html_page(const mesh_file &input, const mesh &result, const edit_trace &edits, const run_summary &s,
                      size_t cap, phase_progress *progress)
{
    std::string text = page_data(input, result, edits, s, progress).make(cap);
    return fill_page(std::string_view(reinterpret_cast<const char *>(page_template), page_template_size), text,
                     std::string_view(reinterpret_cast<const char *>(viewer_script), viewer_script_size));
}

} // namespace tool
