// The launcher's own update line: the check, the download's progress, and
// what happens when it fails.
import { $, escapeHtml, symbol } from './markup.js';
import { bridge, invoke, launcherInfo, listen } from './bridge.js';
import { textOf } from './texts.js';
import { liveMarkup } from './status.js';
import { playing, setPlayOff } from './play.js';

export function update() {
  const version = launcherInfo.version;
  updLine(textOf('upd_check'), 'refresh', true);

  let found = null;
  if (bridge) {
    listen('update-found', (event) => {
      const payload = (event && event.payload) || {};
      found = payload.version ? String(payload.version) : '?';
      setPlayOff(true);
      showBar();
      updLine(textOf('upd_found', { v: found }), 'refresh', true);
    });
    listen('update-progress', (event) => {
      const payload = (event && event.payload) || {};
      const total = Number(payload.total);
      if (!total) return;
      const done = Number(payload.done) || 0;
      const percent = Math.max(0, Math.min(100, Math.round((done / total) * 100)));
      $('#upd-fill').style.width = percent + '%';
      $('#upd-bar').setAttribute('aria-valuenow', String(percent));
      updLine(percent === 100 ? textOf('upd_inst', { v: found }) : textOf('upd_pct', { v: found, p: percent }),
        'refresh', true);
    });
  }

  // The update did not happen: the launcher stays, and so does Play.
  const giveBack = (text) => {
    updLine(text, null, false);
    setPlayOff(playing);
    $('#upd-bar').hidden = true;
  };
  invoke('start_update').then(
    (answer) => {
      if (answer && answer.status === 'latest') updLine(textOf('upd_ok', { v: version }), 'check', false);
      // The installer did not take over (or the same version failed lately).
      if (answer && answer.status === 'failed') {
        const v = answer.version ? String(answer.version) : found || '?';
        giveBack(answer.reason ? textOf('upd_failed_why', { v, r: answer.reason }) : textOf('upd_failed', { v }));
      }
    },
    (err) => {
      console.warn('update:', err);
      // After update-found the download or its check failed; before it, the
      // check for an update did.
      giveBack(found ? textOf('upd_failed', { v: found }) : textOf('upd_fail', { v: version }));
    });
}

// Once shown, the bar is a progress bar to a screen reader, which reads its
// value as it changes wherever the focus is (Orca: at most every 10 s), where
// it reads no change of the live regions. Hidden, it leaves the tree. Until
// then the page's markup stays as it was: a screen reader meets no bar while
// no download runs (a named one there, on an English page, left Orca reading
// Play's first description long after the lines had changed).
function showBar() {
  const bar = $('#upd-bar');
  bar.setAttribute('role', 'progressbar');
  bar.setAttribute('aria-valuemin', '0');
  bar.setAttribute('aria-valuemax', '100');
  if (!bar.hasAttribute('aria-valuenow')) bar.setAttribute('aria-valuenow', '0');
  bar.setAttribute('aria-label', textOf('upd_bar'));
  bar.removeAttribute('aria-hidden');
  bar.hidden = false;
}

let updSymbol = '';

function updLine(text, symbolName, spinning) {
  const line = $('#upd-tx');
  line.className = spinning ? 'upd-tx spin' : 'upd-tx';
  // The symbol is drawn again only when it changes, so a spinner keeps turning.
  const icon = symbolName ? symbol(symbolName) : '';
  if (icon !== updSymbol) {
    updSymbol = icon;
    const shown = line.querySelector(':scope > svg');
    if (shown) shown.remove();
    line.insertAdjacentHTML('afterbegin', icon);
  }
  liveMarkup($('#upd-say'), escapeHtml(text), 'upd-now');
}
