// The before-and-after page: the mesh as the tool read it and as the command
// left it, each face filled by the legend entry the tool chose for it. All it
// shows comes from the mesh-data element (schema in ../README.md); text from
// the data goes into the page through textContent only, so no name from a
// mesh file can become markup.
import {
    AmbientLight,
    BufferAttribute,
    BufferGeometry,
    Color,
    DirectionalLight,
    DoubleSide,
    Float32BufferAttribute,
    LineBasicMaterial,
    LineSegments,
    Mesh,
    MeshLambertMaterial,
    PerspectiveCamera,
    Points,
    Raycaster,
    Scene,
    ShaderMaterial,
    ShapeUtils,
    Sphere,
    Vector2,
    Vector3,
    WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { LineMaterial } from 'three/addons/lines/LineMaterial.js';
import { LineSegments2 } from 'three/addons/lines/LineSegments2.js';
import { LineSegmentsGeometry } from 'three/addons/lines/LineSegmentsGeometry.js';
import { triangle_tree } from './triangle_tree.js';

const sides = ['before', 'after'];
const background = 0xffffff;
const edge_colour = 0x555555;
const highlight_colour = 0x1a73e8;
const pairs_listed = 1000; // the rest are counted, not listed: a list of thousands helps no one
const edges_drawn = 200000; // beyond this the outlines cost more memory than they show
const labels_drawn = 1000; // numbers on the mesh, for the first problem pairs
const labels_shown = 30; // at most on a side at once; zooming in shows the others

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = String(text);
    return e;
}

function fail(message) {
    document.body.dataset.ready = 'error';
    window.viewerReady = false;
    const box = $('failure');
    box.hidden = false;
    box.textContent = 'The page cannot show this mesh: ' + message;
    $('layout').hidden = true;
    console.error('viewer: ' + message);
}

const typed_kinds = { uint8: Uint8Array, uint16: Uint16Array, uint32: Uint32Array, float32: Float32Array };

// A typed array of the data ({type, base64}, little-endian), or null for null.
function typed(field, what) {
    if (field === null || field === undefined) return null;
    const kind = typed_kinds[field.type];
    if (!kind || typeof field.base64 !== 'string') throw new Error(what + ' is not a typed array');
    let bytes;
    if (typeof Uint8Array.fromBase64 === 'function') bytes = Uint8Array.fromBase64(field.base64);
    else {
        const text = atob(field.base64);
        bytes = new Uint8Array(text.length);
        for (let k = 0; k < text.length; ++k) bytes[k] = text.charCodeAt(k);
    }
    if (bytes.length % kind.BYTES_PER_ELEMENT) throw new Error(what + ' has a partial ' + field.type);
    return new kind(bytes.buffer, bytes.byteOffset, bytes.length / kind.BYTES_PER_ELEMENT);
}

function need(ok, message) {
    if (!ok) throw new Error(message);
}

// ---- the model: faces, their triangles, the point table ----

// The points the page holds, by their place in `points` (a "slot", as the
// faces' corners name them); a point's number, as the `v` lines count, is
// its entry in `point_numbers`, or its slot + 1.
class point_table {
    constructor(data) {
        this.xyz = typed(data.points, 'points');
        need(this.xyz && this.xyz.length % 3 === 0, 'points is not a list of x, y, z');
        this.count = this.xyz.length / 3;
        this.numbers = typed(data.point_numbers, 'point_numbers');
        if (this.numbers) {
            need(this.numbers.length === this.count, 'point_numbers does not match points');
            for (let k = 1; k < this.count; ++k) need(this.numbers[k - 1] < this.numbers[k], 'point_numbers is not in increasing order');
        }
    }
    // the slot of point number n, or -1
    slot(n) {
        if (!this.numbers) return n >= 1 && n <= this.count ? n - 1 : -1;
        let lo = 0;
        let hi = this.count - 1;
        while (lo <= hi) {
            const mid = (lo + hi) >> 1;
            const m = this.numbers[mid];
            if (m === n) return mid;
            if (m < n) lo = mid + 1;
            else hi = mid - 1;
        }
        return -1;
    }
    number(slot) {
        return this.numbers ? this.numbers[slot] : slot + 1;
    }
    held(slot) {
        return slot < this.count && Number.isFinite(this.xyz[3 * slot] + this.xyz[3 * slot + 1] + this.xyz[3 * slot + 2]);
    }
    at(slot, into = new Vector3()) {
        return slot < this.count ? into.set(this.xyz[3 * slot], this.xyz[3 * slot + 1], this.xyz[3 * slot + 2]) : null;
    }
    // by point number
    vector(n, into = new Vector3()) {
        const i = this.slot(n);
        return i < 0 ? null : this.at(i, into);
    }
}

// Where each face number stands in a list of faces: the k-th face's number
// is k + 1 when the list is null; else a search of the list, sorted once.
class face_numbers {
    constructor(list, count) {
        this.list = list;
        this.count = count;
        this.order = null;
    }
    of(k) {
        return this.list ? this.list[k] : k + 1;
    }
    index(n) {
        if (!this.list) return n >= 1 && n <= this.count ? n - 1 : undefined;
        if (!this.order) {
            // the tool writes them in increasing order: no sort needed then
            let sorted = true;
            for (let k = 1; k < this.count && sorted; ++k) sorted = this.list[k - 1] < this.list[k];
            this.order = sorted ? { length: this.count, identity: true } : Uint32Array.from({ length: this.count }, (_, k) => k).sort((a, b) => this.list[a] - this.list[b]);
        }
        if (this.order.identity) return this.search(n, (k) => k);
        return this.search(n, (k) => this.order[k]);
    }
    search(n, at) {
        let lo = 0;
        let hi = this.count - 1;
        while (lo <= hi) {
            const mid = (lo + hi) >> 1;
            const m = this.list[at(mid)];
            if (m === n) return at(mid);
            if (m < n) lo = mid + 1;
            else hi = mid - 1;
        }
        return undefined;
    }
}

