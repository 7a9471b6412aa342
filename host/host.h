/*
 * The host application's plug-in interface, as far as this module uses it.
 *
 * Every record is laid out for the 32-bit host (4 bytes a slot) and keeps
 * the same shape on 64-bit platforms: addresses, handles, function pointers
 * and reserved slots are pointer-width fields, integers and four-character
 * codes stay 32 bits. Hosts may append fields after the last one listed.
 *
 * Records handed out by the host belong to the host. A record returned by
 * an operation stays readable only until the next call of that operation.
 */
#ifndef HOST_HOST_H
#define HOST_HOST_H

/* the contract keeps its C layout, one record a block */
/* clang-format off */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every call between host and module is a plain C call in the 32-bit host's
   convention, cdecl, whatever the compiler's default: code built with another
   default (-mrtd, /Gz) gets a type error where it hands a function across,
   instead of a stack that silently goes wrong, and declares those functions
   HOST_CALL. 64-bit targets have one convention, and compilers warn about the
   attribute there. */
#if defined(__i386__) || defined(_M_IX86)
#if defined(_MSC_VER)
#define HOST_CALL __cdecl
#else
#define HOST_CALL __attribute__((__cdecl__)) /* the reserved spelling: windows.h defines cdecl */
#endif
#else
#define HOST_CALL
#endif

/* opaque handles issued by the host: stored, passed back, compared */
typedef struct polygon_handle *polygon_id;
typedef struct point_handle *point_id;

/* four-character codes pack their first character in the top byte */
#define HOST_FOURCC(a, b, c, d) \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))

#define POLYTYPE_FACE HOST_FOURCC('F', 'A', 'C', 'E')
#define POLYTYPE_PTCH HOST_FOURCC('P', 'T', 'C', 'H')

/* bit 0 of polygon_record.flags */
#define POLYFLAG_SELECTED 1

/* use codes of the service lookup */
enum
{
    USE_TRANSIENT = 0, /* look up for the length of the call */
    USE_ACQUIRE = 1,   /* look up and hold until released */
    USE_RELEASE = 2,   /* give back what USE_ACQUIRE took; result unused */
};

/* service names */
#define SERVICE_MESSAGES "Info Messages"
#define SERVICE_MONITOR "QDX: Dynamic Monitor"

/* the module record's constants; how a host checks them is the host's */
#define MODULE_MAGIC 0x04121994u
#define MODULE_VERSION 3u
#define MODULE_MACHINE 0x300u

/* what this module's startup returns, as a pointer: not null */
#define MODULE_STARTUP_RESULT 4u

/* the host's server class of commands, and this module's one server in it */
#define SERVER_CLASS "CommandSequence"
#define SERVER_NAME "Dudi_Daz_Adevi"

/* the arguments the module passes to the host's calls; their meaning is the host's */
#define BEGIN_EDIT_ARG1 0
#define BEGIN_EDIT_ARG2 0
#define BEGIN_EDIT_ARG3 1
#define SCAN_MODE 1     /* scan_polygons' mode */
#define END_EDIT_MODE 2 /* end_edit's mode */

/* the error codes the module hands to end_edit, besides a scan's own nonzero result, handed on as it came; what
   the host does with each is the host's */
#define EDIT_ERROR_NONE 0    /* the command met no error */
#define EDIT_ERROR_ABORTED 4 /* the user aborted at a monitor step */

typedef struct command_record command_record;
typedef struct mesh_edit mesh_edit;
typedef struct polygon_record polygon_record;
typedef struct point_record point_record;
typedef struct message_service message_service;
typedef struct monitor_service monitor_service;
typedef struct monitor monitor;
typedef struct module_record module_record;
typedef struct server_entry server_entry;
typedef struct server_tag server_tag;

/* The host's, valid during the activation it is passed to: the named service record (the host's) or null; with
   USE_ACQUIRE the record is held until given back with USE_RELEASE, with USE_TRANSIENT valid during the activation. */
