/*
 * Records, in call order, each polygon the host removes and the polygon added next in its place,
 * taking removals two at a time as one pair; the trace can later drop whole pairs or become a
 * table indexed by face number.
 */
#include "tool/edit_trace.h"

#include <algorithm>

namespace tool
{

void edit_trace::removed(uint32_t polygon)
{
    // The pair number is taken before the push, from the count so far: removals 1 and 2 both get
    // pair 1 and removal 3 gets pair 2. An even count means a pair is now complete, and its two
    // entries are linked to each other.
    replaced.push_back({polygon, 0, 0, uint32_t(replaced.size() / 2 + 1)});
    size_t n = replaced.size();
    if (n % 2 == 0)
    {
        replaced[n - 2].partner = replaced[n - 1].removed;
        replaced[n - 1].partner = replaced[n - 2].removed;
    }
}

void edit_trace::added(uint32_t polygon)
{
    if (!replaced.empty() && replaced.back().added == 0)
        replaced.back().added = polygon;
    else
        unplaced.push_back(polygon);
}

void edit_trace::drop_pairs(const std::vector<uint32_t> &numbers)
{
    auto dropped = [&](const replacement &r) { return std::binary_search(numbers.begin(), numbers.end(), r.pair); };
    replaced.erase(std::remove_if(replaced.begin(), replaced.end(), dropped), replaced.end());
}

std::vector<uint32_t> edit_trace::in_place_of(size_t faces) const
{
    // The vector has faces + 1 slots so that a face number indexes it directly; slot 0 is never
    // set.
    std::vector<uint32_t> by_face(faces + 1, 0);
    for (const replacement &r : replaced)
        if (r.removed >= 1 && r.removed <= faces)
            by_face[r.removed] = r.added;
    return by_face;
}

} // namespace tool