// One side's faces: the k-th face's corners (slots) are
// corners[start[k], start[k + 1]); its fill and reasons kinds[kind[k]].
class face_list {
    constructor(d, side, kinds, points) {
        need(d && Number.isInteger(d.count) && d.count >= 0, side + ' is not a list of faces');
        const count = d.count;
        const sized = (field, what, length) => {
            const list = typed(field, side + ' ' + what);
            need(!list || list.length === length, side + ' ' + what + ' holds ' + list?.length + ' entries for ' + length);
            return list;
        };
        this.count = count;
        this.input = new face_numbers(sized(d.input, 'input', count), count);
        this.output = new face_numbers(sized(d.output, 'output', count), count);
        const sizes = sized(d.sizes, 'sizes', count);
        this.start = new Uint32Array(count + 1);
        for (let k = 0; k < count; ++k) this.start[k + 1] = this.start[k] + (sizes ? sizes[k] : 3);
        this.corners = sized(d.corners, 'corners', this.start[count]);
        need(this.corners, side + ' has no corners');
        this.kind = sized(d.kind, 'kind', count);
        need(this.kind, side + ' has no kinds');
        for (let k = 0; k < count; ++k) need(this.kind[k] < kinds.length, side + ' face ' + k + ' has no kind');
        this.group = sized(d.group, 'group', count);
        this.material = sized(d.material, 'material', count);
        this.kinds = kinds;
        this.points = points;
        // the number a test or the panel names a face by on this side
        this.numbers = side === 'before' ? this.input : this.output;
    }
    size(k) {
        return this.start[k + 1] - this.start[k];
    }
    corners_of(k) {
        return this.corners.subarray(this.start[k], this.start[k + 1]);
    }
    fill(k) {
        return this.kinds[this.kind[k]].fill;
    }
    reasons(k) {
        return this.kinds[this.kind[k]].reasons || [];
    }
    // three corners or more, each a point held
    drawable(k) {
        if (this.size(k) < 3) return false;
        for (let i = this.start[k]; i < this.start[k + 1]; ++i) if (!this.points.held(this.corners[i])) return false;
        return true;
    }
}

// The spun pairs with a face in the page, in the order spun.
class pair_list {
    constructor(p) {
        need(p && Number.isInteger(p.count) && Array.isArray(p.reason_keys), 'pairs missing');
        const count = p.count;
        const sized = (field, what, length) => {
            const list = typed(field, 'pairs ' + what);
            need(list && list.length === length, 'pairs ' + what + ' holds ' + list?.length + ' entries for ' + length);
            return list;
        };
        this.count = count;
        this.numbers = new face_numbers(p.number === null ? null : sized(p.number, 'number', count), count);
        this.input = sized(p.input, 'input', 2 * count);
        // null: each pair's faces after have the numbers of its faces before
        this.output = p.output === null ? this.input : sized(p.output, 'output', 2 * count);
        this.old_edge = sized(p.old_edge, 'old_edge', 2 * count);
        this.new_edge = sized(p.new_edge, 'new_edge', 2 * count);
        this.reason_bits = sized(p.reasons, 'reasons', count);
        this.reverted = p.reverted === null ? null : sized(p.reverted, 'reverted', count);
        this.reason_keys = p.reason_keys;
    }
    // pair k as the panel and the list show it
    get(k) {
        const two = (list) => [list[2 * k], list[2 * k + 1]];
        return {
            index: k,
            number: this.numbers.of(k),
            input: two(this.input),
            output: two(this.output),
            old_edge: two(this.old_edge),
            new_edge: two(this.new_edge),
            reasons: this.reason_keys.filter((_, j) => this.reason_bits[k] & (1 << j)),
            reverted: !!(this.reverted && this.reverted[k]),
        };
    }
    // the bits of `keys` among the reasons
    mask(keys) {
        let bits = 0;
        this.reason_keys.forEach((key, j) => {
            if (keys.has(key)) bits |= 1 << j;
        });
        return bits;
    }
}

// Checks what the drawing relies on; a writer's mistake shows as a message
// on the page instead of a half-drawn mesh.
function read_data() {
    const holder = $('mesh-data');
    if (!holder) throw new Error('no mesh-data element');
    const data = JSON.parse(holder.textContent);
    need(data && typeof data === 'object', 'the data is not an object');
    need(data.schema === 2, 'unknown data schema ' + JSON.stringify(data.schema));
    need(Array.isArray(data.legend) && data.counts && Array.isArray(data.kinds), 'legend, kinds or counts missing');
    const points = new point_table(data);
    const model = { data, points, pairs: new pair_list(data.pairs) };
    for (const side of sides) model[side] = new face_list(data[side], side, data.kinds, points);
    const s = data.seams;
    need(s && Number.isInteger(s.count), 'seams missing');
    model.seam_points = s.count ? typed(s.point, 'seams point') : new Uint32Array(0);
    need(model.seam_points.length === s.count, 'seams point does not match its count');
    return model;
}

// The triangles of a polygon, as corner indices, flat: a fan from its first
// corner when it is convex, else cut into ears in its best plane (a fan
// would fill a C-shaped face's mouth). Each triangle keeps the polygon's
// winding, so its back shows where the polygon's would.
function polygon_triangles(corners, points) {
    const n = corners.length;
    const fan = () => {
        const out = [];
        for (let k = 1; k + 1 < n; ++k) out.push(0, k, k + 1);
        return out;
    };
    const normal = face_normal(corners, points);
    if (n === 3 || normal.lengthSq() === 0) return fan();
    // a basis of the plane with u × v along the normal: the polygon turns
    // counter-clockwise in it
    const axis = Math.abs(normal.x) < 0.6 ? new Vector3(1, 0, 0) : new Vector3(0, 1, 0);
    const u = new Vector3().crossVectors(normal, axis).normalize();
    const v = new Vector3().crossVectors(normal, u);
    const p = new Vector3();
    const flat = Array.from(corners, (slot) => {
        points.at(slot, p);
        return new Vector2(p.dot(u), p.dot(v));
    });
    const turn = (a, b, c) => (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    let convex = true;
    for (let k = 0; k < n && convex; ++k) convex = turn(flat[k], flat[(k + 1) % n], flat[(k + 2) % n]) >= 0;
    if (convex) return fan();
    const out = [];
    for (const [a, b, c] of ShapeUtils.triangulateShape(flat.slice(), [])) {
        if (turn(flat[a], flat[b], flat[c]) >= 0) out.push(a, b, c);
        else out.push(a, c, b);
    }
    return out.length ? out : fan();
}

// One side's faces as a triangle soup, with the face each triangle came from.
function build_side(faces, points, kind_colours) {
    // polygons other than triangles are only drawn, never spun: few of them
    const cut = new Map();
    let triangles = 0;
    let skipped = 0;
    for (let k = 0; k < faces.count; ++k) {
        if (!faces.drawable(k)) {
            ++skipped;
            continue;
        }
        const n = faces.size(k);
        if (n === 3) ++triangles;
        else {
            const corners = polygon_triangles(faces.corners_of(k), points);
            cut.set(k, corners);
            triangles += corners.length / 3;
        }
    }
    const position = new Float32Array(triangles * 9);
    const colour = new Float32Array(triangles * 9);
    const face_of = new Uint32Array(triangles);
    const xyz = points.xyz;
    const triangle = [0, 1, 2];
    let t = 0;
    for (let k = 0; k < faces.count; ++k) {
        if (!faces.drawable(k)) continue;
        const c = kind_colours[faces.kind[k]];
        const first = faces.start[k];
        const corners = cut.get(k) ?? triangle;
        for (let i = 0; i < corners.length; i += 3) {
            for (let j = 0; j < 3; ++j) {
                const from = 3 * faces.corners[first + corners[i + j]];
                const to = t * 9 + j * 3;
                position[to] = xyz[from];
                position[to + 1] = xyz[from + 1];
                position[to + 2] = xyz[from + 2];
                colour[to] = c.r;
                colour[to + 1] = c.g;
                colour[to + 2] = c.b;
            }
            face_of[t++] = k;
        }
    }
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(position, 3));
    geometry.setAttribute('color', new BufferAttribute(colour, 3));
    geometry.computeBoundingSphere();
    return { geometry, face_of, skipped };
}