typedef void *(HOST_CALL *service_lookup_fn)(const char *name, int32_t use);

/* The module's, called by the host once per polygon visited, before scan_polygons returns; the record is the
   host's and valid only during the call. Returns 0 to go on (this module's always does). */
typedef int32_t (HOST_CALL *scan_callback_fn)(void *context, const polygon_record *polygon);

/* A server's activation, called by the host once per invocation and run whole before it returns: the first argument
   is not read, lookup and command are the host's and valid during the call; this module's result is 0, or 2 when
   the host offers no monitor service. */
typedef int32_t (HOST_CALL *activate_fn)(int32_t unused, service_lookup_fn service_lookup, command_record *command);

/* The module's start-up, reached through the module record; when the host calls it, relative to the activations,
   and what it does with the result are the host's. This module's returns MODULE_STARTUP_RESULT and does nothing
   else. */
typedef void *(HOST_CALL *startup_fn)(void);

/* The module's shutdown, reached through the module record; when the host calls it is the host's. This module's
   does nothing. */
typedef void (HOST_CALL *shutdown_fn)(void);

/* The host's, valid during the activation call it is passed to; the module reads begin_edit alone. */
struct command_record
{
    void *reserved[4]; /* the host's; never read */
    /* Opens a mesh edit, called with BEGIN_EDIT_ARG1..3; the edit is the host's and stays valid until its end_edit;
       null when there is nothing to edit, and the command then ends at once. */
    mesh_edit *(HOST_CALL *begin_edit)(int32_t arg1, int32_t arg2, int32_t arg3);
};

/* The host's, from begin_edit until end_edit; every operation takes state first. */
struct mesh_edit
{
    /* the host's own state, opaque to the module */
    void *state;
    void *reserved1; /* the host's; never read */
    /* Ends the edit, once, with an EDIT_ERROR_ code or the scan's result, and END_EDIT_MODE; the edit is gone after. */
    void (HOST_CALL *end_edit)(void *state, int32_t error_code, int32_t mode);
    void *reserved3[3]; /* the host's; never read */
    /* Called with SCAN_MODE: calls callback(context, record) for each polygon visited before returning; 0 or an
       error code of the host's, which the module hands back to end_edit. */
    int32_t (HOST_CALL *scan_polygons)(void *state, scan_callback_fn callback, void *context, int32_t mode);
    /* The point's record, the host's, valid until the next point_info call; null if unknown. */
    const point_record *(HOST_CALL *point_info)(void *state, point_id point);
    /* The polygon's record, the host's, valid until the next polygon_info call; null if unknown. */
    const polygon_record *(HOST_CALL *polygon_info)(void *state, polygon_id polygon);
    void *reserved9[8]; /* the host's; never read */
    /* Removes the polygon; other polygons' ids stay valid; the result is the host's and never read. */
    int32_t (HOST_CALL *remove_polygon)(void *state, polygon_id polygon);
    void *reserved18[6]; /* the host's; never read */
    /* Adds a polygon. zero: a slot of the host's, always null; surface: as read from a polygon_record, accepted
       also after that polygon's removal; points: copied during the call. The result is never read. */
    polygon_id (HOST_CALL *add_polygon)(void *state, uint32_t type, const void *zero, const void *surface,
                                        int32_t point_count, const point_id *points);
};

/* The host's, valid until the next polygon_info call, or during the scan callback it is passed to. */
struct polygon_record
{
    polygon_id id;           /* the polygon's handle, valid while the polygon stays in the edit */
    void *reserved1;         /* the host's; never read */
    void *reserved2;         /* the host's; never read */
    int32_t flags;           /* POLYFLAG_SELECTED: part of the user's selection */
    int32_t point_count;     /* ids at points; only 3-point polygons are collected */
    const point_id *points;  /* point_count ids, the host's, valid with the record */
    const void *surface;     /* opaque; handed back to add_polygon as read */
    uint32_t type;           /* four-character code, POLYTYPE_ */
};

