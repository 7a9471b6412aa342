#include "spin/pair_index.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

// tris_adjacent(candidate, current) counts the current triangle's entries
// whose id the candidate lists, and accepts a count of exactly 2. So with
// three distinct ids the candidate holds two of them, and lies in at least
// one of any two of their lists; with (x, x, y) it holds x and not y; with
// (x, x, x) nothing is ever accepted.

// point id -> point number; open addressing, power-of-two size, number -1
// in an empty slot (a key may be any value, null included)
struct point_table
{
    point_slot *slots;
    size_t size;
    int32_t used;
};

static size_t slot_of(point_id id, size_t size)
{
    uint64_t h = uint64_t(uintptr_t(id));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return size_t(h) & (size - 1);
}

static bool table_alloc(point_table *t, size_t size)
{
    if (size > SIZE_MAX / sizeof(point_slot))
        return false;
    t->slots = static_cast<point_slot *>(malloc(size * sizeof(point_slot)));
    if (!t->slots)
        return false;
    for (size_t slot = 0; slot < size; ++slot)
        t->slots[slot].number = -1;
    t->size = size;
    return true;
}

static void table_free(point_table *t)
{
    free(t->slots);
    t->slots = nullptr;
}

static size_t free_slot(const point_table *t, point_id id)
{
    size_t slot = slot_of(id, t->size);
    while (t->slots[slot].number >= 0)
        slot = (slot + 1) & (t->size - 1);
    return slot;
}

static bool table_grow(point_table *t)
{
    point_table grown = *t;
    if (t->size > SIZE_MAX / 2 || !table_alloc(&grown, t->size * 2))
        return false;
    for (size_t slot = 0; slot < t->size; ++slot)
        if (t->slots[slot].number >= 0)
            grown.slots[free_slot(&grown, t->slots[slot].key)] = t->slots[slot];
    table_free(t);
    *t = grown;
    return true;
}

// the point's number, a new one when it is new; -1 when the table cannot grow
static int32_t table_number(point_table *t, point_id id)
{
    size_t slot = slot_of(id, t->size);
    for (; t->slots[slot].number >= 0; slot = (slot + 1) & (t->size - 1))
        if (t->slots[slot].key == id)
            return t->slots[slot].number;

    // keep the load under 3/4: probes stay short
    if (size_t(t->used + 1) * 4 > t->size * 3)
    {
        if (!table_grow(t))
            return -1;
        slot = free_slot(t, id);
    }
    t->slots[slot].key = id;
    t->slots[slot].number = t->used;
    return t->used++;
}

// Point id -> point number, as the points are met. Hosts give the points of
// a mesh ids close together, as addresses in one block or counters: while
// the ids met lie in a range that is not much wider than the triangles are
// many, the numbers lie in a plain array indexed by id, past the low bits
// that the ids share, and a mesh read in order reads that array in order
// too. Ids spread wider than that go to the hash table.
struct point_numbers
{
    int32_t *direct; // by (id - base) >> shift, -1 for an id not met; null once hashed
    uint64_t base;
    unsigned shift;
    size_t size;  // entries of direct
    size_t limit; // the most entries direct may have
    point_table table;
    int32_t used;
};

static uint64_t id_value(point_id id)
{
    return uint64_t(uintptr_t(id));
}

// the lowest bit in which the ids differ
static unsigned varying_shift(const uint64_t *ids, size_t count)
{
    uint64_t differ = 0;
    for (size_t k = 1; k < count; ++k)
        differ |= ids[k] ^ ids[0];
    unsigned shift = 0;
    while (shift < 32 && differ && !(differ >> shift & 1))
        ++shift;
    return shift;
}

// where the id's number lies in direct, or null when out of its range
static int32_t *direct_entry(const point_numbers *n, uint64_t v)
{
    if (v < n->base)
        return nullptr;
    uint64_t offset = v - n->base;
    if (offset & ((uint64_t(1) << n->shift) - 1))
        return nullptr;
    offset >>= n->shift;
    return offset < n->size ? &n->direct[offset] : nullptr;
}

// direct over [low, high) in steps of 1 << shift, with the numbers so far;
// false when that is over the limit or cannot be had
static bool direct_cover(point_numbers *n, uint64_t low, uint64_t high, unsigned shift)
{
    uint64_t steps = (high - low) >> shift;
    if (steps >= n->limit || steps >= SIZE_MAX / sizeof(int32_t))
        return false;
    uint64_t entries = steps + 1;
    int32_t *grown = static_cast<int32_t *>(malloc(size_t(entries) * sizeof(int32_t)));
    if (!grown)
        return false;
    memset(grown, 0xff, size_t(entries) * sizeof(int32_t));
    for (size_t k = 0; k < n->size; ++k)
        if (n->direct[k] >= 0)
            grown[((n->base + (uint64_t(k) << n->shift)) - low) >> shift] = n->direct[k];
    free(n->direct);
    n->direct = grown;
    n->base = low;
    n->shift = shift;
    n->size = size_t(entries);
    return true;
}

