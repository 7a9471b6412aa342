// The page's ray tree against a plain scan of every triangle: the same
// nearest triangle, at the same distance, for rays that hit, miss, graze
// along an axis or start inside the mesh.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { triangle_tree } from '../src/triangle_tree.js';

function random_source(seed) {
    let s = seed >>> 0;
    return () => {
        s = (s * 1664525 + 1013904223) >>> 0;
        return s / 4294967296;
    };
}

function scan(positions, o, d, far = Infinity) {
    let best = far;
    let hit = -1;
    for (let t = 0; t < positions.length / 9; ++t) {
        const p = (k) => positions[t * 9 + k];
        const e1 = [p(3) - p(0), p(4) - p(1), p(5) - p(2)];
        const e2 = [p(6) - p(0), p(7) - p(1), p(8) - p(2)];
        const q = [d.y * e2[2] - d.z * e2[1], d.z * e2[0] - d.x * e2[2], d.x * e2[1] - d.y * e2[0]];
        const det = e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2];
        if (Math.abs(det) < 1e-20) continue;
        const s = [o.x - p(0), o.y - p(1), o.z - p(2)];
        const u = (s[0] * q[0] + s[1] * q[1] + s[2] * q[2]) / det;
        const r = [s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]];
        const v = (d.x * r[0] + d.y * r[1] + d.z * r[2]) / det;
        const dist = (e2[0] * r[0] + e2[1] * r[1] + e2[2] * r[2]) / det;
        if (u < 0 || v < 0 || u + v > 1 || dist < 0) continue;
        if (dist < best) [best, hit] = [dist, t];
    }
    return hit < 0 ? null : { triangle: hit, distance: best };
}

const vector = (x, y, z) => ({ x, y, z });
const unit = (v) => {
    const l = Math.hypot(v.x, v.y, v.z);
    return vector(v.x / l, v.y / l, v.z / l);
};

function soup(count, random) {
    const positions = new Float32Array(count * 9);
    for (let t = 0; t < count; ++t) {
        const c = [random() * 10 - 5, random() * 10 - 5, random() * 10 - 5];
        for (let k = 0; k < 9; ++k) positions[t * 9 + k] = c[k % 3] + random() - 0.5;
    }
    return positions;
}

test('the nearest triangle of random rays is the plain scan\'s', () => {
    for (const count of [0, 1, 7, 8, 9, 100, 3000]) {
        const random = random_source(count + 1);
        const positions = soup(count, random);
        const tree = new triangle_tree(positions);
        for (let r = 0; r < 300; ++r) {
            const origin = vector(random() * 16 - 8, random() * 16 - 8, random() * 16 - 8);
            // every fourth ray along an axis, where the box test divides by zero
            const direction = r % 4 === 0 ? [vector(1, 0, 0), vector(0, -1, 0), vector(0, 0, 1)][r % 3] : unit(vector(random() - 0.5, random() - 0.5, random() - 0.5));
            const far = r % 5 === 0 ? random() * 6 : Infinity;
            const want = scan(positions, origin, direction, far);
            const got = tree.first_hit(origin, direction, far);
            if (want === null) assert.equal(got, null, `${count} triangles, ray ${r}`);
            else {
                assert.notEqual(got, null, `${count} triangles, ray ${r}: missed triangle ${want.triangle}`);
                assert.ok(Math.abs(got.distance - want.distance) < 1e-9, `${count} triangles, ray ${r}: ${got.distance} against ${want.distance}`);
            }
        }
    }
});

test('a grid of flat triangles: each ray straight down meets the triangle under it', () => {
    // triangles in one plane give the tree boxes of no height
    const cells = 40;
    const positions = new Float32Array(cells * cells * 2 * 9);
    let t = 0;
    for (let i = 0; i < cells; ++i)
        for (let j = 0; j < cells; ++j) {
            positions.set([i, j, 0, i + 1, j, 0, i + 1, j + 1, 0], t++ * 9);
            positions.set([i, j, 0, i + 1, j + 1, 0, i, j + 1, 0], t++ * 9);
        }
    const tree = new triangle_tree(positions);
    for (let i = 0; i < cells; ++i)
        for (let j = 0; j < cells; ++j) {
            const below = tree.first_hit(vector(i + 0.7, j + 0.2, 5), vector(0, 0, -1));
            assert.equal(below?.triangle, (i * cells + j) * 2, `cell ${i}, ${j}`);
            assert.equal(below.distance, 5);
        }
    assert.equal(tree.first_hit(vector(-1, -1, 5), vector(0, 0, -1)), null);
});
