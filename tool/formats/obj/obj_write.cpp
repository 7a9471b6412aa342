#include "tool/formats/obj/obj_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <span>
#include <vector>

#include "tool/formats/gathered_writes.h"
#include "tool/formats/obj/obj_text.h"
#include "tool/formats/replaced_faces.h"

namespace tool
{

namespace
{

// the most one corner takes: three indices of 11 characters, two slashes, a blank
const size_t corner_room = 3 * 11 + 3;

// Writes index (from 0) of a kind, relative to the face's line where its
// face was written so and the line it names comes before.
char *put_index(char *at, int index, bool relative, int before)
{
    long written = relative && index < before ? long(index) - before : long(index) + 1;
    return std::to_chars(at, at + 12, written).ptr;
}

// The corner of point `id` on the line of face `own` (from 0; or none), as
// that face wrote it, else as its partner did.
corner corner_for(const mesh_file &input, uint32_t id, size_t own, size_t partner)
{
    const face_table &faces = input.faces;
    // the file's vertex of a point no old face has there: the first at its position
    corner alone{input.point_origin.empty() || id < 1 || id > input.point_origin.size() ? int(id) - 1
                                                                                        : input.point_origin[id - 1],
                 -1, -1};
    if (!faces.attributed() && !input.welded())
        return alone;
    uint32_t k = source_corner(faces, id, own, partner);
    return k == uint32_t(-1) ? alone : faces.at(k);
}

// `f` and the corners of a new polygon, in the written form of face `own`:
// its relative indices, and the empty slots it wrote (`1/`, `1/2/`)
char *put_face(char *at, const mesh_file &input, std::span<const uint32_t> points, size_t own, size_t partner)
{
    const face_form *form = own < input.faces.size() && !input.face_forms.empty() ? input.form_of(own) : nullptr;
    face_form plain;
    if (!form)
        form = &plain;
    bool texcoord_slot = form->form & (empty_texcoords | empty_normals), normal_slot = form->form & empty_normals;
    *at++ = 'f';
    for (uint32_t id : points)
    {
        corner c = corner_for(input, id, own, partner);
        *at++ = ' ';
        at = put_index(at, c.point, form->form & relative_points, form->points_before);
        if (c.texcoord >= 0 || c.normal >= 0 || texcoord_slot)
            *at++ = '/';
        if (c.texcoord >= 0)
            at = put_index(at, c.texcoord, form->form & relative_texcoords, form->texcoords_before);
        if (c.normal >= 0 || normal_slot)
            *at++ = '/';
        if (c.normal >= 0)
            at = put_index(at, c.normal, form->form & relative_normals, form->normals_before);
    }
    return at;
}

} // namespace

void write_obj(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &sink)
{
    const face_table &faces = input.faces;
    const size_t none = size_t(-1);
    replaced_faces replaced(input, result, edits);

    gathered_writes out(sink);
    std::string_view text = input.text;
    obj_line_reader lines(text);
    size_t from = 0;
    for (size_t f = 0; f < faces.size(); ++f)
    {
        if (replaced.fates[f] == kept)
            continue;
        size_t begin = faces.line_begin[f];
        obj_line_span line = lines.span(begin);
        out.copy(text.substr(from, begin - from));
        if (replaced.fates[f] == dropped)
        {
            from = line.next;
            continue;
        }

        std::span<const uint32_t> points = replaced.points(faces, f, result, edits);
        out.copy(text.substr(begin, line.content - begin));
        char *at = out.room(points.size() * corner_room + 2);
        at = put_face(at, input, points, f, replaced.partner(faces, f, edits));
        // a comment glued to the data gets a blank before it, as every reader reads it
        if (line.comment < line.end && !obj_blank(text[line.comment]))
            *at++ = ' ';
        out.used(at);
        out.copy(text.substr(line.comment, line.end - line.comment));
        from = line.end;
    }
    out.copy(text.substr(from));

    for (uint32_t id : edits.unplaced)
        if (const polygon *added = result.find(id))
        {
            if (out.last_byte() != 0 && out.last_byte() != '\n' && out.last_byte() != '\r')
                out.copy("\n");
            std::span<const uint32_t> points = added->points();
            char *at = out.room(points.size() * corner_room + 2);
            at = put_face(at, input, points, none, none);
            *at++ = '\n';
            out.used(at);
        }
    out.flush();
}

std::string rewrite_obj(const mesh_file &input, const mesh &result, const edit_trace &edits)
{
    string_sink text;
    write_obj(input, result, edits, text);
    return std::move(text.text);
}

} // namespace tool
