// Screen script of the launcher page: texts in two languages, server status,
// news cards, the launcher's own update line, the phone app update and Play,
// one module each. This one starts them.
import { $ } from './launcher/markup.js';
import { bridge, invoke, onPhone, openOut, setLauncherInfo, windowAction } from './launcher/bridge.js';
import { texts } from './launcher/texts.js';
import { BUILT_IN_NEWS, drawNews } from './launcher/news.js';
import { status } from './launcher/status.js';
import { update } from './launcher/update.js';
import { apkCheck } from './launcher/phone.js';
import { play, readStore, wrapFocus, writeStore } from './launcher/play.js';
import { motion } from './launcher/motion.js';

if (onPhone) document.body.classList.add('mobile');

async function start() {
  texts();
  drawNews(BUILT_IN_NEWS);

  const fullscreen = $('#fs');
  fullscreen.checked = readStore() === '1';
  fullscreen.addEventListener('change', () => writeStore(fullscreen.checked ? '1' : '0'));

  $('#play').addEventListener('click', play);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Tab' && bridge && !onPhone) wrapFocus(e);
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
    // Asked by the page's loader as the scripts began to load, when it could.
    const info = await (bridge && window.__launcherInfo ? window.__launcherInfo : invoke('launcher_info'));
    if (info && typeof info === 'object') setLauncherInfo(info);
  } catch (_) {
    // Defaults stay: version 0.0.0 and the built-in site.
  }

  if (onPhone) await apkCheck();
  status();
  if (!onPhone) update();

  try {
    const answer = await invoke('news');
    if (answer && Array.isArray(answer.news) && answer.news.length > 0) {
      drawNews(answer.news);
    }
  } catch (_) {
    // The built-in cards stay.
  }
}

motion();
start();
