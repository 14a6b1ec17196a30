// The page for a player with a screen reader or only a keyboard: the axe-core
// audit in every state, the names and roles Chromium's accessibility tree
// gives, the live regions, the Tab order, the focus mark and activation.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { setup, openPage, settle, emit, invoked, calls, pixelDiff } from './harness.mjs';

const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const INFO = { launcher_info: { value: { server: 'https://s.test', version: '0.1.3' } } };
const NEWS = {
  news: {
    value: {
      news: [
        { date: '01/02', new: true, title: 'Torneio', text: 'Inscrições abertas.', url: '/noticias/1' },
        { title: 'Sem link', text: 'Só para ler.' },
        { title: '', text: 'Um texto sem título.', url: 'https://other.test/x' },
      ],
    },
  },
};

// Names, roles, descriptions and live settings of the nodes a screen reader
// stops at, in tree order, from Chromium's own accessibility tree.
async function accessibleNodes(page, context) {
  const cdp = await context.newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  const byId = new Map(nodes.map((node) => [node.nodeId, node]));
  const seen = [];
  const property = (node, name) => (node.properties || []).find((p) => p.name === name)?.value.value;
  const walk = (node) => {
    const role = node.role?.value;
    const focusable = property(node, 'focusable') === true;
    if (!node.ignored && (focusable || ['heading', 'status', 'link', 'button', 'checkbox', 'progressbar'].includes(role))) {
      const entry = [role, node.name?.value ?? ''];
      if (node.description?.value) entry.push(`described: ${node.description.value}`);
      if (role === 'progressbar') entry.push(`value ${node.value?.value}`);
      if (property(node, 'level')) entry.push(`level ${property(node, 'level')}`);
      if (property(node, 'live')) entry.push(`live ${property(node, 'live')}`);
      seen.push(entry.join(' | '));
    }
    for (const child of node.childIds || []) walk(byId.get(child));
  };
  walk(nodes[0]);
  return seen;
}

// Focus as a short name: the element's id, its link path or its class.
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  if (!element || element === document.body || !document.hasFocus()) return 'outside';
  const card = element.closest('.nc');
  return element.id || element.getAttribute('data-href') || (card ? `nc[${card.getAttribute('data-i')}]` : element.outerHTML);
});

