// The style sheet's states and measures that behaviour depends on, and the page
// together with the real icon set.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, openPage, settle } from './harness.mjs';

// One suite around the file: Node 18 runs file-level hooks only for
// top-level tests, not for suites.
describe('launcher page style', () => {
  let env;
  before(async () => { env = await setup(); });
  after(async () => { await env.close(); });

  describe('desktop layout', () => {
    it('fills the 1100 x 660 window with the bar, the panel and three equal cards', async () => {
      const { page, context } = await openPage(env, { answers: { server_status: { hold: true } } });
      const seen = await page.evaluate(() => {
        const box = (sel) => {
          const r = document.querySelector(sel).getBoundingClientRect();
          return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
        };
        return {
          bar: box('.bar'),
          min: box('#min'),
          close: box('#close'),
          panel: box('.play-box'),
          play: box('#play')[3],
          cards: [...document.querySelectorAll('.nc')].map((c) => Math.round(c.getBoundingClientRect().width)),
          pictures: [...document.querySelectorAll('.pic')].map((p) => p.getBoundingClientRect().height),
          scroll: [document.documentElement.scrollHeight, document.documentElement.scrollWidth],
        };
      });
      assert.deepEqual(seen.bar, [0, 0, 1100, 40]);
      assert.deepEqual([seen.min.slice(2), seen.close.slice(2)], [[46, 40], [46, 40]]);
      assert.equal(seen.close[0] + seen.close[2], 1100, 'close button at the right edge');
      assert.equal(seen.panel[2], 330);
      assert.equal(seen.panel[0] + seen.panel[2], 1100 - 40);
      assert.equal(seen.panel[1] + seen.panel[3], 660 - 34);
      assert.equal(seen.play, 74);
      assert.equal(new Set(seen.cards).size, 1, `equal cards: ${seen.cards}`);
      assert.deepEqual(seen.pictures, [104, 104, 104]);
      assert.deepEqual(seen.scroll, [660, 1100], 'nothing scrolls');
      await context.close();
    });

    it('gives the status box a neutral, an online and an offline dot', async () => {
      const { page, context } = await openPage(env, { answers: { server_status: { hold: true } } });
      const dot = () => page.evaluate(() => getComputedStyle(document.querySelector('.dot')).backgroundColor);
      const colours = [await dot()];
      await page.evaluate(() => window.__fake.settle('server_status', { value: { online: true } }));
      await settle(page);
      colours.push(await dot());
      await page.evaluate(() => { document.querySelector('#status').className = 'status off'; });
      colours.push(await dot());
      assert.deepEqual(colours, ['rgb(138, 123, 181)', 'rgb(77, 255, 166)', 'rgb(255, 90, 110)']);
      await context.close();
    });
  });

  describe('Play button states', () => {
    it('shows the shine while enabled; disabled it has none and does not move on hover', async () => {
      const { page, context } = await openPage(env, { answers: { play: { hold: true } } });
      const look = () => page.evaluate(() => {
        const button = document.querySelector('#play');
        const shine = getComputedStyle(button, '::after');
        const transform = getComputedStyle(button).transform;
        // An identity matrix (a transition that has just settled) does not move the button either.
        const moved = transform !== 'none' && !new DOMMatrix(transform).isIdentity;
        // The shine is swept from the screen script (motion.test.mjs).
        const sweeping = document.getAnimations().some((a) => a.effect.target === button && a.effect.pseudoElement === '::after');
        return { shine: shine.display !== 'none' && sweeping, moved, filter: getComputedStyle(button).filter };
      });
      assert.equal((await look()).shine, true);
      await page.click('#play');
      await page.hover('#play');
      // Let the transition out of the pressed state run its course.
      await page.waitForFunction(() => document.querySelector('#play').getAnimations().every((a) => a.playState !== 'running'));
      const disabled = await look();
      assert.deepEqual(disabled, { shine: false, moved: false, filter: 'grayscale(0.7) brightness(0.75)' });
      await context.close();
    });
  });

  describe('motion', () => {
    it('animates only transforms, opacity and filters', async () => {
      const { page, context } = await openPage(env, { answers: { server_status: { hold: true } } });
      const animated = await page.evaluate(() => {
        const properties = new Set();
        for (const sheet of document.styleSheets) {
          for (const rule of sheet.cssRules) {
            if (!(rule instanceof CSSKeyframesRule)) continue;
            for (const frame of rule.cssRules) {
              for (let i = 0; i < frame.style.length; i++) properties.add(`${rule.name}:${frame.style[i]}`);
            }
          }
        }
        // Script animations (the shine) and the stepped drift.
        for (const a of document.getAnimations()) {
          if (a.animationName) continue;
          for (const frame of a.effect.getKeyframes()) {
            for (const key of Object.keys(frame)) {
              if (!['offset', 'computedOffset', 'easing', 'composite'].includes(key)) properties.add(`script:${key}`);
            }
          }
        }
        if (document.querySelector('.bg').style.length) properties.add(`drift:${document.querySelector('.bg').style[0]}`);
        return [...properties].sort();
      });
      assert.deepEqual(animated, ['drift:transform', 'page-in:opacity', 'script:transform', 'spin:transform']);
      await context.close();
    });
  });

  describe('with the real icon set', () => {
    it('draws the page symbols from the sprite without errors', async () => {
      const { page, context, problems } = await openPage(env, {
        icons: 'real',
        answers: {
          launcher_info: { value: { server: 'https://s.test', version: '0.1.3' } },
          start_update: { value: { status: 'latest' } },
          news: { value: { news: [{ title: 'Evento \u{1F4E3}', text: 'Texto \u{1F525} novo' }] } },
        },
      });
      await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
      const symbols = await page.evaluate(() =>
        [...document.querySelectorAll('header svg.gi, main svg.gi')].map((svg) => svg.querySelector('use').getAttribute('href')));
      assert.deepEqual(symbols, ['#gi-globe', '#gi-scroll', '#gi-megaphone', '#gi-megaphone', '#gi-fire', '#gi-check']);
      assert.equal(await page.locator('#gi-sprite #gi-check').count(), 1);
      // Symbols swapped into news text take the size of that text.
      const sizes = await page.$$eval('.nc svg.gi', (list) => list.map((svg) => Math.round(svg.getBoundingClientRect().height)));
      assert.deepEqual(sizes, [19, 16]);
      assert.deepEqual(problems, []);
      await context.close();
    });
  });
});
