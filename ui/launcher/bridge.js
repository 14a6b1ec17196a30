// Native work goes through the bridge the desktop program installs as
// window.__VALDORA__ (docs/bridge.md); without it the page answers its own
// requests with made-up values, so the design can be looked at in a browser
// (with ui/ served over http: a browser loads no module from a file:// page).

// Built-in site origin of the production build. The running program reports
// the origin in effect through launcher_info, which replaces this.
const BUILT_IN_SITE = 'https://valdora-online.game';

export const bridge = window.__VALDORA__ || null;
export const onPhone = /android|iphone|ipad/i.test(navigator.userAgent || '');

// The launcher's version and the site in effect, as launcher_info answers them.
export let launcherInfo = { version: '0.0.0', server: BUILT_IN_SITE };

export function setLauncherInfo(info) {
  launcherInfo = info;
}

export function invoke(command, args) {
  if (!bridge) return preview(command, args);
  try {
    return Promise.resolve(args === undefined ? bridge.invoke(command) : bridge.invoke(command, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

export function listen(event, handler) {
  try {
    Promise.resolve(bridge.listen(event, handler)).catch((err) => console.warn('listen:', event, err));
  } catch (err) {
    console.warn('listen:', event, err);
  }
}

export function windowAction(action) {
  if (!bridge) {
    if (action === 'close') window.close();
    return;
  }
  try {
    Promise.resolve(bridge.window[action]()).catch(() => {});
  } catch (_) {
    // A window that refuses to minimise or close leaves the page as it is.
  }
}

export function siteAddress(path) {
  const text = path == null ? '' : String(path);
  if (text.startsWith('http://') || text.startsWith('https://')) return text;
  return launcherInfo.server + (text.startsWith('/') ? '' : '/') + text;
}

export function openOut(path) {
  const url = siteAddress(path);
  if (bridge) {
    invoke('open_external', { url }).catch(() => {});
  } else {
    window.open(url, '_blank', 'noopener');
  }
}

// Stand-in answers for a page opened without the desktop program.
function preview(command) {
  let answer = null;
  if (command === 'launcher_info') {
    answer = { prod: true, server: BUILT_IN_SITE, version: '0.1.0' };
  } else if (command === 'server_status') {
    answer = { fusions: 15230, ms: 84, online: true, players: 4821 };
  } else if (command === 'start_update') {
    answer = { status: 'latest' };
  } else if (command === 'app_update' && location.search.includes('apk')) {
    answer = { url: BUILT_IN_SITE + '/download/x.apk', version: '9.9.9' };
  }
  return new Promise((resolve) => setTimeout(() => resolve(answer), 500));
}
