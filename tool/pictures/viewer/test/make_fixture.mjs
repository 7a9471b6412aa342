// Makes page data from an OBJ file and the tool's --json summary of a run on
// it, the way the tool fills the schema: what the browser tests are
// developed against before the tool writes pages itself.
//
//   node test/make_fixture.mjs MESH.obj SUMMARY.json [--cap FACES] > DATA.json
//
// The new triangles' corners are derived from each pair's edges and its
// faces' winding; the tool knows them exactly, this only approximates which
// new triangle took which place.
import { readFileSync } from 'node:fs';

// as tool/picture.cpp fills and names them, in its legend's order
export const legend = [
    { key: 'not_selected', label: 'not selected', colour: '#f0f0f0', swatch: 'face' },
    { key: 'selected_other', label: 'selected, not a triangle', colour: '#dce8f5', swatch: 'face' },
    { key: 'spun', label: 'spun pair', colour: '#c8e6c9', swatch: 'face' },
    { key: 'diagonal', label: 'diagonal before and after the spin', colour: '#1b5e20', swatch: 'line' },
    { key: 'duplicate_edge', label: 'duplicate edge', colour: '#f06292', swatch: 'face', problem: true },
    { key: 'non_convex', label: 'not convex', colour: '#ef5350', swatch: 'face', problem: true },
    { key: 'opposite_winding', label: 'wound oppositely', colour: '#ffa726', swatch: 'face', problem: true },
    { key: 'mixed_surfaces', label: 'two materials', colour: '#7986cb', swatch: 'face' },
    { key: 'neighbour_taken', label: 'unpaired, neighbour taken', colour: '#ffee58', swatch: 'face' },
    { key: 'no_neighbour', label: 'unpaired, no neighbour', colour: '#fff9c4', swatch: 'face' },
    { key: 'seams', label: 'seam corner', colour: '#6a1b9a', swatch: 'ring' },
];

// the first of these a pair has fills its faces, as in the SVG
const fill_order = ['degenerate', 'duplicate_edge', 'non_convex', 'opposite_winding', 'opened_edge', 'mixed_surfaces'];

export function parse_obj(text) {
    const points = [];
    const faces = [];
    const groups = [];
    const materials = [];
    let group = null;
    let material = null;
    const index = (list, name) => {
        let i = list.indexOf(name);
        if (i < 0) i = list.push(name) - 1;
        return i;
    };
    for (const raw of text.split('\n')) {
        const words = raw.trim().split(/\s+/);
        if (words[0] === 'v') points.push(...words.slice(1, 4).map(Number));
        else if (words[0] === 'g' || words[0] === 'o') group = index(groups, words.slice(1).join(' '));
        else if (words[0] === 'usemtl') material = index(materials, words.slice(1).join(' '));
        else if (words[0] === 'f') {
            const count = points.length / 3;
            const corners = words.slice(1).map((w) => {
                const n = parseInt(w, 10);
                return n < 0 ? count + 1 + n : n;
            });
            faces.push({ points: corners, group, material });
        }
    }
    return { points, faces, groups, materials };
}