describe('launcher page for every player', () => {
  let env;
  before(async () => { env = await setup(); });
  after(async () => { await env.close(); });

  describe('axe-core audit', () => {
    const offline = { server_status: { value: { online: false } }, start_update: { value: { status: 'latest' } } };
    const online = { server_status: { value: { online: true, players: 4821 } }, start_update: { value: { status: 'latest' } } };
    const updating = { server_status: { value: { online: true, players: 4821 } }, start_update: { hold: true } };
    const found = [['update-found', { version: '0.2.0' }]];
    const states = [
      { name: 'offline', answers: offline },
      { name: 'online', answers: online },
      { name: 'update found', answers: updating, events: found },
      { name: 'downloading', answers: updating, events: [...found, ['update-progress', { done: 42, total: 100 }]] },
      { name: 'app update offered', mobileOnly: true, answers: { ...online, app_update: { value: { version: '9.9.9', url: 'https://s.test/x.apk' } } } },
    ];
    for (const language of ['pt-BR', 'en-US']) {
      for (const mobile of [false, true]) {
        for (const state of states) {
          // The update line is a desktop part; the phone's own update is the app's.
          if (mobile && state.events) continue;
          if (!mobile && state.mobileOnly) continue;
          it(`finds nothing: ${language}, ${mobile ? 'phone' : 'desktop'}, ${state.name}`, async () => {
            const { page, context, problems } = await openPage(env, {
              language, mobile, icons: 'real', answers: { ...INFO, ...NEWS, ...state.answers },
            });
            for (const [event, payload] of state.events || []) await emit(page, event, payload);
            await settle(page);
            // axe schedules its own work on timers.
            await page.clock.resume();
            await page.addScriptTag({ content: AXE });
            const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
              .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
            assert.deepEqual(violations, []);
            assert.deepEqual(problems, []);
            await context.close();
          });
        }
      }
    }
  });

  describe('accessibility tree', () => {
    const expected = {
      'pt-BR': [
        'RootWebArea | Valdora',
        'link | Site', 'link | Termos', 'button | Minimizar', 'button | Fechar',
        'heading | Valdora | level 1',
        'heading | Novidades | level 2',
        // A card that opens a page is a link named by its title (or its text);
        // the one that opens nothing is no control, its title a heading.
        'link | Torneio | described: 01/02 Novo Inscrições abertas.',
        'heading | Sem link | level 3',
        'link | Um texto sem título.',
        'status |  | live polite',
        // Described by the status and update lines, which are read with it.
        'button | Jogar | described: Verificando o servidor... Procurando atualização do launcher...',
        'checkbox | Abrir em tela cheia | described: F11',
        'status |  | live polite',
      ],
      'en-US': [
        'RootWebArea | Valdora',
        'link | Website', 'link | Terms', 'button | Minimize', 'button | Close',
        'heading | Valdora | level 1',
        'heading | News | level 2',
        'link | Torneio | described: 01/02 New Inscrições abertas.',
        'heading | Sem link | level 3',
        'link | Um texto sem título.',
        'status |  | live polite',
        'button | Play | described: Checking the server... Looking for a launcher update...',
        'checkbox | Open in full screen | described: F11',
        'status |  | live polite',
      ],
    };
    for (const [language, nodes] of Object.entries(expected)) {
      it(`names and roles every control, heading and live region (${language})`, async () => {
        const { page, context } = await openPage(env, {
          language, icons: 'real', answers: { ...INFO, ...NEWS, server_status: { hold: true }, start_update: { hold: true } },
        });
        assert.deepEqual(await accessibleNodes(page, context), nodes);
        // The live regions are the status line and the update line. WebKit
        // shows a screen reader nothing of a flex or grid box's content
        // inside a live region, so there is none.
        assert.deepEqual(await page.$$eval('[role=status]', (list) => list.map((e) => e.id)), ['status-say', 'upd-say']);
        assert.deepEqual(await page.$$eval('[role=status], [role=status] *',
          (list) => list.filter((e) => /flex|grid/.test(getComputedStyle(e).display)).map((e) => e.id || e.tagName)), []);
        await context.close();
      });
    }
  });

  describe('the download\'s progress bar', () => {
    // A screen reader reads a progress bar's value as it changes, wherever the
    // focus is: the download's bar carries the percentage, named in the
    // page's language, and leaves the tree when the download ends.
    const found = ['update-found', { version: '0.2.0' }];
    const progress = (done) => ['update-progress', { done, total: 1000 }];
    const cases = [
      { name: 'none while checking', language: 'pt-BR', events: [], bars: [] },
      { name: 'found', language: 'pt-BR', events: [found], bars: ['progressbar | Download da atualização | value 0'] },
      { name: 'at each percentage', language: 'en-US', events: [found, progress(420)], bars: ['progressbar | Update download | value 42'] },
      { name: 'full while installing', language: 'pt-BR', events: [found, progress(420), progress(1000)], bars: ['progressbar | Download da atualização | value 100'] },
      { name: 'gone when the download fails', language: 'en-US', events: [found, progress(420)], reject: 'bad signature', bars: [] },
      { name: 'gone when the installation fails', language: 'pt-BR', events: [found, progress(1000)], settle: { status: 'failed', version: '0.2.0' }, bars: [] },
    ];
    for (const c of cases) {
      it(`${c.name} (${c.language})`, async () => {
        const { page, context, problems } = await openPage(env, {
          language: c.language, answers: { ...INFO, server_status: { hold: true }, start_update: { hold: true } },
        });
        for (const [event, payload] of c.events) await emit(page, event, payload);
        for (const outcome of [c.reject && { reject: c.reject }, c.settle && { value: c.settle }].filter(Boolean)) {
          await page.evaluate((o) => window.__fake.settle('start_update', o), outcome);
        }
        await settle(page);
        const bars = (await accessibleNodes(page, context)).filter((entry) => entry.startsWith('progressbar'));
        assert.deepEqual(bars, c.bars);
        assert.deepEqual(problems, []);
        await context.close();
      });
    }
  });

  describe('live regions', () => {
    // Every write into a live region is read out: the page writes only
    // changes. WebKit announces a change only as a new element in the
    // region; a write that changes text alone is marked as such.
    const writes = (page) => page.evaluate(() => window.__writes.splice(0));
    const watch = () => {
      window.__writes = [];
      // The whole page is watched: an English page swaps in fresh copies of
      // its parts when it applies its texts.
      document.addEventListener('DOMContentLoaded', () => {
        new MutationObserver((records) => {
          for (const id of ['status-say', 'upd-say']) {
            const mine = records.filter((r) => {
              const element = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
              return element && element.closest(`#${id}`);
            });
            if (mine.length === 0) continue;
            const added = mine.some((r) => [...r.addedNodes].some((node) => node.nodeType === Node.ELEMENT_NODE));
            window.__writes.push(`${id}: ${added ? '' : '(text alone) '}${document.getElementById(id).textContent}`);
          }
        }).observe(document.body, { childList: true, characterData: true, subtree: true });
      });
    };

    it('announce a status that changes, and only then', async () => {
      const { page, context } = await openPage(env, {
        language: 'en-US', init: watch, answers: { ...INFO, server_status: { hold: true }, start_update: { hold: true } },
      });
      await writes(page);
      const answer = async (outcome, wait) => {
        await page.evaluate((o) => window.__fake.settle('server_status', o), outcome);
        await settle(page);
        // A jump to the next request: the motion timers need not run all the way.
        await page.clock.fastForward(wait);
      };
      await answer({ value: { online: false } }, 8000);
      await answer({ reject: 'down' }, 8000);
      await answer({ value: { online: true, players: 5 } }, 30000);
      await answer({ value: { online: true, players: 5 } }, 30000);
      await answer({ value: { online: true, players: 6 } }, 30000);
      assert.deepEqual(await writes(page), [
        'status-say: Server offline. Trying again...',
        'status-say: Server online · 5 explorers',
        'status-say: Server online · 6 explorers',
      ]);
      await context.close();
    });

    it('announce the update line at each new percentage', async () => {
      const { page, context } = await openPage(env, {
        language: 'en-US', init: watch, answers: { ...INFO, server_status: { hold: true }, start_update: { hold: true } },
      });
      await writes(page);
      await emit(page, 'update-found', { version: '0.2.0' });
      for (const done of [400, 401, 404, 410, 995, 1000]) await emit(page, 'update-progress', { done, total: 1000 });
      assert.deepEqual(await writes(page), [
        'upd-say: Downloading version 0.2.0...',
        'upd-say: Downloading version 0.2.0... 40%',
        'upd-say: Downloading version 0.2.0... 41%',
        'upd-say: Installing version 0.2.0. The launcher will reopen.',
      ]);
      await context.close();
    });
  });

  describe('keyboard', () => {
    it('opens on Play, reaches every control with Tab in reading order, both ways, and goes round inside the page', async () => {
      const { page, context } = await openPage(env, { answers: { ...INFO, ...NEWS } });
      await page.clock.runFor(50); // Play takes the focus a frame after the first status
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'play', null, { timeout: 5000 });
      const order = ['/', '/termos', 'min', 'close', 'nc[0]', 'nc[2]', 'play', 'fs'];
      const forward = [];
      for (let i = 0; i < order.length + 2; i++) {
        await page.keyboard.press('Tab');
        forward.push(await focused(page));
      }
      // In the launcher nothing is outside the page but the web view itself.
      assert.deepEqual(forward, ['fs', ...order, '/']);
      const backward = [];
      for (let i = 0; i <= order.length; i++) {
        await page.keyboard.press('Shift+Tab');
        backward.push(await focused(page));
      }
      assert.deepEqual(backward, [...order].reverse().concat('fs'));
      await context.close();
    });

    it('renews Play after a new status line: focused again only when the server went online or offline', async () => {
      const { page, context } = await openPage(env, { answers: { ...INFO, server_status: { hold: true }, start_update: { hold: true } } });
      const answer = async (outcome, wait) => {
        await page.evaluate((o) => window.__fake.settle('server_status', o), outcome);
        await settle(page);
        await page.clock.runFor(50); // renewed a frame after the line changes
        const state = await page.evaluate(() => {
          const play = document.getElementById('play');
          const state = { renewed: play !== window.__play, focused: document.activeElement === play };
          window.__play = play;
          return state;
        });
        await page.clock.fastForward(wait);
        return state;
      };
      // The opening: Play takes the focus as a fresh copy.
      assert.deepEqual(await answer({ value: { online: false } }, 8000), { renewed: true, focused: true });
      const steps = [
        { outcome: { value: { online: false } }, wait: 8000, want: { renewed: false, focused: true } },   // the same line
        { outcome: { value: { online: true, players: 5 } }, wait: 30000, want: { renewed: true, focused: true } },
        { outcome: { value: { online: true, players: 6 } }, wait: 30000, want: { renewed: false, focused: true } }, // only the count
      ];
      for (const { outcome, wait, want } of steps) assert.deepEqual(await answer(outcome, wait), want, JSON.stringify(outcome));
      // Away from Play, any new line renews it and the focus stays where the player is.
      await page.keyboard.press('Tab');
      assert.deepEqual(await answer({ value: { online: true, players: 7 } }, 30000), { renewed: true, focused: false });
      assert.equal(await focused(page), 'fs');
      // The renewed button still starts the game.
      await page.evaluate(() => document.getElementById('play').click());
      assert.equal((await invoked(page, 'play')).length, 1);
      await context.close();
    });

    it('reaches the app update and Play on a phone', async () => {
      const { page, context } = await openPage(env, {
        mobile: true, answers: { ...INFO, app_update: { value: { version: '9.9.9', url: 'https://s.test/x.apk' } } },
      });
      const forward = [];
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press('Tab');
        forward.push(await focused(page));
      }
      assert.deepEqual(forward, ['apk', 'play', 'outside']);
      await context.close();
    });

    it('marks the focused control visibly, with the whole ring inside the window', async () => {
      const { page, context } = await openPage(env, { icons: 'real', answers: { ...INFO, ...NEWS, server_status: { hold: true } } });
      await page.evaluate(() => Promise.all([document.fonts.ready, ...[...document.images].map((i) => i.decode())]));
      await page.addStyleTag({ content: '.unmarked *, .unmarked *::before { outline: none !important; }' });
      const missing = [];
      // From Play, where the page opens, to the check box: the next Tab goes round.
      await page.keyboard.press('Tab');
      for (const name of ['/', '/termos', 'min', 'close', 'nc[0]', 'nc[2]', 'play', 'fs']) {
        await page.keyboard.press('Tab');
        // The check box draws its ring on the box that stands in for it.
        const ring = await page.evaluate(() => {
          const element = document.activeElement;
          const r = (element.id === 'fs' ? document.querySelector('.tick') : element).getBoundingClientRect();
          const x = Math.max(0, r.left - 6);
          const y = Math.max(0, r.top - 6);
          return {
            clip: { x, y, width: Math.min(innerWidth, r.right + 6) - x, height: Math.min(innerHeight, r.bottom + 6) - y },
            perimeter: 2 * (r.width + r.height),
          };
        });
        const marked = await page.screenshot({ clip: ring.clip });
        await page.evaluate(() => document.body.classList.add('unmarked'));
        const unmarked = await page.screenshot({ clip: ring.clip });
        await page.evaluate(() => document.body.classList.remove('unmarked'));
        const diff = await pixelDiff(page, marked, unmarked);
        // A 2 px ring all round changes about twice the perimeter in pixels.
        if (diff.pixels < 1.6 * ring.perimeter || diff.peak < 100) missing.push(`${name}: ${JSON.stringify(diff)} of ${ring.perimeter}`);
      }
      assert.deepEqual(missing, []);
      await context.close();
    });

    const activations = [
      { name: 'a header link', target: 'button[data-href="/termos"]', calls: ['invoke open_external', 'invoke open_external'] },
      { name: 'a news card with a link', target: '.nc[data-i="0"] .go', calls: ['invoke open_external', 'invoke open_external'] },
      { name: 'the minimise button', target: '#min', calls: ['window minimize', 'window minimize'] },
      { name: 'the close button', target: '#close', calls: ['window close', 'window close'] },
      // A failed start makes Play usable again for the second key.
      { name: 'Play', target: '#play', calls: ['invoke play', 'invoke play'] },
    ];
    for (const c of activations) {
      it(`activates ${c.name} with Enter and with Space`, async () => {
        const { page, context } = await openPage(env, { answers: { ...INFO, ...NEWS, play: { reject: 'no window' } } });
        const before = (await calls(page)).length;
        await page.focus(c.target);
        await page.keyboard.press('Enter');
        await settle(page);
        // Play is usable again once its failed start has come back, and the
        // focus is where the key was pressed (a browser may take it from a
        // disabled button).
        await page.waitForFunction((target) => {
          const control = document.querySelector(target);
          return !control.disabled && control.getAttribute('aria-disabled') !== 'true' && document.activeElement === control;
        }, c.target, { timeout: 5000 });
        await page.keyboard.press('Space');
        await settle(page);
        assert.deepEqual((await calls(page)).slice(before).filter((call) => !call.includes('server_status')), c.calls);
        await context.close();
      });
    }

    // Unusable during an update or a game start, Play keeps the focus and its
    // place in the Tab order, says so, and is described by what it waits for.
    const unusable = [
      { name: 'an update', answers: {}, act: (page) => emit(page, 'update-found', { version: '0.2.0' }).then(() => emit(page, 'update-progress', { done: 1, total: 2 })),
        described: 'Server offline. Trying again... Downloading version 0.2.0... 50%', plays: 0 },
      { name: 'a game start', answers: { play: { hold: true } }, act: (page) => page.keyboard.press('Enter'),
        described: 'Server offline. Trying again... Looking for a launcher update...', plays: 1 },
    ];
    for (const c of unusable) {
      it(`keeps Play focused, in the Tab order and described while ${c.name} makes it unusable`, async () => {
        const { page, context } = await openPage(env, {
          language: 'en-US', answers: { ...INFO, start_update: { hold: true }, ...c.answers },
        });
        await page.clock.runFor(50); // Play takes the focus a frame after the first status
        await c.act(page);
        await settle(page);
        await page.keyboard.press('Enter');
        await page.keyboard.press('Space');
        await settle(page);
        const play = (await accessibleNodes(page, context)).find((node) => node.startsWith('button | Play'));
        assert.equal(play, `button | Play | described: ${c.described}`);
        assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.getAttribute('aria-disabled')]),
          ['play', 'true']);
        assert.equal((await invoked(page, 'play')).length, c.plays);
        await page.keyboard.press('Shift+Tab');
        await page.keyboard.press('Tab');
        assert.equal(await focused(page), 'play');
        await context.close();
      });
    }

    it('ticks the full-screen box with Space', async () => {
      const { page, context } = await openPage(env, { answers: INFO });
      await page.focus('#fs');
      await page.keyboard.press('Space');
      assert.equal(await page.isChecked('#fs'), true);
      await page.keyboard.press('Space');
      assert.equal(await page.isChecked('#fs'), false);
      assert.deepEqual(await invoked(page, 'play'), []);
      await context.close();
    });
  });
});