/* The host's, valid until the next point_info call. */
struct point_record
{
    void *reserved[4];  /* the host's; never read */
    double position[3]; /* x, y, z; only x is read, by side ordering */
};

/* The host's, looked up with USE_ACQUIRE and held until given back with USE_RELEASE. */
struct message_service
{
    /* Shows two lines of information; the texts are read during the call only; result none. */
    void (HOST_CALL *info)(const char *line1, const char *line2);
    /* Shows two lines as an error; the texts are read during the call only; result none. */
    void (HOST_CALL *error)(const char *line1, const char *line2);
};

/* The host's, looked up with USE_TRANSIENT, valid during the activation call. */
struct monitor_service
{
    /* Opens a progress monitor, the host's, valid until destroy; null when the host will not show one. */
    monitor *(HOST_CALL *create)(const char *title, const char *caption);
    /* Closes a monitor that create gave, after its done; it is gone afterwards. */
    void (HOST_CALL *destroy)(monitor *progress);
};

/* The host's, from create until destroy. */
struct monitor
{
    void *data; /* the host's own; the first argument of init, step and done */
    /* Sets the total the steps count towards, before the first step; the steps may add up to less (this command
       announces twice its triangles and steps by fewer). */
    void (HOST_CALL *init)(void *data, uint32_t total);
    /* Advances the monitor; nonzero when the user asked to abort. */
    int32_t (HOST_CALL *step)(void *data, uint32_t increment);
    /* Ends the monitor's work, before its destroy. */
    void (HOST_CALL *done)(void *data);
};

/* The module's constant data, read by the host while the library is loaded. */
struct server_tag
{
    const void *words[2]; /* an all-zero entry ends a tag list; other entries are the host's to define */
};

/* The module's constant data, read by the host while the library is loaded; an all-zero entry ends a list. */
struct server_entry
{
    const char *class_name;  /* the server's class, zero-ended text: SERVER_CLASS */
    const char *server_name; /* the server's name within its class, zero-ended text: SERVER_NAME */
    activate_fn activate;    /* called by the host for each invocation of the server */
    const server_tag *tags;  /* never null; an empty list is its all-zero end alone */
};

/* The module's one export, _mod_descrip: constant data, complete at load, read by the host alone. */
struct module_record
{
    uint32_t magic;               /* MODULE_MAGIC */
    uint32_t version;             /* MODULE_VERSION */
    uint32_t machine;             /* MODULE_MACHINE */
    startup_fn startup;           /* the module's start-up; see startup_fn */
    shutdown_fn shutdown;         /* the module's shutdown; see shutdown_fn */
    const server_entry *servers;  /* the server list, the module's, ending with an all-zero entry */
};

#ifdef __cplusplus
} /* extern "C" */
#define HOST_STATIC_ASSERT(cond) static_assert(cond, #cond)
#else
#define HOST_STATIC_ASSERT(cond) _Static_assert(cond, #cond)
#endif

/* the binary interface: 32-bit offsets, and their 64-bit counterparts */
#if UINTPTR_MAX == 0xFFFFFFFFu
#define HOST_AT(off32, off64) (off32)
#else
#define HOST_AT(off32, off64) (off64)
#endif

HOST_STATIC_ASSERT(sizeof(void *) == 4 || sizeof(void *) == 8);
HOST_STATIC_ASSERT(offsetof(command_record, begin_edit) == HOST_AT(16, 32));

