// Opens before-and-after pages in Debian's chromium, headless, and checks
// what a person would: the page loads nothing from outside, runs no script
// from the mesh's names, logs no error, draws the mesh in the legend's
// colours, shows the run's counts, and a click on a face names that face.
//
//   node test/page_test.mjs [--chromium PATH] [--screenshots DIR] [--node-modules DIR] CASE...
//
// A CASE starts with the page and may be followed by its options:
//   --page FILE.html            a page the tool wrote
//   --data FILE.json            or page data, made into a page with the bundle
//     --bundle FILE             (the bundle for --data; build/viewer.js)
//   --summary FILE.json         the tool's --json of the same run: the counts to expect
//   --expect FILE.json          or the counts as a flat object {"points": 15, ...}
//   --click SIDE:N              click face N (input before, output after);
//                               default: a face of the first pair, both sides
//   --colours KEY,...           legend keys whose colour must show; default:
//                               every fill of the page's faces
//   --name TEXT                 a name for the case in the output
//   --far FILE.obj              with --tool: the tool's page of the mesh moved
//                               to (4.5e6, 5.3e6, 1e7), checked as a page and
//                               against the page of the mesh where it is
// Exits 0 when every case passes; prints one line per check.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { assemble, escape_json } from '../assemble.mjs';
import { compact, expand } from '../codec.mjs';

// puppeteer-core and pngjs, from tool/pictures/viewer/node_modules or the folder
// --node-modules names (a build tree's `npm ci`)
let puppeteer;
let PNG;
async function load_packages(modules) {
    const load = async (name) => {
        const module = modules ? await import(pathToFileURL(createRequire(join(dirname(modules), 'packages.js')).resolve(name)).href) : await import(name);
        return module.default ?? module;
    };
    puppeteer = await load('puppeteer-core');
    PNG = (await load('pngjs')).PNG;
}

const here = dirname(fileURLToPath(import.meta.url));
const viewer_dir = resolve(here, '..');

function usage(message) {
    console.error('error: ' + message);
    console.error('usage: node test/page_test.mjs [--chromium PATH] [--screenshots DIR] (--page FILE | --data FILE) [--summary FILE | --expect FILE] [--click SIDE:N] [--colours KEY,...] ...');
    process.exit(2);
}

function parse_args(argv) {
    const options = { chromium: '/usr/bin/chromium', screenshots: null, modules: null, tool: null, cases: [] };
    let current = null;
    for (let i = 0; i < argv.length; ++i) {
        const arg = argv[i];
        const value = () => {
            if (i + 1 >= argv.length) usage(arg + ' needs a value');
            return argv[++i];
        };
        const in_case = () => {
            if (!current) usage(arg + ' before any --page or --data');
            return current;
        };
        switch (arg) {
            case '--chromium':
                options.chromium = value();
                break;
            case '--node-modules':
                options.modules = resolve(value());
                break;
            case '--screenshots':
                options.screenshots = resolve(value());
                break;
            case '--tool':
                options.tool = resolve(value());
                break;
            case '--far':
                current = { far: resolve(value()), clicks: [] };
                options.cases.push(current);
                break;
            case '--page':
            case '--data':
                current = { [arg.slice(2)]: resolve(value()), clicks: [], bundle: join(viewer_dir, 'build', 'viewer.js') };
                options.cases.push(current);
                break;
            case '--bundle':
                in_case().bundle = resolve(value());
                break;
            case '--summary':
                in_case().summary = JSON.parse(readFileSync(value(), 'utf8'));
                current.expect = counts_of_summary(current.summary);
                break;
            case '--expect':
                in_case().expect = JSON.parse(readFileSync(value(), 'utf8'));
                break;
            case '--click': {
                const m = /^(before|after):(\d+)$/.exec(value());
                if (!m) usage('--click takes before:N or after:N');
                in_case().clicks.push({ side: m[1], number: Number(m[2]) });
                break;
            }
            case '--colours':
                in_case().colours = value().split(',').filter(Boolean);
                break;
            case '--name':
                in_case().name = value();
                break;
            default:
                usage('unknown argument ' + JSON.stringify(arg));
        }
    }
    if (!options.cases.length) usage('no page given');
    for (const c of options.cases) if (!c.expect && !c.far) usage('no --summary or --expect for ' + (c.page ?? c.data));
    if (options.cases.some((c) => c.far) && !options.tool) usage('--far needs --tool');
    return options;
}

