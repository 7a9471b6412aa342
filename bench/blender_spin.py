# Run inside Blender, headless, by bench/blender:
#
#   blender -b --factory-startup --python-exit-code 1 -P bench/blender_spin.py -- IN.obj EDGES.txt OUT.obj
#
# Imports the OBJ, rotates each edge of EDGES.txt (two point numbers a line,
# as the OBJ's v lines count them) one by one with bmesh, and exports the
# mesh. Prints "import S rotate S export S rotated N" on a line of its own.
import sys
import time

import bmesh
import bpy

source, edges_path, target = sys.argv[sys.argv.index("--") + 1:]

start = time.perf_counter()
for thing in list(bpy.data.objects):
    bpy.data.objects.remove(thing, do_unlink=True)
if hasattr(bpy.ops.wm, "obj_import"):
    bpy.ops.wm.obj_import(filepath=source)
else:
    bpy.ops.import_scene.obj(filepath=source, split_mode="OFF")
imported = time.perf_counter()

with open(edges_path) as lines:
    edges = [tuple(int(n) for n in line.split()) for line in lines if line.strip()]

# the importer keeps the v lines' order when every point is used, as in the
# benchmark's grids: point n is vertex n - 1
thing = bpy.context.selected_objects[0]
mesh = thing.data
bm = bmesh.new()
bm.from_mesh(mesh)
bm.verts.ensure_lookup_table()
rotated = 0
for a, b in edges:
    va, vb = bm.verts[a - 1], bm.verts[b - 1]
    for edge in va.link_edges:
        if edge.other_vert(va) is vb:
            if bmesh.utils.edge_rotate(edge, False) is not None:
                rotated += 1
            break
bm.to_mesh(mesh)
bm.free()
spun = time.perf_counter()

if hasattr(bpy.ops.wm, "obj_export"):
    bpy.ops.wm.obj_export(filepath=target, export_uv=False, export_normals=False, export_materials=False,
                          export_selected_objects=False)
else:
    bpy.ops.export_scene.obj(filepath=target, use_uvs=False, use_normals=False, use_materials=False)
done = time.perf_counter()
print("import %.3f rotate %.3f export %.3f rotated %d" % (imported - start, spun - imported, done - spun, rotated))
