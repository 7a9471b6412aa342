// How long a large page takes to open in headless chromium: the tool writes
// the page of a bumped sphere of more faces than a page holds (so the page
// is capped), then a fresh browser opens it a few times and this prints,
// for each opening, the time from the navigation's start to the page's
// ready flag (its first frame sent to be drawn), with the viewer's own
// marks, and to its first answer after it: the page takes input once the
// renderer has drawn that frame (without a GPU, a second or so).
//
//   node bench/open_page.mjs --tool BUILD/tool/minihost [--faces 250000] [--runs 3]
//                            [--page FILE.html] [--node-modules DIR] [--chromium PATH]
//
// --page opens a page already written instead. A measurement, not a test:
// it fails only when the page does not open.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

function usage(message) {
    console.error('error: ' + message + '\nusage: node bench/open_page.mjs (--tool FILE | --page FILE.html) [--faces N] [--runs N] [--node-modules DIR] [--chromium PATH]');
    process.exit(2);
}

const options = { tool: null, page: null, faces: 250000, runs: 3, modules: null, chromium: '/usr/bin/chromium' };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; ++i) {
    const value = () => (i + 1 < args.length ? args[++i] : usage(args[i] + ' needs a value'));
    switch (args[i]) {
        case '--tool': options.tool = resolve(value()); break;
        case '--page': options.page = resolve(value()); break;
        case '--faces': options.faces = Number(value()); break;
        case '--runs': options.runs = Number(value()); break;
        case '--node-modules': options.modules = resolve(value()); break;
        case '--chromium': options.chromium = value(); break;
        default: usage('unknown argument ' + JSON.stringify(args[i]));
    }
}
if (!options.tool && !options.page) usage('no --tool or --page');
if (!(options.faces >= 8) || !(options.runs >= 1)) usage('--faces and --runs take positive numbers');

const load = async (name) => {
    const module = options.modules ? await import(pathToFileURL(createRequire(join(options.modules, 'packages.js')).resolve(name)).href) : await import(name);
    return module.default ?? module;
};
const puppeteer = await load('puppeteer-core');

// A sphere of rows × 2 rows quads, each cut into two triangles, its radius
// bumped so that the pairs are not all alike.
function sphere_obj(faces) {
    const rows = Math.max(2, Math.round(Math.sqrt(faces / 4)));
    const cols = 2 * rows;
    const lines = [];
    for (let r = 0; r <= rows; ++r)
        for (let c = 0; c < cols; ++c) {
            const theta = (Math.PI * r) / rows;
            const phi = (2 * Math.PI * c) / cols;
            const radius = 10 * (1 + 0.03 * Math.sin(7 * theta) * Math.cos(5 * phi));
            lines.push(`v ${(radius * Math.sin(theta) * Math.cos(phi)).toFixed(6)} ${(radius * Math.cos(theta)).toFixed(6)} ${(radius * Math.sin(theta) * Math.sin(phi)).toFixed(6)}`);
        }
    const at = (r, c) => r * cols + (c % cols) + 1;
    for (let r = 0; r < rows; ++r)
        for (let c = 0; c < cols; ++c) {
            lines.push(`f ${at(r, c)} ${at(r + 1, c)} ${at(r + 1, c + 1)}`);
            lines.push(`f ${at(r, c)} ${at(r + 1, c + 1)} ${at(r, c + 1)}`);
        }
    return lines.join('\n') + '\n';
}

const scratch = mkdtempSync(join(tmpdir(), 'viewer-bench-'));
try {
    let page = options.page;
    if (!page) {
        const obj = join(scratch, 'sphere.obj');
        writeFileSync(obj, sphere_obj(options.faces));
        page = join(scratch, 'sphere.html');
        const began = Date.now();
        execFileSync(options.tool, [obj, '--dry-run', '--html', page], { stdio: ['ignore', 'ignore', 'inherit'] });
        console.log(`the tool: ${statSync(obj).size.toLocaleString('en')} bytes of OBJ, ${options.faces.toLocaleString('en')} faces, page written in ${Date.now() - began} ms`);
    }
    console.log(`the page: ${statSync(page).size.toLocaleString('en')} bytes`);

    const browser = await puppeteer.launch({
        executablePath: options.chromium,
        headless: true,
        args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
            '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
            '--user-data-dir=' + join(scratch, 'profile')],
    });
    const times = [];
    try {
        for (let run = 1; run <= options.runs; ++run) {
            const tab = await browser.newPage();
            await tab.setViewport({ width: 1400, height: 860, deviceScaleFactor: 1 });
            const began = Date.now();
            const loaded = tab.goto(pathToFileURL(page).href, { waitUntil: 'load' });
            // asked every 20 ms: the first answer after the flag is when the
            // page is free to take input
            let answered = null;
            while (Date.now() - began < 120000) {
                const now = await tab.evaluate(() => ({ ready: document.body?.dataset.ready ?? '', at: performance.now() })).catch(() => null);
                if (now && now.ready !== '') {
                    answered = Math.round(now.at);
                    break;
                }
                await new Promise((done) => setTimeout(done, 20));
            }
            await loaded;
            const wall = Date.now() - began;
            const marks = await tab.evaluate(() => ({
                ready: document.body.dataset.ready,
                failure: document.getElementById('failure')?.textContent ?? '',
                marks: Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, Math.round(m.startTime)])),
            }));
            await tab.close();
            if (marks.ready !== '1') throw new Error('the page did not open: ' + marks.failure);
            times.push(answered);
            const said = Object.entries(marks.marks).map(([k, t]) => `${k.replace('viewer-', '')} ${t}`).join(', ');
            console.log(`opening ${run}: takes input ${answered} ms after the navigation's start (marks: ${said}; ${wall} ms as this script sees it)`);
        }
    } finally {
        await browser.close();
    }
    times.sort((a, b) => a - b);
    console.log(`median: ${times[times.length >> 1]} ms to take input`);
} finally {
    rmSync(scratch, { recursive: true, force: true });
}
