/*
 * Keeps a mesh of numbered points and polygons, with batches of changes that can be rolled back.
 * Each point's position sits at its id in one array, and one bit per id marks which ids exist.
 * Polygons sit in fixed-size segments of slots, and a removal leaves a hole with id 0. Point lists
 * longer than polygon::held_size go to append-only blocks of ids. begin_changes notes the
 * counters; end_changes either keeps the work or cuts it back and returns it as a mesh_changes,
 * which replayed applies to a copy.
 */
#include "minihost/mesh.h"

#include <cassert>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace minihost
{

// Points, surface names and counters copy as they are, so the surface indexes of copied polygons
// stay valid.
mesh::mesh(const mesh &other)
    : positions(other.positions), point_exists(other.point_exists), surface_names(other.surface_names),
      live_points(other.live_points), next_point(other.next_point), next_polygon(other.next_polygon)
{
    // the copy drops the holes and takes all point ids in one block
    if (other.corners_live > 0)
        blocks.push_back({std::make_unique_for_overwrite<uint32_t[]>(other.corners_live), other.corners_live, 0});
    // Each polygon is appended in slot order with its own id. If the source had holes, the first
    // id that no longer follows its slot switches the copy to slot_by_id.
    other.each_polygon([&](const polygon &p) { append_polygon(p.points(), p.type, p.surface, p.flags, p.id); });
    next_polygon = other.next_polygon;
}

mesh::mesh(mesh &&) noexcept = default;
mesh &mesh::operator=(mesh &&) noexcept = default;
mesh::~mesh() = default;

// The copy is built before it is moved in, so a copy that throws leaves this mesh unchanged.
mesh &mesh::operator=(const mesh &other)
{
    if (this != &other)
        *this = mesh(other);
    return *this;
}

// An id of 0 takes next_point. Growing to id 130 makes positions 131 long and point_exists
// 131/64+1 = 3 words, bits 0 to 191, so every index of positions has its bit.
uint32_t mesh::add_point(vec3 position, uint32_t id)
{
    if (id == 0)
        id = next_point;
    if (has_point(id))
        throw std::invalid_argument("point id " + std::to_string(id) + " is taken");
    if (id >= positions.size())
    {
        positions.resize(size_t(id) + 1);
        point_exists.resize(positions.size() / 64 + 1);
    }
    positions[id] = position;
    point_exists[id / 64] |= uint64_t(1) << (id % 64);
    ++live_points;
    next_point = std::max(next_point, id + 1);
    return id;
}

// Interns by linear search: a repeated name gets its first index, and a new name gets the next
// index at the end.
uint32_t mesh::surface(std::string_view name)
{
    auto it = std::find(surface_names.begin(), surface_names.end(), name);
    if (it != surface_names.end())
        return uint32_t(it - surface_names.begin());
    surface_names.emplace_back(name);
    return uint32_t(surface_names.size() - 1);
}

uint32_t mesh::add_polygon(std::span<const uint32_t> points, uint32_t type, std::string_view surface_name,
                           bool selected, uint32_t id)
{
    // Checked here too, so a taken id throws before surface() can intern a new name.
    if (id != 0 && find(id))
        throw std::invalid_argument("polygon id " + std::to_string(id) + " is taken");
    return append_polygon(points, type, surface(surface_name), selected ? POLYFLAG_SELECTED : 0, id);
}

uint32_t mesh::append_polygon(std::span<const uint32_t> points, uint32_t type, uint32_t surface_index, int32_t flags,
                              uint32_t id)
{
    if (id == 0)
        id = next_polygon;
    // Every check comes before any room is taken, so a refused polygon leaves the mesh as it was.
    if (slot_of(id) != no_slot)
        throw std::invalid_argument("polygon id " + std::to_string(id) + " is taken");
    if (surface_index >= surface_names.size())
        throw std::invalid_argument("surface " + std::to_string(surface_index) + " does not exist");

    // the ids go in first: they may be another polygon's of this very mesh,
    // which stay where they are while the store and the segments grow
    const uint32_t *ids = points.data();
    // Lists up to held_size are kept in the polygon itself. Longer ones get block room, counted in
    // corners_held at once and in corners_live only once the polygon is in place.
    bool stored = points.size() > polygon::held_size;
    if (stored)
    {
        uint32_t *room = corner_room(points.size());
        std::copy(points.begin(), points.end(), room);
        ids = room;
    }
    polygon &p = new_slot();
    p.id = id, p.flags = flags, p.type = type, p.surface = surface_index;
    p.set_points(ids, uint32_t(points.size()));
    // While ids follow slots, id k sits in slot k-1 and slot_by_id is not kept. With ids 1 to 3 in
    // slots 0 to 2, adding id 7 takes slot 3, slots becomes 4, and 7 differs, so index_ids builds
    // the map. Once built, the map maps an id to its slot plus one, with 0 meaning none.
    if (!ids_in_order)
    {
        // Grown at least twofold: a size of 100 with id 100 grows to 200.
        if (id >= slot_by_id.size())
            slot_by_id.resize(std::max<size_t>(size_t(id) + 1, slot_by_id.size() * 2));
        slot_by_id[id] = uint32_t(slots);
    }
    else if (id != slots)
        index_ids();
    ++live_polygons;
    if (stored)
        corners_live += points.size();
    next_polygon = std::max(next_polygon, id + 1);
    return id;
}

// Sized for next_polygon, with a resize for the polygon just appended, whose id may pass
// next_polygon because append_polygon raises it only after this call.
void mesh::index_ids()
{
    ids_in_order = false;
    slot_by_id.assign(size_t(next_polygon) + 1, 0);
    for (size_t slot = 0; slot < slots; ++slot)
        if (uint32_t id = at(slot).id; id != 0)
        {
            if (id >= slot_by_id.size())
                slot_by_id.resize(size_t(id) + 1);
            slot_by_id[id] = uint32_t(slot + 1);
        }
}

// A segment is pushed only when every slot is taken; earlier segments never move, so references to
// placed polygons stay valid.
polygon &mesh::new_slot()
{
    if (slots == segments.size() * segment_size)
        segments.push_back(std::make_unique<polygon[]>(segment_size));
    return at(slots++);
}

// A count of 0 takes no room and returns null. A request that does not fit leaves the old block's
// tail unused, and corners_held counts only what was handed out.
uint32_t *mesh::corner_room(size_t count)
{
    if (count == 0)
        return nullptr;
    if (blocks.empty() || blocks.back().size - blocks.back().used < count)
    {
        // each block twice the last, up to 4 MB: a small mesh stays small and
        // a large one is a few dozen blocks, none of them ever copied
        size_t size = blocks.empty() ? 64 : std::min(blocks.back().size * 2, size_t(1) << 20);
        size = std::max(size, count);
        blocks.push_back({std::make_unique_for_overwrite<uint32_t[]>(size), size, 0});
    }
    block &b = blocks.back();
    uint32_t *room = b.ids.get() + b.used;
    b.used += count;
    corners_held += count;
    return room;
}

bool mesh::remove_polygon(uint32_t id)
{
    // Only slots that existed at begin_changes are noted, since end_changes drops later ones
    // wholesale. A second removal finds no slot and returns false, so each polygon is noted at
    // most once.
    size_t slot = slot_of(id);
    if (slot == no_slot)
        return false;
    polygon &p = at(slot);
    if (journal && slot < journal->slots)
        journal->removed.push_back({uint32_t(slot), id});
    // the hole keeps its points, so that an undo can bring it back
    p.id = 0;
    if (!ids_in_order)
        slot_by_id[id] = 0;
    --live_polygons;
    // Only block-stored lists count as corners. Their ids stay in the block as dead corners until
    // compact repacks them.
    if (p.count > polygon::held_size)
        corners_live -= p.count;
    return true;
}

std::vector<polygon> mesh::polygon_list() const
{
    std::vector<polygon> list;
    list.reserve(live_polygons);
    each_polygon([&](const polygon &p) { list.push_back(p); });
    return list;
}

std::vector<uint32_t> mesh::point_ids() const
{
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id < positions.size(); ++id)
        if (has_point(id))
            ids.push_back(id);
    return ids;
}

