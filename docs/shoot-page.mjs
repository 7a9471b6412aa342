// Opens a --html page in headless chromium, chooses a pair from its list of
// problem pairs as a user would, and saves the window as a PNG.
//
//   node docs/shoot-page.mjs --node-modules DIR --page FILE.html --pair N --out FILE.png [--chromium PATH]
import { writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const options = { chromium: '/usr/bin/chromium' };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) options[argv[i].replace(/^--/, '').replace('-', '_')] = argv[i + 1];
for (const need of ['node_modules', 'page', 'pair', 'out'])
    if (!options[need]) {
        console.error('usage: node docs/shoot-page.mjs --node-modules DIR --page FILE.html --pair N --out FILE.png');
        process.exit(2);
    }

const require = createRequire(join(resolve(options.node_modules), '..', 'packages.js'));
const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')).href)).default;
const profile = mkdtempSync(join(tmpdir(), 'shoot-page-'));
const browser = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    args: ['--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu-sandbox',
           '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--user-data-dir=' + profile],
});
try {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1400, height: 860, deviceScaleFactor: 1 });
    await tab.goto(pathToFileURL(resolve(options.page)).href, { waitUntil: 'load' });
    await tab.waitForFunction(() => document.body.dataset.ready, { timeout: 60000 });
    if ((await tab.evaluate(() => document.body.dataset.ready)) !== '1') throw new Error('the page did not draw');
    const button = await tab.$(`li[data-pair="${options.pair}"] button`);
    if (!button) throw new Error(`pair #${options.pair} is not in the page's list of problem pairs`);
    await button.click();
    // the view turns to the pair over a few frames
    await new Promise((done) => setTimeout(done, 1500));
    writeFileSync(options.out, await tab.screenshot({ type: 'png' }));
} finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
}
