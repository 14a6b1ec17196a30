// The launcher's own script in the game page. The game window fills in the
// three placeholders once (launcher version and platform name inside string
// literals, the desktop flag as a boolean literal) and runs the result at the
// start of every top-frame document, before the page's own scripts.
(function () {
  'use strict';
  if ('__VD_APP__' in window) return;

  var app = Object.freeze({ launcher: "{{launcher_version}}", platform: "{{platform}}" });
  window.__VD_APP__ = app;

  if ({{desktop}}) {
    window.__VD_DESKTOP__ = app;
    // Held from the start, so a page that later replaces globals cannot
    // redirect the full-screen keys. The site's scripts, and frames of its
    // origin through `parent`, find no bridge: only a real key press calls.
    var bridge = window.__VALDORA__;
    var invoke = bridge && bridge.invoke;
    try {
      delete window.__VALDORA__;
    } catch (e) {
      // Not ours to take away.
    }
    var toggleFullscreen = function () {
      try {
        invoke.call(bridge, 'toggle_fullscreen');
      } catch (e) {
        // No bridge: the keys do nothing visible.
      }
    };
    window.addEventListener('keydown', function (event) {
      if (!event.isTrusted) return;
      if (event.key === 'F11' || (event.key === 'Enter' && event.altKey)) {
        event.preventDefault();
        event.stopImmediatePropagation();
        toggleFullscreen();
      }
    }, true);
  }

  if ("{{platform}}" === 'android') {
    var addLiteStyle = function () {
      if (document.getElementById('vd-app-lite')) return;
      var style = document.createElement('style');
      style.id = 'vd-app-lite';
      style.textContent = '*,*::before,*::after{-webkit-backdrop-filter:none!important;backdrop-filter:none!important}';
      (document.head || document.documentElement).appendChild(style);
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', addLiteStyle);
    else addLiteStyle();
  }

  window.addEventListener('contextmenu', function (event) {
    var target = event.target;
    if (target && typeof target.closest === 'function' && target.closest('input, textarea, [contenteditable]')) return;
    var selection = window.getSelection && window.getSelection();
    if (selection && String(selection) !== '') return;
    event.preventDefault();
  }, true);

  if (location.pathname.indexOf('/game') === 0) {
    var stampPattern = /\?h=[0-9a-f]{6,}/g;
    var snapshot = null;
    var hiddenAt = 0;
    var takeSnapshot = function () {
      snapshot = (document.documentElement.innerHTML.match(stampPattern) || []).join(' ');
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', takeSnapshot);
    else takeSnapshot();

    document.addEventListener('visibilitychange', function () {
      if (document.hidden) {
        hiddenAt = Date.now();
        return;
      }
      if (hiddenAt === 0 || Date.now() - hiddenAt < 60000 || snapshot === null) return;
      hiddenAt = 0;
      var taken = snapshot;
      fetch('/game', { cache: 'no-store', credentials: 'same-origin' })
        .then(function (response) { return response.ok ? response.text() : ''; })
        .then(function (text) {
          var stamps = text.match(stampPattern) || [];
          var changed = stamps.some(function (stamp) { return taken.indexOf(stamp) < 0; });
          if (changed && !(document.body && document.body.classList.contains('adv-fight'))) location.reload();
        })
        .catch(function () {});
    });
  }
})();