// the counts a page must show, as the tool's --json gives them
export function counts_of_summary(s) {
    const counts = {
        points: s.input.points,
        faces: s.input.faces,
        selected: s.selected.faces,
        triangles: s.selected.triangles,
        ignored: s.selected.ignored,
        spun: s.spun.count,
    };
    if (s.unpaired) counts.unpaired = s.unpaired.count;
    if (s.reverted) counts.reverted = Array.isArray(s.reverted) ? s.reverted.length : s.reverted.count;
    for (const [key, r] of Object.entries(s.reasons ?? {})) counts[key] = r.count;
    return counts;
}

// ---- colours ----

const linear = Float64Array.from({ length: 256 }, (_, c) => {
    c /= 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
});
const to_linear = (c) => linear[c];

function parse_colour(hex) {
    const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
    if (!m) throw new Error('not a colour: ' + hex);
    return [1, 2, 3].map((k) => parseInt(m[k], 16));
}

// A face is its colour scaled by its light (at least the ambient share) and,
// seen from the back, mixed with white: a pixel is the colour's when some
// such mix makes it, within rounding.
function pixel_matcher(hex) {
    const c = parse_colour(hex).map(to_linear);
    const lightest = Math.max(...c);
    return (r, g, b) => {
        const p = [r, g, b].map(to_linear);
        for (const back of [0, 0.55]) {
            // p = k * (c * (1 - back) + back), for one k in [0.3, 1.02]
            const base = c.map((x) => x * (1 - back) + back);
            const k = (p[0] * base[0] + p[1] * base[1] + p[2] * base[2]) / (base[0] ** 2 + base[1] ** 2 + base[2] ** 2);
            if (k < 0.3 || k > 1.02) continue;
            // near-grey colours need a tighter fit: every grey is a scaled grey
            const tolerance = lightest > 0.8 && Math.min(...c) > 0.8 ? 0.006 : 0.02;
            if (p.every((x, i) => Math.abs(x - k * base[i]) <= tolerance)) return true;
        }
        return false;
    };
}

function count_colours(png, rect, legend) {
    const found = Object.fromEntries(legend.map((l) => [l.key, 0]));
    const matchers = legend.map((l) => [l.key, pixel_matcher(l.colour)]);
    // the keys a pixel's colour matches, by colour: a view has few colours
    const keys_of = new Map();
    let painted = 0;
    let total = 0;
    const x0 = Math.max(0, Math.round(rect.x));
    const y0 = Math.max(0, Math.round(rect.y));
    const x1 = Math.min(png.width, Math.round(rect.x + rect.w));
    const y1 = Math.min(png.height, Math.round(rect.y + rect.h));
    for (let y = y0; y < y1; ++y)
        for (let x = x0; x < x1; ++x) {
            const at = (y * png.width + x) * 4;
            const [r, g, b] = [png.data[at], png.data[at + 1], png.data[at + 2]];
            ++total;
            if (r === 255 && g === 255 && b === 255) continue;
            ++painted;
            const rgb = (r << 16) | (g << 8) | b;
            let keys = keys_of.get(rgb);
            if (!keys) keys_of.set(rgb, (keys = matchers.filter(([, match]) => match(r, g, b)).map(([key]) => key)));
            for (const key of keys) ++found[key];
        }
    return { found, painted, total };
}

// a point of the page's data, by its number
const slots = new WeakMap();
function point_of(data, number) {
    if (!slots.has(data)) slots.set(data, new Map((data.point_numbers ?? data.points.filter((_, i) => i % 3 === 0).map((_, k) => k + 1)).map((n, k) => [n, k])));
    const k = slots.get(data).get(number);
    return data.points.slice(3 * k, 3 * k + 3);
}

// a face's area in the page's points, by Newell's sum
function area(data, face) {
    return Math.hypot(...newell(face.points.map((n) => point_of(data, n)))) / 2;
}

// ---- one page ----

