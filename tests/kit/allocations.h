// The command's allocations, array by array, as the allocation shim logs
// them. Sizes come from the element types the command allocates, so one set
// of expectations holds at every pointer width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "spin/pair_index.h"

namespace testing_support::allocations
{

template <typename T> std::string bytes(size_t count)
{
    return std::to_string(count * sizeof(T));
}

// dat.polygons: one id first, then grown by one id per triangle taken
inline std::string polygons_first()
{
    return "malloc " + bytes<polygon_id>(1);
}
inline std::string polygons_grown(size_t count)
{
    return "realloc " + bytes<polygon_id>(count);
}

// the driver's work arrays for count triangles
inline std::string sortpolys(size_t count)
{
    return "malloc " + bytes<polygon_id>(count);
}
inline std::string sortflag(size_t count)
{
    return "calloc " + std::to_string(count) + " " + std::to_string(sizeof(int32_t));
}
inline std::string sharepolys(size_t count)
{
    return sortpolys(count);
}
inline std::string shareflag(size_t count)
{
    return sortflag(count);
}

// pairing's index over count triangles with points distinct points and
// entries list entries; its point numbers by id in an array of entries
// entries, or in a table of point ids at slots slots
inline std::string index_corners(size_t count)
{
    return "malloc " + bytes<int32_t>(3 * count);
}
inline std::string index_numbers(size_t entries)
{
    return "malloc " + bytes<int32_t>(entries);
}
inline std::string index_table(size_t slots)
{
    return "malloc " + bytes<point_slot>(slots);
}
inline std::string index_first(size_t points)
{
    return "calloc " + std::to_string(points + 1) + " " + std::to_string(sizeof(int32_t));
}
inline std::string index_head(size_t points)
{
    return "malloc " + bytes<int32_t>(points + 1);
}
inline std::string index_positions(size_t entries)
{
    return "malloc " + bytes<int32_t>(entries);
}
inline std::string index_resume(size_t count)
{
    return sortflag(count);
}

// the line of a failed allocation
inline std::string failed(const std::string &allocation)
{
    return allocation + " -> null";
}

// the line of the free of the block an allocation line handed out
inline std::string freed(const std::string &allocation)
{
    size_t space = allocation.find(' ');
    std::string size = allocation.substr(space + 1);
    if (allocation.starts_with("calloc "))
    {
        size_t between = size.find(' ');
        size = std::to_string(std::stoul(size.substr(0, between)) * std::stoul(size.substr(between + 1)));
    }
    return "free " + size;
}

} // namespace testing_support::allocations
