// The game page script (src/game/game_page_script.js), filled in from the
// same template as the program fills it, in Chromium on a stand-in game site.
import { test as nodeTest, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import { launchBrowser } from './harness.mjs';

const test = (name, body) => nodeTest(name, { timeout: 60_000 }, body);
const TEMPLATE = fs.readFileSync(new URL('../../src/game/game_page_script.js', import.meta.url), 'utf8');

function fill(version, platform, desktop) {
  return TEMPLATE.replaceAll('{{launcher_version}}', version)
    .replaceAll('{{platform}}', platform)
    .replaceAll('{{desktop}}', desktop ? 'true' : 'false');
}

// The stand-in site: "/game" is the page as loaded, and what a later fetch of
// "/game" answers is set by each test.
const site = { page: '', fetched: '', fetchStatus: 200, pageLoads: 0, fetches: 0 };

function gamePage(stamps, bodyClass = '') {
  return `<!doctype html><html><head><title>game</title>
${stamps.map((s) => `<link rel="stylesheet" href="/style.css${s}">`).join('\n')}
<script>
  window.__pageKeys = [];
  window.addEventListener('keydown', (e) => window.__pageKeys.push(e.key + (e.altKey ? '+alt' : '')));
  document.addEventListener('keydown', (e) => window.__pageKeys.push('doc:' + e.key));
  window.__menus = [];
  window.addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented));
</script></head>
<body class="${bodyClass}"><p id="text">Some words to select.</p><input id="field"><textarea id="area"></textarea>
<div contenteditable="true"><span id="inside-editable">editable</span></div></body></html>`;
}

let server;
let origin;
let browser;

before(async () => {
  server = http.createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (path === '/game' && req.headers['sec-fetch-dest'] === 'document') {
      site.pageLoads++;
      res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' }).end(site.page);
    } else if (path === '/game') {
      site.fetches++;
      site.lastFetch = { cache: req.headers['cache-control'], cookie: req.headers.cookie };
      res.writeHead(site.fetchStatus, { 'content-type': 'text/html' }).end(site.fetched);
    } else if (path === '/other') {
      res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><p>another page');
    } else {
      res.writeHead(200, { 'content-type': 'text/css' }).end('');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchBrowser();
});

after(async () => {
  await browser.close();
  await new Promise((resolve) => server.close(resolve));
});

// Opens `path` with a recording bridge and the filled script, before the page's own scripts.
async function open(path, { script = fill('0.1.3', 'windows', true), bridge = true } = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (bridge) {
    await page.addInitScript(() => {
      const calls = [];
      window.__bridgeCalls = calls;
      window.__VALDORA__ = { invoke: (name, args) => { calls.push(name); return Promise.resolve(null); } };
    });
  }
  // The page can hide and show itself as a minimised window would.
  await page.addInitScript(() => {
    let hidden = false;
    Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
    Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
    window.__setHidden = (value) => { hidden = value; document.dispatchEvent(new Event('visibilitychange')); };
  });
  await page.addInitScript(script);
  await page.clock.install({ time: new Date('2026-12-15T12:00:00Z') });
  await page.clock.pauseAt(new Date('2026-12-15T12:00:01Z'));
  await page.goto(origin + path);
  return { page, context, errors };
}

test('globals: one frozen object with exactly the version and platform, run once per document', async () => {
  site.page = gamePage([]);
  const { page, context, errors } = await open('/game#/aventura');
  const seen = await page.evaluate(() => ({
    app: window.__VD_APP__,
    keys: Object.keys(window.__VD_APP__),
    frozen: Object.isFrozen(window.__VD_APP__),
    same: window.__VD_DESKTOP__ === window.__VD_APP__,
    lite: document.getElementById('vd-app-lite'),
  }));
  assert.deepEqual(seen, { app: { launcher: '0.1.3', platform: 'windows' }, keys: ['launcher', 'platform'], frozen: true, same: true, lite: null });
  // A second run in the same document changes nothing and adds no second listener.
  await page.evaluate(fill('9.9.9', 'windows', true));
  assert.equal(await page.evaluate(() => window.__VD_APP__.launcher), '0.1.3');
  await page.keyboard.press('F11');
  assert.deepEqual(await page.evaluate(() => window.__bridgeCalls), ['toggle_fullscreen']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('keys: F11 and Alt+Enter call toggle_fullscreen, every repeat counts, and the page never sees them', async () => {
  site.page = gamePage([]);
  const { page, context } = await open('/game');
  await page.keyboard.press('F11');
  await page.keyboard.press('Alt+Enter');
  await page.keyboard.down('F11');
  await page.keyboard.down('F11'); // an auto-repeat
  await page.keyboard.up('F11');
  await page.keyboard.press('Enter');
  await page.keyboard.press('a');
  assert.deepEqual(await page.evaluate(() => window.__bridgeCalls),
    ['toggle_fullscreen', 'toggle_fullscreen', 'toggle_fullscreen', 'toggle_fullscreen']);
  // The Alt key alone and plain Enter reach the page; F11 and Alt+Enter never do.
  assert.deepEqual(await page.evaluate(() => window.__pageKeys), ['doc:Alt', 'Alt+alt', 'doc:Enter', 'Enter', 'doc:a', 'a']);
  await context.close();
});

test('keys: the bridge entry is taken at start, and a missing or failing bridge is swallowed', async () => {
  site.page = gamePage([]);
  let { page, context, errors } = await open('/game');
  await page.evaluate(() => {
    window.__VALDORA__ = { invoke: () => window.__bridgeCalls.push('redirected') };
  });
  await page.keyboard.press('F11');
  assert.deepEqual(await page.evaluate(() => window.__bridgeCalls), ['toggle_fullscreen']);
  await context.close();

  ({ page, context, errors } = await open('/game', { bridge: false }));
  await page.keyboard.press('F11');
  assert.deepEqual(await page.evaluate(() => window.__pageKeys), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('context menu: kept in fields, text areas, editable elements and on a selection; refused elsewhere', async () => {
  site.page = gamePage([]);
  const { page, context } = await open('/game');
  for (const selector of ['#field', '#area', '#inside-editable']) await page.click(selector, { button: 'right' });
  await page.mouse.click(600, 400, { button: 'right' });
  await page.evaluate(() => {
    const range = document.createRange();
    range.selectNodeContents(document.getElementById('text'));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  await page.click('#text', { button: 'right' });
  // The page's own handlers see every event; only the browser's menu is refused.
  assert.deepEqual(await page.evaluate(() => window.__menus), [false, false, false, true, false]);
  await context.close();
});

async function hideFor(page, ms) {
  await page.evaluate(() => window.__setHidden(true));
  await page.clock.runFor(ms);
  await page.evaluate(() => window.__setHidden(false));
}

async function waitForFetches(count) {
  for (let i = 0; i < 100 && site.fetches < count; i++) await new Promise((resolve) => setTimeout(resolve, 20));
}

async function quiet() {
  await new Promise((resolve) => setTimeout(resolve, 300));
}

test('release check: nothing before 60 s hidden; at 60 s a no-store fetch, and a new stamp reloads', async () => {
  site.page = gamePage(['?h=abc123', '?h=0f0f0f0f']);
  site.fetched = gamePage(['?h=abc123', '?h=0f0f0f0f', '?h=def456']);
  site.fetches = 0;
  site.pageLoads = 0;
  const { page, context } = await open('/game#/aventura');
  assert.equal(site.pageLoads, 1);
  await hideFor(page, 59_000);
  await quiet();
  assert.equal(site.fetches, 0, 'fetched after 59 s');
  // A return within 60 s leaves the hidden time as it was: a new hiding starts anew.
  await hideFor(page, 30_000);
  await quiet();
  assert.equal(site.fetches, 0);

  const reloaded = page.waitForEvent('load');
  await hideFor(page, 60_000);
  await waitForFetches(1);
  assert.equal(site.fetches, 1);
  assert.equal(site.lastFetch.cache, 'no-cache'); // what Chromium sends for cache mode "no-store"
  await reloaded;
  assert.equal(site.pageLoads, 2);
  await context.close();
});

test('release check: same, missing or malformed stamps, failures and fights never reload', async () => {
  const cases = [
    { name: 'same stamps in another order', page: ['?h=abc123', '?h=fedcba'], fetched: ['?h=fedcba', '?h=abc123'] },
    { name: 'no stamps fetched', page: ['?h=abc123'], fetched: [] },
    { name: 'upper-case stamp', page: ['?h=abc123'], fetched: ['?h=ABC999'] },
    { name: 'short stamp', page: ['?h=abc123'], fetched: ['?h=abc12'] },
    { name: 'server error', page: ['?h=abc123'], fetched: ['?h=999999'], status: 503 },
    { name: 'a fight is under way', page: ['?h=abc123'], fetched: ['?h=999999'], bodyClass: 'adv-fight' },
  ];
  for (const c of cases) {
    site.page = gamePage(c.page, c.bodyClass);
    site.fetched = gamePage(c.fetched);
    site.fetchStatus = c.status || 200;
    site.fetches = 0;
    site.pageLoads = 0;
    const { page, context } = await open('/game');
    await hideFor(page, 61_000);
    await waitForFetches(1);
    await quiet();
    assert.equal(site.fetches, 1, c.name);
    assert.equal(site.pageLoads, 1, `${c.name}: reloaded`);
    await context.close();
  }
  site.fetchStatus = 200;
});

test('release check: a fight blocks the reload until a later absence checks again', async () => {
  site.page = gamePage(['?h=abc123'], 'adv-fight');
  site.fetched = gamePage(['?h=999999']);
  site.fetches = 0;
  site.pageLoads = 0;
  const { page, context } = await open('/game');
  await hideFor(page, 60_000);
  await waitForFetches(1);
  await quiet();
  assert.equal(site.pageLoads, 1);
  await page.evaluate(() => document.body.classList.remove('adv-fight'));
  const reloaded = page.waitForEvent('load');
  await hideFor(page, 60_000);
  await reloaded;
  assert.equal(site.fetches, 2);
  assert.equal(site.pageLoads, 2);
  await context.close();
});

test('pages outside /game get globals, keys and the menu rule, but no release check', async () => {
  site.fetches = 0;
  const { page, context } = await open('/other');
  assert.deepEqual(await page.evaluate(() => window.__VD_APP__), { launcher: '0.1.3', platform: 'windows' });
  await page.keyboard.press('F11');
  assert.deepEqual(await page.evaluate(() => window.__bridgeCalls), ['toggle_fullscreen']);
  await hideFor(page, 120_000);
  await quiet();
  assert.equal(site.fetches, 0);
  await context.close();
});

test('the phone style only on android; no desktop block when the flag is false', async () => {
  site.page = gamePage([]);
  const { page, context } = await open('/game', { script: fill('0.1.3', 'android', false) });
  const seen = await page.evaluate(() => ({
    desktop: '__VD_DESKTOP__' in window,
    style: document.getElementById('vd-app-lite') && document.getElementById('vd-app-lite').textContent,
  }));
  assert.deepEqual(seen, {
    desktop: false,
    style: '*,*::before,*::after{-webkit-backdrop-filter:none!important;backdrop-filter:none!important}',
  });
  await page.keyboard.press('F11');
  assert.deepEqual(await page.evaluate(() => window.__bridgeCalls), []);
  await context.close();
});