// the edges of some faces (their places in the list; null for all), each
// once, as line segments' ends, the way the first face that has it goes
function outline_positions(faces, points, which) {
    const count = which ? which.length : faces.count;
    const corners = which ? which.reduce((sum, k) => sum + faces.size(k), 0) : faces.corners.length;
    // a pair of slots as one number, exact up to 94 million points
    const scale = points.count + 1;
    const seen = new Set();
    const out = new Float32Array(corners * 6);
    const xyz = points.xyz;
    let at = 0;
    for (let w = 0; w < count; ++w) {
        const k = which ? which[w] : w;
        const first = faces.start[k];
        const n = faces.size(k);
        for (let i = 0; i < n; ++i) {
            const u = faces.corners[first + i];
            const v = faces.corners[first + ((i + 1) % n)];
            const key = u < v ? u * scale + v : v * scale + u;
            if (seen.has(key) || !points.held(u) || !points.held(v)) continue;
            seen.add(key);
            out.set(xyz.subarray(3 * u, 3 * u + 3), at);
            out.set(xyz.subarray(3 * v, 3 * v + 3), at + 3);
            at += 6;
        }
    }
    return out.subarray(0, at);
}

// segments between point numbers, flat: [u1, v1, u2, v2, ...]
function edge_positions(ends, points) {
    const out = [];
    const a = new Vector3();
    const b = new Vector3();
    for (let k = 0; k + 1 < ends.length; k += 2) if (points.vector(ends[k], a) && points.vector(ends[k + 1], b)) out.push(a.x, a.y, a.z, b.x, b.y, b.z);
    return out;
}

// The seam corners' mark, as in the SVG: a thin ring per point, its size a
// third of the point's shortest edge so that the rings of neighbours never
// meet, within a few pixels on screen. Where many seams meet (a pole) they
// stay separate outlines instead of merging into a disc.
const ring_pixels = { least: 5, most: 14, line: 1.6 };
function seam_rings(seam_points, faces, points, hex) {
    // by slot
    const shortest = new Map();
    for (const n of seam_points) {
        const slot = points.slot(n);
        if (slot >= 0 && points.held(slot)) shortest.set(slot, Infinity);
    }
    const a = new Vector3();
    const b = new Vector3();
    for (let k = 0; k < faces.count; ++k) {
        const ps = faces.corners_of(k);
        for (let i = 0; i < ps.length; ++i) {
            const u = ps[i];
            const w = ps[(i + 1) % ps.length];
            if (!shortest.has(u) && !shortest.has(w)) continue;
            if (!points.held(u) || !points.held(w)) continue;
            const length = points.at(u, a).distanceTo(points.at(w, b));
            if (length <= 0) continue;
            for (const x of [u, w]) if (shortest.has(x) && length < shortest.get(x)) shortest.set(x, length);
        }
    }
    const at = [];
    const radius = [];
    for (const [slot, length] of shortest) {
        points.at(slot, a);
        at.push(a.x, a.y, a.z);
        radius.push(Number.isFinite(length) ? length / 3 : 0);
    }
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new Float32BufferAttribute(at, 3));
    geometry.setAttribute('radius', new Float32BufferAttribute(radius, 1));
    const [r, g, b_] = [1, 3, 5].map((k) => parseInt(hex.slice(k, k + 2), 16) / 255);
    const material = new ShaderMaterial({
        uniforms: {
            colour: { value: new Vector3(r, g, b_) },
            scale: { value: 1 }, // pixels per unit of length at a distance of 1
            least: { value: ring_pixels.least },
            most: { value: ring_pixels.most },
            line: { value: ring_pixels.line },
        },
        vertexShader: `
            attribute float radius;
            uniform float scale, least, most;
            varying float across;
            void main() {
                vec4 at = modelViewMatrix * vec4(position, 1.0);
                across = clamp(2.0 * radius * scale / max(-at.z, 1e-9), least, most);
                // toward the eye by the ring's size, so that the faces
                // around its point hide no part of it; a ring behind the
                // mesh stays hidden
                at.z += across / scale * -at.z;
                gl_Position = projectionMatrix * at;
                gl_PointSize = across;
            }`,
        fragmentShader: `
            uniform vec3 colour;
            uniform float line;
            varying float across;
            void main() {
                float r = length(gl_PointCoord - vec2(0.5)) * across;
                float outer = across * 0.5 - 0.5;
                float a = clamp(outer - r + 0.5, 0.0, 1.0) * clamp(r - (outer - line) + 0.5, 0.0, 1.0);
                if (a < 0.05) discard;
                gl_FragColor = vec4(colour, a);
            }`,
        transparent: true,
        depthWrite: false,
    });
    const rings = new Points(geometry, material);
    rings.renderOrder = 5;
    // the sizes follow the view's height and the screen's pixels
    rings.fit = (height, fov, ratio) => {
        material.uniforms.scale.value = (height * ratio) / (2 * Math.tan((fov * Math.PI) / 360));
        material.uniforms.least.value = ring_pixels.least * ratio;
        material.uniforms.most.value = ring_pixels.most * ratio;
        material.uniforms.line.value = ring_pixels.line * ratio;
    };
    return rings;
}

// a polygon's normal by Newell's sum, even when its first corners line up
function face_normal(corners, points) {
    const b = new Vector3();
    const c = new Vector3();
    const n = new Vector3();
    for (let k = 0; k < corners.length; ++k) {
        if (!points.held(corners[k]) || !points.held(corners[(k + 1) % corners.length])) continue;
        points.at(corners[k], b);
        points.at(corners[(k + 1) % corners.length], c);
        n.x += (b.y - c.y) * (b.z + c.z);
        n.y += (b.z - c.z) * (b.x + c.x);
        n.z += (b.x - c.x) * (b.y + c.y);
    }
    return n.lengthSq() > 0 ? n.normalize() : n;
}

// the median length of the faces' edges, from a sample of them
function typical_edge(faces, points) {
    const lengths = [];
    const a = new Vector3();
    const b = new Vector3();
    const step = Math.max(1, Math.floor(faces.count / 2000));
    for (let k = 0; k < faces.count; k += step) {
        const ps = faces.corners_of(k);
        for (let i = 0; i < ps.length; ++i)
            if (points.held(ps[i]) && points.held(ps[(i + 1) % ps.length])) lengths.push(points.at(ps[i], a).distanceTo(points.at(ps[(i + 1) % ps.length], b)));
    }
    const positive = lengths.filter((l) => l > 0).sort((x, y) => x - y);
    return positive.length ? positive[positive.length >> 1] : 0;
}

// the corners held of a face, as vectors
const corner_vectors = (corners, points) => Array.from(corners).filter((slot) => points.held(slot)).map((slot) => points.at(slot));

