// Motion at rest: the background drift and the Play shine, stepped by timers.
import { $ } from './markup.js';
import { playOff } from './play.js';

// Drawn in software (no compositor), every frame of a CSS animation repaints
// what it covers. The background drift covers the whole window but moves well
// under a pixel a frame, so the script steps it: the same path and ease-in-out
// curve, written only when the picture has moved another whole pixel. The Play
// shine is a band of its own that sweeps at about 30 steps a second and does
// nothing while it waits. A page that cannot be seen does no motion work, and
// a player who asked the desktop for less motion (GTK's animations switched
// off, which is what the engine reports as prefers-reduced-motion) gets a
// still page: the art held in the middle of its drift, no shine, no spin.
const DRIFT_STEP_PX = 1;
const DRIFT_TICK_MS = 100;
const SHINE_CYCLE_MS = 3600;
const SHINE_SWEEP_MS = 1980; // the first 55 % of the cycle
const SHINE_FRAME_MS = 33;
export let motionStart = 0; // when the motion began (the page tests read it)
let driftTimer = 0;
let driftShown = -1;
let shineTimer = 0;
let shineRun = null;
let shineBegan = 0;
let shineStepTimer = 0;

// CSS ease-in-out, cubic-bezier(.42, 0, .58, 1): the x of the curve is solved
// for the parameter by bisection, its y is then 3u^2 - 2u^3.
function easeInOut(x) {
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const u = (lo + hi) / 2;
    const bx = 3 * (1 - u) * (1 - u) * u * 0.42 + 3 * (1 - u) * u * u * 0.58 + u * u * u;
    if (bx < x) lo = u; else hi = u;
  }
  const u = (lo + hi) / 2;
  return u * u * (3 - 2 * u);
}

// Eased progress of the drift `ms` after it started: cycles of `period`
// alternate in direction, as `animation-direction: alternate` does.
function driftAt(ms, period) {
  const cycles = Math.max(0, ms) / period;
  const whole = Math.floor(cycles);
  const part = cycles - whole;
  return easeInOut(whole % 2 === 0 ? part : 1 - part);
}

// From scale(1.04) to scale(1.1) translate(-1.5%, -1%).
function driftTransform(e) {
  const r = (v) => Math.round(v * 1e5) / 1e5;
  return `scale(${r(1.04 + 0.06 * e)}) translate(${r(-1.5 * e)}%, ${r(-e)}%)`;
}

function driftPeriod(bg) {
  const value = parseFloat(getComputedStyle(bg).getPropertyValue('--drift-period'));
  return value > 0 ? value * 1000 : 40000;
}

function driftTick() {
  const bg = $('.bg');
  if (!bg) return;
  // The corner of the window travels furthest: about 4.65 % of the width
  // and 4.1 % of the height over a whole sweep.
  const travel = Math.max(1, Math.hypot(0.0465 * innerWidth, 0.041 * innerHeight));
  const steps = Math.ceil(travel / DRIFT_STEP_PX);
  const step = Math.round(driftAt(performance.now() - motionStart, driftPeriod(bg)) * steps);
  if (step !== driftShown) {
    driftShown = step;
    bg.style.transform = driftTransform(step / steps);
  }
  driftTimer = setTimeout(driftTick, DRIFT_TICK_MS);
}

// The sweep is a paused animation moved on by a timer about 30 times a
// second: each step repaints the band once, where a running animation repaints
// it at every frame the engine can draw. The engine still applies the curve.
function shineStep() {
  if (!shineRun) return;
  const elapsed = performance.now() - shineBegan;
  if (elapsed >= SHINE_SWEEP_MS) {
    shineRun.cancel();
    shineRun = null;
    return;
  }
  shineRun.currentTime = elapsed;
  shineStepTimer = setTimeout(shineStep, SHINE_FRAME_MS);
}

function shineTick() {
  const button = $('#play');
  clearTimeout(shineStepTimer);
  if (shineRun) shineRun.cancel();
  shineRun = null;
  if (button && !playOff() && typeof button.animate === 'function') {
    try {
      shineRun = button.animate(
        [{ transform: 'translateX(-200%)' }, { transform: 'translateX(200%)' }],
        { duration: SHINE_SWEEP_MS, easing: 'ease-in-out', pseudoElement: '::after' });
      shineRun.pause();
    } catch (_) {
      shineRun = null; // No script animation of pseudo-elements here: no shine.
    }
  }
  shineBegan = performance.now();
  shineStep();
  shineTimer = setTimeout(shineTick, SHINE_CYCLE_MS);
}

function motionStop() {
  clearTimeout(driftTimer);
  clearTimeout(shineTimer);
  clearTimeout(shineStepTimer);
  driftTimer = shineTimer = shineStepTimer = 0;
  if (shineRun) shineRun.cancel();
  shineRun = null;
}

const lessMotion = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;

function motionGo() {
  motionStop();
  const hidden = document.visibilityState === 'hidden';
  // Pauses the style sheet's own animations too (fade, update spinner).
  document.documentElement.classList.toggle('unseen', hidden);
  if (hidden) return;
  driftShown = -1;
  if (lessMotion && lessMotion.matches) {
    // The style sheet stops its own animations for this setting.
    const bg = $('.bg');
    if (bg) bg.style.transform = driftTransform(0.5);
    return;
  }
  driftTick();
  shineTick();
}

export function motion() {
  motionStart = performance.now();
  document.addEventListener('visibilitychange', motionGo);
  // The setting can change while the launcher runs.
  if (lessMotion) lessMotion.addEventListener('change', motionGo);
  motionGo();
}
