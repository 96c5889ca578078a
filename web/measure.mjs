// The page's budget: its size compressed, and how soon after the page has
// loaded the first conversion is done. Run after web/build:
//
//     node web/measure.mjs [SHEET...]
//
// Sizes are of what the page loads (index.html, page.css, page.js,
// converters.js), raw, gzip -9 and brotli. The time is taken in the page,
// from the end of its load event to the end of the first conversion of
// SHEET (examples/budget.wk1 when none is given) to a Pryne file (two
// programs), and to its table view, with the file handed over at once: in five fresh pages through
// playwright's file input and clicks (its round trips included), in five by
// the same steps run inside the page; median and slowest of each.
// CHROMIUM names the browser if it is not on PATH.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { launchChromium, serve } from './tests/site.mjs';

const web = path.dirname(fileURLToPath(import.meta.url));
const top = path.dirname(web);
const site = process.env.BUILD_WEB_DIR ?? path.join(top, 'build-web');
const sheets = process.argv.length > 2 ? process.argv.slice(2) : [path.join(top, 'examples', 'budget.wk1')];
process.env.CHROMIUM ??= execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'])
  .toString().trim();

const pageFiles = ['index.html', 'page.css', 'page.js', 'converters.js'];
let raw = 0;
let gzip = 0;
let brotli = 0;
for (const f of pageFiles) {
  const bytes = fs.readFileSync(path.join(site, f));
  raw += bytes.length;
  gzip += zlib.gzipSync(bytes, { level: 9 }).length;
  brotli += zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
}
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
console.log(`page and module (${pageFiles.join(', ')}): ${kb(raw)} raw, ${kb(gzip)} gzip -9, ${kb(brotli)} brotli`);

const server = await serve(site);
const browser = await launchChromium(web);
const runs = 10;
// The first conversion to a Pryne file (two programs), and the first view
// of the sheet as a grid (sheetdump's HTML view, taken into the page).
const targets = [
  { title: 'Pryne (.PRY)', value: 'pryne', what: 'conversion to Pryne' },
  { title: 'Table (grid)', value: 'view:html', what: 'table view' },
];
try {
  for (const sheet of sheets) for (const target of targets) {
    const figures = [];
    const bytes = fs.readFileSync(sheet).toString('base64');
    for (let i = 0; i < runs; ++i) {
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(server.url, { waitUntil: 'load' });
      if (i % 2 === 0) {
        // As a user would: the file input, the target, the button.
        await page.setInputFiles('#file-input', sheet);
        await page.waitForSelector('#files tbody tr');
        await page.getByRole('radio', { name: target.title }).check();
        await page.getByRole('button', { name: 'Convert' }).click();
        await page.waitForSelector('body[data-converted="1"]');
      } else {
        // The same steps inside the page, without the driver's round trips.
        await page.evaluate(async ({ b64, name, value }) => {
          const data = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
          const input = document.getElementById('file-input');
          const files = new DataTransfer();
          files.items.add(new File([data], name));
          input.files = files.files;
          input.dispatchEvent(new Event('change'));
          const until = (test) => new Promise((resolve) => {
            const check = () => (test() ? resolve() : setTimeout(check, 1));
            check();
          });
          await until(() => document.querySelector('#files tbody tr') && !document.getElementById('convert').disabled);
          document.querySelector(`input[value="${value}"]`).checked = true;
          document.getElementById('convert').click();
          await until(() => document.body.dataset.converted === '1');
        }, { b64: bytes, name: path.basename(sheet), value: target.value });
      }
      figures.push(await page.evaluate(() => {
        const nav = performance.getEntriesByType('navigation')[0];
        return {
          ready: Number(document.body.dataset.readyAt) - nav.loadEventEnd,
          converted: Number(document.body.dataset.convertedAt) - nav.loadEventEnd,
          load: nav.loadEventEnd,
        };
      }));
      await context.close();
    }
    const ms = (n) => `${n.toFixed(1)} ms`;
    const report = (list) => {
      const sorted = list.map((f) => f.converted).sort((a, b) => a - b);
      return `${ms(sorted[Math.floor(sorted.length / 2)])} (median of ${sorted.length}; slowest ${ms(sorted.at(-1))})`;
    };
    const median = (key) => figures.map((f) => f[key]).sort((a, b) => a - b)[Math.floor(runs / 2)];
    console.log(`${path.basename(sheet)} (${kb(fs.statSync(sheet).size)}): page loaded in ${ms(median('load'))}; ` +
      `after the load event, converters ready at ${ms(median('ready'))}; first ${target.what} done at ` +
      `${report(figures.filter((f, i) => i % 2 === 0))} through the driver, ` +
      `${report(figures.filter((f, i) => i % 2 === 1))} in the page`);
  }
} finally {
  await browser.close();
  await server.close();
}