async function run_case(browser, c, options, report) {
    const page_file = c.page ?? write_page(c);
    const name = c.name ?? basename(page_file);
    const check = (ok, what) => report(name, ok, what);
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1400, height: 860, deviceScaleFactor: 1 });

    const outside = [];
    const errors = [];
    const dialogs = [];
    await tab.setRequestInterception(true);
    tab.on('request', (r) => {
        const url = r.url();
        if (url.startsWith('file:') || url.startsWith('data:')) r.continue();
        else {
            outside.push(url);
            r.abort();
        }
    });
    tab.on('console', (m) => {
        if (m.type() === 'error') errors.push('console: ' + m.text());
    });
    tab.on('pageerror', (e) => errors.push('page error: ' + e.message));
    tab.on('dialog', (d) => {
        dialogs.push(d.message());
        d.dismiss();
    });

    try {
        const opened = Date.now();
        await tab.goto(pathToFileURL(page_file).href, { waitUntil: 'load' });
        // the page's flag, not a fixed time; a script that never ran sets
        // none, and its error ends the wait
        const ready = await wait_ready(tab, errors);

        // nothing from the names ran: no dialog, no element but the page's own
        const dom = await tab.evaluate(() => ({
            scripts: document.scripts.length,
            foreign: document.querySelectorAll('img, iframe, object, embed, link:not([rel=icon]), base, form, meta[http-equiv=refresh]').length,
            pwned: window.pwned ?? null,
        }));
        check(dialogs.length === 0, 'no dialog opened' + (dialogs.length ? ': ' + dialogs.join(', ') : ''));
        check(dom.scripts === 2 && dom.foreign === 0 && dom.pwned === null, 'no element or script from the data (' + dom.scripts + ' scripts, ' + dom.foreign + ' others)');
        const took = Date.now() - opened;
        check(ready.state === '1' && ready.flag === true, 'draws its first frame' + (ready.failure ? ': ' + ready.failure : ready.state === '1' ? ` (${took} ms)` : ': no ready flag'));
        if (ready.state !== '1') return;

        // read from the file, as the page holds it: a large page's data
        // through the browser's protocol would take seconds
        const data = expand(page_data(readFileSync(page_file, 'utf8')));
        const shown_name = await tab.evaluate(() => ({ file: document.getElementById('file-name').textContent, title: document.title }));
        check(shown_name.file === data.file && shown_name.title.startsWith(data.file), 'the file name shown as text: ' + JSON.stringify(shown_name.file));

        // the counts, wherever the page shows them, are the run's
        const shown = await tab.evaluate(() => [...document.querySelectorAll('[data-count]')].map((e) => [e.dataset.count, e.textContent]));
        const wrong = [];
        const seen = new Set();
        for (const [key, text] of shown) {
            seen.add(key);
            if (!(key in c.expect)) wrong.push(key + ' shown as ' + text + ' but not expected');
            else if (Number(text) !== c.expect[key]) wrong.push(key + ' shown as ' + text + ', expected ' + c.expect[key]);
        }
        for (const key of Object.keys(c.expect)) if (!seen.has(key)) wrong.push(key + ' not shown');
        check(wrong.length === 0, 'shows the counts of the run (' + seen.size + ' of them)' + (wrong.length ? ': ' + wrong.join('; ') : ''));
        if (data.cap) {
            const cap = await tab.evaluate(() => ({ ...document.getElementById('cap-note').dataset }));
            check(Number(cap.included) === data.cap.included && Number(cap.total) === data.cap.total, 'states the cap: ' + cap.included + ' of ' + cap.total + ' faces');
        }

        // drawn: the whole view, then each fill colour up close
        const legend = data.legend.filter((l) => (l.swatch ?? 'face') === 'face');
        const fills = [...new Set([...data.before, ...data.after].map((f) => f.fill))];
        const wanted = c.colours ?? fills;
        const shot = async (file) => {
            const buffer = await tab.screenshot({ type: 'png' });
            if (file) writeFileSync(file, buffer);
            return PNG.sync.read(Buffer.from(buffer));
        };
        const base_name = name.replace(/[^\w.-]+/g, '_').replace(/\.html$/, '');
        const screenshot_file = (suffix) => (options.screenshots ? join(options.screenshots, base_name + suffix + '.png') : null);
        await shot(screenshot_file(''));
        // the colours are counted on the canvas alone: buttons and labels
        // over it are no proof that anything was drawn
        const bare = await tab.addStyleTag({ content: '#toolbar, .view-label, #hint, #labels, #divider { visibility: hidden !important; }' });
        const whole = await shot(null);
        for (const side of ['before', 'after']) {
            const rect = await tab.evaluate((s) => window.viewerTest.viewport(s), side);
            const { found, painted, total } = count_colours(whole, rect, legend);
            const colours = Object.entries(found).filter(([, n]) => n >= 20).map(([k]) => k);
            const share = `${((100 * painted) / total).toFixed(1)} % drawn; colours ${colours.join(', ') || 'none'}`;
            if (data[side].length) check(painted > total * 0.02 && colours.length >= Math.min(2, fills.length), `${side}: not blank (${share})`);
            else check(painted === 0, `${side}: blank, as it has no faces (${share})`);
        }
        // Up close, each fill on some side. A face can hide its colour: one
        // of no area, or a new triangle lying on another face (a duplicate
        // edge's), so the largest few are tried, and one side showing it is
        // enough. The diagonals are off meanwhile, by their button: only
        // faces are counted, and thousands of them up close take a second a
        // frame to draw without a GPU.
        const pressed = () => tab.evaluate(() => document.getElementById('diagonals').getAttribute('aria-pressed'));
        // (hidden with the toolbar: clicked as an element)
        const toggle = () => tab.evaluate(() => document.getElementById('diagonals').click());
        await toggle();
        const diagonals_off = await pressed();
        for (const key of wanted) {
            const sides = ['before', 'after'].filter((s) => data[s].some((f) => f.fill === key));
            const tried = [];
            let shown_on = null;
            for (const side of sides) {
                const faces = data[side]
                    .filter((f) => f.fill === key)
                    .slice(0, 50)
                    .sort((a, b) => area(data, b) - area(data, a))
                    .slice(0, 3);
                for (const face of faces) {
                    const number = side === 'before' ? face.input : face.output;
                    await tab.evaluate((s, n) => window.viewerTest.focusFace(s, n), side, number);
                    const rect = await tab.evaluate((s) => window.viewerTest.viewport(s), side);
                    const { found, total } = count_colours(await shot(null), rect, legend);
                    tried.push(`${side} face ${number}: ${found[key]} px`);
                    if (found[key] >= total * 0.001) {
                        shown_on = tried[tried.length - 1];
                        break;
                    }
                }
                if (shown_on) break;
            }
            check(shown_on !== null, `the colour of "${key}" shows` + (sides.length ? (shown_on ? ` (${shown_on})` : ': ' + tried.join(', ')) : ': no face has it'));
        }
        await toggle();
        await bare.evaluate((e) => e.remove());
        check(diagonals_off === 'false' && (await pressed()) === 'true', 'the Diagonals button turns the diagonals off and on');
        await tab.evaluate(() => window.viewerTest.home());

        // a click on a face names it
        let clicks = c.clicks;
        if (!clicks.length) {
            const present = (side, numbers) => numbers.every((n) => data[side].some((f) => (side === 'before' ? f.input : f.output) === n));
            const pair = data.pairs.find((p) => present('before', p.input) && present('after', p.output.filter(Boolean)) && p.output.some(Boolean));
            if (pair) clicks = [{ side: 'before', number: pair.input[0] }, { side: 'after', number: pair.output[1] || pair.output[0] }];
            else if (data.before.length) clicks = [{ side: 'before', number: data.before[0].input }];
            else console.log(`note ${name}: no face to click`);
        }
        for (const { side, number } of clicks) {
            await tab.evaluate((s, n) => window.viewerTest.focusFace(s, n), side, number);
            const at = await tab.evaluate((s, n) => window.viewerTest.faceScreenPoint(s, n), side, number);
            if (!at || at.hit !== number) {
                check(false, `${side} face ${number} can be clicked: ` + (at ? 'face ' + at.hit + ' is at its centre' : 'not on screen'));
                continue;
            }
            await tab.mouse.click(at.x, at.y);
            const key = side === 'before' ? 'input' : 'output';
            const info = await tab
                .waitForFunction((k, n) => document.getElementById('face-info').dataset[k] === String(n), { timeout: 5000 }, key, number)
                .then(() => tab.evaluate(() => ({ ...document.getElementById('face-info').dataset, text: document.getElementById('face-info').textContent })))
                .catch(() => null);
            check(info !== null && info.side === side && info.text.includes(String(number)), `a click on ${side} face ${number} shows its number` + (info ? ': ' + info.text.slice(0, 90) : ''));
            // and its group's and material's names, as they are
            const face = data[side].find((f) => (side === 'before' ? f.input : f.output) === number);
            const names = [data.names?.groups?.[face.group], data.names?.materials?.[face.material]].filter((n) => n !== undefined);
            if (info && names.length) check(names.every((n) => info.text.includes(n)), `the panel names its group and material as text: ${JSON.stringify(names)}`);
        }
        if (options.screenshots) await shot(screenshot_file('-clicked'));

        // the list of problem pairs takes the view to the pair clicked
        const listed = await tab.evaluate(() => [...document.querySelectorAll('#pairs li')].map((li) => Number(li.dataset.pair)));
        const problem_keys = new Set(data.legend.filter((l) => l.problem).map((l) => l.key));
        const problems = data.pairs.filter((p) => p.reasons.some((r) => problem_keys.has(r))).map((p) => p.number);
        check(JSON.stringify(listed) === JSON.stringify(problems.slice(0, listed.length)) && listed.length === Math.min(problems.length, 1000), `lists the ${problems.length} problem pairs in the order spun`);
        if (c.summary) check_pairs(check, c.summary, data, problem_keys, await tab.evaluate(listed_pairs));
        await check_polygons(check, data, (side, numbers) => tab.evaluate((s, n) => window.viewerTest.geometry(s, n), side, numbers));
        if (listed.length) {
            const last = listed[listed.length - 1];
            await tab.click(`#pairs li[data-pair="${last}"] button`);
            const pair = data.pairs.find((p) => p.number === last);
            const at = await tab.evaluate((n) => window.viewerTest.faceScreenPoint('before', n), pair.input[0]);
            const panel = await tab.evaluate(() => document.getElementById('face-info').dataset.pair);
            check(panel === String(last) && at && at.hit === pair.input[0], `a click on pair ${last} in the list shows it and turns the view to it`);
            if (options.screenshots) await shot(screenshot_file('-pair'));
        }

        // a drag orbits, the wheel zooms
        await tab.evaluate(() => window.viewerTest.home());
        const rect = await tab.evaluate(() => window.viewerTest.viewport('before'));
        const eye = () => tab.evaluate(() => window.viewerTest.camera());
        const start = await eye();
        const [cx, cy] = [rect.x + rect.w / 2, rect.y + rect.h / 2];
        await tab.mouse.move(cx, cy);
        await tab.mouse.down();
        await tab.mouse.move(cx + 120, cy + 40, { steps: 2 });
        await tab.mouse.up();
        const turned = await eye();
        const span = (c) => Math.hypot(...c.position.map((x, k) => x - c.target[k]));
        await tab.mouse.wheel({ deltaY: -400 });
        // a busy page takes the wheel a little later
        let zoomed = await eye();
        for (let tries = 0; tries < 100 && span(zoomed) === span(turned); ++tries) {
            await new Promise((resolve) => setTimeout(resolve, 50));
            zoomed = await eye();
        }
        const moved = Math.hypot(...turned.position.map((x, k) => x - start.position[k]));
        check(moved > span(start) * 0.1 && Math.abs(span(turned) - span(start)) < span(start) * 0.01 && span(zoomed) < span(turned) * 0.95, `a drag turns the view around its centre and the wheel zooms in (moved ${(moved / span(start)).toFixed(2)}, distance ${(span(zoomed) / span(turned)).toFixed(2)})`);

        // toggled: one side alone fills the view
        await tab.click('#show-after');
        const alone = await tab.evaluate(() => ({ after: window.viewerTest.viewport('after').w, stage: document.getElementById('stage').clientWidth, before: document.getElementById('label-before').hidden }));
        check(alone.after === alone.stage && alone.before, 'the After button shows the after side alone');
        if (options.screenshots) {
            await tab.evaluate(() => window.viewerTest.home());
            await shot(screenshot_file('-after'));
        }
        await tab.click('#show-both');
    } finally {
        check(outside.length === 0, 'requests nothing but its own file' + (outside.length ? ': ' + outside.join(', ') : ''));
        check(errors.length === 0, 'logs no error' + (errors.length ? ': ' + errors.join(' | ') : ''));
        await tab.close();
        if (!c.page) rmSync(dirname(page_file), { recursive: true, force: true });
    }
}

