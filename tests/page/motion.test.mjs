// Motion at rest: the script-stepped background drift follows the path and
// curve of the CSS animation it stands in for, the shine sweeps once per
// cycle, a hidden page does no motion work, and a player who asked for less
// motion gets a still, complete page.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, openPage, settle, pixelDiff } from './harness.mjs';

// The drift as a CSS animation, paused at `ms`: the reference the script's
// steps are compared with.
function cssDrift([ms, period]) {
  const probe = document.createElement('div');
  probe.style.cssText = 'position:fixed;inset:0;visibility:hidden';
  document.body.append(probe);
  const run = probe.animate(
    [{ transform: 'scale(1.04)' }, { transform: 'scale(1.1) translate(-1.5%, -1%)' }],
    { duration: period, easing: 'ease-in-out', iterations: Infinity, direction: 'alternate' });
  run.pause();
  run.currentTime = ms;
  const matrix = new DOMMatrix(getComputedStyle(probe).transform);
  probe.remove();
  return [matrix.a, matrix.e, matrix.f];
}

const hiding = () => {
  let hidden = false;
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  window.__setHidden = (value) => { hidden = value; document.dispatchEvent(new Event('visibilitychange')); };
};

// Media changes reach the page at its next rendering update, in real time.
async function until(page, condition, arg) {
  for (const deadline = Date.now() + 5000; Date.now() < deadline;) {
    if (await page.evaluate(condition, arg)) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`not reached: ${condition}`);
}

// Milliseconds since the motion started, on the page's clock.
const sinceMotionStart = (page) => page.evaluate(async () =>
  performance.now() - (await import(new URL('launcher/motion.js', document.baseURI).href)).motionStart);

const bgMatrix = (page) => page.evaluate(() => {
  const m = new DOMMatrix(getComputedStyle(document.querySelector('.bg')).transform);
  return [m.a, m.e, m.f];
});

