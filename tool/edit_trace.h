// What the command did to the mesh, as the host saw it through its edit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tool
{

// What the command did to the mesh, as the host saw it: each polygon it
// removed, in call order, and the polygon it added next, which takes the
// removed one's place. The command replaces a pair's two triangles before it
// touches the next pair, so removals 2k and 2k + 1 are one pair.
struct edit_trace
{
    struct replacement
    {
        uint32_t removed = 0; // a face number of the input
        uint32_t added = 0;   // a polygon of the edit result; 0 while none took its place
        uint32_t partner = 0; // the other face of its pair; 0 for none
        uint32_t pair = 0;    // the pair's number in the order spun, from 1
    };
    std::vector<replacement> replaced;
    std::vector<uint32_t> unplaced; // added with no removal left to replace

    void removed(uint32_t polygon);
    void added(uint32_t polygon);
    size_t pairs() const { return replaced.size() / 2; }

    // Takes back the replacements of the pairs `numbers` names (in rising
    // order), as if they had never been made: their faces stay as they were.
    // The others keep their pair numbers.
    void drop_pairs(const std::vector<uint32_t> &numbers);

    // by face number up to `faces`: the polygon that took the face's place,
    // 0 where none did (or the face was not removed)
    std::vector<uint32_t> in_place_of(size_t faces) const;
};

} // namespace tool