// Holes go when every_hole is set or holes outnumber live polygons: 10 slots with 4 live compacts,
// and 10 with 6 live does not. Live polygons keep their order, but ids stop matching slots, so
// index_ids rebuilds the map.
void mesh::compact(bool every_hole)
{
    assert(!journal && "a mesh compacts only between changes");
    size_t holes = slots - live_polygons;
    if (holes > 0 && (every_hole || holes > live_polygons))
    {
        size_t kept = 0;
        for (size_t slot = 0; slot < slots; ++slot)
        {
            const polygon &p = at(slot);
            if (p.id == 0)
                continue;
            if (kept != slot)
                at(kept) = p;
            ++kept;
        }
        slots = kept;
        segments.resize((slots + segment_size - 1) / segment_size);
        index_ids();
    }
    // the removed polygons' point ids go once they outweigh the live ones
    size_t dead_corners = corners_held - corners_live;
    if (dead_corners > 0 && (every_hole || dead_corners > corners_live))
        repack_corners();
}

// Reserves capacity for ids up to last; no point is added.
void mesh::reserve_points(uint32_t last)
{
    positions.reserve(size_t(last) + 1);
    point_exists.reserve(size_t(last) / 64 + 2);
}

// to maps an old id to its new one, and ids at or past to.size() stay as they are. points[k]
// becomes point k+1 and id 0 stays unused: with 3 points, positions has 4 entries, one word marks
// bits 1 to 3, and next_point is 4.
void mesh::renumber_points(std::span<const uint32_t> to, std::span<const vec3> points)
{
    assert(!journal && "points are renumbered only between changes");
    for (block &b : blocks)
        for (size_t k = 0; k < b.used; ++k)
            if (uint32_t &id = b.ids[k]; id < to.size())
                id = to[id];
    // the ids polygons hold themselves, removed ones' included
    for (size_t slot = 0; slot < slots; ++slot)
    {
        polygon &p = at(slot);
        for (uint32_t k = 0; p.count <= polygon::held_size && k < p.count; ++k)
            if (p.held[k] < to.size())
                p.held[k] = to[p.held[k]];
    }
    // new arrays, not the old ones refilled: the old ones may be far larger
    std::vector<vec3> renumbered(points.size() + 1);
    std::copy(points.begin(), points.end(), renumbered.begin() + 1);
    std::vector<uint64_t> exists(renumbered.size() / 64 + 1, 0);
    for (uint32_t id = 1; id < renumbered.size(); ++id)
        exists[id / 64] |= uint64_t(1) << (id % 64);
    positions = std::move(renumbered);
    point_exists = std::move(exists);
    live_points = points.size();
    next_point = uint32_t(points.size()) + 1;
}

