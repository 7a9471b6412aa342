// The glTF validator on each file named, one JSON line a file:
//   {"file": F, "issues": [{"code", "severity", "pointer", "message"}]}
// severity 0 error, 1 warning, 2 information, 3 hint; "failed" instead of
// "issues" when the validator could not run on the file at all.
//
//   node validate.mjs [--node-modules DIR] FILE...
//
// The buffers and images a .gltf names by URI are read from its own folder.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';

const args = process.argv.slice(2);
let modules = null;
const files = [];
for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--node-modules')
        modules = args[++i];
    else
        files.push(args[i]);
}
// from a build tree's `npm ci` when given, else from beside this script
const require = createRequire(modules ? join(dirname(resolve(modules)), 'validate.cjs') : import.meta.url);
const validator = require('gltf-validator');

for (const file of files) {
    const line = { file };
    try {
        const bytes = await readFile(file);
        const report = await validator.validateBytes(new Uint8Array(bytes), {
            uri: file,
            maxIssues: 0, // every issue
            externalResourceFunction: async (uri) =>
                new Uint8Array(await readFile(resolve(dirname(file), decodeURIComponent(uri)))),
        });
        line.issues = report.issues.messages.map(({ code, severity, pointer, message }) =>
            ({ code, severity, pointer: pointer ?? '', message }));
    } catch (error) {
        line.failed = String(error);
    }
    console.log(JSON.stringify(line));
}
