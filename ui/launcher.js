// Screen script of the launcher page: texts in two languages, server status,
// news cards, the launcher's own update line, the phone app update and Play.
// Native work goes through the bridge the desktop program installs as
// window.__VALDORA__ (docs/bridge.md); without it the page answers its own
// requests with made-up values, so the design can be looked at in a browser.
'use strict';

// Built-in site origin of the production build. The running program reports
// the origin in effect through launcher_info, which replaces this.
const SITE = 'https://valdora-online.game';

const TEXTS = {
  pt: {
    tag: 'Funda criaturas, descubra o que ninguém nunca viu e explore um mundo 3D.',
    news: 'Novidades',
    play: 'Jogar',
    fs: 'Abrir em tela cheia',
    site: 'Site',
    terms: 'Termos',
    checking: 'Verificando o servidor...',
    online: 'Servidor online',
    offline: 'Servidor fora do ar. Tentando de novo...',
    players: '{n} exploradores',
    upd_check: 'Procurando atualização do launcher...',
    upd_ok: 'Launcher atualizado \u00b7 v{v}',
    upd_found: 'Baixando a versão {v}...',
    upd_pct: 'Baixando a versão {v}... {p}%',
    upd_inst: 'Instalando a versão {v}. O launcher vai reabrir.',
    upd_fail: 'Launcher v{v} \u00b7 não foi possível procurar atualização',
    upd_failed: 'A atualização para a versão {v} falhou.',
    upd_failed_why: 'A atualização para a versão {v} falhou: {r}',
    apk: 'Atualizar o app (v{v})',
    apk_note: 'Nova versão do app. O jogo em si já se atualiza sozinho.',
    is_new: 'Novo',
    minimize: 'Minimizar',
    close: 'Fechar',
  },
  en: {
    tag: 'Fuse creatures, discover what nobody has seen and explore a 3D world.',
    news: 'News',
    play: 'Play',
    fs: 'Open in full screen',
    site: 'Website',
    terms: 'Terms',
    checking: 'Checking the server...',
    online: 'Server online',
    offline: 'Server offline. Trying again...',
    players: '{n} explorers',
    upd_check: 'Looking for a launcher update...',
    upd_ok: 'Launcher up to date \u00b7 v{v}',
    upd_found: 'Downloading version {v}...',
    upd_pct: 'Downloading version {v}... {p}%',
    upd_inst: 'Installing version {v}. The launcher will reopen.',
    upd_fail: 'Launcher v{v} \u00b7 could not check for updates',
    upd_failed: 'The update to version {v} failed.',
    upd_failed_why: 'The update to version {v} failed: {r}',
    apk: 'Update the app (v{v})',
    apk_note: 'A new version of the app. The game itself always updates on its own.',
    is_new: 'New',
    minimize: 'Minimize',
    close: 'Close',
  },
};

// Portuguese unless the web view prefers English; chosen once for the page's life.
const PT = !/^en/i.test(navigator.language || 'pt');
const L = PT ? TEXTS.pt : TEXTS.en;

const T = window.__VALDORA__ || null;
const MOBILE = /android|iphone|ipad/i.test(navigator.userAgent || '');
const STORE_KEY = 'vd-fullscreen';

let INFO = { version: '0.0.0', server: SITE };
let playing = false;
let APK = null;
let NEWS = [
  {
    date: '02/12',
    new: true,
    image: 'assets/news-launcher.webp',
    title: { pt: 'Valdora no PC', en: 'Valdora on PC' },
    text: {
      pt: 'Agora com app para Windows: janela própria, tela cheia com F11, login salvo e atualização automática.',
      en: 'Now with a Windows app: its own window, full screen with F11, saved login and automatic updates.',
    },
  },
  {
    date: '',
    image: 'assets/news-tower.webp',
    title: { pt: 'Ascendra', en: 'Ascendra' },
    text: {
      pt: 'Suba a torre andar por andar, vença os chefes de cada andar e dispute o ranking da semana.',
      en: "Climb the tower floor by floor, beat each floor's bosses and race up the weekly ranking.",
    },
  },
  {
    date: '',
    image: 'assets/news-coliseum.webp',
    title: { pt: 'Os Coliseus', en: 'The Colosseums' },
    text: {
      pt: 'Vença os líderes dos Coliseus pelo continente e conquiste as insígnias.',
      en: 'Beat the Colosseum leaders across the continent and win their badges.',
    },
  },
];

