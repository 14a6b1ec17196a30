// The page's texts in Portuguese and English, the language chosen, and the
// static markup put into it.
import { hasIcons, symbol } from './markup.js';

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
    upd_bar: 'Download da atualização',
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
    upd_bar: 'Update download',
    apk: 'Update the app (v{v})',
    apk_note: 'A new version of the app. The game itself always updates on its own.',
    is_new: 'New',
    minimize: 'Minimize',
    close: 'Close',
  },
};

// Portuguese unless the web view prefers English; chosen once for the page's life.
export const portuguese = !/^en/i.test(navigator.language || 'pt');
const words = portuguese ? TEXTS.pt : TEXTS.en;

const own = (record, key) => Object.prototype.hasOwnProperty.call(record, key);

export function textOf(key, vars) {
  const values = vars || {};
  const text = own(words, key) && words[key] ? words[key] : String(key);
  return text.replace(/\{(\w+)\}/g, (_, name) => {
    const value = own(values, name) ? values[name] : undefined;
    return value == null ? '' : String(value);
  });
}

export function formatNumber(number) {
  return Number(number || 0).toLocaleString(portuguese ? 'pt-BR' : 'en-US');
}

export function texts() {
  document.documentElement.lang = portuguese ? 'pt-BR' : 'en';
  document.querySelectorAll('[data-t]').forEach((el) => {
    el.textContent = textOf(el.getAttribute('data-t'));
  });
  // Names for screen readers where the visible text is not the name: the
  // window buttons show only a line icon, and the style's capitals would be
  // read (or spelt) as "JOGAR" and "NOVIDADES". (The news badge, which is no
  // name, is said by a hidden copy in normal case beside the capitals: class
  // "said".)
  document.querySelectorAll('[data-label]').forEach((el) => {
    el.setAttribute('aria-label', textOf(el.getAttribute('data-label')));
  });
  document.documentElement.classList.remove('texts-later');
  // A screen reader may have read the Portuguese markup already, and keeps
  // the names it read: the engine does not tell it of a name that changes.
  // Fresh copies of the bar and the page are read afresh. (Nothing listens
  // to them yet: start() wires them up after this.)
  if (!portuguese) document.querySelectorAll('body > header, body > main').forEach((part) => part.replaceWith(part.cloneNode(true)));
  if (!hasIcons()) return;
  document.querySelectorAll('[data-gi]').forEach((el) => {
    el.insertAdjacentHTML('afterbegin', symbol(el.getAttribute('data-gi')));
  });
}