function centroid(corners, points) {
    const held = corner_vectors(corners, points);
    return held.length ? held.reduce((sum, p) => sum.add(p), new Vector3()).divideScalar(held.length) : null;
}

// ---- the page ----

function start() {
    // the marks time a page's load in the browser's performance panel
    performance.mark('viewer-start');
    let model;
    try {
        model = read_data();
        performance.mark('viewer-read');
    } catch (e) {
        fail(e.message);
        return;
    }

    const { data, points, pairs } = model;
    const faces_of = { before: model.before, after: model.after };
    const legend = new Map(data.legend.map((l) => [l.key, l]));
    const problem_keys = new Set(data.legend.filter((l) => l.problem).map((l) => l.key));
    const colours = new Map();
    const colour_of = (key) => {
        if (!colours.has(key)) colours.set(key, new Color(legend.get(key)?.colour ?? '#9e9e9e'));
        return colours.get(key);
    };
    const label_of = (key) => legend.get(key)?.label ?? key.replace(/_/g, ' ');
    const kind_colours = data.kinds.map((k) => colour_of(k.fill));
    // each face's pair, by its place in its side's list; -1 for none
    const pair_at = {};
    for (const side of sides) pair_at[side] = new Int32Array(faces_of[side].count).fill(-1);
    for (let k = 0; k < pairs.count; ++k)
        for (const side of sides) {
            const numbers = side === 'before' ? pairs.input : pairs.output;
            for (const n of [numbers[2 * k], numbers[2 * k + 1]]) {
                const i = n ? faces_of[side].numbers.index(n) : undefined;
                if (i !== undefined) pair_at[side][i] = k;
            }
        }
    // the problem pairs, by their place in the list of pairs
    const problem_bits = pairs.mask(problem_keys);
    const problems = [];
    const is_problem = new Uint8Array(pairs.count);
    for (let k = 0; k < pairs.count; ++k)
        if (pairs.reason_bits[k] & problem_bits) {
            problems.push(k);
            is_problem[k] = 1;
        }
    // the faces of these numbers on a side, those the page holds
    const faces_numbered = (side, numbers) => (numbers || []).map((n) => (n ? faces_of[side].numbers.index(n) : undefined)).filter((i) => i !== undefined);

    document.title = String(data.file ?? 'mesh') + ': before and after the spin';
    $('file-name').textContent = String(data.file ?? '');
    show_counts(data, label_of);
    show_legend(data);

    // ---- three.js scene, one per side, one camera for both ----
    let renderer;
    try {
        renderer = new WebGLRenderer({ canvas: $('view'), antialias: true });
    } catch (e) {
        fail('WebGL is not available in this browser (' + e.message + ')');
        return;
    }
    renderer.setPixelRatio(window.devicePixelRatio || 1);
    renderer.setClearColor(background, 1);
    renderer.setScissorTest(true);

    const camera = new PerspectiveCamera(35, 1, 0.01, 1000);
    const controls = new OrbitControls(camera, renderer.domElement);
    controls.enableDamping = false;
    controls.zoomToCursor = true;

    const everything = new Sphere();
    const views = {};
    const notes = [];
    for (const side of sides) {
        const faces = faces_of[side];
        const scene = new Scene();
        const built = build_side(faces, points, kind_colours);
        if (built.skipped) notes.push(built.skipped + ' faces ' + side + ' could not be drawn: a corner is not among the points');
        const material = new MeshLambertMaterial({
            vertexColors: true,
            flatShading: true,
            side: DoubleSide,
            polygonOffset: true,
            polygonOffsetFactor: 1,
            polygonOffsetUnits: 1,
        });
        // the back of a face lighter, so a face turned over shows
        material.onBeforeCompile = (shader) => {
            shader.fragmentShader = shader.fragmentShader.replace(
                '#include <color_fragment>',
                '#include <color_fragment>\n\tif ( ! gl_FrontFacing ) diffuseColor.rgb = mix( diffuseColor.rgb, vec3( 1.0 ), 0.55 );',
            );
        };
        const mesh = new Mesh(built.geometry, material);
        scene.add(mesh);
        if (built.geometry.boundingSphere && built.face_of.length) {
            if (everything.isEmpty()) everything.copy(built.geometry.boundingSphere);
            else everything.union(built.geometry.boundingSphere);
        }

        // the faces' outlines, made when first seen: a large mesh's whole
        // view has its edges too short on screen to show them
        const outline = { wanted: faces.count <= edges_drawn, lines: null };

        // the spun diagonals: dashed where they were, solid where they are;
        // those of problem pairs apart, as they stay when the rest would be
        // too dense to read
        const diagonal = new Color(legend.get('diagonal')?.colour ?? '#1b5e20');
        const diagonals = [false, true].map((problem) => {
            // a pair put back by --revert has no new diagonal after
            const ends = [];
            const edges = side === 'before' ? pairs.old_edge : pairs.new_edge;
            for (let k = 0; k < pairs.count; ++k)
                if (!!is_problem[k] === problem && !(side === 'after' && pairs.reverted && pairs.reverted[k])) ends.push(edges[2 * k], edges[2 * k + 1]);
            const lines = new LineSegments2(
                new LineSegmentsGeometry().setPositions(edge_positions(ends, points)),
                new LineMaterial({ color: diagonal, linewidth: 2.5, dashed: side === 'before' }),
            );
            // each diagonal's dashes start at its own end, whatever the
            // pairs' order, and stay exact along thousands of them
            lines.computeLineDistances();
            const along = lines.geometry.attributes.instanceDistanceStart.data.array;
            for (let j = 0; j < along.length; j += 2) {
                along[j + 1] -= along[j];
                along[j] = 0;
            }
            lines.visible = ends.length > 0;
            scene.add(lines);
            return lines;
        });

        let rings = null;
        if (side === 'after' && model.seam_points.length) {
            rings = seam_rings(model.seam_points, faces, points, legend.get('seams')?.colour ?? '#6a1b9a');
            scene.add(rings);
        }

        // what the user picked: its outline over everything
        const picked_material = new LineMaterial({ color: highlight_colour, linewidth: 3.5, depthTest: false, transparent: true });
        const picked = new LineSegments2(new LineSegmentsGeometry(), picked_material);
        picked.visible = false;
        picked.renderOrder = 10;
        scene.add(picked);

        const ambient = new AmbientLight(0xffffff, 0.35 * Math.PI);
        const light = new DirectionalLight(0xffffff, 0.7 * Math.PI);
        scene.add(ambient, light, light.target);
        views[side] = {
            side, scene, mesh, faces, face_of: built.face_of, light, outline, diagonals, rings, picked, viewport: { x: 0, y: 0, w: 1, h: 1 },
            // the rays' tree, made when first asked for (after the first
            // frame is on its way)
            made_tree: null,
            get tree() {
                this.made_tree ??= new triangle_tree(built.geometry.attributes.position.array);
                return this.made_tree;
            },
        };
    }
    performance.mark('viewer-built');
    if (everything.isEmpty()) everything.set(new Vector3(), 1);
    if (everything.radius <= 0) everything.radius = 1;
    const typical = typical_edge(faces_of.before, points) || everything.radius / 50;
    for (const side of sides) for (const d of views[side].diagonals) d.material.dashSize = d.material.gapSize = typical / 8;
    camera.near = everything.radius / 1000;
    camera.far = everything.radius * 100;
    controls.maxDistance = everything.radius * 20;
    if (notes.length) $('notes').textContent = notes.join('; ');

    // ---- the views' layout and drawing ----
    const raycaster = new Raycaster();
    let mode = 'both';
    const stage = $('stage');
    // The views' places for the stage's size and the mode. Laid out again
    // as they are, nothing is done: the observer's first call, just after
    // the first frame, would draw it again (a second or more without a GPU).
    let laid_out = '';
    function layout() {
        const w = stage.clientWidth;
        const h = stage.clientHeight;
        if (laid_out === `${w} ${h} ${mode}`) return;
        laid_out = `${w} ${h} ${mode}`;
        renderer.setSize(w, h, false);
        const half = Math.floor(w / 2);
        views.before.viewport = mode === 'both' ? { x: 0, y: 0, w: half, h } : { x: 0, y: 0, w, h };
        views.after.viewport = mode === 'both' ? { x: half, y: 0, w: w - half, h } : { x: 0, y: 0, w, h };
        const shown = visible_sides();
        camera.aspect = views[shown[0]].viewport.w / Math.max(1, h);
        camera.updateProjectionMatrix();
        $('divider').hidden = mode !== 'both';
        $('divider').style.left = half + 'px';
        $('label-before').hidden = mode === 'after';
        $('label-after').hidden = mode === 'before';
        $('label-before').style.left = '10px';
        $('label-after').style.left = (mode === 'both' ? half + 10 : 10) + 'px';
        for (const b of document.querySelectorAll('[data-mode]')) b.setAttribute('aria-pressed', String(b.dataset.mode === mode));
        request_render();
    }
    const visible_sides = () => (mode === 'both' ? sides : [mode]);

    let frame = 0;
    let drawn_once = false;
    function request_render() {
        if (!frame) frame = requestAnimationFrame(render);
    }
    // Lines thin out as the mesh's edges get short on screen: outlines fade,
    // the diagonals of pairs without problems go (the button says so), and
    // come back as the view zooms in.
    let diagonals_on = true;
    let dense = false;
    function density(h) {
        const distance = camera.position.distanceTo(controls.target);
        return (typical * h) / (2 * distance * Math.tan((camera.fov * Math.PI) / 360));
    }
    function apply_density(h) {
        const pixels = density(h);
        dense = pixels < 9;
        const fade = Math.min(1, Math.max(0, (pixels - 3) / 12));
        for (const side of sides) {
            const v = views[side];
            if (v.outline.wanted && !v.outline.lines && fade > 0.02) {
                const geometry = new BufferGeometry();
                geometry.setAttribute('position', new BufferAttribute(outline_positions(v.faces, points, null), 3));
                v.outline.lines = new LineSegments(geometry, new LineBasicMaterial({ color: edge_colour, transparent: true, opacity: 0.6 }));
                v.scene.add(v.outline.lines);
            }
            if (v.outline.lines) {
                v.outline.lines.material.opacity = 0.6 * fade;
                v.outline.lines.visible = fade > 0.02;
            }
            const [plain, problem] = v.diagonals;
            plain.visible = diagonals_on && !dense && plain.geometry.instanceCount > 0;
            problem.visible = diagonals_on && problem.geometry.instanceCount > 0;
            for (const d of v.diagonals) d.material.linewidth = Math.min(2.5, Math.max(1.5, pixels / 10));
        }
        const button = $('diagonals');
        button.textContent = diagonals_on && dense ? 'Diagonals: zoom in' : 'Diagonals';
        button.title = dense ? 'too many to read at this size: zoom in, or see a problem pair from the list' : '';
    }
    function update_density(h) {
        const was = dense;
        apply_density(h);
        // a change of state shows at the next frame
        if (was !== dense) request_render();
    }
    const shoulder = new Vector3();
    function render() {
        // a frame asked for and not yet drawn is this one
        if (frame) cancelAnimationFrame(frame);
        frame = 0;
        const h = stage.clientHeight;
        // the first frame thins its lines as the later ones do: all of a
        // large mesh's diagonals take seconds to draw without a GPU
        if (!drawn_once) apply_density(h);
        for (const side of visible_sides()) {
            const v = views[side];
            // a light over the viewer's shoulder: what faces the viewer shows
            // nearly its legend colour, and a solid mesh still reads as round
            const reach = camera.position.distanceTo(controls.target);
            v.light.position.copy(camera.position).addScaledVector(camera.up, reach * 0.5).addScaledVector(shoulder.setFromMatrixColumn(camera.matrixWorld, 0), -reach * 0.3);
            v.light.target.position.copy(controls.target);
            const { x, w } = v.viewport;
            if (v.rings) v.rings.fit(h, camera.fov, renderer.getPixelRatio());
            renderer.setViewport(x, 0, w, h);
            renderer.setScissor(x, 0, w, h);
            renderer.render(v.scene, camera);
        }
        update_density(h);
        place_labels();
        if (!drawn_once) {
            drawn_once = true;
            // ready once the frame is on screen, not merely queued
            requestAnimationFrame(() => {
                performance.mark('viewer-ready');
                document.body.dataset.ready = '1';
                window.viewerReady = true;
            });
        }
    }
    controls.addEventListener('change', request_render);
    controls.addEventListener('start', () => {
        moving = true;
    });
    controls.addEventListener('end', () => {
        moving = false;
        hide_hidden_labels();
    });
    new ResizeObserver(layout).observe(stage);

    // ---- the problem pairs' numbers, on the mesh ----
    // Each label sits on its pair's middle. Labels whose pairs other faces
    // hide are found when the view comes to rest; while it moves the labels
    // are away, since a ray per label at every frame of an orbit would slow
    // big meshes down.
    let moving = false;
    let started = false; // the first frame asked for
    const labels = [];
    for (const k of problems.slice(0, labels_drawn)) {
        const pair = pairs.get(k);
        for (const side of sides) {
            const faces = faces_numbered(side, side === 'before' ? pair.input : pair.output);
            const corners = faces.flatMap((i) => corner_vectors(faces_of[side].corners_of(i), points));
            if (!corners.length) continue;
            const centre = corners.reduce((sum, p) => sum.add(p), new Vector3()).divideScalar(corners.length);
            const el = element('button', 'pair-label', String(pair.number));
            el.type = 'button';
            el.dataset.pair = String(pair.number);
            el.dataset.side = side;
            el.style.borderColor = legend.get(faces_of[side].fill(faces[0]))?.colour ?? '#9e9e9e';
            el.addEventListener('click', () => select_pair(pair));
            // the wheel zooms over a label as over the mesh around it
            el.addEventListener(
                'wheel',
                (e) => {
                    e.preventDefault();
                    renderer.domElement.dispatchEvent(new WheelEvent('wheel', e));
                },
                { passive: false },
            );
            $('labels').append(el);
            labels.push({ el, side, centre, faces: new Set(faces), hidden: false });
        }
    }
    // In the order spun, each label that would cover one already placed
    // stays away: a crowd of numbers hides the mesh and reads as nothing.
    function place_labels() {
        const shown = visible_sides();
        const h = stage.clientHeight;
        const p = new Vector3();
        const placed = { before: [], after: [] };
        for (const l of labels) {
            p.copy(l.centre).project(camera);
            const v = views[l.side].viewport;
            const x = v.x + ((p.x + 1) / 2) * v.w;
            const y = ((1 - p.y) / 2) * h;
            const half = 5 + 4 * String(l.el.textContent).length;
            let off = moving || !shown.includes(l.side) || l.hidden || p.z > 1 || Math.abs(p.x) > 1 || Math.abs(p.y) > 1;
            const others = placed[l.side];
            if (!off && (others.length >= labels_shown || others.some((q) => Math.abs(q.x - x) < q.half + half && Math.abs(q.y - y) < 20))) off = true;
            l.el.hidden = off;
            if (!off) {
                others.push({ x, y, half });
                l.el.style.transform = `translate(${x}px, ${y}px) translate(-50%, -50%)`;
            }
        }
    }
    function hide_hidden_labels() {
        const eye = camera.position;
        const p = new Vector3();
        for (const l of labels) {
            p.copy(l.centre).project(camera);
            if (p.z > 1 || Math.abs(p.x) > 1 || Math.abs(p.y) > 1) continue;
            const towards = l.centre.clone().sub(eye);
            const length = towards.length();
            const hit = views[l.side].tree.first_hit(eye, towards.divideScalar(length), length * 1.001);
            l.hidden = !!hit && !l.faces.has(views[l.side].face_of[hit.triangle]) && hit.distance < length * 0.999;
        }
        place_labels();
    }

    // ---- where to look ----
    function look_at(centre, radius, direction) {
        // the sphere fits the narrower of the view's two angles
        const half_height = (camera.fov * Math.PI) / 360;
        const half_width = Math.atan(Math.tan(half_height) * camera.aspect);
        const distance = (radius / Math.sin(Math.min(half_height, half_width))) * 1.05;
        controls.target.copy(centre);
        camera.position.copy(centre).addScaledVector(direction.clone().normalize(), Math.max(distance, camera.near * 10));
        camera.lookAt(centre);
        controls.update();
        if (started) hide_hidden_labels();
        request_render();
    }

    // Flat meshes are seen square on, along their thinnest axis; solid ones
    // from the front, above and to the right, so that they read as 3D.
    function home_direction() {
        const box = views.before.mesh.geometry.boundingBox ?? (views.before.mesh.geometry.computeBoundingBox(), views.before.mesh.geometry.boundingBox);
        const size = box.isEmpty() ? new Vector3(1, 1, 1) : box.getSize(new Vector3());
        const extents = [size.x, size.y, size.z];
        const thinnest = extents.indexOf(Math.min(...extents));
        if (extents[thinnest] <= 0.15 * Math.max(...extents)) {
            // the up vector is y: a view straight down y would have no "up"
            return [new Vector3(1, 0, 0), new Vector3(0, 1, 0.02), new Vector3(0, 0, 1)][thinnest];
        }
        return new Vector3(0.55, 0.4, 1);
    }
    const home = () => look_at(everything.center, everything.radius, home_direction());

    // The view straight onto a few faces, from the side their normals face.
    function focus_faces(side_faces) {
        const all = [];
        const samples = [];
        const normal = new Vector3();
        let first = null;
        for (const [side, i] of side_faces) {
            const f = faces_of[side].corners_of(i);
            const corners = corner_vectors(f, points);
            all.push(...corners);
            const c = centroid(f, points);
            if (c) {
                samples.push(c);
                for (const p of corners) samples.push(c.clone().lerp(p, 0.6));
            }
            const n = face_normal(f, points);
            if (!first && n.lengthSq() > 0) first = n.clone();
            // a pair wound oppositely has normals that cancel: keep to the first
            if (first && n.dot(first) >= 0) normal.add(n);
        }
        if (!all.length) return;
        const sphere = new Sphere().setFromPoints(all);
        const radius = Math.max(sphere.radius * 2.5, everything.radius / 400);
        const ahead = normal.lengthSq() > 1e-12 ? normal.normalize() : camera.position.clone().sub(controls.target).normalize();

        // From the front unless other faces hide them there: a fold, a mesh
        // wound inside out. Each way is scored by the share of points on the
        // faces that a ray from the eye meets first.
        const side = side_faces[0][0];
        const targets = new Set(side_faces.filter(([s]) => s === side).map(([, i]) => i));
        const across = new Vector3(0, 1, 0).cross(ahead);
        if (across.lengthSq() < 1e-6) across.set(1, 0, 0);
        across.normalize();
        const up = ahead.clone().cross(across).normalize();
        const ways = [ahead, ahead.clone().negate()];
        for (const sign of [1, -1])
            for (const tilt of [across, up]) {
                ways.push(ahead.clone().addScaledVector(tilt, sign).normalize());
                ways.push(ahead.clone().negate().addScaledVector(tilt, sign).normalize());
            }
        let best = ways[0];
        let best_score = -1;
        for (const way of ways) {
            const score = seen_share(side, targets, samples, sphere.center, radius, way);
            if (score > best_score + 1e-9) {
                best = way;
                best_score = score;
            }
            if (score === 1) break;
        }
        let direction = best;
        // keep off the up axis, where orbiting has no sideways direction
        if (Math.abs(direction.y) > 0.999) direction = new Vector3(0, Math.sign(direction.y), 0.02).normalize();
        look_at(sphere.center, radius, direction);
    }

    function seen_share(side, targets, samples, centre, radius, way) {
        const half_height = (camera.fov * Math.PI) / 360;
        const eye = centre.clone().addScaledVector(way, radius / Math.sin(half_height));
        let seen = 0;
        for (const p of samples) {
            const towards = p.clone().sub(eye);
            const length = towards.length();
            const hit = views[side].tree.first_hit(eye, towards.divideScalar(length), length * 1.001);
            if (hit && targets.has(views[side].face_of[hit.triangle])) ++seen;
        }
        return samples.length ? seen / samples.length : 0;
    }

    // ---- picking ----
    function side_at(x) {
        for (const side of visible_sides()) {
            const v = views[side].viewport;
            if (x >= v.x && x < v.x + v.w) return side;
        }
        return null;
    }
    // the face under a point of the canvas (CSS pixels), or null
    function face_at(x, y) {
        const side = side_at(x);
        if (!side) return null;
        const v = views[side].viewport;
        const ndc = new Vector2(((x - v.x) / v.w) * 2 - 1, -(y / stage.clientHeight) * 2 + 1);
        raycaster.setFromCamera(ndc, camera);
        const hit = views[side].tree.first_hit(raycaster.ray.origin, raycaster.ray.direction);
        if (!hit) return { side, index: -1 };
        return { side, index: views[side].face_of[hit.triangle] };
    }

    let pressed = null;
    renderer.domElement.addEventListener('pointerdown', (e) => {
        pressed = { x: e.clientX, y: e.clientY, button: e.button };
    });
    renderer.domElement.addEventListener('pointerup', (e) => {
        if (!pressed || pressed.button !== 0 || Math.hypot(e.clientX - pressed.x, e.clientY - pressed.y) > 4) return;
        pressed = null;
        const r = renderer.domElement.getBoundingClientRect();
        const found = face_at(e.clientX - r.left, e.clientY - r.top);
        if (found && found.index >= 0) select_face(found.side, found.index);
    });

    function highlight(groups) {
        for (const side of sides) {
            const which = groups[side] ?? [];
            const v = views[side];
            v.picked.visible = which.length > 0;
            if (which.length) v.picked.geometry.setPositions(outline_positions(faces_of[side], points, which));
        }
        request_render();
    }

    // the faces of the other side that stand in the place of these
    function counterparts(side, index) {
        const f = faces_of[side];
        const other = side === 'before' ? 'after' : 'before';
        const k = pair_at[side][index];
        if (k >= 0) return faces_numbered(other, other === 'before' ? pairs.get(k).input : pairs.get(k).output);
        return faces_numbered(other, [other === 'before' ? f.input.of(index) : f.output.of(index)]);
    }

    function select_face(side, index) {
        const k = pair_at[side][index];
        const pair = k >= 0 ? pairs.get(k) : null;
        const other = side === 'before' ? 'after' : 'before';
        highlight({ [side]: [index], [other]: counterparts(side, index) });
        show_face(side, index, pair);
        mark_pair(pair ? pair.number : null);
    }

    function select_pair(pair) {
        const groups = {};
        for (const side of sides) {
            const numbers = side === 'before' ? pair.input : pair.output;
            groups[side] = faces_numbered(side, numbers);
        }
        highlight(groups);
        const target = groups.before.length ? groups.before.map((i) => ['before', i]) : groups.after.map((i) => ['after', i]);
        focus_faces(target);
        show_pair(pair);
        mark_pair(pair.number);
    }

    // ---- the side panel ----
    function chips(keys) {
        const box = element('div', 'chips');
        for (const key of keys) {
            const chip = element('span', 'chip');
            const swatch = swatch_for(legend.get(key));
            chip.append(swatch, element('span', '', label_of(key)));
            chip.dataset.reason = key;
            box.append(chip);
        }
        return box;
    }


    function rows(box, items) {
        const table = element('dl', 'rows');
        for (const [label, value] of items) {
            if (value === undefined || value === null) continue;
            table.append(element('dt', '', label), element('dd', '', value));
        }
        box.append(table);
    }

    const faces_text = (numbers) => (numbers || []).map((n) => (n ? String(n) : 'none')).join(' + ');
    const edge_text = (pair) => (pair.old_edge || []).join('–') + ' → ' + (pair.new_edge || []).join('–');

    function show_face(side, index, pair) {
        const faces = faces_of[side];
        const f = { input: faces.input.of(index), output: faces.output.of(index) };
        const box = $('face-info');
        box.replaceChildren();
        delete box.dataset.pair;
        box.dataset.side = side;
        box.dataset.input = String(f.input);
        box.dataset.output = String(f.output);
        box.append(element('div', 'title', side === 'before' ? 'Before: input face ' + f.input : 'After: output face ' + f.output));
        const names = data.names || {};
        rows(box, [
            ['input face', f.input ? String(f.input) : 'none: a new face'],
            ['output face', f.output ? String(f.output) : 'none: no face in its place'],
            ['corners', 'points ' + Array.from(faces.corners_of(index), (slot) => (slot < points.count ? points.number(slot) : '?')).join(', ')],
            ['pair', pair ? pair.number + ': faces ' + faces_text(pair.input) + ' → ' + faces_text(pair.output) : undefined],
            ['diagonal', pair ? edge_text(pair) : undefined],
            ['group', faces.group && faces.group[index] ? names.groups?.[faces.group[index] - 1] : undefined],
            ['material', faces.material && faces.material[index] ? names.materials?.[faces.material[index] - 1] : undefined],
        ]);
        const fill = faces.fill(index);
        const keys = [fill, ...faces.reasons(index).filter((r) => r !== fill)].filter(Boolean);
        box.append(chips(keys));
    }

    function show_pair(pair) {
        const box = $('face-info');
        box.replaceChildren();
        box.dataset.pair = String(pair.number);
        box.dataset.input = (pair.input || []).join(',');
        box.dataset.output = (pair.output || []).join(',');
        delete box.dataset.side;
        box.append(element('div', 'title', 'Pair ' + pair.number));
        rows(box, [
            ['input faces', faces_text(pair.input)],
            ['output faces', faces_text(pair.output)],
            ['diagonal', edge_text(pair)],
            ['taken back', pair.reverted ? 'yes: the two input faces are in place again' : undefined],
        ]);
        box.append(chips(pair.reasons || []));
    }

    const pair_buttons = new Map();
    function mark_pair(number) {
        for (const [n, b] of pair_buttons) b.setAttribute('aria-current', String(n === number));
    }

    // The problem pairs, in the order they were spun.
    {
        const list = $('pairs');
        $('pairs-title').textContent = (data.cap ? 'Problem pairs in the page (' : 'Problem pairs (') + problems.length + ')';
        $('pairs-title').dataset.problems = String(problems.length);
        const problem_labels = [...problem_keys].map(label_of).join(', ');
        $('pairs-note').textContent = problems.length
            ? 'The pairs spun with any of: ' + problem_labels + '; in the order spun. Click one to turn the view to it.'
            : 'No pair was spun with any of: ' + problem_labels + '.';
        for (const k of problems.slice(0, pairs_listed)) {
            const pair = pairs.get(k);
            const li = element('li');
            li.dataset.pair = String(pair.number);
            const button = element('button');
            button.type = 'button';
            const head = element('span', 'pair-head');
            head.append(element('b', '', '#' + pair.number), element('span', '', 'faces ' + faces_text(pair.input)));
            const line = chips((pair.reasons || []).filter((r) => problem_keys.has(r)));
            line.prepend(element('span', 'muted', 'edge ' + edge_text(pair)));
            button.append(head, line);
            button.addEventListener('click', () => select_pair(pair));
            pair_buttons.set(pair.number, button);
            li.append(button);
            list.append(li);
        }
        if (problems.length > pairs_listed)
            list.after(element('p', 'muted', 'and ' + (problems.length - pairs_listed) + ' more, not listed'));
    }

    // ---- controls ----
    for (const b of document.querySelectorAll('[data-mode]'))
        b.addEventListener('click', () => {
            mode = b.dataset.mode;
            layout();
        });
    $('reset').addEventListener('click', home);
    $('diagonals').addEventListener('click', (e) => {
        diagonals_on = !diagonals_on;
        e.currentTarget.setAttribute('aria-pressed', String(diagonals_on));
        apply_density(stage.clientHeight);
        request_render();
    });
    window.addEventListener('keydown', (e) => {
        if (e.ctrlKey || e.metaKey || e.altKey) return;
        const to = { b: 'before', a: 'after', s: 'both' }[e.key.toLowerCase()];
        if (to) {
            mode = to;
            layout();
        }
    });

    // What the browser tests need and a person can use from the console: the
    // screen point of a face, and the same focusing the pair list does.
    window.viewerTest = {
        // numbers are the input face's before, the output face's after
        focusFace(side, number) {
            const i = faces_of[side].numbers.index(number);
            if (i === undefined) return false;
            focus_faces([[side, i]]);
            render();
            return true;
        },
        focusPair(number) {
            const k = pairs.numbers.index(number);
            if (k === undefined) return false;
            select_pair(pairs.get(k));
            render();
            return true;
        },
        // the viewport point (CSS pixels) of the face's centre, and the face
        // the page itself finds there, so a test knows the click can land
        faceScreenPoint(side, number) {
            const i = faces_of[side].numbers.index(number);
            if (i === undefined || !visible_sides().includes(side)) return null;
            const c = centroid(faces_of[side].corners_of(i), points);
            if (!c) return null;
            const v = views[side].viewport;
            c.project(camera);
            const r = renderer.domElement.getBoundingClientRect();
            const x = v.x + ((c.x + 1) / 2) * v.w;
            const y = ((1 - c.y) / 2) * stage.clientHeight;
            const found = face_at(x, y);
            const hit = found && found.index >= 0 ? faces_of[side].numbers.of(found.index) : null;
            return { x: r.left + x, y: r.top + y, hit };
        },
        // what the side gives the GPU: its triangles' corners, flat, and the
        // face each came from (a number as in focusFace); only the faces of
        // these numbers when a list is given
        geometry(side, numbers) {
            const v = views[side];
            const number = (i) => v.faces.numbers.of(i);
            const all = v.mesh.geometry.attributes.position.array;
            if (!numbers) return { position: Array.from(all), face: Array.from(v.face_of, number) };
            const wanted = new Set(numbers);
            const position = [];
            const face = [];
            v.face_of.forEach((i, t) => {
                if (!wanted.has(number(i))) return;
                position.push(...all.subarray(9 * t, 9 * t + 9));
                face.push(number(i));
            });
            return { position, face };
        },
        viewport(side) {
            const v = views[side].viewport;
            const r = renderer.domElement.getBoundingClientRect();
            return { x: r.left + v.x, y: r.top, w: v.w, h: stage.clientHeight };
        },
        timeRender(what) {
            const gl = renderer.getContext();
            const px = new Uint8Array(4);
            const saved = sides.map((side) => [views[side].mesh.visible, views[side].diagonals[0].visible, views[side].diagonals[1].visible]);
            for (const side of sides) {
                if (what === 'mesh') views[side].diagonals.forEach((d) => (d.visible = false));
                if (what === 'lines') views[side].mesh.visible = false;
            }
            const h = stage.clientHeight;
            gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
            const a = performance.now();
            for (const side of visible_sides()) {
                const v = views[side];
                renderer.setViewport(v.viewport.x, 0, v.viewport.w, h);
                renderer.setScissor(v.viewport.x, 0, v.viewport.w, h);
                renderer.render(v.scene, camera);
            }
            gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
            const took = performance.now() - a;
            sides.forEach((side, k) => {
                views[side].mesh.visible = saved[k][0];
                views[side].diagonals[0].visible = saved[k][1];
                views[side].diagonals[1].visible = saved[k][2];
            });
            return took;
        },
        camera() {
            return { position: camera.position.toArray(), target: controls.target.toArray() };
        },
        setMode(m) {
            mode = m;
            layout();
            render();
        },
        home() {
            home();
            render();
        },
    };

    // The first frame goes to the GPU before the labels are checked for
    // faces hiding them: the rays' trees are made while it draws, and the
    // labels are right before the frame shows.
    layout();
    home();
    render();
    started = true;
    hide_hidden_labels();
}

