/*
 * Turns --select arguments into selectors and marks the faces they pick on the mesh.
 * parse_selector reads one argument into one of four kinds, splitting a faces list into inclusive
 * ranges numbered from 1. apply_selection checks each range against the face count, lets match set
 * a flag for every face a selector picks, and ORs the selectors together. A selector that picks
 * nothing throws usage_error, listing the known names when it named a group or material. The flags
 * reach the model's polygons only after every selector has passed.
 */
#include "tool/selection.h"

#include <algorithm>
#include <charconv>

namespace tool
{

namespace
{

// Accepts only a whole decimal number above 0: trailing characters, an empty string, 0 and a value
// too large for size_t all give false.
bool face_number(std::string_view text, size_t &value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

std::pair<size_t, size_t> face_range(std::string_view item, std::string_view whole)
{
    size_t dash = item.find('-');
    size_t first = 0, last = 0;
    // Without a dash the one number is both ends, so "4" gives {4, 4}, and "7-9" gives {7, 9}.
    // "9-7", "-3" and "1-2-3" fail, the last because "2-3" is not a whole number.
    bool ok = dash == std::string_view::npos ? face_number(item, first) && face_number(item, last)
                                             : face_number(item.substr(0, dash), first) &&
                                                   face_number(item.substr(dash + 1), last) && first <= last;
    if (!ok)
        throw usage_error("--select " + std::string(whole) + ": \"" + std::string(item) +
                          "\" is not a face number or a rising range (as in faces:1,4,7-9)");
    return {first, last};
}

// The names a face carries for a kind of selector: its `g` names and its
// `o` name for groups, its `usemtl` name for materials. An `o` name counts
// as a group's: files of many programs name their parts with `o` alone.
template <typename F> void each_name(const mesh_file &file, size_t face, selector::kind what, F &&visit)
{
    const face_attributes &a = file.attributes_of(face);
    if (what == selector::kind::material)
        return visit(a.material);
    for (uint32_t name : file.groups(face))
        visit(name);
    if (a.object != 0)
        visit(a.object);
}

// the names a selector of this kind could have named, for the message
std::string known_names(const mesh_file &file, selector::kind what)
{
    std::vector<uint8_t> seen(file.names.size(), 0);
    std::vector<uint8_t> attributes_seen(file.attributes.size(), 0);
    std::string text;
    bool unnamed = false;
    for (size_t f = 0; f < file.faces.size(); ++f)
    {
        // Only the first face of each attributes set is looked at, because its names hold for
        // every face that shares the set.
        if (attributes_seen[file.faces.attributes[f]]++)
            continue;
        bool named = false;
        each_name(file, f, what,
                  [&](uint32_t name)
                  {
                      if (file.names[name].empty())
                          return;
                      named = true;
                      // Each name is listed once, in the order the faces first reach it.
                      if (!seen[name]++)
                          text += (text.empty() ? "" : ", ") + file.names[name];
                  });
        unnamed |= !named;
    }
    // Faces with no non-empty name show as one last "(none)" entry.
    if (unnamed)
        text += text.empty() ? "(none)" : ", (none)";
    return text;
}

// the faces a selector matches, as a flag a face
void match(const mesh_file &file, const selector &s, std::vector<uint8_t> &chosen, size_t &found)
{
    size_t faces = file.faces.size();
    if (s.what == selector::kind::all)
    {
        std::fill(chosen.begin(), chosen.end(), 1);
        found = faces;
        return;
    }
    if (s.what == selector::kind::faces)
    {
        for (const auto &[first, last] : s.ranges)
            for (size_t n = first; n <= last; ++n)
                chosen[n - 1] = 1, ++found;
        return;
    }
    // names are matched once for each set of attributes, not for each face
    std::vector<int8_t> matches(file.attributes.size(), -1);
    for (size_t f = 0; f < faces; ++f)
    {
        // Per attributes set: -1 means not yet looked at, 0 no match and 1 a match. Name index 0
        // never counts as a match.
        int8_t &m = matches[file.faces.attributes[f]];
        if (m < 0)
        {
            m = 0;
            each_name(file, f, s.what, [&](uint32_t name) { m |= name != 0 && file.names[name] == s.name; });
        }
        if (m)
            chosen[f] = 1, ++found;
    }
}

} // namespace

selector parse_selector(std::string_view text)
{
    selector s;
    s.text = text;
    size_t colon = text.find(':');
    std::string_view kind = text.substr(0, colon);
    std::string_view rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);

    // Only the bare word matches; "all:x" falls through to the error.
    if (text == "all")
        return s;
    // group: and material: with nothing after the colon are rejected.
    if ((kind == "group" || kind == "material") && colon != std::string_view::npos && !rest.empty())
    {
        s.what = kind == "group" ? selector::kind::group : selector::kind::material;
        s.name = rest;
        return s;
    }
    if (kind == "faces" && !rest.empty())
    {
        s.what = selector::kind::faces;
        // start may equal rest.size() after a trailing comma, so "faces:1," yields an empty last
        // item that face_range rejects. "faces:1,4,7-9" yields {1,1}, {4,4} and {7,9}.
        for (size_t start = 0; start <= rest.size();)
        {
            size_t comma = std::min(rest.find(',', start), rest.size());
            s.ranges.push_back(face_range(rest.substr(start, comma - start), text));
            start = comma + 1;
        }
        return s;
    }
    throw usage_error("--select " + std::string(text) +
                      ": expected all, group:NAME, material:NAME or faces:LIST (as in faces:1,4,7-9)");
}

size_t apply_selection(mesh_file &file, const std::vector<selector> &selectors)
{
    // One default-constructed selector, of kind all, is used when none are given, so every face is
    // selected.
    static const std::vector<selector> everything(1);
    const std::vector<selector> &used = selectors.empty() ? everything : selectors;

    std::vector<uint8_t> chosen(file.faces.size(), 0);
    for (const selector &s : used)
    {
        // This check runs before match, which indexes chosen by face number minus 1 without
        // checking.
        for (const auto &range : s.ranges)
            if (range.second > file.faces.size())
                throw usage_error("--select " + s.text + ": face " + std::to_string(range.second) +
                                  " is beyond the last face of " + file.name + " (" +
                                  std::to_string(file.faces.size()) + ")");
        size_t found = 0;
        match(file, s, chosen, found);
        if (found > 0)
            continue;
        std::string why = s.what == selector::kind::group      ? "; the groups are " + known_names(file, s.what)
                          : s.what == selector::kind::material ? "; the materials are " + known_names(file, s.what)
                                                               : "";
        throw usage_error("--select " + s.text + " matches no face of " + file.name + why);
    }

    size_t selected = 0;
    for (size_t i = 0; i < file.faces.size(); ++i)
    {
        // Polygons are looked up by face number from 1. The flags word is assigned whole, so an
        // unselected polygon ends with flags 0.
        file.model.find(uint32_t(i + 1))->flags = chosen[i] ? POLYFLAG_SELECTED : 0;
        selected += chosen[i];
    }
    return selected;
}

} // namespace tool
