// The icon set (ui/assets/icons.js) on a small page of its own: the sprite and
// its gradients, gi/giData, the emoji map, and the emoji swap at start and in
// content added later.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startServer, launchBrowser } from './harness.mjs';

// Every emoji the icon set turns into a symbol, by symbol name: the icon set's
// own table (a plain literal), read from its source.
const EMOJI_MAP = (() => {
  const source = readFileSync(new URL('../../ui/assets/icons.js', import.meta.url), 'utf8');
  const table = /\bvar EMOJI_SOURCES = (\{[^;]*\});/.exec(source);
  assert.ok(table, 'the icon set has no EMOJI_SOURCES table');
  return Function(`'use strict'; return (${table[1]});`)();
})();
const NAMES = Object.keys(EMOJI_MAP);
const PAIRS = NAMES.flatMap((name) => EMOJI_MAP[name].map((cp) => [String.fromCodePoint(cp), name]));

const GRADIENTS = [
  // id, horizontal, stop colours
  ['giO', false, ['#ffc35c', '#ff7a3d', '#ff4f8f']], ['giP', false, ['#ffa8d6', '#ff4fa3', '#c8287f']],
  ['giV', false, ['#cdb0ff', '#8b5cff', '#5b33d6']], ['giC', false, ['#bdf7ff', '#3dd6ff', '#2a86ff']],
  ['giG', false, ['#fff4b8', '#ffd23d', '#f0960a']], ['giN', false, ['#c9ffe3', '#4fe0a0', '#1fa86e']],
  ['giR', false, ['#ffb3c0', '#ff5d73', '#d42a52']], ['giS', false, ['#ffffff', '#dfe4f2', '#a3aecb']],
  ['giB', false, ['#ffe1c4', '#e39d60', '#a8592a']], ['giK', false, ['#7b64c0', '#3a2474', '#1d0f44']],
  ['giF', false, ['#fff27a', '#ffab2e', '#ff4d2e']], ['giE', false, ['#f3cf9a', '#c58745', '#7d4c22']],
  ['giW', false, ['#ffffff', '#ffe7c7']], ['giL', false, ['#3dd6ff', '#a470ff', '#ff4fa3']],
  ['giH', false, ['#ffe6d2', '#f2a679']], ['giI', true, ['#ff8a3d', '#ff4fa3', '#3dd6ff']],
  ['giM', true, ['#3dd6ff', '#a470ff', '#ff4fa3', '#ffb020']],
];

// Static content present before the icon set loads: swapped once at start,
// except inside the skip-list containers.
const TEST_PAGE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>icons</title></head><body>
<h3 id="title">\u{1F4E2}\uFE0F Novidades</h3>
<p id="mixed">a\u{1F525}b\u2B50\uFE0Fc \u2605 \u2713 \u2192</p>
<div id="skips">
  <span data-emoji>\u{1F525}</span>
  <div data-emoji><b>\u{1F525}</b></div>
  <textarea>\u{1F525}</textarea>
  <select><option>\u{1F525}</option></select>
  <svg><text>\u{1F525}</text></svg>
  <div contenteditable="true">\u{1F525}</div>
  <div id="chat">\u{1F525}</div>
  <button id="chat-fab">\u{1F525}</button>
  <span class="rx">\u{1F525}</span>