// the pairs as the page lists them: number, faces and reasons shown
function listed_pairs() {
    return [...document.querySelectorAll('#pairs li')].map((li) => ({
        number: Number(li.dataset.pair),
        head: li.querySelector('.pair-head').textContent,
        reasons: [...li.querySelectorAll('[data-reason]')].map((e) => e.dataset.reason),
    }));
}

// Every pair of the page is the pair of that number in the tool's --json,
// and the list shows the JSON's problem pairs, each with its faces and
// reasons: a page that numbered the pairs its own way fails here.
function check_pairs(check, summary, data, problem_keys, shown) {
    if (summary.spun.pairs.some((p) => p.number === undefined)) {
        console.log('note: the summary\'s pairs carry no numbers (a summary of an older tool): not compared');
        return;
    }
    const spun = new Map(summary.spun.pairs.map((p) => [p.number, p]));
    const wrong = [];
    const fields = ['input', 'output', 'old_edge', 'new_edge', 'reasons'];
    const own = data.pairs.filter((p) => !p.reverted);
    for (const p of own) {
        const j = spun.get(p.number);
        if (!j) wrong.push(`pair ${p.number} is not in the JSON`);
        else for (const f of fields) if (JSON.stringify(p[f]) !== JSON.stringify(j[f])) wrong.push(`pair ${p.number}: ${f} ${JSON.stringify(p[f])}, the JSON's ${JSON.stringify(j[f])}`);
    }
    if (!data.cap && own.length !== spun.size) wrong.push(`${own.length} pairs in the page, ${spun.size} in the JSON`);
    check(wrong.length === 0, `its ${own.length} pairs are the JSON's of the same numbers` + (wrong.length ? ': ' + wrong.slice(0, 5).join('; ') : ''));

    const held = new Set(own.map((p) => p.number));
    const expected = [...spun.values()]
        .filter((p) => p.reasons.some((r) => problem_keys.has(r)) && (!data.cap || held.has(p.number)))
        .sort((a, b) => a.number - b.number)
        .slice(0, 1000);
    const listing = [];
    if (shown.length !== expected.length) listing.push(`${shown.length} listed, ${expected.length} problem pairs in the JSON`);
    expected.forEach((j, k) => {
        const li = shown[k];
        const head = `#${j.number}faces ${j.input.join(' + ')}`;
        const reasons = j.reasons.filter((r) => problem_keys.has(r));
        if (!li || li.head !== head || JSON.stringify(li.reasons) !== JSON.stringify(reasons))
            listing.push(`the JSON's ${head} ${reasons.join(',')} is listed as ${li ? li.head + ' ' + li.reasons.join(',') : 'nothing'}`);
    });
    check(listing.length === 0, `lists the JSON's ${expected.length} problem pairs, each with its number, faces and reasons` + (listing.length ? ': ' + listing.slice(0, 5).join('; ') : ''));
}

