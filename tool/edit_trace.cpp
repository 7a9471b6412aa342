#include "tool/edit_trace.h"

namespace tool
{

void edit_trace::removed(uint32_t polygon)
{
    replaced.push_back({polygon, 0, 0});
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

} // namespace tool