// the numbers so far into the hash table; false when out of memory
static bool numbers_to_table(point_numbers *n)
{
    // sized for a closed mesh (about half a point per triangle) at a load of
    // at most 1/2; grows for anything looser
    size_t size = 16;
    while (size < n->limit / 4)
        size *= 2;
    while (size_t(n->used) * 4 > size * 3 / 2)
        size *= 2;
    if (!table_alloc(&n->table, size))
        return false;
    for (size_t k = 0; k < n->size; ++k)
        if (n->direct[k] >= 0)
        {
            point_id id = reinterpret_cast<point_id>(uintptr_t(n->base + (uint64_t(k) << n->shift)));
            point_slot *slot = &n->table.slots[free_slot(&n->table, id)];
            slot->key = id;
            slot->number = n->direct[k];
        }
    n->table.used = n->used;
    free(n->direct);
    n->direct = nullptr;
    return true;
}

// The array set up around the first ids met; null ids pass as 0.
static bool numbers_start(point_numbers *n, int32_t count, const uint64_t *first, size_t first_count)
{
    memset(n, 0, sizeof *n);
    n->limit = 4 * size_t(count) + 1024;
    n->shift = first_count ? varying_shift(first, first_count) : 0;
    uint64_t low = first_count ? first[0] : 0, high = low;
    for (size_t k = 1; k < first_count; ++k)
    {
        low = first[k] < low ? first[k] : low;
        high = first[k] > high ? first[k] : high;
    }
    // room around them for half as many points as there are triangles
    uint64_t margin = uint64_t(count / 2 + 16) << n->shift;
    n->base = low - (low < margin ? low : margin);
    n->base += (low - n->base) & ((uint64_t(1) << n->shift) - 1);
    n->direct = nullptr;
    n->size = 0;
    high = high + margin < high ? UINT64_MAX : high + margin;
    if (direct_cover(n, n->base, high, n->shift))
        return true;
    return numbers_to_table(n);
}

// the id's number, a new one when it is new; -1 when out of memory
static int32_t number_of(point_numbers *n, point_id id)
{
    if (n->direct)
    {
        uint64_t v = id_value(id);
        int32_t *entry = direct_entry(n, v);
        if (!entry)
        {
            // at least twice as wide on the side that overflowed, with a
            // finer step when the id falls between; else just wide enough
            uint64_t end = n->base + (uint64_t(n->size - 1) << n->shift);
            uint64_t span = uint64_t(n->size) << n->shift;
            unsigned shift = n->shift;
            while (shift > 0 && ((v ^ n->base) & ((uint64_t(1) << shift) - 1)))
                --shift;
            uint64_t mask = (uint64_t(1) << shift) - 1;
            uint64_t low = n->base > span ? n->base - span : 0, high = end + span < end ? UINT64_MAX : end + span;
            low = v < low ? v : v < n->base ? low : n->base;
            high = v > high ? v : v > end ? high : end;
            low += (n->base - low) & mask;
            if (!direct_cover(n, low, high, shift) &&
                !direct_cover(n, v < n->base ? v : n->base, v > end ? v : end, shift))
            {
                if (!numbers_to_table(n))
                    return -1;
                return table_number(&n->table, id);
            }
            entry = direct_entry(n, v);
        }
        if (*entry < 0)
            *entry = n->used++;
        return *entry;
    }
    return table_number(&n->table, id);
}

static void numbers_free(point_numbers *n)
{
    free(n->direct);
    n->direct = nullptr;
    table_free(&n->table);
}

static void numbers_prefetch(const point_numbers *n, point_id id)
{
    if (n->direct)
    {
        if (const int32_t *entry = direct_entry(n, id_value(id)))
            __builtin_prefetch(entry);
    }
    else
        __builtin_prefetch(&n->table.slots[slot_of(id, n->table.size)]);
}

