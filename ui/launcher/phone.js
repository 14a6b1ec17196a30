// On a phone: the app's own update, offered when the site names a newer version.
import { $, escapeHtml, symbol } from './markup.js';
import { invoke, launcherInfo, openOut } from './bridge.js';
import { textOf } from './texts.js';

// The newer app the site offers, once found.
export let appUpdate = null;

export async function apkCheck() {
  let answer = null;
  try {
    answer = await invoke('app_update');
  } catch (_) {
    answer = null;
  }
  if (!answer || !answer.version || !answer.url || !newer(answer.version, launcherInfo.version)) return;
  appUpdate = answer;
  const button = $('#apk');
  button.innerHTML = symbol('up') + '<span>' + escapeHtml(textOf('apk', { v: answer.version })) + '</span>';
  button.title = textOf('apk_note');
  button.hidden = false;
  const note = $('#apk-note');
  note.textContent = textOf('apk_note');
  note.hidden = false;
  button.addEventListener('click', () => openOut(answer.url));
}

function versionPart(part) {
  return /^\d+$/.test(part || '') ? Number(part) : 0;
}

export function newer(a, b) {
  const left = String(a == null ? '' : a).split('.');
  const right = String(b == null ? '' : b).split('.');
  for (let i = 0; i < 3; i++) {
    const x = versionPart(left[i]);
    const y = versionPart(right[i]);
    if (x !== y) return x > y;
  }
  return false;
}