HOST_STATIC_ASSERT(offsetof(mesh_edit, state) == 0);
HOST_STATIC_ASSERT(offsetof(mesh_edit, reserved1) == HOST_AT(4, 8));
HOST_STATIC_ASSERT(offsetof(mesh_edit, end_edit) == HOST_AT(8, 16));
HOST_STATIC_ASSERT(offsetof(mesh_edit, reserved3) == HOST_AT(12, 24));
HOST_STATIC_ASSERT(offsetof(mesh_edit, scan_polygons) == HOST_AT(24, 48));
HOST_STATIC_ASSERT(offsetof(mesh_edit, point_info) == HOST_AT(28, 56));
HOST_STATIC_ASSERT(offsetof(mesh_edit, polygon_info) == HOST_AT(32, 64));
HOST_STATIC_ASSERT(offsetof(mesh_edit, reserved9) == HOST_AT(36, 72));
HOST_STATIC_ASSERT(offsetof(mesh_edit, remove_polygon) == HOST_AT(68, 136));
HOST_STATIC_ASSERT(offsetof(mesh_edit, reserved18) == HOST_AT(72, 144));
HOST_STATIC_ASSERT(offsetof(mesh_edit, add_polygon) == HOST_AT(96, 192));

HOST_STATIC_ASSERT(offsetof(polygon_record, id) == 0);
HOST_STATIC_ASSERT(offsetof(polygon_record, reserved1) == HOST_AT(4, 8));
HOST_STATIC_ASSERT(offsetof(polygon_record, reserved2) == HOST_AT(8, 16));
HOST_STATIC_ASSERT(offsetof(polygon_record, flags) == HOST_AT(12, 24));
HOST_STATIC_ASSERT(offsetof(polygon_record, point_count) == HOST_AT(16, 28));
HOST_STATIC_ASSERT(offsetof(polygon_record, points) == HOST_AT(20, 32));
HOST_STATIC_ASSERT(offsetof(polygon_record, surface) == HOST_AT(24, 40));
HOST_STATIC_ASSERT(offsetof(polygon_record, type) == HOST_AT(28, 48));

HOST_STATIC_ASSERT(offsetof(point_record, position) == HOST_AT(16, 32));

HOST_STATIC_ASSERT(offsetof(message_service, info) == 0);
HOST_STATIC_ASSERT(offsetof(message_service, error) == HOST_AT(4, 8));

HOST_STATIC_ASSERT(offsetof(monitor_service, create) == 0);
HOST_STATIC_ASSERT(offsetof(monitor_service, destroy) == HOST_AT(4, 8));

HOST_STATIC_ASSERT(offsetof(monitor, data) == 0);
HOST_STATIC_ASSERT(offsetof(monitor, init) == HOST_AT(4, 8));
HOST_STATIC_ASSERT(offsetof(monitor, step) == HOST_AT(8, 16));
HOST_STATIC_ASSERT(offsetof(monitor, done) == HOST_AT(12, 24));

HOST_STATIC_ASSERT(sizeof(module_record) == HOST_AT(24, 40));
HOST_STATIC_ASSERT(offsetof(module_record, magic) == 0);
HOST_STATIC_ASSERT(offsetof(module_record, version) == 4);
HOST_STATIC_ASSERT(offsetof(module_record, machine) == 8);
HOST_STATIC_ASSERT(offsetof(module_record, startup) == HOST_AT(12, 16));
HOST_STATIC_ASSERT(offsetof(module_record, shutdown) == HOST_AT(16, 24));
HOST_STATIC_ASSERT(offsetof(module_record, servers) == HOST_AT(20, 32));

HOST_STATIC_ASSERT(sizeof(server_entry) == HOST_AT(16, 32));
HOST_STATIC_ASSERT(offsetof(server_entry, class_name) == 0);
HOST_STATIC_ASSERT(offsetof(server_entry, server_name) == HOST_AT(4, 8));
HOST_STATIC_ASSERT(offsetof(server_entry, activate) == HOST_AT(8, 16));
HOST_STATIC_ASSERT(offsetof(server_entry, tags) == HOST_AT(12, 24));

HOST_STATIC_ASSERT(sizeof(server_tag) == HOST_AT(8, 16));

HOST_STATIC_ASSERT(MODULE_STARTUP_RESULT != 0); /* startup's result is not null */

HOST_STATIC_ASSERT(POLYTYPE_FACE == 0x46414345u);
HOST_STATIC_ASSERT(POLYTYPE_PTCH == 0x50544348u);

/* clang-format on */

#endif /* HOST_HOST_H */