function show_counts(data, label_of) {
    const counts = data.counts;
    const list = $('counts');
    const item = (key, label, value) => {
        const div = element('div');
        const dd = element('dd', '', value);
        dd.dataset.count = key;
        div.append(element('dt', '', label), dd);
        list.append(div);
    };
    const base = [
        ['points', 'points'],
        ['faces', 'faces'],
        ['selected', 'selected'],
        ['triangles', 'triangles taken'],
        ['ignored', 'other polygons ignored'],
        ['spun', 'pairs spun'],
        ['unpaired', 'unpaired'],
        ['reverted', 'pairs taken back'],
    ];
    for (const [key, label] of base) if (Number.isFinite(counts[key])) item(key, label, counts[key]);
    // reasons the legend has no entry for are still counted here
    const in_legend = new Set(data.legend.map((l) => l.key));
    for (const [key, value] of Object.entries(counts.reasons || {})) if (!in_legend.has(key)) item(key, label_of(key), value);

    const cap = data.cap;
    if (cap && Number.isFinite(cap.included) && Number.isFinite(cap.total)) {
        const note = $('cap-note');
        note.dataset.included = String(cap.included);
        note.dataset.total = String(cap.total);
        note.textContent =
            'Shown: ' + cap.included.toLocaleString('en') + ' of ' + cap.total.toLocaleString('en') + ' faces, the selection and its surroundings' +
            (Number.isFinite(cap.limit) ? ' (at most ' + cap.limit.toLocaleString('en') + ')' : '') + '. The counts are the whole mesh’s.';
    }
}

function swatch_for(entry) {
    const kind = entry?.swatch === 'line' || entry?.swatch === 'ring' ? entry.swatch : 'face';
    const swatch = element('span', 'swatch ' + kind);
    const colour = entry?.colour ?? '#9e9e9e';
    if (kind === 'ring') swatch.style.borderColor = colour;
    else swatch.style.background = colour;
    return swatch;
}

function show_legend(data) {
    const list = $('legend');
    const counts = data.counts;
    for (const l of data.legend) {
        const li = element('li', l.problem ? 'problem' : '');
        li.dataset.key = l.key;
        li.append(swatch_for(l), element('span', 'label', l.label));
        const value = counts.reasons && Number.isFinite(counts.reasons[l.key]) ? counts.reasons[l.key] : counts[l.key];
        if (Number.isFinite(value)) {
            const n = element('span', 'count', value);
            n.dataset.count = l.key;
            li.append(n);
        }
        list.append(li);
    }
}

try {
    start();
} catch (e) {
    fail(e && e.message ? e.message : String(e));
}
