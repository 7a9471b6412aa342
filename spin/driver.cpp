/*
 * Runs the spin command once per activation. It opens an edit, collects the selected triangles
 * into the shared dat record through a scan, orders them, pairs adjacent ones and spins their
 * shared edges. Every failure or abort jumps to one cleanup block, which frees what was allocated,
 * gives back the acquired message service and ends the edit with the error code reached so far.
 * Messages go through the host's message service when it offers one, and a progress monitor
 * appears only for large selections.
 */
#include "spin/spin.h"

#include <stdlib.h>

static const char message_select[] = "Select 2 or more adjacent Triangles to spin their shared edges";
static const char message_no_polygons[] = "Out of memory (malloc failed for dat.polygons)";
static const char message_no_sortpolys[] = "Out of memory (malloc failed for sortpolys)";
static const char message_no_sortflag[] = "Out of memory (malloc failed for sortflag)";
static const char message_no_sharepolys[] = "Out of memory (malloc failed for sharepolys)";
static const char message_no_shareflag[] = "Out of memory (malloc failed for shareflag)";
static const char abort_title[] = "DaviVere :";
static const char abort_message[] = "Operation aborted at user request";
static const char monitor_title[] = "DaviVere";
static const char monitor_caption[] = "ESC to abort";

// the activation's own result when the host offers no monitor service
static const int32_t result_no_monitor_service = 2;

// a missing message service only silences the messages
static void show_error(const message_service *messages, const char *line)
{
    if (messages && messages->error)
        messages->error(line, "");
}

static void show_abort(const message_service *messages)
{
    if (messages && messages->info)
        messages->info(abort_title, abort_message);
}

int32_t spin_activate(int32_t, service_lookup_fn service_lookup, command_record *command)
{
    mesh_edit *op = command->begin_edit(BEGIN_EDIT_ARG1, BEGIN_EDIT_ARG2, BEGIN_EDIT_ARG3);
    if (!op)
        return 0;

    // Acquired here and released again on both exits below.
    const message_service *messages =
        static_cast<const message_service *>(service_lookup(SERVICE_MESSAGES, USE_ACQUIRE));
    monitor_service *monitors = static_cast<monitor_service *>(service_lookup(SERVICE_MONITOR, USE_TRANSIENT));

    // without a monitor service nothing is set up, but the edit is still
    // ended and the message service given back
    if (!monitors)
    {
        service_lookup(SERVICE_MESSAGES, USE_RELEASE);
        // Without a monitor service the edit still ends with no error, but the activation returns
        // its own distinct result.
        op->end_edit(op->state, EDIT_ERROR_NONE, END_EDIT_MODE);
        return result_no_monitor_service;
    }

    // Everything is set before the first goto, so cleanup can test each pointer whichever step
    // failed.
    monitor *progress = nullptr;
    polygon_id *sortpolys = nullptr;
    int32_t *sortflag = nullptr;
    polygon_id *sharepolys = nullptr;
    int32_t *shareflag = nullptr;
    int32_t positive_count = 0;
    int32_t share_count = 0;
    int32_t error_code = EDIT_ERROR_NONE;
    size_t count = 0;

    dat.op = op;
    dat.count = 0;
    dat.growth_failed = 0;
    // A one-entry start for the scan to grow. A failed growth shows up in dat.growth_failed, not
    // in the scan's result.
    dat.polygons = static_cast<polygon_id *>(malloc(sizeof(polygon_id)));
    if (!dat.polygons)
    {
        show_error(messages, message_no_polygons);
        goto cleanup;
    }

    // A nonzero scan result reaches end_edit unchanged, with no message shown.
    error_code = op->scan_polygons(op->state, collect_triangle, &dat, SCAN_MODE);
    if (error_code != 0)
        goto cleanup;

    if (dat.growth_failed)
    {
        show_error(messages, message_no_polygons);
        goto cleanup;
    }

    // Too small a selection only shows a message; the edit still ends with no error.
    if (dat.count < spin_min_triangles)
    {
        show_error(messages, message_select);
        goto cleanup;
    }
    count = size_t(dat.count);

    if (dat.count > spin_monitor_threshold)
    {
        // When creation fails, progress stays null and the later phases receive null. The total of
        // twice the triangle count covers the two phases that are handed the monitor.
        progress = monitors->create(monitor_title, monitor_caption);
        if (progress)
            progress->init(progress->data, uint32_t(dat.count) * 2);
    }

    sortpolys = static_cast<polygon_id *>(malloc(count * sizeof(polygon_id)));
    if (!sortpolys)
    {
        show_error(messages, message_no_sortpolys);
        goto cleanup;
    }
    sortflag = static_cast<int32_t *>(calloc(count, sizeof(int32_t)));
    if (!sortflag)
    {
        show_error(messages, message_no_sortflag);
        goto cleanup;
    }

    // Fills sortpolys and sortflag and counts positive_count before the share arrays exist;
    // pairing reads this sortpolys order.
    order_sides(&dat, sortpolys, sortflag, &positive_count);

    sharepolys = static_cast<polygon_id *>(malloc(count * sizeof(polygon_id)));
    if (!sharepolys)
    {
        show_error(messages, message_no_sharepolys);
        goto cleanup;
    }
    // Zeroed, so no triangle starts out taken.
    shareflag = static_cast<int32_t *>(calloc(count, sizeof(int32_t)));
    if (!shareflag)
    {
        show_error(messages, message_no_shareflag);
        goto cleanup;
    }

    // The || stops at an aborted pairing, so edges are spun only after pairing runs to its end.
    if (pair_triangles(&dat, sortpolys, sharepolys, shareflag, &share_count, progress) == phase_aborted ||
        spin_edges(op, sharepolys, share_count, positive_count, progress) == phase_aborted)
    {
        show_abort(messages);
        error_code = EDIT_ERROR_ABORTED;
    }

cleanup:
    if (progress)
    {
        // done is called while the monitor still exists, before destroy.
        progress->done(progress->data);
        monitors->destroy(progress);
    }
    if (sortflag)
        free(sortflag);
    if (sortpolys)
        free(sortpolys);
    if (sharepolys)
        free(sharepolys);
    if (shareflag)
        free(shareflag);
    if (dat.polygons)
        free(dat.polygons);
    service_lookup(SERVICE_MESSAGES, USE_RELEASE);
    op->end_edit(op->state, error_code, END_EDIT_MODE);
    // Returns 0 on every path past the monitor check; the host learns the outcome only through the
    // error code given to end_edit.
    return 0;
}