if (MOBILE) document.body.classList.add('mobile');

const own = (record, key) => Object.prototype.hasOwnProperty.call(record, key);

function $(selector) {
  return document.querySelector(selector);
}

function tx(key, vars) {
  const values = vars || {};
  const text = own(L, key) && L[key] ? L[key] : String(key);
  return text.replace(/\{(\w+)\}/g, (_, name) => {
    const value = own(values, name) ? values[name] : undefined;
    return value == null ? '' : String(value);
  });
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function esc(value) {
  if (value == null) return '';
  return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// A picture address placed inside a quoted CSS url(). HTML escaping is undone
// when the attribute is read, so characters that end or bend the CSS string
// (quotes, parentheses, backslash, line breaks) get CSS escapes as well; the
// address the browser loads stays exactly the same.
function cssUrl(address) {
  return String(address).replace(/['"()\\\u0000-\u001f\u007f]/g,
    (c) => '\\' + c.charCodeAt(0).toString(16) + ' ');
}

function fmt(number) {
  return Number(number || 0).toLocaleString(PT ? 'pt-BR' : 'en-US');
}

// The showcase passes its `players` member on untouched: only a finite number,
// or a text holding one (such as "12"), counts; anything else shows no count.
function playerCount(value) {
  let count = NaN;
  if (typeof value === 'number') count = value;
  else if (typeof value === 'string' && /^\s*[+-]?(\d+\.?\d*|\.\d+)\s*$/.test(value)) count = Number(value);
  return Number.isFinite(count) ? count : null;
}

// The icon set is optional: without it the page simply draws no symbols.
function symbol(name) {
  try {
    return typeof gi === 'function' ? String(gi(name) || '') : '';
  } catch (_) {
    return '';
  }
}

function hasIcons() {
  try {
    return typeof gi === 'function';
  } catch (_) {
    return false;
  }
}

function texts() {
  document.documentElement.lang = PT ? 'pt-BR' : 'en';
  document.querySelectorAll('[data-t]').forEach((el) => {
    el.textContent = tx(el.getAttribute('data-t'));
  });
  // Names for screen readers where the visible text is not the name: the
  // window buttons show only a line icon, and the style's capitals would be
  // read (or spelt) as "JOGAR" and "NOVIDADES". (The news badge, which is no
  // name, is said by a hidden copy in normal case beside the capitals: class
  // "said".)
  document.querySelectorAll('[data-label]').forEach((el) => {
    el.setAttribute('aria-label', tx(el.getAttribute('data-label')));
  });
  document.documentElement.classList.remove('texts-later');
  // A screen reader may have read the Portuguese markup already, and keeps
  // the names it read: the engine does not tell it of a name that changes.
  // Fresh copies of the bar and the page are read afresh. (Nothing listens
  // to them yet: start() wires them up after this.)
  if (!PT) document.querySelectorAll('body > header, body > main').forEach((part) => part.replaceWith(part.cloneNode(true)));
  if (!hasIcons()) return;
  document.querySelectorAll('[data-gi]').forEach((el) => {
    el.insertAdjacentHTML('afterbegin', symbol(el.getAttribute('data-gi')));
  });
}

function invoke(command, args) {
  if (!T) return preview(command, args);
  try {
    return Promise.resolve(args === undefined ? T.invoke(command) : T.invoke(command, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

function listen(event, handler) {
  try {
    Promise.resolve(T.listen(event, handler)).catch((err) => console.warn('listen:', event, err));
  } catch (err) {
    console.warn('listen:', event, err);
  }
}

function readStore() {
  try {
    return localStorage.getItem(STORE_KEY);
  } catch (_) {
    return null;
  }
}

function writeStore(value) {
  try {
    localStorage.setItem(STORE_KEY, value);
  } catch (_) {
    // Storage can be switched off; the choice then lasts for this page only.
  }
}

function windowAction(action) {
  if (!T) {
    if (action === 'close') window.close();
    return;
  }
  try {
    Promise.resolve(T.window[action]()).catch(() => {});
  } catch (_) {
    // A window that refuses to minimise or close leaves the page as it is.
  }
}

function openedFromHistory() {
  try {
    const entry = performance.getEntriesByType('navigation')[0];
    return !!entry && entry.type === 'back_forward';
  } catch (_) {
    return false;
  }
}

async function start() {
  texts();
  drawNews(NEWS);

  const fullscreen = $('#fs');
  fullscreen.checked = readStore() === '1';
  fullscreen.addEventListener('change', () => writeStore(fullscreen.checked ? '1' : '0'));

  $('#play').addEventListener('click', play);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Tab' && T && !MOBILE) wrapFocus(e);
    if (e.key !== 'Enter' || e.repeat) return;
    // A focused button turns Enter into its own click.
    const focused = document.activeElement;
    if (focused && focused.tagName === 'BUTTON') return;
    play();
  });

  document.querySelectorAll('[data-href]').forEach((el) => {
    el.addEventListener('click', () => openOut(el.getAttribute('data-href')));
  });
  $('#min').addEventListener('click', () => windowAction('minimize'));
  $('#close').addEventListener('click', () => windowAction('close'));
  document.addEventListener('contextmenu', (e) => e.preventDefault());

  try {
    const info = await invoke('launcher_info');
    if (info && typeof info === 'object') INFO = info;
  } catch (_) {
    // Defaults stay: version 0.0.0 and the built-in site.
  }

  if (MOBILE) await apkCheck();
  status();
  if (!MOBILE) update();

  try {
    const answer = await invoke('news');
    if (answer && Array.isArray(answer.news) && answer.news.length > 0) {
      NEWS = answer.news;
      drawNews(NEWS);
    }
  } catch (_) {
    // The built-in cards stay.
  }
}

async function status() {
  let answer = null;
  try {
    answer = await invoke('server_status');
  } catch (_) {
    answer = null;
  }
  const online = !!answer && answer.online === true;
  if (online) {
    let markup = '<b>' + esc(tx('online')) + '</b>';
    const players = playerCount(answer.players);
    if (players !== null && players !== 0) {
      markup += ' \u00b7 ' + esc(tx('players', { n: fmt(players) }));
    }
    statusLine('status on', markup);
    if (MOBILE && !playing && APK === null && !openedFromHistory()) setTimeout(play, 700);
  } else {
    statusLine('status off', esc(tx('offline')));
  }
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

function liveMarkup(region, markup, id) {
  if (written.get(region) === markup) return;
  written.set(region, markup);
  region.innerHTML = '<div' + (id ? ' id="' + id + '"' : '') + '>' + markup + '</div>';
  redescribePlay();
}

// Play is described by the texts of the status and update lines (aria-
// describedby names the elements that hold them: the engine reads no text for
// a description from a live region itself), so a screen reader reads them
// with it. The engine keeps the elements a description was made from, also
// after they have been replaced: the attribute is written again at each
// change, so a player who comes back to Play hears what the lines say now.
function redescribePlay() {
  const button = $('#play');
  if (!button) return;
  button.removeAttribute('aria-describedby');
  button.setAttribute('aria-describedby', 'st upd-now');
}

function statusLine(state, markup) {
  $('#status').className = state;
  liveMarkup($('#status-say'), markup, 'st');
}

// Once the first status is shown, the launcher has Play focused: a screen
// reader then reads the button and what describes it (the status and update
// lines), where it would say only the window's name. A player who has moved
// on keeps their place.
let opened = false;

function focusPlay() {
  if (opened || MOBILE) return;
  opened = true;
  if (!document.activeElement || document.activeElement === document.body) $('#play').focus({ focusVisible: false });
}

async function apkCheck() {
  let answer = null;
  try {
    answer = await invoke('app_update');
  } catch (_) {
    answer = null;
  }
  if (!answer || !answer.version || !answer.url || !newer(answer.version, INFO.version)) return;
  APK = answer;
  const button = $('#apk');
  button.innerHTML = symbol('up') + '<span>' + esc(tx('apk', { v: answer.version })) + '</span>';
  button.title = tx('apk_note');
  button.hidden = false;
  const note = $('#apk-note');
  note.textContent = tx('apk_note');
  note.hidden = false;
  button.addEventListener('click', () => openOut(answer.url));
}

function versionPart(part) {
  return /^\d+$/.test(part || '') ? Number(part) : 0;
}

function newer(a, b) {
  const left = String(a == null ? '' : a).split('.');
  const right = String(b == null ? '' : b).split('.');
  for (let i = 0; i < 3; i++) {
    const x = versionPart(left[i]);
    const y = versionPart(right[i]);
    if (x !== y) return x > y;
  }
  return false;
}

function update() {
  const version = INFO.version;
  updLine(tx('upd_check'), 'refresh', true);

  let found = null;
  if (T) {
    listen('update-found', (event) => {
      const payload = (event && event.payload) || {};
      found = payload.version ? String(payload.version) : '?';
      setPlayOff(true);
      $('#upd-bar').hidden = false;
      updLine(tx('upd_found', { v: found }), 'refresh', true);
    });
    listen('update-progress', (event) => {
      const payload = (event && event.payload) || {};
      const total = Number(payload.total);
      if (!total) return;
      const done = Number(payload.done) || 0;
      const percent = Math.max(0, Math.min(100, Math.round((done / total) * 100)));
      $('#upd-fill').style.width = percent + '%';
      updLine(percent === 100 ? tx('upd_inst', { v: found }) : tx('upd_pct', { v: found, p: percent }),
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
      if (answer && answer.status === 'latest') updLine(tx('upd_ok', { v: version }), 'check', false);
      // The installer did not take over (or the same version failed lately).
      if (answer && answer.status === 'failed') {
        const v = answer.version ? String(answer.version) : found || '?';
        giveBack(answer.reason ? tx('upd_failed_why', { v, r: answer.reason }) : tx('upd_failed', { v }));
      }
    },
    (err) => {
      console.warn('update:', err);
      // After update-found the download or its check failed; before it, the
      // check for an update did.
      giveBack(found ? tx('upd_failed', { v: found }) : tx('upd_fail', { v: version }));
    });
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
  liveMarkup($('#upd-say'), esc(text), 'upd-now');
}

// Play is switched off with aria-disabled rather than the disabled property:
// a disabled button leaves the Tab order and loses the focus, so a player on
// the keyboard could no longer find it, nor hear why it does not start. Every
// path that starts the game asks playOff() first.
function playOff() {
  return $('#play').getAttribute('aria-disabled') === 'true';
}

function setPlayOff(off) {
  $('#play').setAttribute('aria-disabled', off ? 'true' : 'false');
}

function play() {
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
function wrapFocus(e) {
  const stops = tabStops();
  const at = stops.indexOf(document.activeElement);
  let next = null;
  if (e.shiftKey && at === 0) next = stops[stops.length - 1];
  else if (!e.shiftKey && at >= 0 && at === stops.length - 1) next = stops[0];
  if (!next) return;
  e.preventDefault();
  next.focus();
}

// A text field of a news item: plain text, or a record of texts by language.
function pick(field) {
  if (field == null) return '';
  if (typeof field !== 'object') return String(field);
  const value = field[PT ? 'pt' : 'en'] || field.pt;
  return value == null ? '' : String(value);
}

function drawNews(list) {
  const items = (Array.isArray(list) ? list : []).slice(0, 3);
  const cards = items.map((raw, i) => {
    const item = raw || {};
    let style = '';
    if (item.image) {
      const image = String(item.image);
      const address = image.startsWith('assets/') ? image : abs(image);
      style = "background-image:url('" + cssUrl(address) + "')";
    }
    const id = 'nc' + i;
    const title = pick(item.title);
    const body = pick(item.text);
    // A text that exists only in Portuguese, on an English page, is marked as
    // such: a screen reader then reads it with a Portuguese voice.
    const lang = (field) => (!PT && field && typeof field === 'object' && !field.en && field.pt ? ' lang="pt-BR"' : '');
    // A card that opens a page holds a link laid over the whole card, named by
    // the title (by the text when there is none) and described by the rest;
    // the title is then not read a second time. A card that opens nothing is
    // no control at all; its title is a heading, which a screen reader's
    // heading key reaches (its reading keys reach no other text here).
    let link = '';
    if (item.url) {
      const described = [item.date && '-w', item.new === true && '-n', title && body && '-x'].filter(Boolean);
      link = '<button class="go" type="button" role="link" aria-labelledby="' + id + (title ? '-t' : '-x') + '"' +
        (described.length ? ' aria-describedby="' + described.map((part) => id + part).join(' ') + '"' : '') +
        '></button>';
    }
    return '<div class="nc" data-i="' + i + '">' +
      '<div class="pic" style="' + esc(style) + '"></div>' +
      (item.date ? '<span class="when" id="' + id + '-w">' + esc(item.date) + '</span>' : '') +
      (item.new === true ? '<span class="new"><span aria-hidden="true">' + esc(tx('is_new')) + '</span><span class="said" id="' + id + '-n">' +
        esc(tx('is_new')) + '</span></span>' : '') +
      '<div class="tx">' + link + '<b id="' + id + '-t"' + lang(item.title) + (link ? ' aria-hidden="true"' : ' role="heading" aria-level="3"') + '>' + esc(title) +
      '</b><p id="' + id + '-x"' + lang(item.text) + '>' + esc(body) + '</p></div>' +
      '</div>';
  });
  const box = $('#news');
  box.innerHTML = cards.join('');
  box.querySelectorAll('.nc .go').forEach((link) => {
    const item = items[Number(link.closest('.nc').getAttribute('data-i'))] || {};
    link.addEventListener('click', () => openOut(item.url));
  });
}

function abs(path) {
  const text = path == null ? '' : String(path);
  if (text.startsWith('http://') || text.startsWith('https://')) return text;
  return INFO.server + (text.startsWith('/') ? '' : '/') + text;
}

function openOut(path) {
  const url = abs(path);
  if (T) {
    invoke('open_external', { url }).catch(() => {});
  } else {
    window.open(url, '_blank', 'noopener');
  }
}

// Stand-in answers for a page opened without the desktop program.
function preview(command) {
  let answer = null;
  if (command === 'launcher_info') {
    answer = { prod: true, server: SITE, version: '0.1.0' };
  } else if (command === 'server_status') {
    answer = { fusions: 15230, ms: 84, online: true, players: 4821 };
  } else if (command === 'start_update') {
    answer = { status: 'latest' };
  } else if (command === 'app_update' && location.search.includes('apk')) {
    answer = { url: SITE + '/download/x.apk', version: '9.9.9' };
  }
  return new Promise((resolve) => setTimeout(() => resolve(answer), 500));
}

// ---- Motion at rest ----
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
let motionStart = 0;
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

function motion() {
  motionStart = performance.now();
  document.addEventListener('visibilitychange', motionGo);
  // The setting can change while the launcher runs.
  if (lessMotion) lessMotion.addEventListener('change', motionGo);
  motionGo();
}

motion();
start();
