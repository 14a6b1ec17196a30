// Language choice, the text helpers and how the static markup is filled in.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, openPage } from './harness.mjs';

// One suite around the file: Node 18 runs file-level hooks only for
// top-level tests, not for suites.
describe('launcher page texts', () => {
  let env;
  before(async () => { env = await setup(); });
  after(async () => { await env.close(); });

  const HELD = { server_status: { hold: true }, start_update: { hold: true } };

  describe('language choice', () => {
    const cases = [
      // navigator.language, English?
      ['en-GB', true],
      ['en', true],
      ['EN-gb', true],
      ['pt-PT', false],
      ['pt-BR', false],
      ['de', false],
      ['es-ES', false],
      ['', false],
      [null, false], // missing
    ];
    for (const [language, english] of cases) {
      it(`${JSON.stringify(language)} gives ${english ? 'English' : 'Portuguese'}`, async () => {
        const { page, context, problems } = await openPage(env, { language, answers: HELD });
        const seen = await page.evaluate(async () => ({
          PT: (await import(new URL('launcher/texts.js', document.baseURI).href)).portuguese,
          lang: document.documentElement.lang,
          play: document.querySelector('[data-t="play"]').textContent,
          minimize: document.querySelector('#min').getAttribute('aria-label'),
          close: document.querySelector('#close').getAttribute('aria-label'),
          hidden: [...document.querySelectorAll('[data-t]')].filter((el) => getComputedStyle(el).visibility === 'hidden').length,
        }));
        assert.deepEqual(seen, english
          ? { PT: false, lang: 'en', play: 'Play', minimize: 'Minimize', close: 'Close', hidden: 0 }
          : { PT: true, lang: 'pt-BR', play: 'Jogar', minimize: 'Minimizar', close: 'Fechar', hidden: 0 });
        assert.deepEqual(problems, []);
        await context.close();
      });
    }

    // The screen script comes after the first frame: until then an English
    // page shows none of the markup's Portuguese texts.
    for (const [language, hidden] of [['en-US', true], ['pt-BR', false]]) {
      it(`before the screen script runs, ${language} ${hidden ? 'hides' : 'shows'} the built-in texts`, async () => {
        const context = await env.browser.newContext({ locale: language, viewport: { width: 1100, height: 660 } });
        await context.route(/^(?!http:\/\/127\.0\.0\.1[:/])/, (route) => route.abort());
        await context.route('**/launcher.js', (route) => route.abort());
        const page = await context.newPage();
        await page.goto(env.url);
        const seen = await page.evaluate(() =>
          [...document.querySelectorAll('[data-t]')].map((el) => getComputedStyle(el).visibility));
        assert.ok(seen.length >= 7, `texts: ${seen.length}`);
        assert.deepEqual([...new Set(seen)], [hidden ? 'hidden' : 'visible']);
        await context.close();
      });
    }
  });

  describe('text helpers', () => {
    it('fill placeholders, escape markup and format numbers in Portuguese', async () => {
      const { page, context } = await openPage(env, { language: 'pt-BR', answers: HELD });
      const results = await page.evaluate(async () => {
        const { textOf: tx, formatNumber: fmt, portuguese } = (await import(new URL('launcher/texts.js', document.baseURI).href));
        const { $, escapeHtml: esc } = (await import(new URL('launcher/markup.js', document.baseURI).href));
        return [
        tx('upd_pct', { v: '0.2.0', p: 42 }),
        tx('upd_pct', { p: 42 }),
        tx('players', { n: 0 }),
        tx('upd_ok', { v: null }),
        tx('upd_ok', { v: '0.1.3' }),
        tx('upd_fail', { v: '0.1.3' }),
        tx('upd_failed', { v: '0.1.4' }),
        tx('upd_failed_why', { v: '0.1.4', r: 'sem espaço' }),
        tx('no_such_key'),
        tx('constructor'),
        esc('a<b & c'),
        esc('say "hi"'),
        esc("it's"),
        esc('<>'),
        esc(null),
        esc(undefined),
        esc(0),
        fmt(undefined),
        fmt(0),
        fmt(4821),
        fmt(1234567),
        $('#play') === document.getElementById('play'),
        portuguese === undefined,
        ];
      });
      assert.deepEqual(results, [
        'Baixando a versão 0.2.0... 42%',
        'Baixando a versão ... 42%',
        '0 exploradores',
        'Launcher atualizado \u00b7 v',
        'Launcher atualizado \u00b7 v0.1.3',
        'Launcher v0.1.3 \u00b7 não foi possível procurar atualização',
        'A atualização para a versão 0.1.4 falhou.',
        'A atualização para a versão 0.1.4 falhou: sem espaço',
        'no_such_key',
        'constructor',
        'a&lt;b &amp; c',
        'say &quot;hi&quot;',
        'it&#39;s',
        '&lt;&gt;',
        '',
        '',
        '0',
        '0',
        '0',
        '4.821',
        '1.234.567',
        true,
        false,
      ]);
      await context.close();
    });

    it('format numbers and fill texts in English', async () => {
      const { page, context } = await openPage(env, { language: 'en-US', answers: HELD });
      const results = await page.evaluate(async () => {
        const { textOf: tx, formatNumber: fmt } = (await import(new URL('launcher/texts.js', document.baseURI).href));
        return [fmt(1234567), fmt(4821), tx('players', { n: fmt(1234) }), tx('upd_inst', { v: '0.2.0' })];
      });
      assert.deepEqual(results, [
        '1,234,567', '4,821', '1,234 explorers', 'Installing version 0.2.0. The launcher will reopen.',
      ]);
      await context.close();
    });
  });

  describe('static markup after start', () => {
    it('puts each symbol before its text and shows the checking text', async () => {
      const { page, context } = await openPage(env, { answers: HELD });
      const seen = await page.evaluate(() => ({
        links: [...document.querySelectorAll('.links button')].map((b) =>
          [...b.children].map((c) => c.getAttribute('class') || `span:${c.textContent}`)),
        heading: document.querySelector('.sec').firstElementChild.innerHTML,
        status: document.querySelector('#st').textContent,
        statusClass: document.querySelector('#status').className,
      }));
      assert.deepEqual(seen.links, [['gi gi-globe', 'span:Site'], ['gi gi-scroll', 'span:Termos']]);
      assert.match(seen.heading, /^<svg class="gi gi-megaphone"/);
      assert.equal(seen.status, 'Verificando o servidor...');
      assert.equal(seen.statusClass, 'status');
      await context.close();
    });

    it('works without the icon set, only without symbols', async () => {
      const { page, context, problems } = await openPage(env, {
        icons: 'none',
        answers: { launcher_info: { value: { version: '0.1.3', server: 'https://s.test' } }, start_update: { value: { status: 'latest' } } },
      });
      const seen = await page.evaluate(() => ({
        symbols: document.querySelectorAll('main svg.gi, header svg.gi').length,
        site: document.querySelector('[data-t="site"]').textContent,
        update: document.querySelector('#upd-tx').innerHTML,
      }));
      assert.deepEqual(seen, { symbols: 0, site: 'Site', update: '<div id="upd-say" role="status"><div id="upd-now">Launcher atualizado · v0.1.3</div></div>' });
      assert.deepEqual(problems, []);
      await context.close();
    });

    it('marks exactly the bar, the small icon, the name and the spacer as drag regions', async () => {
      const { page, context } = await openPage(env, { answers: HELD });
      const regions = await page.evaluate(() =>
        [...document.querySelectorAll('[data-valdora-drag-region]')].map((el) => `${el.tagName}.${el.className}`));
      assert.deepEqual(regions, ['HEADER.bar', 'IMG.mini', 'SPAN.name', 'DIV.grow']);
      await context.close();
    });
  });
});
