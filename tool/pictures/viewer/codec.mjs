// The page data's two forms, for Node: the page's own (schema 2, the mesh as
// typed arrays in base64, as the tool writes it) and the readable one (a
// JSON object a face, as test/make_fixture.mjs writes the fixtures). The
// browser tests read what a page holds through `expand`, and make pages of
// the fixtures through `compact`; the viewer reads the page's form with its
// own code (src/viewer.js), so a mistake in either shows as a difference.
//
// ../README.md gives both forms' fields.

const types = { uint8: Uint8Array, uint16: Uint16Array, uint32: Uint32Array, float32: Float32Array };

// a typed array of the data, or null
export function typed(field) {
    if (field === null || field === undefined) return null;
    const kind = types[field.type];
    if (!kind || typeof field.base64 !== 'string') throw new Error('not a typed array: ' + JSON.stringify(field).slice(0, 80));
    const bytes = Buffer.from(field.base64, 'base64');
    if (bytes.length % kind.BYTES_PER_ELEMENT) throw new Error(`${bytes.length} bytes are no whole number of ${field.type}`);
    const copy = new Uint8Array(bytes.length);
    copy.set(bytes);
    return new kind(copy.buffer);
}

// whole numbers in the narrowest unsigned type that holds them
export function whole(values) {
    const most = values.reduce((m, v) => Math.max(m, v), 0);
    const type = most < 256 ? 'uint8' : most < 65536 ? 'uint16' : 'uint32';
    return { type, base64: Buffer.from(new types[type](values).buffer).toString('base64') };
}

function floats(values) {
    return { type: 'float32', base64: Buffer.from(new Float32Array(values).buffer).toString('base64') };
}

// null where the k-th number is k + 1
const counted = (values) => (values.every((v, k) => v === k + 1) ? null : whole(values));
const numbers = (field, count) => typed(field) ?? Uint32Array.from({ length: count }, (_, k) => k + 1);

// The page's form of readable data. Fields beyond the mesh's pass through.
export function compact(data) {
    const kinds = [];
    const kind_of = new Map();
    const kind = (f) => {
        const key = JSON.stringify([f.fill, f.reasons ?? []]);
        if (!kind_of.has(key)) kind_of.set(key, kinds.push({ fill: f.fill, reasons: f.reasons ?? [] }) - 1);
        return kind_of.get(key);
    };
    const held = data.point_numbers ?? Array.from({ length: data.points.length / 3 }, (_, k) => k + 1);
    const slot = new Map(held.map((n, k) => [n, k]));
    const side = (faces) => ({
        count: faces.length,
        input: counted(faces.map((f) => f.input)),
        output: counted(faces.map((f) => f.output)),
        sizes: faces.every((f) => f.points.length === 3) ? null : whole(faces.map((f) => f.points.length)),
        corners: whole(faces.flatMap((f) => f.points.map((n) => slot.get(n) ?? held.length))),
        kind: whole(faces.map(kind)),
        group: faces.some((f) => Number.isInteger(f.group)) ? whole(faces.map((f) => (Number.isInteger(f.group) ? f.group + 1 : 0))) : null,
        material: faces.some((f) => Number.isInteger(f.material)) ? whole(faces.map((f) => (Number.isInteger(f.material) ? f.material + 1 : 0))) : null,
    });
    const reason_keys = [...new Set(data.pairs.flatMap((p) => p.reasons))];
    const seams = data.seams ?? [];
    return {
        ...data,
        schema: 2,
        points: floats(data.points),
        point_numbers: data.point_numbers ? whole(data.point_numbers) : null,
        before: side(data.before),
        after: side(data.after),
        kinds,
        pairs: {
            count: data.pairs.length,
            number: counted(data.pairs.map((p) => p.number)),
            input: whole(data.pairs.flatMap((p) => p.input)),
            output: data.pairs.every((p) => JSON.stringify(p.output) === JSON.stringify(p.input)) ? null : whole(data.pairs.flatMap((p) => p.output)),
            old_edge: whole(data.pairs.flatMap((p) => p.old_edge)),
            new_edge: whole(data.pairs.flatMap((p) => p.new_edge)),
            reason_keys,
            reasons: whole(data.pairs.map((p) => p.reasons.reduce((mask, r) => mask | (1 << reason_keys.indexOf(r)), 0))),
            reverted: data.pairs.some((p) => p.reverted) ? whole(data.pairs.map((p) => (p.reverted ? 1 : 0))) : null,
        },
        seams: {
            count: seams.length,
            input: whole(seams.map((s) => s.input)),
            output: whole(seams.map((s) => s.output)),
            point: whole(seams.map((s) => s.point)),
        },
    };
}

// The readable form of a page's data: each face {input, output, points,
// fill, reasons, group, material} with its corners as point numbers, each
// pair {number, input, output, old_edge, new_edge, reasons, reverted}.
export function expand(data) {
    if (data.schema !== 2) throw new Error('not the page data of schema 2: ' + JSON.stringify(data.schema));
    const points = Array.from(typed(data.points));
    const held = data.point_numbers ? Array.from(typed(data.point_numbers)) : null;
    const number_of = (slot) => (slot < points.length / 3 ? (held ? held[slot] : slot + 1) : 0);
    const side = (d) => {
        const [input, output] = [numbers(d.input, d.count), numbers(d.output, d.count)];
        const [sizes, corners, kind] = [typed(d.sizes), typed(d.corners), typed(d.kind)];
        const [group, material] = [typed(d.group), typed(d.material)];
        const faces = [];
        let at = 0;
        for (let k = 0; k < d.count; ++k) {
            const size = sizes ? sizes[k] : 3;
            const face = { input: input[k], output: output[k], points: Array.from(corners.subarray(at, at + size), number_of), ...data.kinds[kind[k]] };
            at += size;
            if (group && group[k]) face.group = group[k] - 1;
            if (material && material[k]) face.material = material[k] - 1;
            faces.push(face);
        }
        if (at !== corners.length) throw new Error(`${corners.length} corners, the faces' sizes say ${at}`);
        return faces;
    };
    const p = data.pairs;
    const [number, input, output, old_edge, new_edge, reasons, reverted] = [
        numbers(p.number, p.count), typed(p.input), typed(p.output) ?? typed(p.input), typed(p.old_edge), typed(p.new_edge), typed(p.reasons), typed(p.reverted),
    ];
    const two = (list, k) => [list[2 * k], list[2 * k + 1]];
    const pairs = [];
    for (let k = 0; k < p.count; ++k) {
        const pair = { number: number[k], input: two(input, k), output: two(output, k), old_edge: two(old_edge, k), new_edge: two(new_edge, k), reasons: p.reason_keys.filter((_, j) => reasons[k] & (1 << j)) };
        if (reverted && reverted[k]) pair.reverted = true;
        pairs.push(pair);
    }
    const s = data.seams;
    const [s_input, s_output, s_point] = [typed(s.input), typed(s.output), typed(s.point)];
    const seams = Array.from({ length: s.count }, (_, k) => ({ input: s_input[k], output: s_output[k], point: s_point[k] }));
    const { kinds, ...rest } = data;
    return { ...rest, schema: 1, points, point_numbers: held, before: side(data.before), after: side(data.after), pairs, seams };
}