// reads the triangles and numbers their points; false when out of memory
static bool read_corners(pair_index *index, const spin_data *d, const polygon_id *sortpolys)
{
    // a run of triangles is read first and the places of their points'
    // numbers fetched together, so that their cache misses overlap instead
    // of queueing
    const int32_t run = 16;
    point_id ids[run][3];
    bool missing[run];
    point_numbers numbers;
    bool started = false, ok = true;

    mesh_edit *op = d->op;
    for (int32_t start = 0; ok && start < index->count; start += run)
    {
        int32_t end = index->count - start < run ? index->count : start + run;

        for (int32_t pos = start; pos < end; ++pos)
        {
            const polygon_record *record = op->polygon_info(op->state, sortpolys[pos]);
            missing[pos - start] = !record || !record->points;
            if (missing[pos - start])
                continue;
            for (int32_t k = 0; k < 3; ++k)
            {
                ids[pos - start][k] = record->points[k];
                if (started)
                    numbers_prefetch(&numbers, record->points[k]);
            }
        }

        // the first run's ids set up the numbering
        if (!started)
        {
            uint64_t met[run * 3];
            size_t count = 0;
            for (int32_t pos = start; pos < end; ++pos)
                for (int32_t k = 0; !missing[pos - start] && k < 3; ++k)
                    met[count++] = id_value(ids[pos - start][k]);
            if (!numbers_start(&numbers, index->count, met, count))
                return false;
            started = true;
        }

        for (int32_t pos = start; ok && pos < end; ++pos)
        {
            int32_t *corner = index->corners + 3 * size_t(pos);
            if (missing[pos - start])
            {
                // adjacent to nothing, as in tris_adjacent
                corner[0] = corner[1] = corner[2] = -1;
                continue;
            }
            for (int32_t k = 0; ok && k < 3; ++k)
            {
                corner[k] = number_of(&numbers, ids[pos - start][k]);
                ok = corner[k] >= 0;
            }
        }
    }

    index->points = !started ? 0 : numbers.direct ? numbers.used : numbers.table.used;
    if (started)
        numbers_free(&numbers);
    return ok;
}

// a triangle stands once in the list of each of its distinct points
static bool lists_point(const int32_t *corner, int32_t k)
{
    return corner[0] >= 0 && (k == 0 || (k == 1 && corner[1] != corner[0]) ||
                              (k == 2 && corner[2] != corner[0] && corner[2] != corner[1]));
}

static bool build_lists(pair_index *index)
{
    size_t points = size_t(index->points);
    index->first = static_cast<int32_t *>(calloc(points + 1, sizeof(int32_t)));
    index->head = static_cast<int32_t *>(malloc((points + 1) * sizeof(int32_t)));
    if (!index->first || !index->head)
        return false;

    for (int32_t pos = 0; pos < index->count; ++pos)
    {
        const int32_t *corner = index->corners + 3 * size_t(pos);
        for (int32_t k = 0; k < 3; ++k)
            if (lists_point(corner, k))
                index->first[corner[k] + 1] += 1;
    }
    for (size_t p = 0; p < points; ++p)
        index->first[p + 1] += index->first[p];

    size_t entries = size_t(index->first[points]);
    index->positions = static_cast<int32_t *>(malloc((entries ? entries : 1) * sizeof(int32_t)));
    if (!index->positions)
        return false;

    // filled in sortpolys order, so each list is increasing
    memcpy(index->head, index->first, points * sizeof(int32_t));
    for (int32_t pos = 0; pos < index->count; ++pos)
    {
        const int32_t *corner = index->corners + 3 * size_t(pos);
        for (int32_t k = 0; k < 3; ++k)
            if (lists_point(corner, k))
                index->positions[index->head[corner[k]]++] = pos;
    }
    memcpy(index->head, index->first, points * sizeof(int32_t));
    return true;
}

static int32_t match_count(const int32_t *candidate, const int32_t *current)
{
    int32_t matches = 0;
    for (int32_t j = 0; j < 3; ++j)
        matches += current[j] == candidate[0] || current[j] == candidate[1] || current[j] == candidate[2];
    return matches;
}

static void sort3(const int32_t *in, int32_t out[3])
{
    int32_t a = in[0], b = in[1], c = in[2], t;
    if (a > b)
        t = a, a = b, b = t;
    if (b > c)
        t = b, b = c, c = t;
    if (a > b)
        t = a, a = b, b = t;
    out[0] = a, out[1] = b, out[2] = c;
}

// triangles with the same ids, counted with repeats, accept and refuse the
// same candidates
static bool same_ids(const int32_t *corner, const int32_t sorted[3])
{
    int32_t other[3];
    sort3(corner, other);
    return other[0] == sorted[0] && other[1] == sorted[1] && other[2] == sorted[2];
}

static int32_t list_length(const pair_index *index, int32_t point)
{
    return index->first[point + 1] - index->first[point];
}

