// A bounding-volume tree over a triangle soup, for the page's rays: a click,
// the labels' visibility, the choice of a side to look from. A plain scan
// costs every triangle per ray, and a big mesh's page casts hundreds of rays
// each time the view comes to rest.
const leaf_size = 8;

export class triangle_tree {
    // positions: x, y, z of each triangle's three corners, nine numbers a triangle
    constructor(positions) {
        this.positions = positions;
        const count = Math.floor(positions.length / 9);
        this.order = new Uint32Array(count);
        for (let i = 0; i < count; ++i) this.order[i] = i;
        const centres = new Float32Array(count * 3);
        for (let i = 0; i < count; ++i)
            for (let k = 0; k < 3; ++k) centres[i * 3 + k] = (positions[i * 9 + k] + positions[i * 9 + 3 + k] + positions[i * 9 + 6 + k]) / 3;
        // nodes: bounds (6 floats), then either two children or a run of `order`
        // halving a run of more than leaf_size leaves no leaf under half of it
        const most = 2 * Math.ceil(count / Math.floor(leaf_size / 2)) + 1;
        this.bounds = new Float32Array(most * 6);
        this.first = new Int32Array(most); // a leaf's start in order; -1 for an inner node
        this.span = new Int32Array(most); // a leaf's count; an inner node's left child (right is left + 1)
        this.nodes = 0;
        if (count) this.build(centres, count);
    }

    build(centres, count) {
        const stack = [[this.node(), 0, count]];
        while (stack.length) {
            const [node, start, end] = stack.pop();
            const b = this.fit(node, start, end);
            if (end - start <= leaf_size) {
                this.first[node] = start;
                this.span[node] = end - start;
                continue;
            }
            // split the longest side at the middle of the centres
            let axis = 0;
            for (let k = 1; k < 3; ++k) if (b[k + 3] - b[k] > b[axis + 3] - b[axis]) axis = k;
            const middle = this.partition(centres, start, end, axis);
            const left = this.node();
            this.node();
            this.first[node] = -1;
            this.span[node] = left;
            stack.push([left, start, middle], [left + 1, middle, end]);
        }
    }

    node() {
        return this.nodes++;
    }

    fit(node, start, end) {
        let x0 = Infinity;
        let y0 = Infinity;
        let z0 = Infinity;
        let x1 = -Infinity;
        let y1 = -Infinity;
        let z1 = -Infinity;
        const p = this.positions;
        const o = this.order;
        for (let i = start; i < end; ++i) {
            const t = o[i] * 9;
            for (let c = t; c < t + 9; c += 3) {
                const x = p[c];
                const y = p[c + 1];
                const z = p[c + 2];
                if (x < x0) x0 = x;
                if (x > x1) x1 = x;
                if (y < y0) y0 = y;
                if (y > y1) y1 = y;
                if (z < z0) z0 = z;
                if (z > z1) z1 = z;
            }
        }
        const b = [x0, y0, z0, x1, y1, z1];
        this.bounds.set(b, node * 6);
        return b;
    }

    // the triangles of [start, end) with the lower half of centres first; the
    // split point, never at either end (a selection, not a sort: the build
    // stays n log n)
    partition(centres, start, end, axis) {
        const o = this.order;
        const key = (i) => centres[o[i] * 3 + axis];
        const swap = (i, j) => {
            const t = o[i];
            o[i] = o[j];
            o[j] = t;
        };
        const middle = start + ((end - start) >> 1);
        let lo = start;
        let hi = end - 1;
        while (lo < hi) {
            const pivot = key((lo + hi) >> 1);
            let i = lo;
            let j = hi;
            while (i <= j) {
                while (key(i) < pivot) ++i;
                while (key(j) > pivot) --j;
                if (i <= j) swap(i++, j--);
            }
            if (middle <= j) hi = j;
            else if (middle >= i) lo = i;
            else break;
        }
        return middle;
    }

    // the nearest triangle a ray meets within `far`, either side of it:
    // {triangle, distance}, or null
    first_hit(origin, direction, far = Infinity) {
        if (!this.nodes) return null;
        const [ox, oy, oz] = [origin.x, origin.y, origin.z];
        const [dx, dy, dz] = [direction.x, direction.y, direction.z];
        const inv = [1 / dx, 1 / dy, 1 / dz];
        let best = far;
        let hit = -1;
        const stack = [0];
        const p = this.positions;
        while (stack.length) {
            const node = stack.pop();
            // a box the ray misses enters at Infinity: never below best
            if (!(this.enter(node, ox, oy, oz, inv) < best)) continue;
            if (this.first[node] >= 0) {
                for (let i = this.first[node], end = i + this.span[node]; i < end; ++i) {
                    const t = this.order[i];
                    const d = crossing(p, t * 9, ox, oy, oz, dx, dy, dz);
                    if (d >= 0 && d < best) {
                        best = d;
                        hit = t;
                    }
                }
            } else {
                const left = this.span[node];
                // nearer child last, so it is looked at first
                const l = this.enter(left, ox, oy, oz, inv);
                const r = this.enter(left + 1, ox, oy, oz, inv);
                if (l < r) {
                    if (r < best) stack.push(left + 1);
                    if (l < best) stack.push(left);
                } else {
                    if (l < best) stack.push(left);
                    if (r < best) stack.push(left + 1);
                }
            }
        }
        return hit < 0 ? null : { triangle: hit, distance: best };
    }

    // where the ray enters the node's box, Infinity if it misses
    enter(node, ox, oy, oz, inv) {
        const b = this.bounds;
        const at = node * 6;
        let near = 0;
        let far = Infinity;
        const o = [ox, oy, oz];
        for (let k = 0; k < 3; ++k) {
            let t0 = (b[at + k] - o[k]) * inv[k];
            let t1 = (b[at + k + 3] - o[k]) * inv[k];
            if (t0 > t1) [t0, t1] = [t1, t0];
            // a ray along the box's face gives NaN: it counts as inside
            if (t0 > near) near = t0;
            if (t1 < far) far = t1;
            if (near > far) return Infinity;
        }
        return near;
    }
}

// Möller and Trumbore's test: the distance along the ray to the triangle at
// p[t..t+9), or -1
function crossing(p, t, ox, oy, oz, dx, dy, dz) {
    const ax = p[t];
    const ay = p[t + 1];
    const az = p[t + 2];
    const e1x = p[t + 3] - ax;
    const e1y = p[t + 4] - ay;
    const e1z = p[t + 5] - az;
    const e2x = p[t + 6] - ax;
    const e2y = p[t + 7] - ay;
    const e2z = p[t + 8] - az;
    const px = dy * e2z - dz * e2y;
    const py = dz * e2x - dx * e2z;
    const pz = dx * e2y - dy * e2x;
    const det = e1x * px + e1y * py + e1z * pz;
    if (Math.abs(det) < 1e-20) return -1;
    const f = 1 / det;
    const sx = ox - ax;
    const sy = oy - ay;
    const sz = oz - az;
    const u = f * (sx * px + sy * py + sz * pz);
    if (u < 0 || u > 1) return -1;
    const qx = sy * e1z - sz * e1y;
    const qy = sz * e1x - sx * e1z;
    const qz = sx * e1y - sy * e1x;
    const v = f * (dx * qx + dy * qy + dz * qz);
    if (v < 0 || u + v > 1) return -1;
    const d = f * (e2x * qx + e2y * qy + e2z * qz);
    return d >= 0 ? d : -1;
}
