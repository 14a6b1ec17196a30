// Preview mode: the page opened without the desktop program answers its own
// requests after half a second.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, openPage, settle, fromModule } from './harness.mjs';

// One suite around the file: Node 18 runs file-level hooks only for
// top-level tests, not for suites.
describe('launcher page preview', () => {
  let env;
  before(async () => { env = await setup(); });
  after(async () => { await env.close(); });

  // Records what the page asks of the browser window instead of doing it.
  function recordWindow() {
    window.__opened = [];
    window.__closed = 0;
    window.open = (url, target) => { window.__opened.push([url, target]); return null; };
    window.close = () => { window.__closed += 1; };
  }

  const runFor = async (page, ms) => {
    await page.clock.runFor(ms);
    await settle(page);
  };
  const state = (page) => page.evaluate(() => ({
    status: document.querySelector('#st').innerHTML,
    update: document.querySelector('#upd-tx').innerHTML,
    cards: document.querySelectorAll('.nc').length,
    playDisabled: document.querySelector('#play').getAttribute('aria-disabled') === 'true',
  }));

  describe('preview mode', () => {
    it('shows the made-up status and update half a second after each request', async () => {
      const { page, context, problems } = await openPage(env, { bridge: false, init: recordWindow });
      assert.equal(await fromModule(page, 'bridge', 'bridge'), null);
      await runFor(page, 499);
      assert.equal((await state(page)).status, 'Verificando o servidor...');
      await runFor(page, 1);
      // launcher_info is answered; the status, update and news requests now wait.
      assert.deepEqual(await fromModule(page, 'bridge', 'launcherInfo'), { prod: true, server: 'https://valdora-online.game', version: '0.1.0' });
      await runFor(page, 500);
      assert.deepEqual(await state(page), {
        status: '<b>Servidor online</b> · 4.821 exploradores',
        update: '<svg class="gi gi-check" data-stub=""></svg><div id="upd-say" role="status"><div id="upd-now">Launcher atualizado · v0.1.0</div></div>',
        cards: 3,
        playDisabled: false,
      });
      assert.deepEqual(problems, []);
      await context.close();
    });

    it('keeps Play disabled once pressed, opens links in a new context, and closes the page itself', async () => {
      const { page, context } = await openPage(env, { bridge: false, init: recordWindow });
      await runFor(page, 1000);
      await page.click('#play');
      await runFor(page, 2000);
      assert.equal(await page.isDisabled('#play'), true);
      await page.click('button[data-href="/termos"]');
      await page.click('#min');
      await page.click('#close');
      assert.deepEqual(await page.evaluate(() => [window.__opened, window.__closed]),
        [[['https://valdora-online.game/termos', '_blank']], 1]);
      await context.close();
    });

    it('on a phone with "apk" in the query offers version 9.9.9 and does not start by itself', async () => {
      const { page, context } = await openPage(env, { bridge: false, mobile: true, search: '?apk', init: recordWindow });
      await runFor(page, 1000);
      assert.equal(await page.textContent('#apk'), 'Atualizar o app (v9.9.9)');
      await page.click('#apk');
      assert.deepEqual(await page.evaluate(() => window.__opened),
        [['https://valdora-online.game/download/x.apk', '_blank']]);
      await runFor(page, 3000);
      assert.equal(await page.isDisabled('#play'), false);
      await context.close();
    });

    it('on a phone without an app offer starts the game 700 ms after the online answer', async () => {
      const { page, context } = await openPage(env, { bridge: false, mobile: true, init: recordWindow });
      await runFor(page, 1000 + 500 + 699);
      assert.equal(await page.isDisabled('#play'), false);
      await runFor(page, 1);
      assert.equal(await page.isDisabled('#play'), true);
      await context.close();
    });
  });
});
