// Play, its full-screen option, and the keyboard's way round the controls.
import { $ } from './markup.js';
import { invoke } from './bridge.js';

// Whether Play has started the game.
export let playing = false;

const STORE_KEY = 'vd-fullscreen';

export function readStore() {
  try {
    return localStorage.getItem(STORE_KEY);
  } catch (_) {
    return null;
  }
}

export function writeStore(value) {
  try {
    localStorage.setItem(STORE_KEY, value);
  } catch (_) {
    // Storage can be switched off; the choice then lasts for this page only.
  }
}

// Play is switched off with aria-disabled rather than the disabled property:
// a disabled button leaves the Tab order and loses the focus, so a player on
// the keyboard could no longer find it, nor hear why it does not start. Every
// path that starts the game asks playOff() first.
export function playOff() {
  return $('#play').getAttribute('aria-disabled') === 'true';
}

export function setPlayOff(off) {
  $('#play').setAttribute('aria-disabled', off ? 'true' : 'false');
}

export function play() {
  if (playOff()) return;
  setPlayOff(true);
  playing = true;
  invoke('play', { fullscreen: $('#fs').checked }).catch((err) => {
    console.error(err);
    setPlayOff(false);
    playing = false;
  });
}

// The controls Tab stops at, in order.
function tabStops() {
  return [...document.querySelectorAll('button, input, a[href], [tabindex]')].filter((el) =>
    el.tabIndex >= 0 && !el.disabled && el.getClientRects().length > 0);
}

// In the desktop launcher, Tab goes round the page's controls, the window buttons
// included: past the last one the web view itself would take the focus, a
// stop with no name where nothing can be done. (In a browser the focus
// leaves the page for the browser's own controls.)
export function wrapFocus(e) {
  const stops = tabStops();
  const at = stops.indexOf(document.activeElement);
  let next = null;
  if (e.shiftKey && at === 0) next = stops[stops.length - 1];
  else if (!e.shiftKey && at >= 0 && at === stops.length - 1) next = stops[0];
  if (!next) return;
  e.preventDefault();
  next.focus();
}