void mesh::shrink_to_fit()
{
    positions.shrink_to_fit();
    point_exists.shrink_to_fit();
}

// Copies the stored lists in slot order into one block of corners_live ids and points each polygon
// at its copy; replacing blocks frees the old ones.
void mesh::repack_corners()
{
    std::vector<block> packed;
    if (corners_live > 0)
        packed.push_back({std::make_unique_for_overwrite<uint32_t[]>(corners_live), corners_live, 0});
    for (size_t slot = 0; slot < slots; ++slot)
    {
        polygon &p = at(slot);
        if (p.count <= polygon::held_size)
            continue;
        block &b = packed.back();
        uint32_t *room = b.ids.get() + b.used;
        point_list ids = p.points();
        std::copy(ids.begin(), ids.end(), room);
        b.used += ids.size();
        p.set_points(room, p.count);
    }
    blocks = std::move(packed);
    corners_held = corners_live;
}

// Additions only append slots and block room, so these counters and the last block's fill are all
// end_changes needs to cut the mesh back.
void mesh::begin_changes()
{
    assert(!journal && "changes do not nest");
    journal.reset(new change_journal{slots,
                                     blocks.size(),
                                     blocks.empty() ? 0 : blocks.back().used,
                                     corners_held,
                                     corners_live,
                                     surface_names.size(),
                                     live_polygons,
                                     next_polygon,
                                     ids_in_order,
                                     {}});
    // room for every polygon there now, which is the most that can be noted:
    // pages are taken only as the notes fill them, and none is ever copied
    journal->removed.reserve(live_polygons);
}

