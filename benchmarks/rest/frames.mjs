// "Cannot tell apart": screenshots of the launcher page as it was (the drift
// and shine as CSS animations, taken from a git revision) and as it is, at the
// same instants of the motion cycle, in headless Chromium at 1100 x 660;
// compared with ImageMagick (mean and peak absolute difference). For scale,
// each instant also compares the old page with itself one 60 fps frame later.
// Usage: node benchmarks/rest/frames.mjs [old-revision]   (default: main)
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, launchBrowser, scriptsLoaded } from '../../tests/page/harness.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const revision = process.argv[2] || 'main';
// Both ends, the fast middles of either direction, the turns, shine mid-sweep.
const INSTANTS_MS = process.env.INSTANTS ? process.env.INSTANTS.split(",").map(Number) : [1000, 7200, 10900, 20000, 28850, 40000, 50400, 60000, 75600, 80000];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'valdora-frames-'));
execFileSync('sh', ['-c', `git -C "${ROOT}" archive "${revision}" ui | tar -x -C "${scratch}"`]);
const servers = { old: await startServer(path.join(scratch, 'ui')), new: await startServer(path.join(ROOT, 'ui')) };
const browser = await launchBrowser();

async function shot(which, ms, file) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 660 } });
  await context.route(/^(?!http:\/\/127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  await page.clock.install({ time: new Date('2026-12-15T12:00:00Z') });
  await page.clock.pauseAt(new Date('2026-12-15T12:00:01Z'));
  await page.goto(servers[which].url);
  // A page that loads its scripts after the first frame: the motion clock
  // starts when they have run, as it starts at load in a page that does not.
  if (!(await page.evaluate(() => !!document.querySelector('script[src]')))) await scriptsLoaded(page);
  await page.evaluate(() => Promise.all([document.fonts.ready,
    ...[...document.images].map((img) => img.decode().catch(() => null))]));
  // Script timers (the stepped drift, the preview's answers) run on the fake clock.
  await page.clock.runFor(ms);
  await page.evaluate((t) => {
    for (const a of document.getAnimations()) {
      a.pause();
      // CSS animations run from the page start; the script's shine sweep from
      // its cycle's start (past its end it shows nothing, as the old hold did).
      a.currentTime = a.animationName ? t : t % 3600;
    }
    // Chromium draws a running animation on a layer of its own, resampled
    // differently from a still page (WebKit in software draws both alike):
    // both versions are frozen into still styles before the capture.
    const bg = getComputedStyle(document.querySelector('.bg')).transform;
    const shine = getComputedStyle(document.querySelector('#play'), '::after').transform;
    for (const a of document.getAnimations()) a.cancel();
    const style = document.createElement('style');
    style.textContent = `*, *::before, *::after { animation: none !important; }
      .bg { transform: ${bg} !important; } .play::after { transform: ${shine} !important; }`;
    document.head.append(style);
  }, ms);
  await new Promise((resolve) => setTimeout(resolve, 100)); // the background art decode
  await page.screenshot({ path: file });
  await context.close();
}

function diff(a, b) {
  // compare writes the figure to standard error, and exits 1 when the pictures differ.
  const measure = (metric) => spawnSync('compare', ['-metric', metric, a, b, 'null:']).stderr.toString();
  // "12.3 (0.000188)": the normalised figure times 255 is in 8-bit levels.
  const level = (text) => 255 * Number(/\(([^)]+)\)/.exec(text)[1]);
  return { mean: level(measure('MAE')), peak: level(measure('PAE')) };
}

console.log(`old = ui/ at ${revision} (CSS animations), new = ui/ of the working tree; 8-bit levels per channel`);
console.log('columns: mean / peak difference of old and new; of old and old one 60 fps frame later');
console.log('instant ms   old/new  mean  peak   old/old+16ms  mean  peak');
const totals = [];
for (const ms of INSTANTS_MS) {
  const files = ['old', 'new', 'next'].map((name) => path.join(scratch, `${name}-${ms}.png`));
  await shot('old', ms, files[0]);
  await shot('new', ms, files[1]);
  await shot('old', ms + 16.7, files[2]);
  const pair = diff(files[0], files[1]);
  const frame = diff(files[0], files[2]);
  totals.push(pair);
  const cell = (d) => `${d.mean.toFixed(3).padStart(6)} ${d.peak.toFixed(0).padStart(5)}`;
  console.log(`${String(ms).padStart(10)}         ${cell(pair)}                ${cell(frame)}`);
}
console.log(`worst mean ${Math.max(...totals.map((t) => t.mean)).toFixed(3)}, worst peak ${Math.max(...totals.map((t) => t.peak)).toFixed(0)} (of 255)`);
if (process.env.KEEP_FRAMES) console.log(`frames kept in ${scratch}`);
else fs.rmSync(scratch, { recursive: true, force: true });
await browser.close();
await servers.old.close();
await servers.new.close();
