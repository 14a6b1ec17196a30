// The server's status line, asked again in a loop, and the live regions it
// shares with the update line.
import { $, escapeHtml } from './markup.js';
import { invoke, onPhone } from './bridge.js';
import { formatNumber, textOf } from './texts.js';
import { play, playing } from './play.js';
import { appUpdate } from './phone.js';

// The showcase passes its `players` member on untouched: only a finite number,
// or a text holding one (such as "12"), counts; anything else shows no count.
function playerCount(value) {
  let count = NaN;
  if (typeof value === 'number') count = value;
  else if (typeof value === 'string' && /^\s*[+-]?(\d+\.?\d*|\.\d+)\s*$/.test(value)) count = Number(value);
  return Number.isFinite(count) ? count : null;
}

function openedFromHistory() {
  try {
    const entry = performance.getEntriesByType('navigation')[0];
    return !!entry && entry.type === 'back_forward';
  } catch (_) {
    return false;
  }
}

export async function status() {
  let answer = null;
  try {
    answer = await invoke('server_status');
  } catch (_) {
    answer = null;
  }
  const online = !!answer && answer.online === true;
  let shown;
  if (online) {
    let markup = '<b>' + escapeHtml(textOf('online')) + '</b>';
    const players = playerCount(answer.players);
    if (players !== null && players !== 0) {
      markup += ' \u00b7 ' + escapeHtml(textOf('players', { n: formatNumber(players) }));
    }
    shown = statusLine('status on', markup);
    if (onPhone && !playing && appUpdate === null && !openedFromHistory()) setTimeout(play, 700);
  } else {
    shown = statusLine('status off', escapeHtml(textOf('offline')));
  }
  if (opened && shown) renewPlay(online !== wasOnline);
  wasOnline = online;
  focusPlay();
  // Counted from the answer, so only one loop ever runs.
  setTimeout(status, online ? 30000 : 8000);
}

// The status line and the update line are live regions: a screen reader reads
// them out whenever their content changes, so markup that is already shown is
// not written again (a status answer every 30 s, progress events that round
// to the same percentage). WebKit tells a screen reader of a change only as a
// new object in the region, never as changed text, so each text arrives as a
// new element; and a region holds no flex box, whose content WebKit leaves out
// of what it shows a screen reader (the dot and the symbol stay outside).
const written = new WeakMap();

export function liveMarkup(region, markup, id) {
  if (written.get(region) === markup) return false;
  written.set(region, markup);
  region.innerHTML = '<div' + (id ? ' id="' + id + '"' : '') + '>' + markup + '</div>';
  redescribePlay();
  return true;
}

// Play is described by what the status and update lines say, so that a
// screen reader reads them with it. The description is one hidden element
// that stays in place (its text is the two lines' texts): the engine keeps
// the elements a description was made from, also after they have been
// replaced, so a description naming the lines' own elements could be read
// with a line that is no longer there. The engine also notices a new text
// only when the attribute is written again: it is, at each change and once
// more after the next frame, when the engine has laid out the change.
function redescribePlay() {
  const button = $('#play');
  const about = $('#play-about');
  if (!button || !about) return;
  about.textContent = ['#st', '#upd-now']
    .map((id) => ($(id) ? $(id).textContent.trim() : ''))
    .filter(Boolean)
    .join(' ');
  const describe = () => {
    button.removeAttribute('aria-describedby');
    button.setAttribute('aria-describedby', 'play-about');
  };
  describe();
  if (!document.hidden) requestAnimationFrame(() => setTimeout(describe, 0));
}

function statusLine(state, markup) {
  $('#status').className = state;
  return liveMarkup($('#status-say'), markup, 'st');
}

// A fresh copy of Play, in its place and with its click handler: an object a
// screen reader has never read, so it reads Play's description anew.
function freshPlay() {
  const first = $('#play');
  const fresh = first.cloneNode(true);
  fresh.addEventListener('click', play);
  first.replaceWith(fresh);
  return fresh;
}

// The engine tells a screen reader of no change to a description, and the
// reader keeps the one it read: after a new status line Play is renewed, so the
// player hears the status as it is now when they come back to Play. With the
// focus on Play, the new copy takes the focus and is read at once, but only
// when the server went online or offline (a new player count every 30 s would
// be read out each time). Never under the pointer: a click begun on the old
// button would not end on the new one.
let wasOnline = null;

function renewPlay(changed) {
  const renew = () => {
    const button = $('#play');
    if (!button || button.matches(':hover, :active')) return;
    const focused = document.activeElement === button;
    if (focused && !changed) return;
    const seen = focused && button.matches(':focus-visible');
    const fresh = freshPlay();
    if (focused) fresh.focus({ focusVisible: seen });
  };
  if (document.hidden) renew();
  else requestAnimationFrame(() => setTimeout(renew, 0));
}

// Once the first status is shown, the launcher has Play focused: a screen
// reader then reads the button and what describes it (the status and update
// lines), where it would say only the window's name. A player who has moved
// on keeps their place.
let opened = false;

function focusPlay() {
  if (opened || onPhone) return;
  opened = true;
  const focus = () => {
    if (document.activeElement && document.activeElement !== document.body) return;
    // A screen reader may have kept what Play was described by before the
    // status came (the engine tells it of no change to a description): a
    // fresh copy of the button is an object it reads afresh.
    freshPlay().focus({ focusVisible: false });
  };
  // The engine's accessible description still holds the lines' old elements
  // until it has laid out the new ones: focused in this same task, Play would
  // be read with the status it had before ("Verificando o servidor..."). So
  // after the next frame; a hidden page draws none and is read by nobody.
  if (document.hidden) focus();
  else requestAnimationFrame(() => setTimeout(focus, 0));
}
