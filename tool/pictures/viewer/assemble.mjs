// Fills the page template with a data file and the bundle, as the C++ tool
// does: the recipe of record for it, and how the tests make their pages. A
// data file in the readable form (schema 1) is made into the page's first.
//
//   node assemble.mjs DATA.json OUT.html [--bundle build/viewer.js] [--template page.html]
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { compact } from './codec.mjs';

const here = dirname(fileURLToPath(import.meta.url));

export const data_marker = '@@MESH_DATA@@';
export const script_marker = '@@VIEWER_SCRIPT@@';

// JSON that may stand inside a script element: "<", ">" and "&" as escapes,
// so no name can close the element or open a comment; U+2028 and U+2029 too,
// for readers that take the data as JavaScript.
export function escape_json(value) {
    return JSON.stringify(value).replace(/[<>&\u2028\u2029]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
}

// Cuts the template at its markers, never searching the inserted text, so
// that a marker inside a name is only text.
export function assemble(template, data_text, script) {
    const cut = (text, marker) => {
        const at = text.indexOf(marker);
        if (at < 0 || text.indexOf(marker, at + 1) >= 0) throw new Error(`the template must hold ${marker} exactly once`);
        return [text.slice(0, at), text.slice(at + marker.length)];
    };
    const [head, rest] = cut(template, data_marker);
    const [middle, tail] = cut(rest, script_marker);
    return head + data_text + middle + script + tail;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
    const args = process.argv.slice(2);
    const option = (name, fallback) => {
        const i = args.indexOf(name);
        if (i < 0) return fallback;
        const value = args[i + 1];
        args.splice(i, 2);
        return value;
    };
    const bundle = option('--bundle', join(here, 'build', 'viewer.js'));
    const template = option('--template', join(here, 'page.html'));
    if (args.length !== 2) {
        console.error('usage: node assemble.mjs DATA.json OUT.html [--bundle FILE] [--template FILE]');
        process.exit(2);
    }
    // the readable form (the fixtures') made into the page's own
    let data = JSON.parse(readFileSync(args[0], 'utf8'));
    if (data.schema === 1) data = compact(data);
    writeFileSync(args[1], assemble(readFileSync(template, 'utf8'), escape_json(data), readFileSync(bundle, 'utf8')));
}
