// The phone variant: detection, layout, the app-update offer, the version
// comparison and auto-play (including a page reached through Back).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, openPage, scriptsLoaded, settle, calls, invoked } from './harness.mjs';

// One suite around the file: Node 18 runs file-level hooks only for
// top-level tests, not for suites.
describe('launcher page on a phone', () => {
  let env;
  before(async () => { env = await setup(); });
  after(async () => { await env.close(); });

  const SERVER = 'https://s.test';
  const ONLINE = {
    launcher_info: { value: { server: SERVER, version: '0.1.3' } },
    server_status: { value: { online: true, players: 12 } },
  };
  const runFor = async (page, ms) => {
    await page.clock.runFor(ms);
    await settle(page);
  };
  const plays = async (page) => (await invoked(page, 'play')).length;

  describe('detection and layout', () => {
    const agents = [
      ['Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile', true],
      ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', true],
      ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', true],
      ['mozilla/5.0 (linux; android 14)', true],
      ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/126.0', false],
    ];
    for (const [userAgent, mobile] of agents) {
      it(`${mobile ? 'phone' : 'desktop'}: ${userAgent}`, async () => {
        const { page, context } = await openPage(env, {
          answers: { server_status: { hold: true } },
          contextOptions: { userAgent },
        });
        assert.deepEqual(await page.evaluate(async () => [(await import(new URL('launcher/bridge.js', document.baseURI).href)).onPhone, document.body.classList.contains('mobile')]), [mobile, mobile]);
        await context.close();
      });
    }

    it('hides the bar, news, full-screen option and update line, with a 64 px Play button', async () => {
      const measure = (page) => page.evaluate(() => {
        const shown = (sel) => getComputedStyle(document.querySelector(sel)).display !== 'none';
        return {
          bar: shown('.bar'), news: shown('.news-wrap'), option: shown('.opt'), update: shown('.upd'),
          play: document.querySelector('#play').getBoundingClientRect().height,
        };
      });
      const phone = await openPage(env, { mobile: true, answers: { server_status: { hold: true } } });
      assert.deepEqual(await measure(phone.page), { bar: false, news: false, option: false, update: false, play: 64 });
      await phone.context.close();
      const desktop = await openPage(env, { answers: { server_status: { hold: true } } });
      assert.deepEqual(await measure(desktop.page), { bar: true, news: true, option: true, update: true, play: 74 });
      await desktop.context.close();
    });
  });

  describe('requests on a phone', () => {
    it('waits for app_update before the status and news, and never asks for a launcher update', async () => {
      const { page, context } = await openPage(env, {
        mobile: true,
        answers: { ...ONLINE, app_update: { hold: true } },
      });
      assert.deepEqual(await calls(page), ['invoke launcher_info', 'invoke app_update']);
      await page.evaluate(() => window.__fake.settle('app_update', { value: null }));
      await settle(page);
      assert.deepEqual(await calls(page), ['invoke launcher_info', 'invoke app_update', 'invoke server_status', 'invoke news']);
      await context.close();
    });
  });

  describe('newer', () => {
    it('compares the first three numeric parts', async () => {
      const { page, context } = await openPage(env, { answers: { server_status: { hold: true } } });
      const cases = [
        ['1.10.0', '1.9.9', true],
        ['2.0', '2.0.0', false],
        ['1.2.3-rc1', '1.2.2', false],
        ['1.2.3', '1.2.3', false],
        ['1.2.4', '1.2.3', true],
        ['1.2.3', '1.2.4', false],
        ['1.2.3.9', '1.2.3', false],
        ['10', '9.9.9', true],
        ['x.1', '0.0.9', true],
        ['', '0.0.0', false],
      ];
      const seen = await page.evaluate(async (list) => {
        const { newer } = await import(new URL('launcher/phone.js', document.baseURI).href);
        return list.map(([a, b]) => newer(a, b));
      }, cases);
      assert.deepEqual(seen, cases.map((c) => c[2]));
      await context.close();
    });
  });

  describe('app update offer', () => {
    it('shows the button and note for a newer app, opens its address, and stops auto-play', async () => {
      const { page, context } = await openPage(env, {
        mobile: true,
        answers: { ...ONLINE, app_update: { value: { url: '/download/valdora.apk', version: '0.2.0' } } },
      });
      const seen = await page.evaluate(() => {
        const button = document.querySelector('#apk');
        const note = document.querySelector('#apk-note');
        return {
          hidden: [button.hidden, note.hidden],
          html: button.innerHTML,
          title: button.title,
          note: note.textContent,
          height: button.getBoundingClientRect().height,
        };
      });
      assert.deepEqual(seen, {
        hidden: [false, false],
        html: '<svg class="gi gi-up" data-stub=""></svg><span>Atualizar o app (v0.2.0)</span>',
        title: 'Nova versão do app. O jogo em si já se atualiza sozinho.',
        note: 'Nova versão do app. O jogo em si já se atualiza sozinho.',
        height: 52,
      });
      await page.click('#apk');
      await settle(page);
      assert.deepEqual((await invoked(page, 'open_external')).map((c) => c.args), [{ url: `${SERVER}/download/valdora.apk` }]);
      await runFor(page, 31000);
      assert.equal(await plays(page), 0, 'no auto-play while a newer app is offered');
      await page.click('#play');
      assert.equal(await plays(page), 1, 'Play keeps working');
      await context.close();
    });

    const noOffer = [
      ['the same version', { value: { url: '/a.apk', version: '0.1.3' } }],
      ['an older version', { value: { url: '/a.apk', version: '0.1.2' } }],
      ['no address', { value: { url: '', version: '9.9.9' } }],
      ['no version', { value: { url: '/a.apk' } }],
      ['a null answer', { value: null }],
      ['a rejection', { reject: 'offline' }],
    ];
    for (const [name, answer] of noOffer) {
      it(`offers nothing for ${name}, and the game starts by itself`, async () => {
        const { page, context } = await openPage(env, { mobile: true, answers: { ...ONLINE, app_update: answer } });
        assert.deepEqual(await page.evaluate(async () => [document.querySelector('#apk').hidden, (await import(new URL('launcher/phone.js', document.baseURI).href)).appUpdate]), [true, null]);
        await runFor(page, 700);
        assert.equal(await plays(page), 1);
        await context.close();
      });
    }
  });

  describe('auto-play', () => {
    it('starts the game 700 ms after the first online answer, once', async () => {
      const { page, context } = await openPage(env, { mobile: true, storage: { 'vd-fullscreen': '1' }, answers: ONLINE });
      await runFor(page, 699);
      assert.equal(await plays(page), 0);
      await runFor(page, 1);
      assert.deepEqual((await invoked(page, 'play')).map((c) => c.args), [{ fullscreen: true }]);
      await runFor(page, 61000);
      assert.equal((await invoked(page, 'server_status')).length, 3);
      assert.equal(await plays(page), 1, 'later online answers do not start it again');
      await context.close();
    });

    it('waits for the server to come online', async () => {
      const { page, context } = await openPage(env, { mobile: true, answers: { ...ONLINE, server_status: { value: { online: false } } } });
      await runFor(page, 7999);
      assert.equal(await plays(page), 0);
      await page.evaluate(() => { window.__fake.answers.server_status = { value: { online: true } }; });
      await runFor(page, 1 + 699);
      assert.equal(await plays(page), 0);
      await runFor(page, 1);
      assert.equal(await plays(page), 1);
      await context.close();
    });

    it('does not start on desktop', async () => {
      const { page, context } = await openPage(env, { answers: ONLINE });
      await runFor(page, 31000);
      assert.equal(await plays(page), 0);
      await context.close();
    });

    it('does not start when the page was reached with Back', async () => {
      // The clock stays paused on the first visit, so its auto-play never fires.
      const { page, context } = await openPage(env, { mobile: true, answers: ONLINE });
      await page.goto(`${env.url}away.html`);
      await page.goBack();
      await scriptsLoaded(page);
      await settle(page);
      const type = await page.evaluate(() => performance.getEntriesByType('navigation')[0].type);
      assert.equal(type, 'back_forward');
      await runFor(page, 31000);
      assert.equal((await invoked(page, 'server_status')).length, 2, 'online answers keep coming');
      assert.equal(await plays(page), 0);
      await page.click('#play');
      assert.equal(await plays(page), 1, 'Play still works by hand');
      await context.close();
    });
  });
});
