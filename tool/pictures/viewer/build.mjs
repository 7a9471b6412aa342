// Bundles three.js and the viewer into one minified script for the page,
// three.js's licence notice at its head.
//
//   node build.mjs OUTDIR [--node-modules DIR]
//
// writes OUTDIR/viewer.js. The packages come from `npm ci` run here, or in
// another folder named by --node-modules (a build tree that keeps the source
// tree clean). The same sources give the same bytes, so a build system can
// compare and skip.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

function usage(message) {
    console.error('error: ' + message + '\nusage: node build.mjs OUTDIR [--node-modules DIR]');
    process.exit(2);
}

const args = process.argv.slice(2);
let out_dir = null;
let modules = join(here, 'node_modules');
for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--node-modules') {
        if (i + 1 >= args.length) usage('--node-modules needs a folder');
        modules = resolve(args[++i]);
    } else if (out_dir === null && !args[i].startsWith('-')) out_dir = resolve(args[i]);
    else usage('unknown argument ' + JSON.stringify(args[i]));
}
if (out_dir === null) usage('no output folder');

let esbuild;
try {
    esbuild = await import(join(modules, 'esbuild', 'lib', 'main.js'));
} catch {
    console.error(`error: esbuild is not installed in ${modules}: run \`npm ci\` in ${here} (or with --prefix)`);
    process.exit(1);
}

const result = await esbuild.build({
    entryPoints: [join(here, 'src', 'viewer.js')],
    nodePaths: [modules],
    bundle: true,
    minify: true,
    format: 'iife',
    target: ['es2020'],
    platform: 'browser',
    legalComments: 'none',
    charset: 'utf8',
    write: false,
    logLevel: 'warning',
});
const code = result.outputFiles[0].text;

// The script goes inline into the page: text that would end or comment out
// its script element must not be in it.
for (const bad of ['</script', '<!--', '<script']) {
    if (code.toLowerCase().includes(bad)) {
        console.error(`error: the bundle contains ${JSON.stringify(bad)}, which cannot be inlined in the page`);
        process.exit(1);
    }
}

const licence = readFileSync(join(modules, 'three', 'LICENSE'), 'utf8').trim();
const version = JSON.parse(readFileSync(join(modules, 'three', 'package.json'), 'utf8')).version;
if (licence.includes('*/')) {
    console.error('error: the licence text would end its comment');
    process.exit(1);
}
const notice = `/*\n * three.js ${version}, bundled with the before-and-after page's viewer.\n *\n` +
    licence.split('\n').map((line) => (' * ' + line).trimEnd()).join('\n') + '\n */\n';

mkdirSync(out_dir, { recursive: true });
const target = join(out_dir, 'viewer.js');
writeFileSync(target, notice + code);
console.log(`${target}: ${(notice.length + Buffer.byteLength(code)).toLocaleString('en')} bytes`);