// the first entry of the point's list at or after position from; entries at
// or before o and taken ones at the front are dropped for good on the way
static int32_t list_start(pair_index *index, int32_t point, int32_t o, int32_t from, const int32_t *shareflag)
{
    int32_t end = index->first[point + 1];
    int32_t at = index->head[point];
    while (at < end && (index->positions[at] <= o || shareflag[index->positions[at]]))
        ++at;
    index->head[point] = at;

    // known failures ahead: skip them by halving
    int32_t low = at, high = end;
    while (low < high)
    {
        int32_t mid = low + (high - low) / 2;
        if (index->positions[mid] < from)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// up to two lists walked together, in position order
struct merged_walk
{
    const int32_t *positions;
    int32_t at[2], end[2];
};

// the next position of either list, once even when both hold it; INT32_MAX at the end
static int32_t walk_next(merged_walk *w)
{
    int32_t a = w->at[0] < w->end[0] ? w->positions[w->at[0]] : INT32_MAX;
    int32_t b = w->at[1] < w->end[1] ? w->positions[w->at[1]] : INT32_MAX;
    int32_t p = a < b ? a : b;
    if (a == p && a != INT32_MAX)
        ++w->at[0];
    if (b == p && b != INT32_MAX)
        ++w->at[1];
    return p;
}

int32_t pair_index_build(pair_index *index, const spin_data *d, const polygon_id *sortpolys)
{
    assert(d->count >= 0);
    memset(index, 0, sizeof *index);
    index->count = d->count;

    // list entries are counted in 32 bits
    if (size_t(index->count) > size_t(INT32_MAX) / 3)
        return 0;

    index->corners = static_cast<int32_t *>(malloc(3 * size_t(index->count) * sizeof(int32_t)));
    if (!index->corners || !read_corners(index, d, sortpolys) || !build_lists(index))
    {
        pair_index_free(index);
        return 0;
    }

    index->resume = static_cast<int32_t *>(calloc(size_t(index->count), sizeof(int32_t)));
    if (!index->resume)
    {
        pair_index_free(index);
        return 0;
    }
    return 1;
}

void pair_index_free(pair_index *index)
{
    free(index->corners);
    free(index->first);
    free(index->head);
    free(index->positions);
    free(index->resume);
    memset(index, 0, sizeof *index);
}

int32_t pair_index_find(pair_index *index, int32_t o, const int32_t *shareflag)
{
    const int32_t *current = index->corners + 3 * size_t(o);
    if (current[0] < 0)
        return -1;

    // triangles with the same ids share one cursor, kept by the first of
    // them whose walk met the others: all before it is known to fail them
    int32_t group = index->resume[o] < 0 ? -1 - index->resume[o] : o;
    int32_t from = index->resume[group] > o + 1 ? index->resume[group] : o + 1;
    if (from >= index->count)
        return -1;

    int32_t sorted[3];
    sort3(current, sorted);

    // the lists that every accepted candidate stands in
    int32_t walked[2];
    int32_t lists = 2;
    if (sorted[0] != sorted[1] && sorted[1] != sorted[2])
    {
        // the two shortest of the three; ties by number, so that triangles
        // with the same ids walk the same lists
        int32_t l0 = list_length(index, sorted[0]), l1 = list_length(index, sorted[1]),
                l2 = list_length(index, sorted[2]);
        if (l2 < l0 || l2 < l1)
            walked[0] = l0 <= l1 ? sorted[0] : sorted[1], walked[1] = sorted[2];
        else
            walked[0] = sorted[0], walked[1] = sorted[1];
    }
    else if (sorted[0] != sorted[2])
    {
        // (x, x, y): the repeated id, which sorts to the middle
        walked[0] = sorted[1];
        lists = 1;
    }
    else
        return -1;

    merged_walk walk = {index->positions, {0, 0}, {0, 0}};
    for (int32_t w = 0; w < lists; ++w)
    {
        walk.at[w] = list_start(index, walked[w], o, from, shareflag);
        walk.end[w] = index->first[walked[w] + 1];
    }

    int32_t found = -1;
    for (int32_t p = walk_next(&walk); p != INT32_MAX; p = walk_next(&walk))
    {
        if (shareflag[p])
            continue;
        const int32_t *candidate = index->corners + 3 * size_t(p);
        if (match_count(candidate, current) == 2)
        {
            found = p;
            break;
        }
        if (same_ids(candidate, sorted))
            index->resume[p] = -1 - group;
    }

    // the found one is taken: the group goes on after it
    index->resume[group] = found >= 0 ? found : index->count;
    return found;
}
