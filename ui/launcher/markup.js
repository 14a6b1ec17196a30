// Small helpers for the page's markup: finding an element, escaping text put
// into markup, and the symbols of the optional icon set (assets/icons.js, a
// classic script loaded before this one, which defines the global gi).

export function $(selector) {
  return document.querySelector(selector);
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(value) {
  if (value == null) return '';
  return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// The icon set is optional: without it the page simply draws no symbols.
export function symbol(name) {
  try {
    return typeof gi === 'function' ? String(gi(name) || '') : '';
  } catch (_) {
    return '';
  }
}

export function hasIcons() {
  try {
    return typeof gi === 'function';
  } catch (_) {
    return false;
  }
}