// Each polygon of more than three corners is drawn as itself: its triangles
// cover its area once and lie inside it (a fan fills a C's mouth). `drawn`
// gives the triangles the GPU gets of some faces of a side.
async function check_polygons(check, data, drawn) {
    let polygons = 0;
    const wrong = [];
    for (const side of ['before', 'after']) {
        const number_of = (f) => (side === 'before' ? f.input : f.output);
        const numbers = data[side].filter((f) => f.points.length > 3).slice(0, 2000).map(number_of);
        if (!numbers.length) continue;
        const { position, face } = await drawn(side, numbers);
        const triangles = new Map();
        face.forEach((n, t) => {
            if (!triangles.has(n)) triangles.set(n, []);
            triangles.get(n).push([0, 1, 2].map((j) => position.slice(9 * t + 3 * j, 9 * t + 3 * j + 3)));
        });
        for (const f of data[side]) {
            const number = side === 'before' ? f.input : f.output;
            if (f.points.length <= 3 || !triangles.has(number) || polygons >= 2000) continue;
            ++polygons;
            const corners = f.points.map((n) => point_of(data, n));
            const n = newell(corners);
            const length = Math.hypot(...n);
            if (!(length > 0)) continue;
            // in the polygon's plane
            const normal = n.map((x) => x / length);
            const axis = Math.abs(normal[0]) < 0.6 ? [1, 0, 0] : [0, 1, 0];
            const u = unit(cross(normal, axis));
            const v = cross(normal, u);
            const flat = (p) => [dot(p, u), dot(p, v)];
            const outline = corners.map(flat);
            let covered = 0;
            let outside = 0;
            for (const t of triangles.get(number)) {
                const [a, b, c] = t.map(flat);
                covered += Math.abs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
                if (!inside(outline, [(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3])) ++outside;
            }
            const own = length / 2;
            if (outside || Math.abs(covered - own) > 1e-3 * own) wrong.push(`${side} face ${number}: area ${covered.toPrecision(4)} drawn of ${own.toPrecision(4)}, ${outside} triangles outside`);
        }
    }
    if (polygons) check(wrong.length === 0, `its ${polygons} polygons are drawn as themselves, none filled outside its edges` + (wrong.length ? ': ' + wrong.slice(0, 5).join('; ') : ''));
}

const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const unit = (a) => a.map((x) => x / Math.hypot(...a));
function newell(ps) {
    const n = [0, 0, 0];
    ps.forEach((a, k) => {
        const b = ps[(k + 1) % ps.length];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    });
    return n;
}
// even-odd: a point of a polygon's plane inside its outline
function inside(outline, [x, y]) {
    let odd = false;
    outline.forEach(([x1, y1], k) => {
        const [x2, y2] = outline[(k + 1) % outline.length];
        if (y1 > y !== y2 > y && x < x1 + ((y - y1) * (x2 - x1)) / (y2 - y1)) odd = !odd;
    });
    return odd;
}

async function wait_ready(tab, errors) {
    const state = () =>
        tab.evaluate(() => ({
            state: document.body.dataset.ready ?? '',
            flag: window.viewerReady,
            failure: document.getElementById('failure')?.textContent ?? '',
        }));
    const until = Date.now() + 60000;
    for (;;) {
        const now = await state();
        if (now.state !== '' || errors.length || Date.now() > until) return now;
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

// ---- a mesh far from the origin ----

const far_shift = [4.5e6, 5.3e6, 1e7];

// The tool's page and --json of the mesh where it is and of the mesh moved
// far away, where a 32-bit float's step is half a unit or more.
function prepare_far(c, options) {
    c.dir = mkdtempSync(join(tmpdir(), 'viewer-far-'));
    const name = basename(c.far, '.obj');
    const moved = readFileSync(c.far, 'utf8').replace(/^v\s+(\S+)\s+(\S+)\s+(\S+)/gm, (_, ...xyz) => 'v ' + xyz.slice(0, 3).map((x, k) => String(Number(x) + far_shift[k])).join(' '));
    const files = { near: join(c.dir, name + '.obj'), far: join(c.dir, name + '-far.obj') };
    writeFileSync(files.near, readFileSync(c.far));
    writeFileSync(files.far, moved);
    for (const which of ['near', 'far']) {
        const page = files[which].replace(/\.obj$/, '.html');
        const summary = execFileSync(options.tool, [files[which], '--dry-run', '--html', page, '--json'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
        c.runs = { ...c.runs, [which]: { page, summary: JSON.parse(summary) } };
    }
    c.page = c.runs.far.page;
    c.name = name + '-far';
    c.summary = c.runs.far.summary;
    c.expect = counts_of_summary(c.summary);
}

// The far page draws what the near one does: the triangles the GPU gets,
// each taken from the middle of its side's box, agree to a millionth of the
// mesh's size, and the two views look the same. Its data still says where
// the mesh is.
async function compare_far(browser, c, options, report) {
    const check = (ok, what) => report(c.name, ok, what);
    const seen = {};
    for (const which of ['near', 'far']) {
        const tab = await browser.newPage();
        await tab.setViewport({ width: 1400, height: 860, deviceScaleFactor: 1 });
        const errors = [];
        tab.on('pageerror', (e) => errors.push(e.message));
        await tab.goto(pathToFileURL(c.runs[which].page).href, { waitUntil: 'load' });
        const ready = await wait_ready(tab, errors);
        if (ready.state !== '1') {
            check(false, `the ${which} page draws: ${ready.failure || errors.join(' | ') || 'no ready flag'}`);
            await tab.close();
            return;
        }
        await tab.addStyleTag({ content: '#toolbar, .view-label, #hint, #labels, #divider { visibility: hidden !important; }' });
        await tab.evaluate(() => window.viewerTest.home());
        const buffer = await tab.screenshot({ type: 'png' });
        if (options.screenshots) writeFileSync(join(options.screenshots, `${c.name}-${which}-view.png`), buffer);
        seen[which] = {
            png: PNG.sync.read(Buffer.from(buffer)),
            origin: page_data(readFileSync(c.runs[which].page, 'utf8')).origin,
            sides: await tab.evaluate(() => ({ before: window.viewerTest.geometry('before'), after: window.viewerTest.geometry('after') })),
            rect: await tab.evaluate(() => {
                const [b, a] = [window.viewerTest.viewport('before'), window.viewerTest.viewport('after')];
                return { x: b.x, y: b.y, w: a.x + a.w - b.x, h: b.h };
            }),
        };
        await tab.close();
    }
    const { near, far } = seen;

    const off = (far.origin ?? [0, 0, 0]).map((x, k) => x - (near.origin ?? [0, 0, 0])[k] - far_shift[k]);
    check(off.every((x) => Math.abs(x) < 1e-6), `its data's origin is the near one's moved by (${far_shift.join(', ')}): off by ${off.map((x) => x.toExponential(1)).join(', ')}`);

    // The command may spin the far pairs in another order (it sorts by
    // place), which puts the same new triangles in each other's places:
    // each near triangle is matched with the far one nearest it.
    for (const side of ['before', 'after']) {
        const [a, b] = [near.sides[side].position, far.sides[side].position];
        const size = Math.max(...[0, 1, 2].map((k) => box(a, k)[1]));
        const [ta, tb] = [triangles_from(a), triangles_from(b)];
        let worst = ta.length === tb.length ? 0 : Infinity;
        for (const t of ta) {
            let best = Infinity;
            for (const u of tb) {
                // each corner to its nearest in u, once the middles agree
                if (Math.hypot(...t.middle.map((x, k) => x - u.middle[k])) > size * 1e-3) continue;
                best = Math.min(best, Math.max(...t.corners.map((p) => Math.min(...u.corners.map((q) => Math.hypot(...p.map((x, k) => x - q[k])))))));
            }
            worst = Math.max(worst, best);
        }
        check(worst <= 1e-6 * size, `${side}: the far mesh's triangles are the near one's (${ta.length} and ${tb.length} triangles, ${size.toPrecision(3)} across, ` + (Number.isFinite(worst) ? `a corner off by at most ${worst.toExponential(2)})` : 'a near triangle has no far one in its place)'));
    }

    // the view: pixels that differ clearly, on the canvas
    const rect = near.rect;
    let differ = 0;
    let total = 0;
    for (let y = Math.round(rect.y); y < Math.min(near.png.height, Math.round(rect.y + rect.h)); ++y)
        for (let x = Math.round(rect.x); x < Math.min(near.png.width, Math.round(rect.x + rect.w)); ++x) {
            const at = (y * near.png.width + x) * 4;
            ++total;
            if ([0, 1, 2].some((k) => Math.abs(near.png.data[at + k] - far.png.data[at + k]) > 40)) ++differ;
        }
    check(differ <= total * 0.002, `the far mesh looks as the near one does (${((100 * differ) / total).toFixed(3)} % of the view's pixels differ)`);
}

// the middle and the extent of a flat list of x, y, z along axis k
function box(p, k) {
    let low = Infinity;
    let high = -Infinity;
    for (let i = k; i < p.length; i += 3) {
        low = Math.min(low, p[i]);
        high = Math.max(high, p[i]);
    }
    return [(low + high) / 2, high - low];
}

// triangles of a flat list, from the middle of its box
function triangles_from(p) {
    const middle = [0, 1, 2].map((k) => box(p, k)[0]);
    const out = [];
    for (let t = 0; t + 9 <= p.length; t += 9) {
        const corners = [0, 1, 2].map((j) => [0, 1, 2].map((k) => p[t + 3 * j + k] - middle[k]));
        out.push({ corners, middle: [0, 1, 2].map((k) => (corners[0][k] + corners[1][k] + corners[2][k]) / 3) });
    }
    return out;
}

// the page of a data file: in the readable form (schema 1, the fixtures)
// made into the page's own first
function write_page(c) {
    const dir = mkdtempSync(join(tmpdir(), 'viewer-page-'));
    const file = join(dir, basename(c.data).replace(/\.json$/, '') + '.html');
    let data = JSON.parse(readFileSync(c.data, 'utf8'));
    if (data.schema === 1) data = compact(data);
    writeFileSync(file, assemble(readFileSync(join(viewer_dir, 'page.html'), 'utf8'), escape_json(data), readFileSync(c.bundle, 'utf8')));
    return file;
}

// the data of a page's text, as the page's script reads it
function page_data(page) {
    const open = '<script type="application/json" id="mesh-data">';
    const begin = page.indexOf(open);
    if (begin < 0) throw new Error('the page has no mesh-data element');
    return JSON.parse(page.slice(begin + open.length, page.indexOf('</script>', begin)));
}

async function main() {
    const options = parse_args(process.argv.slice(2));
    await load_packages(options.modules);
    if (options.screenshots) mkdirSync(options.screenshots, { recursive: true });
    const profile = mkdtempSync(join(tmpdir(), 'viewer-chromium-'));
    let passed = 0;
    let failed = 0;
    const report = (name, ok, what) => {
        ok ? ++passed : ++failed;
        console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}: ${what}`);
    };
    const browser = await puppeteer.launch({
        executablePath: options.chromium,
        headless: true,
        args: [
            '--headless=new',
            '--no-sandbox',
            '--use-angle=swiftshader',
            '--enable-unsafe-swiftshader',
            '--disable-gpu-sandbox',
            '--no-first-run',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
            '--user-data-dir=' + profile,
        ],
    });
    try {
        for (const c of options.cases) {
            try {
                if (c.far) prepare_far(c, options);
                await run_case(browser, c, options, report);
                if (c.far) await compare_far(browser, c, options, report);
            } catch (e) {
                report(c.name ?? basename(c.page ?? c.data ?? c.far), false, 'the test broke off: ' + (e.stack ?? e));
            } finally {
                if (c.dir) rmSync(c.dir, { recursive: true, force: true });
            }
        }
    } finally {
        await browser.close();
        rmSync(profile, { recursive: true, force: true });
    }
    console.log(`${passed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
}

await main();