// keep drops the journal and returns empty changes. Otherwise, added polygons still live are
// copied into changes.added with their ids and surface names. Slots, segments and blocks are then
// cut back to the noted sizes, so ids written since get overwritten later.
mesh_changes mesh::end_changes(bool keep)
{
    assert(journal && "no changes began");
    std::unique_ptr<change_journal> begun = std::move(journal);
    mesh_changes changes;
    if (keep)
        return changes;

    // the additions, kept for a replay, then dropped
    for (size_t slot = begun->slots; slot < slots; ++slot)
    {
        const polygon &p = at(slot);
        if (p.id == 0)
            continue;
        changes.added.append_polygon(p.points(), p.type, changes.added.surface(surface_names[p.surface]), p.flags, p.id);
        if (!ids_in_order)
            slot_by_id[p.id] = 0;
    }
    slots = begun->slots;
    segments.resize((slots + segment_size - 1) / segment_size);
    blocks.resize(begun->blocks);
    if (!blocks.empty())
        blocks.back().used = begun->last_block_used;

    // the removed come back in their places
    for (const change_journal::removal &r : begun->removed)
    {
        // A hole kept its points, so its id alone makes it whole again. changes.removed lists ids
        // in removal order, and a polygon added then removed is in neither list.
        at(r.slot).id = r.id;
        if (!ids_in_order)
            slot_by_id[r.id] = r.slot + 1;
        changes.removed.push_back(r.id);
    }
    // an addition out of order lost the order; taking it back restores it
    if (begun->ids_in_order && !ids_in_order)
    {
        ids_in_order = true;
        slot_by_id = {};
    }
    corners_held = begun->corners_held;
    corners_live = begun->corners_live;
    // Names interned since begin_changes go; polygons from before use only older indexes.
    surface_names.resize(begun->surfaces);
    live_polygons = begun->live_polygons;
    next_polygon = begun->next_polygon;
    return changes;
}

// Removals come first, then the additions with their own ids, their surfaces interned again by
// name in the copy.
mesh mesh::replayed(const mesh_changes &changes) const
{
    mesh out(*this);
    for (uint32_t id : changes.removed)
        out.remove_polygon(id);
    const mesh &added = changes.added;
    added.each_polygon(
        [&](const polygon &p)
        { out.append_polygon(p.points(), p.type, out.surface(added.surface_names[p.surface]), p.flags, p.id); });
    return out;
}

// Equal counts plus every point of a found at the same position in b make the point sets equal.
// Polygons must also match in slot order, so the same polygons stored in another order compare
// unequal.
bool operator==(const mesh &a, const mesh &b)
{
    if (a.live_points != b.live_points || a.live_polygons != b.live_polygons)
        return false;
    for (uint32_t id = 0; id < a.positions.size(); ++id)
    {
        if (!a.has_point(id))
            continue;
        const vec3 *q = b.point(id);
        if (!q || !(*q == a.positions[id]))
            return false;
    }
    // both hold as many live polygons: walk them side by side
    for (size_t i = 0, j = 0;; ++i, ++j)
    {
        while (i < a.slots && a.at(i).id == 0)
            ++i;
        while (j < b.slots && b.at(j).id == 0)
            ++j;
        if (i == a.slots || j == b.slots)
            return i == a.slots && j == b.slots;
        const polygon &pa = a.at(i), &pb = b.at(j);
        // surfaces compare by name: two meshes may have interned them apart
        if (pa.id != pb.id || pa.flags != pb.flags || pa.type != pb.type || pa.points() != pb.points() ||
            a.surface_names[pa.surface] != b.surface_names[pb.surface])
            return false;
    }
}

// Reads the top byte first, as HOST_FOURCC packs it, so POLYTYPE_FACE gives FACE. Any unprintable
// byte prints the whole value as 0x and eight hex digits instead.
std::string type_name(uint32_t type)
{
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        char c = char((type >> shift) & 0xFF);
        if (!std::isprint(static_cast<unsigned char>(c)))
        {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", type);
            return hex;
        }
        name += c;
    }
    return name;
}

} // namespace minihost
