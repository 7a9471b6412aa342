// The stand-in host's in-memory mesh: points and polygons with small,
// stable integer ids, as a modelling host keeps them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"

namespace minihost
{

struct vec3
{
    double x = 0, y = 0, z = 0;
    // the same stored values bit for bit, so that a point with a NaN is
    // itself and a -0.0 is not a 0.0
    friend bool operator==(const vec3 &a, const vec3 &b)
    {
        auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
        return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
    }
};

// The point ids of one polygon, in its order: a view into the polygon (up to
// three ids) or into its mesh's store, valid while the polygon stays where it
// is and its mesh lives and is neither compacted nor assigned to. Convert it
// to a std::vector to keep the ids longer.
class point_list
{
  public:
    using value_type = uint32_t;
    using iterator = const uint32_t *;
    using const_iterator = const uint32_t *;

    point_list() = default;
    point_list(const uint32_t *ids, uint32_t size) : first(ids), count(size) {}

    const uint32_t *begin() const { return first; }
    const uint32_t *end() const { return first + count; }
    const uint32_t *data() const { return first; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    uint32_t operator[](size_t k) const { return first[k]; }
    operator std::vector<uint32_t>() const { return {begin(), end()}; }

    friend bool operator==(point_list a, point_list b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
    friend bool operator==(point_list a, const std::vector<uint32_t> &b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    const uint32_t *first = nullptr;
    uint32_t count = 0;
};

// A polygon of up to three points holds their ids itself, so that reading
// a triangle reads one cache line; a larger one holds where they lie in its
// mesh's store.
class polygon
{
  public:
    uint32_t id = 0;
    int32_t flags = 0;
    uint32_t type = POLYTYPE_FACE;
    uint32_t surface = 0; // index into mesh::surfaces()

    // the point ids, in the polygon's order: a view into this polygon, or
    // into its mesh's store (see point_list)
    point_list points() const { return {count <= held_size ? held : stored(), count}; }

    friend bool operator==(const polygon &a, const polygon &b)
    {
        return a.id == b.id && a.flags == b.flags && a.type == b.type && a.surface == b.surface &&
               a.points() == b.points();
    }

  private:
    friend class mesh;
    static constexpr uint32_t held_size = 3;

    const uint32_t *stored() const
    {
        const uint32_t *at;
        std::memcpy(&at, &held[1], sizeof at);
        return at;
    }
    // the ids go into the polygon when they fit, else `ids` is kept: ids that
    // must outlive the call
    void set_points(const uint32_t *ids, uint32_t size)
    {
        count = size;
        if (size <= held_size)
            std::copy_n(ids, size, held);
        else
            std::memcpy(&held[1], &ids, sizeof ids);
    }

    uint32_t count = 0;
    uint32_t held[held_size] = {};
};
static_assert(sizeof(polygon) == 32);

struct mesh_changes;

// Points and polygons are found by id in constant time; polygons keep the
// order in which they were added, which is the order a scan visits them.
// Ids are positive and small enough to index a vector.
//
// Polygons lie in fixed-size segments and their point ids in blocks of one
// flat store, so that neither moves while the mesh grows: a million
// triangles are a few dozen allocations, not one per polygon.
class mesh
{
  public:
    mesh() = default;
    mesh(const mesh &other);
    mesh(mesh &&) noexcept;
    mesh &operator=(const mesh &other);
    mesh &operator=(mesh &&) noexcept;
    ~mesh();

    // adds a point with the next free id (or the given one) and returns it
    uint32_t add_point(vec3 position, uint32_t id = 0);
    // adds a polygon with the next free id (or the given one) and returns it
    uint32_t add_polygon(std::span<const uint32_t> points, uint32_t type = POLYTYPE_FACE,
                         std::string_view surface = "default", bool selected = true, uint32_t id = 0);
    uint32_t add_polygon(std::initializer_list<uint32_t> points, uint32_t type = POLYTYPE_FACE,
                         std::string_view surface = "default", bool selected = true, uint32_t id = 0)
    {
        return add_polygon(std::span<const uint32_t>(points.begin(), points.size()), type, surface, selected, id);
    }
    // the same with the surface as an index into surfaces() and the flags
    // as they are to be stored
    uint32_t append_polygon(std::span<const uint32_t> points, uint32_t type, uint32_t surface, int32_t flags,
                            uint32_t id = 0);
    bool remove_polygon(uint32_t id);

    // the index of a surface name, added when new
    uint32_t surface(std::string_view name);
    const std::vector<std::string> &surfaces() const { return surface_names; }

    // null when there is none; defined here, as the host answers every
    // look-up of a command through them
    const vec3 *point(uint32_t id) const { return has_point(id) ? &positions[id] : nullptr; }
    const polygon *find(uint32_t id) const
    {
        size_t slot = slot_of(id);
        return slot == no_slot ? nullptr : &at(slot);
    }
    polygon *find(uint32_t id) { return const_cast<polygon *>(std::as_const(*this).find(id)); }

    size_t point_count() const { return live_points; }
    size_t polygon_count() const { return live_polygons; }

    // every live polygon in mesh order; the polygons the visit adds are not visited
    template <typename F> void each_polygon(F &&visit) const
    {
        for (size_t slot = 0, end = slots; slot < end; ++slot)
        {
            const polygon &p = at(slot);
            if (p.id != 0)
                visit(p);
        }
    }
    // copies of the polygons; those of more than three points view this
    // mesh's store (see point_list)
    std::vector<polygon> polygon_list() const;
    std::vector<uint32_t> point_ids() const;

    // drops the holes left by removals, keeping the order, once they
    // outnumber the polygons left; with `every_hole`, whatever their number
    // (a mesh done with editing, about to be read through many times)
    void compact(bool every_hole = false);
    // gives back the room held for points not yet added
    void shrink_to_fit();
    // makes room for points up to id `last`, to be added without growing
    void reserve_points(uint32_t last);
    // Renumbers the points in place: every polygon's point id `old` becomes
    // `to[old]`, and the points are `points`, id k at points[k - 1]. The
    // polygons keep their ids, slots and order. Ids past `to` stay as they
    // are. Only between changes.
    void renumber_points(std::span<const uint32_t> to, std::span<const vec3> points);

    // From begin_changes() on, the mesh notes what it removes and where its
    // additions start, so that a host can take an edit back without having
    // copied the whole mesh when it began. end_changes(true) keeps the
    // changes; end_changes(false) takes them back and returns them, so that
    // replayed() can make them again on a copy. Nothing compacts meanwhile.
    void begin_changes();
    mesh_changes end_changes(bool keep);
    bool changing() const { return journal != nullptr; }
    // a copy of this mesh with the changes made again
    mesh replayed(const mesh_changes &changes) const;

    // the same points and the same polygons, in the same order, with the same ids
    friend bool operator==(const mesh &a, const mesh &b);

  private:
    static constexpr unsigned segment_bits = 10;
    static constexpr size_t segment_size = size_t(1) << segment_bits;

    struct block
    {
        std::unique_ptr<uint32_t[]> ids;
        size_t size = 0, used = 0;
    };
    // Where the mesh stood when its changes began. Removals of polygons that
    // were there then are noted; everything past the marks is an addition.
    struct change_journal
    {
        struct removal
        {
            uint32_t slot, id;
        };
        size_t slots, blocks, last_block_used, corners_held, corners_live, surfaces, live_polygons;
        uint32_t next_polygon;
        bool ids_in_order;
        std::vector<removal> removed;
    };

    const polygon &at(size_t slot) const { return segments[slot >> segment_bits][slot & (segment_size - 1)]; }
    polygon &at(size_t slot) { return segments[slot >> segment_bits][slot & (segment_size - 1)]; }
    static constexpr size_t no_slot = ~size_t(0);
    size_t slot_of(uint32_t id) const
    {
        if (ids_in_order)
            return id != 0 && id <= slots && at(id - 1).id == id ? size_t(id) - 1 : no_slot;
        return id < slot_by_id.size() && slot_by_id[id] != 0 ? size_t(slot_by_id[id]) - 1 : no_slot;
    }
    void index_ids();
    polygon &new_slot();
    uint32_t *corner_room(size_t count);
    void repack_corners();

    // whether a point exists is a bit, so that the bits of a million points
    // stay in the cache and a look-up reads memory once, for the position
    std::vector<vec3> positions;        // by point id
    std::vector<uint64_t> point_exists; // bit id % 64 of word id / 64
    bool has_point(uint32_t id) const
    {
        return id / 64 < point_exists.size() && (point_exists[id / 64] >> (id % 64) & 1) != 0;
    }
    std::vector<std::unique_ptr<polygon[]>> segments; // mesh order; id 0 marks a removed one
    size_t slots = 0;                                 // polygons held, removed ones included
    std::vector<block> blocks;                        // the polygons' point ids
    size_t corners_held = 0;                          // in blocks, removed polygons' included
    size_t corners_live = 0;                          // in blocks, live polygons'
    // polygons of up to three points keep their ids themselves, not in blocks
    // While every polygon lies in the slot before its id, as when ids are
    // handed out in order, a look-up is one read of memory. The first
    // polygon out of place (an id given out of order, a compaction that
    // moved one) turns to slot_by_id, which is kept only from then on.
    bool ids_in_order = true;
    std::vector<uint32_t> slot_by_id; // polygon id -> slot + 1, while not ids_in_order
    std::vector<std::string> surface_names;
    std::unique_ptr<change_journal> journal;
    size_t live_points = 0;
    size_t live_polygons = 0;
    uint32_t next_point = 1;
    uint32_t next_polygon = 1;
};

// What a stretch of changes did: the polygons it removed that were there
// before, and a mesh of the polygons it added (with their ids, flags,
// types and surfaces, no points).
struct mesh_changes
{
    std::vector<uint32_t> removed;
    mesh added;
};

// "FACE", "PTCH", or the code in hex when it does not print
std::string type_name(uint32_t type);

} // namespace minihost
