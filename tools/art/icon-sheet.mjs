// Draws every symbol of ui/assets/icons.js at 16, 24 and 48 px on the page
// background, with its name, into a PNG for reviewing the drawings.
// Usage: node tools/art/icon-sheet.mjs [out.png]   (default /tmp/valdora-icons.png)
//   ONLY=name,name  draws just those symbols; SIZES=24,96 picks the sizes.
import { pathToFileURL, fileURLToPath } from 'node:url';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { openBrowser } from './browser.mjs';

const ui = fileURLToPath(new URL('../../ui/', import.meta.url));
const out = process.argv[2] || '/tmp/valdora-icons.png';
const only = process.env.ONLY ? process.env.ONLY.split(',') : null;
const sizes = (process.env.SIZES || '16,24,48').split(',').map(Number);
const html = `<!DOCTYPE html><meta charset="utf-8"><style>
@font-face { font-family: Fredoka; src: url(${pathToFileURL(path.join(ui, 'assets/Fredoka-Bold.ttf'))}); font-weight: 600 800; }
body { margin: 0; padding: 12px; background: #170d33; color: #b9a9e6; font: 10px sans-serif; width: 1180px; }
.grid { display: grid; grid-template-columns: repeat(10, 1fr); gap: 8px; }
.cell { display: flex; flex-direction: column; align-items: center; gap: 3px; padding: 6px 0; border-radius: 8px; background: rgba(29,14,70,.72); }
.row { display: flex; align-items: center; gap: 8px; }
.gi { overflow: visible; }
</style><body><div class="grid" id="g"></div>
<script src="${pathToFileURL(path.join(ui, 'assets/icons.js'))}"></script>
<script>
  const only = ${JSON.stringify(only)};
  const names = [...document.querySelectorAll('#gi-sprite symbol')].map((s) => s.id.slice(3)).filter((n) => !only || only.includes(n));
  document.getElementById('g').innerHTML = names.map((n) =>
    '<div class="cell"><div class="row">' + ${JSON.stringify(sizes)}.map((s) => gi(n).replace('<svg ', '<svg width="' + s + '" height="' + s + '" ')).join('') +
    '</div><span>' + n + '</span></div>').join('');
</script>`;

const file = path.join(await fs.mkdtemp(path.join(os.tmpdir(), 'valdora-sheet-')), 'sheet.html');
await fs.writeFile(file, html);
const browser = await openBrowser();
await browser.page.setViewportSize({ width: 1204, height: 800 });
await browser.page.goto(pathToFileURL(file).href);
await browser.page.evaluate(() => document.fonts.ready);
await browser.page.screenshot({ path: out, fullPage: true });
await browser.close();
console.log(out);
