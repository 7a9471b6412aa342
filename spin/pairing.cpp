#include "spin/spin.h"

#include "spin/pair_index.h"

int32_t tris_adjacent(const spin_data *d, polygon_id first, polygon_id second)
{
    mesh_edit *op = d->op;

    const polygon_record *record = op->polygon_info(op->state, first);
    if (!record || !record->points)
        return 0;
    point_id f[3] = {record->points[0], record->points[1], record->points[2]};

    record = op->polygon_info(op->state, second);
    if (!record || !record->points)
        return 0;
    point_id s[3] = {record->points[0], record->points[1], record->points[2]};

    // each entry of the second triangle counts at most once, and one entry
    // of the first may match several when the second repeats an id
    int32_t used[3] = {0, 0, 0};
    int32_t matches = 0;
    for (int32_t i = 0; i < 3; ++i)
    {
        for (int32_t j = 0; j < 3; ++j)
        {
            if (!used[j] && s[j] == f[i])
            {
                matches += 1;
                used[j] = 1;
            }
        }
    }

    return matches == 2;
}

// How the loop finds the partner of the triangle at o: the earliest later
// position, free in shareflag, whose triangle tris_adjacent accepts as
// candidate against it; -1 if none. The loop around it is the same for
// every search, so stepping, aborting and skipping cannot drift apart.
struct candidate_search
{
    int32_t (*find)(void *state, int32_t o, const int32_t *shareflag);
    void *state;
};

static phase_outcome pair_loop(const candidate_search *search, int32_t n, const polygon_id *sortpolys,
                               polygon_id *sharepolys, int32_t *shareflag, int32_t *share_count, monitor *progress)
{
    for (int32_t o = 0; o < n - 1; ++o)
    {
        // the step comes first, also for a triangle already taken
        if (progress && progress->step(progress->data, 1) != 0)
            return phase_aborted;

        if (shareflag[o])
            continue;

        // the current triangle first, its partner second; only the partner
        // is marked taken
        int32_t i = search->find(search->state, o, shareflag);
        if (i >= 0)
        {
            sharepolys[*share_count] = sortpolys[o];
            sharepolys[*share_count + 1] = sortpolys[i];
            *share_count += 2;
            shareflag[i] = 1;
        }
    }

    return phase_complete;
}

struct scan_state
{
    const spin_data *d;
    const polygon_id *sortpolys;
};

// every later free triangle in turn, one tris_adjacent each
static int32_t scan_find(void *state, int32_t o, const int32_t *shareflag)
{
    const scan_state *scan = static_cast<const scan_state *>(state);
    for (int32_t i = o + 1; i < scan->d->count; ++i)
    {
        if (shareflag[i])
            continue;

        // the candidate goes first: the test is not symmetric
        if (tris_adjacent(scan->d, scan->sortpolys[i], scan->sortpolys[o]))
            return i;
    }
    return -1;
}

static int32_t index_find(void *state, int32_t o, const int32_t *shareflag)
{
    return pair_index_find(static_cast<pair_index *>(state), o, shareflag);
}

phase_outcome pair_triangles_scan(const spin_data *d, const polygon_id *sortpolys, polygon_id *sharepolys,
                                  int32_t *shareflag, int32_t *share_count, monitor *progress)
{
    scan_state scan = {d, sortpolys};
    candidate_search search = {scan_find, &scan};
    return pair_loop(&search, d->count, sortpolys, sharepolys, shareflag, share_count, progress);
}

phase_outcome pair_triangles(const spin_data *d, const polygon_id *sortpolys, polygon_id *sharepolys,
                             int32_t *shareflag, int32_t *share_count, monitor *progress)
{
    // without room for the index the plain scan finds the same pairs, only slower
    pair_index index;
    if (!pair_index_build(&index, d, sortpolys))
        return pair_triangles_scan(d, sortpolys, sharepolys, shareflag, share_count, progress);

    candidate_search search = {index_find, &index};
    phase_outcome outcome = pair_loop(&search, d->count, sortpolys, sharepolys, shareflag, share_count, progress);
    pair_index_free(&index);
    return outcome;
}