export function make_data(obj, summary) {
    const faces = obj.faces;
    const all_selected = summary.selected.faces === faces.length;
    const before = faces.map((f, i) => ({
        input: i + 1,
        output: i + 1,
        points: f.points,
        fill: all_selected && f.points.length !== 3 ? 'selected_other' : 'not_selected',
        reasons: [],
        ...(f.group !== null ? { group: f.group } : {}),
        ...(f.material !== null ? { material: f.material } : {}),
    }));
    const after = before.map((f) => ({ ...f, reasons: [] }));
    const pairs = summary.spun.pairs.map((p, k) => ({ number: k + 1, ...p }));

    for (const p of pairs) {
        const fill = fill_order.find((r) => p.reasons.includes(r)) ?? 'spun';
        const [a, b] = p.input.map((n) => faces[n - 1].points);
        const shared = a.filter((n) => b.includes(n));
        const ra = a.find((n) => !shared.includes(n));
        const sb = b.find((n) => !shared.includes(n));
        const at = a.indexOf(ra);
        const [, pp, qq] = [a[at], a[(at + 1) % 3], a[(at + 2) % 3]];
        const made = [
            [ra, pp, sb],
            [ra, sb, qq],
        ];
        p.input.forEach((n, j) => {
            Object.assign(before[n - 1], { output: p.output[j], fill, reasons: [...p.reasons] });
            const o = p.output[j];
            if (o) Object.assign(after[o - 1], { input: n, output: o, points: made[j], fill, reasons: [...p.reasons] });
        });
    }
    const taken = new Set(summary.reasons.neighbour_taken.input);
    summary.unpaired.input.forEach((n, j) => {
        const key = taken.has(n) ? 'neighbour_taken' : 'no_neighbour';
        Object.assign(before[n - 1], { output: summary.unpaired.output[j], fill: key, reasons: [key] });
        Object.assign(after[summary.unpaired.output[j] - 1], { fill: key, reasons: [key] });
    });
    const seams = summary.reasons.seams.input.map((n, j) => ({
        input: n,
        output: summary.reasons.seams.output[j],
        point: summary.reasons.seams.points[j],
    }));
    for (const s of seams) {
        for (const f of [before[s.input - 1], after[s.output - 1]]) if (f && !f.reasons.includes('seams')) f.reasons.push('seams');
    }

    const reasons = {};
    for (const [key, r] of Object.entries(summary.reasons)) reasons[key] = r.count;
    return {
        schema: 1,
        file: summary.input.file,
        counts: {
            points: summary.input.points,
            faces: summary.input.faces,
            selected: summary.selected.faces,
            triangles: summary.selected.triangles,
            ignored: summary.selected.ignored,
            spun: summary.spun.count,
            unpaired: summary.unpaired.count,
            reasons,
        },
        cap: null,
        names: { groups: obj.groups, materials: obj.materials },
        points: obj.points,
        before,
        after,
        pairs,
        seams,
        legend,
    };
}

// Keeps the `limit` input faces nearest the problem pairs (or the selection),
// as a large mesh's page holds only its surroundings, with only the points
// and pairs of the faces kept.
export function cap_data(data, limit) {
    const points = data.points;
    const middle = (f) => [0, 1, 2].map((k) => f.points.reduce((sum, n) => sum + points[3 * (n - 1) + k], 0) / f.points.length);
    const problem_keys = new Set(data.legend.filter((l) => l.problem).map((l) => l.key));
    let focus = data.before.filter((f) => f.reasons.some((r) => problem_keys.has(r)));
    if (!focus.length) focus = data.before.filter((f) => f.fill !== 'not_selected');
    if (!focus.length) focus = data.before;
    const centre = [0, 1, 2].map((k) => focus.reduce((sum, f) => sum + middle(f)[k], 0) / focus.length);
    const distance = (f) => Math.hypot(...middle(f).map((x, k) => x - centre[k]));
    const kept = new Set(
        [...data.before]
            .sort((a, b) => distance(a) - distance(b))
            .slice(0, limit)
            .map((f) => f.input),
    );
    const before = data.before.filter((f) => kept.has(f.input));
    const after = data.after.filter((f) => kept.has(f.input));
    const numbers = [...new Set([...before, ...after].flatMap((f) => f.points))].sort((a, b) => a - b);
    return {
        ...data,
        cap: { limit, included: before.length, total: data.before.length },
        point_numbers: numbers,
        points: numbers.flatMap((n) => points.slice(3 * (n - 1), 3 * n)),
        before,
        after,
        pairs: data.pairs.filter((p) => p.input.some((n) => kept.has(n))),
        seams: data.seams.filter((s) => kept.has(s.input)),
    };
}

if (process.argv[1] && import.meta.url.endsWith(process.argv[1].split('/').pop())) {
    const args = process.argv.slice(2);
    const at = args.indexOf('--cap');
    const limit = at >= 0 ? Number(args.splice(at, 2)[1]) : null;
    const [mesh_file, summary_file] = args;
    if (!summary_file || (limit !== null && !(limit > 0))) {
        console.error('usage: node test/make_fixture.mjs MESH.obj SUMMARY.json [--cap FACES] > DATA.json');
        process.exit(2);
    }
    let data = make_data(parse_obj(readFileSync(mesh_file, 'utf8')), JSON.parse(readFileSync(summary_file, 'utf8')));
    if (limit !== null) data = cap_data(data, limit);
    process.stdout.write(JSON.stringify(data) + '\n');
}