</div>
<script src="/assets/icons.js"></script>
</body></html>`;

let server;
let browser;
// One outer suite: Node 18 runs file-level hooks only inside a suite.
describe('icon set', () => {
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
  await server.close();
});

async function openIconPage() {
  const context = await browser.newContext();
  await context.route(/^(?!http:\/\/127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push(String(err)));
  await page.route('**/icons-test.html', (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: TEST_PAGE }));
  await page.goto(server.url + 'icons-test.html');
  return { page, context, problems };
}

// Waits for the mutation observer's callbacks to have run.
const flush = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

// A list describing an element's children: text as itself, symbols as "<name>".
const pieces = (page, selector) => page.evaluate((sel) => [...document.querySelector(sel).childNodes].map((n) =>
  n.nodeType === 3 ? n.nodeValue : n.namespaceURI === 'http://www.w3.org/2000/svg' && n.classList.contains('gi')
    ? `<${n.querySelector('use').getAttribute('href').slice(4)}>` : `?${n.nodeName}`), selector);

describe('sprite and data', () => {
  it('puts a hidden sprite with 17 gradients first in the body, and each outlined symbol in it once drawn', async () => {
    const { page, context, problems } = await openIconPage();
    const readSprite = () => page.evaluate(() => {
      const s = document.body.firstElementChild;
      return {
        id: s.id,
        ns: s.namespaceURI,
        attrs: ['width', 'height', 'style', 'aria-hidden'].map((a) => s.getAttribute(a)),
        gradients: [...s.querySelectorAll('defs > linearGradient')].map((g) => [
          g.id, g.getAttribute('x2') === '1' && g.getAttribute('y2') === '0',
          [...g.querySelectorAll('stop')].map((st) => st.getAttribute('stop-color'))]),
        starts: [...s.querySelectorAll('linearGradient')].every((g) => g.getAttribute('x1') === '0' && g.getAttribute('y1') === '0'),
        symbols: [...s.querySelectorAll('symbol')].map((sym) => {
          const g = sym.firstElementChild;
          return [sym.id, sym.getAttribute('viewBox'), sym.children.length, g.tagName,
            ['stroke', 'stroke-opacity', 'stroke-width', 'stroke-linejoin', 'stroke-linecap'].map((a) => g.getAttribute(a)).join(' ')];
        }),
      };
    });
    // The symbols of the page's own emoji; any other comes when first asked for, once.
    const atStart = await readSprite();
    assert.deepEqual(atStart.symbols.map((s) => s[0]).sort(), ['gi-fire', 'gi-megaphone', 'gi-star']);
    await page.evaluate((names) => names.concat(names).forEach((name) => gi(name)), NAMES);
    const sprite = await readSprite();
    assert.equal(sprite.id, 'gi-sprite');
    assert.equal(sprite.ns, 'http://www.w3.org/2000/svg');
    assert.deepEqual(sprite.attrs, ['0', '0', 'position:absolute;width:0;height:0;overflow:hidden', 'true']);
    assert.deepEqual(sprite.gradients, GRADIENTS);
    assert.ok(sprite.starts);
    assert.equal(sprite.symbols.length, 133);
    assert.deepEqual(sprite.symbols.map((s) => s[0]).sort(), NAMES.map((n) => `gi-${n}`).sort());
    for (const [id, viewBox, children, tag, outline] of sprite.symbols) {
      assert.deepEqual([viewBox, children, tag, outline], ['0 0 24 24', 1, 'g', '#2a1458 .5 1.15 round round'], id);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('draws every symbol inside its 24 x 24 box', async () => {
    const { page, context } = await openIconPage();
    const boxes = await page.evaluate((names) => {
      const host = document.createElement('div');
      host.innerHTML = names.map((n) => gi(n)).join('');
      document.body.appendChild(host);
      return [...host.querySelectorAll('use')].map((u, i) => {
        const b = u.getBBox();
        return [names[i], b.width * b.height, b.x, b.y, b.x + b.width, b.y + b.height];
      });
    }, NAMES);
    for (const [name, area, x1, y1, x2, y2] of boxes) {
      assert.ok(area > 40, `${name} draws something`);
      assert.ok(x1 >= -1 && y1 >= -1 && x2 <= 25 && y2 <= 25, `${name} stays in its box: ${[x1, y1, x2, y2]}`);
    }
    await context.close();
  });

  it('gi and giData give markup, a stand-alone picture, or the empty text for unknown names', async () => {
    const { page, context } = await openIconPage();
    const out = await page.evaluate(async () => {
      const data = giData('lock');
      const doc = new DOMParser().parseFromString(decodeURIComponent(data.slice('data:image/svg+xml,'.length)), 'image/svg+xml');
      const img = new Image();
      img.src = data;
      await img.decode();
      return {
        up: gi('up'),
        upBig: gi('up', 'big'),
        unknown: [gi('nope'), giData('nope'), gi(''), giData('toString'), gi('constructor')],
        prefix: data.startsWith('data:image/svg+xml,'),
        root: [doc.documentElement.namespaceURI, doc.documentElement.getAttribute('viewBox')],
        parseError: doc.querySelector('parsererror') !== null,
        gradients: doc.querySelectorAll('defs linearGradient').length,
        outline: doc.querySelector('svg > g').getAttribute('stroke'),
        decoded: img.naturalWidth > 0,
        props: ['lock', 'paw', 'snow', 'person'].map((n) =>
          getComputedStyle(document.documentElement).getPropertyValue(`--gi-${n}`).trim() === `url("${giData(n)}")`),
      };
    });
    assert.equal(out.up, '<svg class="gi gi-up" viewBox="0 0 24 24" aria-hidden="true"><use href="#gi-up"></use></svg>');
    assert.equal(out.upBig, '<svg class="gi gi-up big" viewBox="0 0 24 24" aria-hidden="true"><use href="#gi-up"></use></svg>');
    assert.deepEqual(out.unknown, ['', '', '', '', '']);
    assert.ok(out.prefix);
    assert.deepEqual(out.root, ['http://www.w3.org/2000/svg', '0 0 24 24']);
    assert.equal(out.parseError, false);
    assert.equal(out.gradients, 17);
    assert.equal(out.outline, '#2a1458');
    assert.ok(out.decoded, 'the data picture loads as an image');
    assert.deepEqual(out.props, [true, true, true, true]);
    await context.close();
  });
});

describe('emoji swap', () => {
  it('turns each of the 162 mapped emoji into its symbol, and nothing else', async () => {
    assert.equal(PAIRS.length, 162);
    const { page, context } = await openIconPage();
    const text = PAIRS.map(([emoji]) => emoji).join(' ');
    await page.evaluate((t) => {
      const p = document.createElement('p');
      p.id = 'all';
      p.textContent = t;
      document.body.appendChild(p);
    }, text);
    await flush(page);
    const got = (await pieces(page, '#all')).filter((piece) => piece !== ' ');
    assert.deepEqual(got, PAIRS.map(([, name]) => `<${name}>`));
    await context.close();
  });

  it('swaps static content at start, swallowing U+FE0F and leaving other signs as text', async () => {
    const { page, context } = await openIconPage();
    assert.deepEqual(await pieces(page, '#title'), ['<megaphone>', ' Novidades']);
    assert.deepEqual(await pieces(page, '#mixed'), ['a', '<fire>', 'b', '<star>', 'c \u2605 \u2713 \u2192']);
    const symbol = await page.evaluate(() => {
      const s = document.querySelector('#title svg');
      return [s.namespaceURI, s.getAttribute('class'), s.getAttribute('viewBox'), s.getAttribute('aria-hidden'),
        s.querySelector('use').namespaceURI, s.querySelector('use').getAttribute('href'), document.body.textContent.includes('\uFE0F')];
    });
    assert.deepEqual(symbol, ['http://www.w3.org/2000/svg', 'gi gi-megaphone', '0 0 24 24', 'true',
      'http://www.w3.org/2000/svg', '#gi-megaphone', false]);
    await context.close();
  });

  it('leaves emoji inside skip-list elements alone, at start and when they change later', async () => {
    const { page, context } = await openIconPage();
    const untouched = () => page.evaluate(() => ({
      symbols: document.querySelectorAll('#skips .gi').length,
      fires: [...document.querySelectorAll('#skips span, #skips b, #skips text, #skips [contenteditable], #chat, #chat-fab, #skips option')]
        .map((e) => e.textContent),
      textarea: document.querySelector('#skips textarea').value,
    }));
    const fire = '\u{1F525}';
    assert.deepEqual(await untouched(), {
      symbols: 0, fires: Array(8).fill(fire), textarea: fire,
    });
    await page.evaluate(() => {
      document.querySelector('#chat').appendChild(document.createTextNode('\u{1F525}'));
      document.querySelector('#skips [data-emoji] b').firstChild.nodeValue = '\u{1F525}';
      document.querySelector('.rx').insertAdjacentHTML('beforeend', '<i>\u{1F525}</i>');
    });
    await flush(page);
    assert.equal((await untouched()).symbols, 0);
    await context.close();
  });

  it('swaps content added or changed after start', async () => {
    const { page, context, problems } = await openIconPage();
    await page.evaluate(() => {
      const news = document.createElement('article');
      news.id = 'news';
      news.innerHTML = '<h4>\u{1F4E3}\uFE0F Torre</h4><p>Suba \u{1F3F0} e ganhe \u{1FA99}!</p>';
      document.body.appendChild(news);
      const p = document.createElement('p');
      p.id = 'bare';
      document.body.appendChild(p);
    });
    await flush(page);
    await page.evaluate(() => {
      document.querySelector('#bare').appendChild(document.createTextNode('x\u{1F3AE}'));
      document.querySelector('#title').lastChild.nodeValue = ' \u{1F389} agora';
    });
    await flush(page);
    assert.deepEqual(await pieces(page, '#news h4'), ['<megaphone>', ' Torre']);
    assert.deepEqual(await pieces(page, '#news p'), ['Suba ', '<castle>', ' e ganhe ', '<coin>', '!']);
    assert.deepEqual(await pieces(page, '#bare'), ['x', '<gamepad>']);
    assert.deepEqual(await pieces(page, '#title'), ['<megaphone>', ' ', '<party>', ' agora']);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('giSwap ignores text without a parent and elements inside the skip list', async () => {
    const { page, context } = await openIconPage();
    const out = await page.evaluate(() => {
      const loose = document.createTextNode('\u{1F525}');
      giSwap(loose);
      const inside = document.querySelector('#chat');
      giSwap(inside);
      giSwap(null);
      return [loose.nodeValue, inside.querySelectorAll('.gi').length];
    });
    assert.deepEqual(out, ['\u{1F525}', 0]);
    await context.close();
  });
});
});
