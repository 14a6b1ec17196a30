// News cards: built-in items, the server's feed, language picking, picture and
// link addresses, and markup safety.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, openPage, settle, invoked } from './harness.mjs';

// One suite around the file: Node 18 runs file-level hooks only for
// top-level tests, not for suites.
describe('launcher page news', () => {
  let env;
  before(async () => { env = await setup(); });
  after(async () => { await env.close(); });

  const SERVER = 'https://s.test';
  const INFO = { launcher_info: { value: { server: SERVER, version: '0.1.3' } } };

  async function openWithNews(news, options = {}) {
    return openPage(env, { ...options, answers: { ...INFO, ...(options.answers || {}), news } });
  }

  const cards = (page) => page.$$eval('.nc', (nodes) => nodes.map((card) => ({
    i: card.getAttribute('data-i'),
    // A block holding a link (a button that says it is one), or a plain block.
    kind: [...card.querySelectorAll('*')].filter((e) => e.tabIndex >= 0).map((e) => `${e.className} ${e.getAttribute('role')}`)
      .join() || (card.tabIndex < 0 ? 'block' : 'focusable'),
    style: card.querySelector('.pic').getAttribute('style'),
    when: card.querySelector('.when')?.textContent ?? null,
    // The badge as shown (in the style's capitals); what is said is checked apart.
    isNew: card.querySelector('.new [aria-hidden="true"]')?.textContent ?? null,
    title: card.querySelector('.tx b').textContent,
    text: card.querySelector('.tx p').textContent,
  })));

  const item = (n, extra = {}) => ({ date: '', image: '', title: `T${n}`, text: `X${n}`, ...extra });

  describe('news list', () => {
    it('shows the built-in items first, in the page language', async () => {
      const { page, context } = await openWithNews({ hold: true }, { language: 'en-US' });
      assert.deepEqual((await cards(page)).map((c) => [c.i, c.kind, c.style, c.when, c.isNew, c.title]), [
        ['0', 'block', "background-image:url('assets/news-launcher.webp')", '02/12', 'New', 'Valdora on PC'],
        ['1', 'block', "background-image:url('assets/news-tower.webp')", null, null, 'Ascendra'],
        ['2', 'block', "background-image:url('assets/news-coliseum.webp')", null, null, 'The Colosseums'],
      ]);
      await context.close();
    });

    const keepBuiltIn = [
      ['an empty list', { value: { news: [] } }],
      ['no list', { value: { news: null } }],
      ['a null answer', { value: null }],
      ['a rejection', { reject: 'offline' }],
    ];
    for (const [name, answer] of keepBuiltIn) {
      it(`keeps the built-in cards after ${name}`, async () => {
        const { page, context, problems } = await openWithNews(answer);
        assert.deepEqual((await cards(page)).map((c) => c.title), ['Valdora no PC', 'Ascendra', 'Os Coliseus']);
        assert.deepEqual(problems, []);
        await context.close();
      });
    }

    it('shows the first three of five items', async () => {
      const { page, context } = await openWithNews({ value: { news: [1, 2, 3, 4, 5].map((n) => item(n)) } });
      assert.deepEqual((await cards(page)).map((c) => [c.i, c.title, c.text]), [['0', 'T1', 'X1'], ['1', 'T2', 'X2'], ['2', 'T3', 'X3']]);
      await context.close();
    });
  });

  describe('language of a field', () => {
    const cases = [
      // page language, title field, shown title, the title's own language when
      // it is not the page's (a screen reader reads it with that voice)
      ['pt-BR', { en: 'Only English' }, '', null],
      ['pt-BR', { pt: 'Português', en: 'English' }, 'Português', null],
      ['en-US', { pt: 'Só português' }, 'Só português', 'pt-BR'],
      ['en-US', { pt: 'Português', en: 'English' }, 'English', null],
      ['en-US', {}, '', null],
      ['en-US', 'Plain text', 'Plain text', null],
      ['en-US', undefined, '', null],
    ];
    for (const [language, title, shown, lang] of cases) {
      it(`${language} page, title ${JSON.stringify(title)}`, async () => {
        const { page, context } = await openWithNews({ value: { news: [{ title, text: { pt: 'p', en: 'e' } }] } }, { language });
        const [card] = await cards(page);
        assert.equal(card.title, shown);
        assert.equal(card.text, language === 'en-US' ? 'e' : 'p');
        assert.deepEqual(await page.$$eval('#news [lang]', (list) => list.map((e) => [e.tagName, e.lang])), lang ? [['B', lang]] : []);
        await context.close();
      });
    }
  });

  describe('pictures', () => {
    // Each address is compared after the browser has read the style, so CSS
    // escapes count as the characters they stand for.
    const cases = [
      ['assets/news-tower.webp', 'assets/news-tower.webp'],
      ['/n/a.webp', `${SERVER}/n/a.webp`],
      ['n/a.webp', `${SERVER}/n/a.webp`],
      ['https://cdn.test/a.webp', 'https://cdn.test/a.webp'],
      ['http://cdn.test/a.webp', 'http://cdn.test/a.webp'],
      ['HTTPS://cdn.test/a.webp', `${SERVER}/HTTPS://cdn.test/a.webp`],
      ["/n/it's.webp", `${SERVER}/n/it's.webp`],
      ['/n/a(1).webp', `${SERVER}/n/a(1).webp`],
      ['/n/say "x".webp', `${SERVER}/n/say "x".webp`],
      ['/n/back\\slash.webp', `${SERVER}/n/back\\slash.webp`],
    ];

    it('resolve each address and keep it whole inside the style', async () => {
      const news = cases.map(([image], n) => item(n, { image }));
      // Three cards at a time: the page shows no more.
      for (let start = 0; start < news.length; start += 3) {
        const chunk = cases.slice(start, start + 3);
        const { page, context } = await openWithNews({ value: { news: news.slice(start, start + 3) } });
        const seen = await page.$$eval('.nc .pic', (pics, expected) => pics.map((pic, i) => {
          const probe = document.createElement('div');
          probe.style.backgroundImage = `url(${JSON.stringify(expected[i])})`;
          return {
            image: pic.style.backgroundImage,
            expected: probe.style.backgroundImage,
            declarations: pic.style.length,
          };
        }), chunk.map(([, expected]) => expected));
        for (const [i, s] of seen.entries()) {
          assert.equal(s.image, s.expected, chunk[i][0]);
          assert.equal(s.declarations, 1, `${chunk[i][0]}: only background-image is set`);
        }
        await context.close();
      }
    });

    it('keep the plain style text for ordinary addresses, and none without an image', async () => {
      const { page, context } = await openWithNews({ value: { news: [item(0, { image: '/n/a.webp' }), item(1)] } });
      assert.deepEqual((await cards(page)).map((c) => c.style),
        [`background-image:url('${SERVER}/n/a.webp')`, '']);
      await context.close();
    });

    it('cannot be used to add style declarations through a quote', async () => {
      const image = "x.webp');background-color:red;background-image:url('/evil.webp";
      const { page, context } = await openWithNews({ value: { news: [item(0, { image })] } });
      const seen = await page.$eval('.nc .pic', (pic) => ({
        color: pic.style.backgroundColor,
        declarations: pic.style.length,
        image: pic.style.backgroundImage,
      }));
      assert.equal(seen.color, '');
      assert.equal(seen.declarations, 1);
      assert.ok(seen.image.includes('evil.webp') && seen.image.includes('x.webp'), seen.image);
      await context.close();
    });
  });

  describe('words in capitals', () => {
    // The badge is drawn in capitals by the style; a screen reader gets it in
    // normal case from a copy that takes no room.
    for (const [language, badge] of [['pt-BR', 'Novo'], ['en-US', 'New']]) {
      it(`shows the badge in capitals and says it in normal case (${language})`, async () => {
        const { page, context } = await openWithNews({ value: { news: [item(0, { new: true, url: '/n' })] } }, { language });
        const seen = await page.evaluate(() => {
          const shown = document.querySelector('.new > [aria-hidden="true"]');
          const said = document.querySelector('.new > .said');
          const room = said.getBoundingClientRect();
          return {
            shown: [shown.textContent, getComputedStyle(shown).textTransform],
            said: [said.textContent, getComputedStyle(said).textTransform, room.width * room.height <= 1],
          };
        });
        assert.deepEqual(seen, { shown: [badge, 'uppercase'], said: [badge, 'none', true] });
        // The card's link is described by the word as said.
        const described = await page.$eval('.nc .go', (link) => link.getAttribute('aria-describedby').split(' ')
          .map((id) => document.getElementById(id).textContent).join('|'));
        assert.equal(described, `${badge}|X0`);
        await context.close();
      });
    }
  });

  describe('card content and clicks', () => {
    it('escapes every text and shows badges only when set', async () => {
      const { page, context } = await openWithNews({
        value: {
          news: [
            { date: '<i>1</i>', new: true, title: '<img src=x onerror=alert(1)>', text: 'a & b' },
            { date: '', new: 'yes', title: 't', text: 't' },
          ],
        },
      });
      const seen = await cards(page);
      assert.deepEqual(seen.map((c) => [c.when, c.isNew, c.title, c.text]), [
        ['<i>1</i>', 'Novo', '<img src=x onerror=alert(1)>', 'a & b'],
        [null, null, 't', 't'],
      ]);
      assert.equal(await page.locator('#news img, #news i').count(), 0);
      await context.close();
    });

    it('opens a card that has an address and skips one without', async () => {
      const { page, context } = await openWithNews({
        value: { news: [item(0, { url: '/noticias/1' }), item(1), item(2, { url: 'https://other.test/x' })] },
      });
      assert.deepEqual((await cards(page)).map((c) => c.kind), ['go link', 'block', 'go link']);
      for (const i of [0, 1, 2]) await page.click(`.nc[data-i="${i}"]`);
      await settle(page);
      assert.deepEqual((await invoked(page, 'open_external')).map((c) => c.args),
        [{ url: `${SERVER}/noticias/1` }, { url: 'https://other.test/x' }]);
      await context.close();
    });
  });
});
