/*
 * A host written in C and built with another default calling convention
 * than the module's (-mrtd: the called function pops its arguments): it runs
 * the command of a loaded plug-in on a unit square of two triangles. Every
 * function it hands across is declared HOST_CALL, as host.h asks, so the two
 * agree on every call. Loading the file is cdecl_host_main.c's: the Windows
 * API's own declarations do not survive -mrtd.
 */
#include <stdio.h>
#include <string.h>

#include "host/host.h"

/* The square has four points and two triangles. */
#define POINTS 4
#define POLYGONS 2

/* the square: triangle 11 (101 102 103, FACE, S1), triangle 12 (101 103 104, PTCH, S2) */
static const double xs[POINTS] = {1, 2, 2, 1};
/* Each triangle's three point handles, filled in by run_square before the command runs. */
static point_id square_points[POLYGONS][3];
static polygon_record polygons[POLYGONS];
/* Set by remove_polygon; from then on polygon_info answers NULL for that triangle. */
static int removed[POLYGONS];
/* A single record shared by every point_info answer: each call overwrites position[0], so an
   answer holds only until the next call. */
static point_record point;
/* Counts failed checks and any message shown. */
static int failures;

static void expect(int ok, const char *what)
{
    if (!ok)
    {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

/* what the command did, in call order */
static char trace[16][64];
/* The number of trace lines kept; once 16 lines are stored, further lines are dropped. */
static int traced;

static void note(const char *line)
{
    if (traced < 16)
        snprintf(trace[traced++], sizeof trace[0], "%s", line);
}

/* Handles are plain integers carried in pointer type, so 101 to 104 name the points. */
static point_id point_handle(int id)
{
    return (point_id)(uintptr_t)id;
}

static int index_of(polygon_id polygon)
{
    int id = (int)(uintptr_t)polygon;
    /* Triangle 11 maps to 0 and triangle 12 to 1; any other handle gives -1. */
    return id == 11 || id == 12 ? id - 11 : -1;
}

static void HOST_CALL end_edit(void *state, int32_t error_code, int32_t mode)
{
    char line[64];
    (void)state;
    snprintf(line, sizeof line, "end_edit %d %d", (int)error_code, (int)mode);
    note(line);
}

static int32_t HOST_CALL scan_polygons(void *state, scan_callback_fn callback, void *context, int32_t mode)
{
    int i;
    (void)state;
    (void)mode;
    /* Passes every triangle, removed or not, and ignores what the callback returns. */
    for (i = 0; i < POLYGONS; ++i)
        callback(context, &polygons[i]);
    return 0;
}

static const point_record *HOST_CALL point_info(void *state, point_id id)
{
    /* Handles 101 to 104 map to xs[0] to xs[3]; any other handle gets NULL. */
    int index = (int)(uintptr_t)id - 101;
    (void)state;
    if (index < 0 || index >= POINTS)
        return NULL;
    /* Only x is written; y and z keep the static record's zeros. */
    point.position[0] = xs[index];
    return &point;
}

static const polygon_record *HOST_CALL polygon_info(void *state, polygon_id polygon)
{
    int index = index_of(polygon);
    (void)state;
    /* Removed and unknown triangles both answer NULL. */
    return index < 0 || removed[index] ? NULL : &polygons[index];
}

static int32_t HOST_CALL remove_polygon(void *state, polygon_id polygon)
{
    char line[64];
    (void)state;
    snprintf(line, sizeof line, "remove_polygon %d", (int)(uintptr_t)polygon);
    note(line);
    if (index_of(polygon) >= 0)
        removed[index_of(polygon)] = 1;
    /* Reports success for any handle, known or not. */
    return 1;
}

static polygon_id HOST_CALL add_polygon(void *state, uint32_t type, const void *zero, const void *surface,
                                        int32_t point_count, const point_id *points)
{
    char line[64];
    (void)state;
    (void)zero;
    /* Logs the type, the surface name, the count and the first three point handles: "add_polygon
       FACE S1 3 104 101 102" is one such line. */
    snprintf(line, sizeof line, "add_polygon %s %s %d %d %d %d", type == POLYTYPE_FACE ? "FACE" : "PTCH",
             (const char *)surface, (int)point_count, (int)(uintptr_t)points[0], (int)(uintptr_t)points[1],
             (int)(uintptr_t)points[2]);
    note(line);
    /* No new handle is returned, so nothing the command adds can be read back. */
    return NULL;
}

static mesh_edit edit;

static mesh_edit *HOST_CALL begin_edit(int32_t a, int32_t b, int32_t c)
{
    (void)a;
    (void)b;
    (void)c;
    /* The same static edit is returned whatever the arguments are. */
    return &edit;
}

static void HOST_CALL show(const char *line1, const char *line2)
{
    printf("message: %s %s\n", line1, line2);
    /* Any message counts as a failure, since the square should spin without one. */
    ++failures;
}

static monitor *HOST_CALL create(const char *title, const char *caption)
{
    (void)title;
    (void)caption;
    /* Refuses every monitor. */
    return NULL;
}

static void HOST_CALL destroy(monitor *progress)
{
    (void)progress;
}

/* Both message slots lead to show. */
static message_service messages = {show, show};
static monitor_service monitors = {create, destroy};

static void *HOST_CALL lookup(const char *name, int32_t use)
{
    (void)use;
    if (strcmp(name, SERVICE_MESSAGES) == 0)
        return &messages;
    if (strcmp(name, SERVICE_MONITOR) == 0)
        return &monitors;
    /* Any other service name gets NULL. */
    return NULL;
}

/* runs the command of the module record on the square; the number of failed checks */
int __cdecl run_square(const module_record *record)
{
    /* Triangle 12 is removed and added again on points 102 103 104, then triangle 11 on 104 101
       102; each keeps its type and surface, and the edit ends with "end_edit 0 2". */
    static const char *const wanted[] = {
        "remove_polygon 12", "add_polygon PTCH S2 3 102 103 104",
        "remove_polygon 11", "add_polygon FACE S1 3 104 101 102",
        "end_edit 0 2",
    };
    static command_record command;
    const server_entry *server = record->servers;
    int i;

    expect(record->magic == MODULE_MAGIC && record->version == MODULE_VERSION && record->machine == MODULE_MACHINE,
           "the record's constants");
    /* startup must give MODULE_STARTUP_RESULT, which the check's text calls 4. */
    expect((uintptr_t)record->startup() == MODULE_STARTUP_RESULT, "startup gives 4");
    expect(strcmp(server->class_name, SERVER_CLASS) == 0 && strcmp(server->server_name, SERVER_NAME) == 0,
           "the server's names");

    /* Triangle 11 is 101 102 103 and triangle 12 is 101 103 104; together they share the diagonal
       101 to 103. */
    square_points[0][0] = point_handle(101);
    square_points[0][1] = point_handle(102);
    square_points[0][2] = point_handle(103);
    square_points[1][0] = point_handle(101);
    square_points[1][1] = point_handle(103);
    square_points[1][2] = point_handle(104);
    for (i = 0; i < POLYGONS; ++i)
    {
        polygons[i].id = (polygon_id)(uintptr_t)(11 + i);
        /* Both triangles are selected, so both are candidates for the command. */
        polygons[i].flags = POLYFLAG_SELECTED;
        polygons[i].point_count = 3;
        polygons[i].points = square_points[i];
        polygons[i].surface = i == 0 ? "S1" : "S2";
        polygons[i].type = i == 0 ? POLYTYPE_FACE : POLYTYPE_PTCH;
    }
    /* Only these six callbacks are set; every other member of the static edit stays zero. */
    edit.end_edit = end_edit;
    edit.scan_polygons = scan_polygons;
    edit.point_info = point_info;
    edit.polygon_info = polygon_info;
    edit.remove_polygon = remove_polygon;
    edit.add_polygon = add_polygon;
    command.begin_edit = begin_edit;

    /* The command reaches begin_edit only through this record, and reaches services only through
       lookup. */
    expect(server->activate(0, lookup, &command) == 0, "the activation's result");
    expect(traced == 5, "five calls that change the mesh or end the edit");
    /* Prints and compares at most five lines, even when more were traced. */
    for (i = 0; i < traced && i < 5; ++i)
    {
        printf("    %s\n", trace[i]);
        expect(strcmp(trace[i], wanted[i]) == 0, wanted[i]);
    }
    /* Shut down only after the trace is checked; the result is the number of failed checks. */
    record->shutdown();
    return failures;
}
