// Shared harness of the launcher page's browser tests: a static server for ui/,
// headless Chromium through playwright-core, and a fake desktop bridge that
// records every call, answers from a table and emits events on request.
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const UI_DIR = fileURLToPath(new URL('../../ui/', import.meta.url));
export const SITE = 'https://valdora-online.game';
export const ANDROID_UA =
  'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.webp': 'image/webp',
  '.png': 'image/png',
  '.ttf': 'font/ttf',
  '.json': 'application/json',
};

// Serves `root` on 127.0.0.1 with a free port. "/" is index.html; "/away.html"
// is a blank page to navigate to and come back from. Pages are sent with
// no-store so history navigation reloads them instead of restoring a cached copy.
export async function startServer(root = UI_DIR) {
  const server = http.createServer(async (req, res) => {
    const pathname = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (pathname === '/away.html') {
      res.writeHead(200, { 'content-type': TYPES['.html'], 'cache-control': 'no-store' });
      res.end('<!DOCTYPE html><title>away</title><p>away</p>');
      return;
    }
    const relative = pathname === '/' ? 'index.html' : pathname.slice(1);
    const file = path.resolve(root, relative);
    if (!file.startsWith(path.resolve(root) + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await fs.readFile(file);
      res.writeHead(200, {
        'content-type': TYPES[path.extname(file)] || 'application/octet-stream',
        'cache-control': 'no-store',
      });
      res.end(body);
    } catch {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Debian's Chromium. Playwright starts it with a fresh temporary profile
// (--user-data-dir) and removes that folder when the browser closes.
export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
}

// Installed in the page before its scripts run. `config.answers` maps a command
// name to { value }, { reject: text } or { hold: true } (answered later through
// window.__fake.settle). Unlisted commands answer null.
function installFakeBridge(config) {
  const answers = config.answers || {};
  const calls = [];
  const handlers = {};
  const held = {};
  const clone = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  const answer = (name) => {
    const entry = Object.prototype.hasOwnProperty.call(answers, name) ? answers[name] : { value: null };
    if (entry.hold) {
      return new Promise((resolve, reject) => (held[name] = held[name] || []).push({ resolve, reject }));
    }
    if ('reject' in entry) return Promise.reject(entry.reject);
    return Promise.resolve(clone(entry.value));
  };
  const record = (op, name, args) => {
    calls.push({ op, name, args: clone(args) });
  };
  window.__VALDORA__ = {
    invoke(name, args) {
      record('invoke', name, args);
      return answer(name);
    },
    listen(event, handler) {
      record('listen', event);
      (handlers[event] = handlers[event] || []).push(handler);
      return Promise.resolve(() => {});
    },
    window: {
      minimize() { record('window', 'minimize'); return Promise.resolve(null); },
      close() { record('window', 'close'); return Promise.resolve(null); },
      startDragging() { record('window', 'startDragging'); return Promise.resolve(null); },
    },
  };
  window.__fake = {
    calls,
    answers,
    // Calls as short strings, e.g. "invoke server_status", "listen update-found".
    log: () => calls.map((c) => `${c.op} ${c.name}`),
    invoked: (name) => calls.filter((c) => c.op === 'invoke' && c.name === name),
    emit(event, payload) {
      (handlers[event] || []).forEach((handler) => handler({ event, payload }));
    },
    settle(name, outcome) {
      const waiting = (held[name] || []).shift();
      if (!waiting) throw new Error(`no held call of ${name}`);
      if ('reject' in outcome) waiting.reject(outcome.reject);
      else waiting.resolve(clone(outcome.value));
    },
  };
}

// Playwright's clock swaps `performance` for a stand-in whose entry lists are
// empty. Registered before the clock, this keeps the real navigation-timing
// entries visible, which the page reads to tell a Back/Forward visit.
function keepNavigationEntries() {
  const real = window.performance;
  const realEntries = real.getEntriesByType.bind(real);
  let current = real;
  Object.defineProperty(window, 'performance', {
    configurable: true,
    enumerable: true,
    get: () => current,
    set: (replacement) => {
      current = replacement;
      if (!replacement || replacement === real) return;
      const fakeEntries = replacement.getEntriesByType;
      replacement.getEntriesByType = (type) => (type === 'navigation' ? realEntries(type) : fakeEntries(type));
    },
  });
}

// A stand-in icon set: `gi` draws a marked empty svg, so tests can see where
// symbols land without depending on the real drawings.
export const STUB_ICONS =
  "'use strict';\nfunction gi(name) { return '<svg class=\"gi gi-' + name + '\" data-stub></svg>'; }\n";

// Opens the launcher page in a fresh context.
//   answers   bridge answer table (see installFakeBridge); bridge: false for none
//   language  navigator.language seen by the page (a string, '' or null for missing)
//   mobile    phone user agent and a 390 x 844 viewport
//   icons     'stub' (default), 'none' (icon set missing) or 'real'
//   clock     install Playwright's fake clock, paused (default true); timers
//             then wait for page.clock.runFor
//   search    query part appended to the page address
//   storage   local storage entries set before the page loads
//   init      extra function run in the page before its scripts (addInitScript)
//   timers    keep a list of the page's pending timers (see trackTimers)
export async function openPage(env, options = {}) {
  const {
    answers = {},
    bridge = true,
    language,
    mobile = false,
    icons = 'stub',
    clock = true,
    search = '',
    viewport,
    storage,
    init,
    timers = false,
    contextOptions = {},
  } = options;
  const context = await env.browser.newContext({
    viewport: viewport || (mobile ? { width: 390, height: 844 } : { width: 1100, height: 660 }),
    userAgent: mobile ? ANDROID_UA : undefined,
    locale: typeof language === 'string' && language ? language : 'pt-BR',
    ...contextOptions,
  });
  // Nothing leaves the machine: remote pictures and links stay unloaded.
  await context.route(/^(?!http:\/\/127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push(String(err)));
  const consoleLines = [];
  page.on('console', (msg) => consoleLines.push(`${msg.type()}: ${msg.text()}`));

  if (language !== undefined) {
    await page.addInitScript((value) => {
      Object.defineProperty(Navigator.prototype, 'language', {
        configurable: true,
        get: () => (value === null ? undefined : value),
      });
    }, language);
  }
  if (storage) {
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  if (init) await page.addInitScript(init);
  if (bridge) await page.addInitScript(installFakeBridge, { answers });
  if (icons !== 'real') {
    await page.route('**/assets/icons.js', (route) =>
      icons === 'stub'
        ? route.fulfill({ contentType: 'text/javascript', body: STUB_ICONS })
        : route.fulfill({ status: 404, body: '' }));
  }
  if (clock) {
    await page.addInitScript(keepNavigationEntries);
    // Paused: page timers fire only when a test moves the clock on.
    await page.clock.install({ time: new Date('2026-12-15T12:00:00Z') });
    await page.clock.pauseAt(new Date('2026-12-15T12:00:01Z'));
  }
  // After the clock, so that it wraps the timers the page will really use.
  if (timers) await page.addInitScript(trackTimers);
  await page.goto(env.url + search);
  await scriptsLoaded(page, clock);
  await settle(page);
  return { page, context, problems, consoleLines };
}

// The page loads its scripts after its first frame (or 200 ms without one):
// moves a paused clock past that and waits until the screen script has run
// (it draws the built-in news cards as it starts).
export async function scriptsLoaded(page, clock = true) {
  if (clock) await page.clock.runFor(200);
  for (let i = 0; i < 200; i++) {
    if (await page.evaluate(() => !!document.querySelector('#news .nc'))) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error('the page scripts did not load');
}

// The value a module of the screen script (ui/launcher/<module>.js) holds
// under `name` now: the same module instance the page runs.
export const fromModule = (page, module, name) => page.evaluate(async ([m, n]) =>
  (await import(new URL(`launcher/${m}.js`, document.baseURI).href))[n], [module, name]);

// Lets the page's pending promise callbacks run.
export async function settle(page) {
  await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
  await page.evaluate(() => 0);
}

export const calls = (page) => page.evaluate(() => window.__fake.log());
export const invoked = (page, name) => page.evaluate((n) => window.__fake.invoked(n), name);
export const emit = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);

// The page's pending timers: window.__timers() lists the delay of every
// timeout not yet fired or cleared and of every interval not cleared.
function trackTimers() {
  const pending = new Map();
  const wrap = (set, clear, once) => {
    window[set] = new Proxy(window[set], {
      apply(real, self, [callback, ...rest]) {
        const id = Reflect.apply(real, self, [function (...args) {
          if (once) pending.delete(id);
          return typeof callback === 'function' ? callback.apply(this, args) : undefined;
        }, ...rest]);
        pending.set(id, Number(rest[0]) || 0);
        return id;
      },
    });
    window[clear] = new Proxy(window[clear], {
      apply(real, self, args) {
        pending.delete(args[0]);
        return Reflect.apply(real, self, args);
      },
    });
  };
  wrap('setTimeout', 'clearTimeout', true);
  wrap('setInterval', 'clearInterval', false);
  window.__timers = () => [...pending.values()].sort((a, b) => a - b);
}

// Compares two PNG pictures of the same size, decoded in the page: the number
// of pixels that differ, and the mean and largest difference per channel in
// 8-bit levels.
export async function pixelDiff(page, a, b) {
  return page.evaluate(async ([x, y]) => {
    const decode = async (base64) => {
      const bitmap = await createImageBitmap(await (await fetch('data:image/png;base64,' + base64)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    };
    const [p, q] = await Promise.all([decode(x), decode(y)]);
    if (p.length !== q.length) return { pixels: Infinity, mean: Infinity, peak: Infinity };
    let pixels = 0;
    let sum = 0;
    let peak = 0;
    for (let i = 0; i < p.length; i += 4) {
      let differs = false;
      for (let c = 0; c < 3; c++) {
        const d = Math.abs(p[i + c] - q[i + c]);
        sum += d;
        peak = Math.max(peak, d);
        differs = differs || d > 0;
      }
      if (differs) pixels++;
    }
    return { pixels, mean: sum / ((p.length / 4) * 3), peak };
  }, [a.toString('base64'), b.toString('base64')]);
}

// One browser and server for a whole test file.
export async function setup() {
  const server = await startServer();
  const browser = await launchBrowser();
  return {
    url: server.url,
    browser,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}
