// Desktop behaviour against a fake bridge: request order, the status loop, the
// launcher's update line, Play and its guards, links and the window buttons.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, openPage, settle, calls, invoked, emit, fromModule } from './harness.mjs';

// One suite around the file: Node 18 runs file-level hooks only for
// top-level tests, not for suites.
describe('launcher page behaviour', () => {
  let env;
  before(async () => { env = await setup(); });
  after(async () => { await env.close(); });

  const INFO = { launcher_info: { value: { prod: false, server: 'https://s.test', version: '0.1.3' } } };

  const setAnswer = (page, name, entry) =>
    page.evaluate(([n, e]) => { window.__fake.answers[n] = e; }, [name, entry]);
  const settleCall = async (page, name, outcome) => {
    await page.evaluate(([n, o]) => window.__fake.settle(n, o), [name, outcome]);
    await settle(page);
  };
  const runFor = async (page, ms) => {
    // A jump: each timer due meanwhile fires once, so the motion timers
    // (steps of 33 and 100 ms) do not make long waits slow.
    await page.clock.fastForward(ms);
    await settle(page);
  };

  describe('start sequence', () => {
    it('waits for launcher_info, then sends status, subscriptions, start_update and news in order', async () => {
      const { page, context, problems } = await openPage(env, { answers: { launcher_info: { hold: true } } });
      assert.deepEqual(await calls(page), ['invoke launcher_info']);
      assert.equal(await page.locator('.nc').count(), 3, 'built-in cards appear before any answer');
      await settleCall(page, 'launcher_info', INFO.launcher_info);
      assert.deepEqual(await calls(page), [
        'invoke launcher_info',
        'invoke server_status',
        'listen update-found',
        'listen update-progress',
        'invoke start_update',
        'invoke news',
      ]);
      const args = await page.evaluate(() => window.__fake.calls.filter((c) => c.op === 'invoke').map((c) => c.args));
      assert.deepEqual(args, [null, null, null, null], 'the start commands carry no arguments');
      assert.deepEqual(problems, []);
      await context.close();
    });

    it('asks launcher_info once, as the scripts begin to load, and the screen script uses that answer', async () => {
      // Notes, at the call, whether the screen script had run yet.
      const init = () => {
        let bridge;
        Object.defineProperty(window, '__VALDORA__', {
          configurable: true,
          get: () => bridge,
          set: (value) => {
            const invoke = value.invoke;
            value.invoke = function (name, args) {
              if (name === 'launcher_info') window.__infoBeforeScript = !document.querySelector('#news .nc');
              return invoke.call(this, name, args);
            };
            bridge = value;
          },
        });
      };
      const { page, context, problems } = await openPage(env, {
        init,
        answers: { ...INFO, start_update: { value: { status: 'latest' } } },
      });
      await settle(page);
      assert.equal(await page.evaluate(() => window.__infoBeforeScript), true);
      assert.equal((await calls(page)).filter((call) => call === 'invoke launcher_info').length, 1);
      assert.equal(await page.textContent('#upd-tx'), 'Launcher atualizado · v0.1.3');
      assert.deepEqual(problems, []);
      await context.close();
    });

    it('keeps version 0.0.0 and the built-in site when launcher_info fails', async () => {
      const { page, context } = await openPage(env, {
        answers: { launcher_info: { reject: 'boom' }, start_update: { reject: 'no feed' } },
      });
      await page.click('button[data-href="/termos"]');
      await settle(page);
      assert.equal(await page.textContent('#upd-tx'), 'Launcher v0.0.0 · não foi possível procurar atualização');
      assert.deepEqual((await invoked(page, 'open_external')).map((c) => c.args),
        [{ url: 'https://valdora-online.game/termos' }]);
      await context.close();
    });
  });

  describe('server status loop', () => {
    // Each pass is held and answered by hand, then the clock shows when the next
    // request leaves: 30000 ms after an online answer, 8000 ms after anything else.
    const passes = [
      { outcome: { value: { online: true, players: 1234, ms: 80 } }, cls: 'status on', html: '<b>Server online</b> · 1,234 explorers', next: 30000 },
      { outcome: { value: { online: true, players: 0 } }, cls: 'status on', html: '<b>Server online</b>', next: 30000 },
      { outcome: { value: { online: true } }, cls: 'status on', html: '<b>Server online</b>', next: 30000 },
      { outcome: { value: { online: false, code: 503 } }, cls: 'status off', html: 'Server offline. Trying again...', next: 8000 },
      { outcome: { reject: 'network down' }, cls: 'status off', html: 'Server offline. Trying again...', next: 8000 },
      { outcome: { value: null }, cls: 'status off', html: 'Server offline. Trying again...', next: 8000 },
      { outcome: { value: { online: 'yes', players: 5 } }, cls: 'status off', html: 'Server offline. Trying again...', next: 8000 },
      { outcome: { value: { online: true, players: 7 } }, cls: 'status on', html: '<b>Server online</b> · 7 explorers', next: 30000 },
    ];

    it('paints each answer and schedules one next request counted from the answer', async () => {
      const { page, context, problems } = await openPage(env, {
        language: 'en-US',
        answers: { ...INFO, server_status: { hold: true }, start_update: { hold: true } },
      });
      for (const [i, pass] of passes.entries()) {
        assert.equal((await invoked(page, 'server_status')).length, i + 1);
        // Time spent waiting for the answer does not count towards the delay.
        await runFor(page, 60000);
        assert.equal((await invoked(page, 'server_status')).length, i + 1, 'no second loop while waiting');
        await settleCall(page, 'server_status', pass.outcome);
        assert.deepEqual(
          await page.evaluate(() => [document.querySelector('#status').className, document.querySelector('#st').innerHTML]),
          [pass.cls, pass.html], JSON.stringify(pass.outcome));
        await runFor(page, pass.next - 1);
        assert.equal((await invoked(page, 'server_status')).length, i + 1);
        await runFor(page, 1);
      }
      assert.equal((await invoked(page, 'server_status')).length, passes.length + 1);
      assert.deepEqual(problems, []);
      await context.close();
    });

    it('shows a count only for a finite number or a text holding one', async () => {
      // The showcase's `players` reaches the page untouched, whatever its type.
      const online = '<b>Server online</b>';
      const cases = [
        { players: '12', html: online + ' · 12 explorers' },
        { players: 2500.5, html: online + ' · 2,500.5 explorers' },
        { players: '<b>1</b>', html: online },
        { players: { n: 3 }, html: online },
        { players: [5], html: online },
        { players: true, html: online },
        { players: 'many', html: online },
        { players: '', html: online },
        { players: '0', html: online },
        { players: null, html: online },
      ];
      const { page, context, problems } = await openPage(env, {
        language: 'en-US',
        answers: { ...INFO, server_status: { hold: true }, start_update: { hold: true } },
      });
      for (const [i, { players, html }] of cases.entries()) {
        await settleCall(page, 'server_status', { value: { online: true, players } });
        assert.equal(await page.innerHTML('#st'), html, JSON.stringify(players));
        assert.doesNotMatch(await page.textContent('#st'), /NaN/);
        await runFor(page, 30000);
        assert.equal((await invoked(page, 'server_status')).length, i + 2);
      }
      assert.deepEqual(problems, []);
      await context.close();
    });

    it('shows the player count in the Portuguese format', async () => {
      const { page, context } = await openPage(env, {
        answers: { server_status: { value: { online: true, players: 4821 } } },
      });
      assert.equal(await page.innerHTML('#st'), '<b>Servidor online</b> · 4.821 exploradores');
      await context.close();
    });
  });

  describe('launcher update line', () => {
    const found = ['update-found', { notes: '', version: '0.2.0' }];
    const progress = (done, total) => ['update-progress', { done, total }];
    const cases = [
      { name: 'latest', answer: { value: { status: 'latest' } }, events: [], text: 'Launcher up to date · v0.1.3', symbol: 'check', spin: false, bar: false, disabled: false },
      { name: 'another status keeps checking', answer: { value: { status: 'installed' } }, events: [], text: 'Looking for a launcher update...', symbol: 'refresh', spin: true, bar: false, disabled: false },
      { name: 'found', events: [found], text: 'Downloading version 0.2.0...', symbol: 'refresh', spin: true, bar: true, disabled: true },
      { name: 'found without a version', events: [['update-found', { version: '' }]], text: 'Downloading version ?...', symbol: 'refresh', spin: true, bar: true, disabled: true },
      { name: 'found without a payload', events: [['update-found', null]], text: 'Downloading version ?...', symbol: 'refresh', spin: true, bar: true, disabled: true },
      { name: 'progress', events: [found, progress(420, 1000)], text: 'Downloading version 0.2.0... 42%', width: '42%', symbol: 'refresh', spin: true, bar: true, disabled: true },
      { name: 'a half rounds up', events: [found, progress(5, 1000)], text: 'Downloading version 0.2.0... 1%', width: '1%', symbol: 'refresh', spin: true, bar: true, disabled: true },
      { name: '995 of 1000 installs', events: [found, progress(995, 1000)], text: 'Installing version 0.2.0. The launcher will reopen.', width: '100%', symbol: 'refresh', spin: true, bar: true, disabled: true },
      { name: 'done beyond total stays at 100', events: [found, progress(1500, 1000)], text: 'Installing version 0.2.0. The launcher will reopen.', width: '100%', symbol: 'refresh', spin: true, bar: true, disabled: true },
      { name: 'total 0 is ignored', events: [found, progress(10, 1000), progress(5, 0)], text: 'Downloading version 0.2.0... 1%', width: '1%', symbol: 'refresh', spin: true, bar: true, disabled: true },
      { name: 'missing payload is ignored', events: [found, ['update-progress', null], ['update-progress', { done: 3 }]], text: 'Downloading version 0.2.0...', width: '', symbol: 'refresh', spin: true, bar: true, disabled: true },
      { name: 'progress before found', events: [progress(1, 2)], text: 'Downloading version ... 50%', width: '50%', symbol: 'refresh', spin: true, bar: false, disabled: false },
      { name: 'a failed check says so', answer: { reject: 'no update feed' }, events: [], text: 'Launcher v0.1.3 · could not check for updates', symbol: null, spin: false, bar: false, disabled: false },
      { name: 'a failed download after found names the version and re-enables Play', events: [found, progress(1, 4)], reject: 'bad signature', text: 'The update to version 0.2.0 failed.', width: '25%', symbol: null, spin: false, bar: false, disabled: false },
      // The installer did not take over: the launcher stays, with the reason.
      { name: 'failed installation with its reason', events: [found, progress(4, 4)], settle: { status: 'failed', version: '0.2.0', reason: 'not enough space for the new version' }, text: 'The update to version 0.2.0 failed: not enough space for the new version', width: '100%', symbol: null, spin: false, bar: false, disabled: false },
      { name: 'failed installation without a reason', events: [found], settle: { status: 'failed', version: '0.2.0' }, text: 'The update to version 0.2.0 failed.', symbol: null, spin: false, bar: false, disabled: false },
      { name: 'a reason is text, not markup', events: [found], settle: { status: 'failed', version: '0.2.0', reason: '<b>disk</b> & co' }, text: 'The update to version 0.2.0 failed: <b>disk</b> & co', symbol: null, spin: false, bar: false, disabled: false },
      // Held back: the same version failed lately; nothing was downloaded.
      { name: 'held back', answer: { value: { status: 'failed', version: '0.2.0', reason: 'the installer ended without a word' } }, events: [], text: 'The update to version 0.2.0 failed: the installer ended without a word', symbol: null, spin: false, bar: false, disabled: false },
    ];

    for (const c of cases) {
      it(c.name, async () => {
        const { page, context, problems, consoleLines } = await openPage(env, {
          language: 'en-US',
          answers: { ...INFO, start_update: c.answer || { hold: true } },
        });
        for (const [event, payload] of c.events) await emit(page, event, payload);
        if (c.reject) await settleCall(page, 'start_update', { reject: c.reject });
        if (c.settle) await settleCall(page, 'start_update', { value: c.settle });
        const seen = await page.evaluate(() => {
          const line = document.querySelector('#upd-tx');
          const svg = line.querySelector('svg');
          return {
            text: line.textContent,
            symbol: svg ? svg.getAttribute('class').replace('gi gi-', '') : null,
            spin: line.className === 'upd-tx spin',
            plain: /^upd-tx( spin)?$/.test(line.className),
            bar: !document.querySelector('#upd-bar').hidden,
            width: document.querySelector('#upd-fill').style.width,
            disabled: document.querySelector('#play').getAttribute('aria-disabled') === 'true',
          };
        });
        assert.deepEqual(seen, {
          text: c.text, symbol: c.symbol, spin: c.spin, plain: true, bar: c.bar, width: c.width || '', disabled: c.disabled,
        });
        if (c.answer?.reject || c.reject) {
          assert.ok(consoleLines.some((l) => l.startsWith('warning: update:')), consoleLines.join('\n'));
        }
        assert.deepEqual(problems, []);
        await context.close();
      });
    }

    it('keeps Play disabled when the installation fails while a game start is under way', async () => {
      const { page, context } = await openPage(env, {
        answers: { ...INFO, start_update: { hold: true }, play: { hold: true } },
      });
      await page.click('#play');
      await settleCall(page, 'start_update', { value: { status: 'failed', version: '0.2.0', reason: 'r' } });
      assert.equal(await page.isDisabled('#play'), true);
      assert.equal(await page.textContent('#upd-tx'), 'A atualização para a versão 0.2.0 falhou: r');
      await context.close();
    });

    it('keeps Play disabled when the check fails while a game start is under way', async () => {
      const { page, context } = await openPage(env, {
        answers: { ...INFO, start_update: { hold: true }, play: { hold: true } },
      });
      await page.click('#play');
      await settleCall(page, 'start_update', { reject: 'offline' });
      assert.equal(await page.isDisabled('#play'), true);
      await settleCall(page, 'play', { reject: 'window failed' });
      assert.equal(await page.isDisabled('#play'), false);
      await context.close();
    });
  });

  describe('Play', () => {
    const playArgs = async (page) => (await invoked(page, 'play')).map((c) => c.args);

    it('sends one request however often it is pressed, and stays disabled on success', async () => {
      const { page, context } = await openPage(env, { answers: { play: { hold: true } } });
      await page.click('#play');
      await page.locator('#play').dispatchEvent('click');
      await page.keyboard.press('Enter');
      await settleCall(page, 'play', { value: null });
      assert.deepEqual(await playArgs(page), [{ fullscreen: false }]);
      assert.equal(await page.isDisabled('#play'), true);
      assert.equal(await fromModule(page, 'play', 'playing'), true);
      await context.close();
    });

    it('is usable again after a failed request, with the error in the console', async () => {
      const { page, context, consoleLines } = await openPage(env, { answers: { play: { reject: 'no window' } } });
      await page.click('#play');
      await settle(page);
      assert.equal(await page.isDisabled('#play'), false);
      assert.equal(await fromModule(page, 'play', 'playing'), false);
      assert.ok(consoleLines.some((l) => l === 'error: no window'), consoleLines.join('\n'));
      await page.click('#play');
      assert.equal((await playArgs(page)).length, 2);
      await context.close();
    });

    describe('full-screen choice', () => {
      const stored = [['1', true], ['0', false], ['true', false], [undefined, false]];
      for (const [value, ticked] of stored) {
        it(`stored ${JSON.stringify(value)} reads as ${ticked ? 'ticked' : 'not ticked'} and is sent with Play`, async () => {
          const { page, context } = await openPage(env, {
            storage: value === undefined ? undefined : { 'vd-fullscreen': value },
          });
          assert.equal(await page.isChecked('#fs'), ticked);
          await page.click('#play');
          assert.deepEqual(await playArgs(page), [{ fullscreen: ticked }]);
          await context.close();
        });
      }

      it('stores each change as "1" or "0"', async () => {
        const { page, context } = await openPage(env);
        const seen = [];
        for (let i = 0; i < 2; i++) {
          await page.click('label.opt');
          seen.push(await page.evaluate(() => [document.querySelector('#fs').checked, localStorage.getItem('vd-fullscreen')]));
        }
        assert.deepEqual(seen, [[true, '1'], [false, '0']]);
        await context.close();
      });
    });

    describe('Enter key', () => {
      it('starts the game with the check box focused, and once while held', async () => {
        // A failing play re-enables the button at once, so only the repeat rule
        // keeps a held key from starting the game again.
        const { page, context } = await openPage(env, { answers: { play: { reject: 'no window' } } });
        await page.focus('#fs');
        await page.keyboard.down('Enter');
        await settle(page);
        await page.keyboard.down('Enter');
        await page.keyboard.down('Enter');
        await page.keyboard.up('Enter');
        await settle(page);
        assert.equal((await playArgs(page)).length, 1);
        assert.equal(await page.isChecked('#fs'), false, 'Enter does not tick the box');
        await context.close();
      });

      it('starts the game when nothing is focused', async () => {
        const { page, context } = await openPage(env);
        await page.keyboard.press('Enter');
        assert.equal((await playArgs(page)).length, 1);
        await context.close();
      });

      it('on a focused header link opens the link only', async () => {
        const { page, context } = await openPage(env, { answers: INFO });
        await page.focus('button[data-href="/"]');
        await page.keyboard.press('Enter');
        await settle(page);
        assert.deepEqual(await playArgs(page), []);
        assert.deepEqual((await invoked(page, 'open_external')).map((c) => c.args), [{ url: 'https://s.test/' }]);
        await context.close();
      });
    });
  });

  describe('links and window', () => {
    it('open site paths through open_external and ignore its failure', async () => {
      const { page, context, problems } = await openPage(env, {
        answers: { ...INFO, open_external: { reject: 'refused' } },
      });
      await page.click('button[data-href="/"]');
      await page.click('button[data-href="/termos"]');
      await settle(page);
      assert.deepEqual((await invoked(page, 'open_external')).map((c) => c.args),
        [{ url: 'https://s.test/' }, { url: 'https://s.test/termos' }]);
      assert.deepEqual(problems, []);
      await context.close();
    });

    it('minimise and close act on the current window; the context menu is suppressed', async () => {
      const { page, context } = await openPage(env);
      await page.click('#min');
      await page.click('#close');
      const windowCalls = (await calls(page)).filter((c) => c.startsWith('window'));
      assert.deepEqual(windowCalls, ['window minimize', 'window close']);
      const prevented = await page.evaluate(() => {
        const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        document.querySelector('.tag').dispatchEvent(event);
        return event.defaultPrevented;
      });
      assert.equal(prevented, true);
      await context.close();
    });
  });
});