describe('motion at rest', () => {
  let env;
  before(async () => { env = await setup(); });
  after(async () => { await env.close(); });

  for (const mobile of [false, true]) {
    it(`drifts on the CSS path and curve within half a pixel (${mobile ? 'phone, 30 s' : 'desktop, 40 s'})`, async () => {
      const { page, context, problems } = await openPage(env, { mobile, answers: { server_status: { hold: true } } });
      const period = mobile ? 30000 : 40000;
      const start = await sinceMotionStart(page);
      let at = start;
      // Both ends, either direction, the fastest middle and the turn back.
      for (const ms of [0, period * 0.1, period * 0.5, period * 0.77, period, period * 1.5, period * 2.25]) {
        await page.clock.runFor(ms - at);
        at = ms;
        const seen = await bgMatrix(page);
        const want = await page.evaluate(cssDrift, [ms, period]);
        // Scale 0.06 over the sweep moves a window corner ~58 px: 0.5 px is
        // under 0.0006 of scale; the translation is compared in pixels.
        assert.ok(Math.abs(seen[0] - want[0]) < 0.0006, `scale at ${ms} ms: ${seen[0]} against ${want[0]}`);
        assert.ok(Math.abs(seen[1] - want[1]) < 0.5 && Math.abs(seen[2] - want[2]) < 0.5,
          `shift at ${ms} ms: ${seen.slice(1)} against ${want.slice(1)}`);
      }
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  it('writes the background only when it has moved another pixel', async () => {
    const { page, context } = await openPage(env, { answers: { server_status: { hold: true } } });
    await page.evaluate(() => {
      window.__writes = 0;
      new MutationObserver((list) => { window.__writes += list.length; })
        .observe(document.querySelector('.bg'), { attributes: true, attributeFilter: ['style'] });
    });
    await page.clock.runFor(40000);
    const writes = await page.evaluate(() => window.__writes);
    // One sweep of ~58 px at the corner is ~58 one-pixel steps; the script
    // wakes 400 times.
    assert.ok(writes >= 50 && writes <= 65, `writes over one sweep: ${writes}`);
    await context.close();
  });

  it('sweeps the shine once in each 3.6 s cycle in steps of 33 ms, not while Play is disabled', async () => {
    const { page, context } = await openPage(env, { answers: { server_status: { hold: true }, play: { hold: true } } });
    const shine = () => page.evaluate(() => document.getAnimations()
      .filter((a) => a.effect && a.effect.pseudoElement === '::after' && a.effect.target === document.querySelector('#play'))
      .map((a) => [a.playState, a.effect.getTiming().duration, a.effect.getTiming().easing,
        a.effect.getKeyframes().map((k) => k.transform), Math.round(a.currentTime)]));
    const sweep = (at) => [['paused', 1980, 'ease-in-out', ['translateX(-200%)', 'translateX(200%)'], at]];
    // The clock stands still in these tests: the sweep began where it shows.
    const began = (await shine())[0][4];
    assert.deepEqual(await shine(), sweep(began));
    // Moved on by its timer only: nothing between two steps, one step a tick.
    await page.clock.runFor(20);
    assert.deepEqual(await shine(), sweep(began));
    await page.clock.runFor(13);
    assert.deepEqual(await shine(), sweep(began + 33));
    await page.clock.runFor(33 * 10);
    assert.deepEqual(await shine(), sweep(began + 33 * 11));
    // Over after 1980 ms, nothing in the pause, the next sweep at 3600 ms.
    await page.clock.runFor(1980 - began - 33 * 11);
    assert.deepEqual(await shine(), []);
    await page.clock.runFor(3600 - 1980 - 1);
    assert.deepEqual(await shine(), []);
    await page.clock.runFor(1);
    assert.equal((await shine()).length, 1);
    await page.click('#play');
    await page.clock.runFor(3600 * 2);
    assert.deepEqual(await shine(), []);
    await context.close();
  });

  // The band is half the button wide and carries the button-sized gradient,
  // so the slanted stripe (30 % to 60 % along a 110deg gradient line) must lie
  // inside it whatever the button's shape.
  for (const [name, options] of [
    ['desktop', {}],
    ['phone', { mobile: true }],
    ['narrow phone', { mobile: true, viewport: { width: 320, height: 568 } }],
  ]) {
    it(`keeps the whole shine stripe inside its band (${name})`, async () => {
      const { page, context } = await openPage(env, { ...options, answers: { server_status: { hold: true } } });
      const seen = await page.evaluate(() => {
        const button = document.querySelector('#play').getBoundingClientRect();
        const band = getComputedStyle(document.querySelector('#play'), '::after');
        return { w: button.width, h: button.height, left: parseFloat(band.left), width: parseFloat(band.width),
          size: band.backgroundSize, position: band.backgroundPosition };
      });
      const angle = (110 * Math.PI) / 180;
      const [dx, dy] = [Math.sin(angle), -Math.cos(angle)];
      const length = seen.w * Math.abs(dx) + seen.h * Math.abs(dy);
      // x of the point at fraction t of the gradient line on the row y (from the centre).
      const xAt = (t, y) => seen.w / 2 + ((t - 0.5) * length - y * dy) / dx;
      const first = Math.min(xAt(0.3, seen.h / 2), xAt(0.3, -seen.h / 2));
      const last = Math.max(xAt(0.6, seen.h / 2), xAt(0.6, -seen.h / 2));
      assert.ok(seen.left <= first && last <= seen.left + seen.width,
        `stripe ${first.toFixed(1)}..${last.toFixed(1)} in band ${seen.left}..${seen.left + seen.width} of ${seen.w} x ${seen.h}`);
      // The gradient spans the button, placed so that it starts at the button's left edge.
      assert.equal(seen.size, '200% 100%');
      const offset = (parseFloat(seen.position) / 100) * (seen.width - 2 * seen.width);
      assert.ok(Math.abs(seen.left + offset) < 0.01, `gradient starts at ${seen.left + offset}`);
      await context.close();
    });
  }

  it('stops every motion while hidden and takes the drift up where it stands when shown', async () => {
    const { page, context } = await openPage(env, { init: hiding, timers: true, answers: { server_status: { hold: true } } });
    await page.clock.runFor(10000);
    await page.evaluate(() => window.__setHidden(true));
    const hidden = await page.evaluate(() => ({
      timers: window.__timers(),
      running: document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName || 'script'),
    }));
    assert.deepEqual(hidden, { timers: [], running: [] });
    const before = await bgMatrix(page);
    await page.clock.runFor(10000);
    assert.deepEqual(await bgMatrix(page), before, 'no drift while hidden');
    await page.evaluate(() => window.__setHidden(false));
    await settle(page);
    const seen = await bgMatrix(page);
    const ms = await sinceMotionStart(page);
    const want = await page.evaluate(cssDrift, [ms, 40000]);
    assert.ok(Math.abs(seen[0] - want[0]) < 0.0006, `drift resumes on the clock: ${seen[0]} against ${want[0]}`);
    await context.close();
  });

  describe('less motion asked for', () => {
    const reduce = { contextOptions: { reducedMotion: 'reduce' } };
    // What moves or waits to move: pending timers, animations, the art's place.
    const motionState = (page) => page.evaluate(() => ({
      timers: window.__timers(),
      animations: document.getAnimations().map((a) => a.animationName || 'script'),
      bg: document.querySelector('.bg').style.transform,
    }));

    for (const mobile of [false, true]) {
      it(`holds the art in the middle of its drift, with no shine, spin or timer (${mobile ? 'phone' : 'desktop'})`, async () => {
        // The status and update requests stay unanswered: the update line spins.
        const { page, context, problems } = await openPage(env, {
          ...reduce, mobile, timers: true, answers: { server_status: { hold: true }, start_update: { hold: true } },
        });
        const still = await motionState(page);
        assert.deepEqual(still, { timers: [], animations: [], bg: 'scale(1.07) translate(-0.75%, -0.5%)' });
        const period = mobile ? 30000 : 40000;
        const want = await page.evaluate(cssDrift, [period / 2, period]);
        const seen = await bgMatrix(page);
        assert.ok(seen.every((v, i) => Math.abs(v - want[i]) < 1e-6), `${seen} against the middle ${want}`);
        await page.clock.runFor(120000);
        assert.deepEqual(await motionState(page), still);
        // Otherwise the page is all there and works.
        const complete = await page.evaluate(() => ({
          cards: document.querySelectorAll('#news .nc').length,
          play: document.querySelector('#play').getAttribute('aria-disabled') !== 'true',
          status: document.querySelector('#st').textContent,
        }));
        assert.deepEqual(complete, { cards: 3, play: true, status: 'Verificando o servidor...' });
        if (!mobile) {
          assert.equal(await page.textContent('#upd-tx'), 'Procurando atualização do launcher...');
          assert.equal(await page.locator('#upd-tx.spin svg').count(), 1, 'the symbol stays, still');
        }
        assert.deepEqual(problems, []);
        await context.close();
      });
    }

    it('follows the setting when it changes while the page runs', async () => {
      const { page, context } = await openPage(env, { timers: true, answers: { server_status: { hold: true }, start_update: { hold: true } } });
      await page.clock.runFor(10000);
      assert.notDeepEqual((await motionState(page)).timers, []);
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await until(page, () => window.__timers().length === 0);
      const still = await motionState(page);
      assert.deepEqual(still, { timers: [], animations: [], bg: 'scale(1.07) translate(-0.75%, -0.5%)' });
      await page.clock.runFor(10000);
      assert.deepEqual(await motionState(page), still);
      // Back to motion: the drift stands where the clock says, as after a hidden spell.
      await page.emulateMedia({ reducedMotion: 'no-preference' });
      await until(page, () => window.__timers().length > 0);
      const seen = await bgMatrix(page);
      const ms = await sinceMotionStart(page);
      const want = await page.evaluate(cssDrift, [ms, 40000]);
      assert.ok(Math.abs(seen[0] - want[0]) < 0.0006, `drift resumes on the clock: ${seen[0]} against ${want[0]}`);
      const moving = await motionState(page);
      assert.deepEqual(moving.animations.sort(), ['script', 'spin']);
      assert.ok(moving.timers.includes(100), `the drift's timer: ${moving.timers}`);
      await context.close();
    });

    // The still page against the moving one caught at the middle of its drift
    // with the shine between sweeps: the same picture.
    for (const [name, options, ms] of [['desktop', {}, 60000], ['phone', { mobile: true }, 75000]]) {
      it(`looks like the moving page at the middle of its drift (${name})`, async () => {
        const shots = [];
        for (const extra of [{}, reduce]) {
          const { page, context } = await openPage(env, {
            ...options, ...extra, icons: 'real', answers: { server_status: { hold: true }, start_update: { value: { status: 'latest' } } },
          });
          await page.evaluate(() => Promise.all([document.fonts.ready, ...[...document.images].map((i) => i.decode())]));
          await page.clock.runFor(ms - (await sinceMotionStart(page)));
          assert.deepEqual(await page.evaluate(() => document.getAnimations().length), 0, 'no sweep under way');
          shots.push(await page.screenshot());
          if (shots.length === 2) {
            const diff = await pixelDiff(page, shots[0], shots[1]);
            assert.ok(diff.mean < 0.05 && diff.peak < 32, `still against moving: ${JSON.stringify(diff)}`);
          }
          await context.close();
        }
      });
    }
  });
});
