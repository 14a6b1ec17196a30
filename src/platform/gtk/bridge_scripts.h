// The page side of the script bridge, injected into the top frame of every
// document before the page's own scripts.
//
// Two scripts cooperate. The page-facing one runs in the page's own world and
// defines window.__VALDORA__; it cannot reach native code by itself. The
// relay runs in a private script world that page scripts cannot touch, is
// injected into the top frame only, and alone can post to the native message
// handler, which is registered in that private world only. So a call can come
// only from the top frame's document, and the address the relay attaches is
// that frame's own, read where the page cannot change it. Frames inside a
// page get the page-facing object too, but every call from them is refused
// without reaching native code.
#pragma once

namespace valdora::platform::gtk {

inline constexpr char bridge_world[] = "valdora-bridge";
inline constexpr char bridge_handler[] = "valdora";

inline constexpr char relay_script[] = R"JS((() => {
  const post = window.webkit.messageHandlers.valdora;
  const dispatch = EventTarget.prototype.dispatchEvent;
  document.addEventListener('valdora:invoke', (event) => {
    const call = event.detail;
    if (typeof call !== 'string') return;
    post.postMessage(JSON.stringify({ href: location.href, call })).then((reply) => {
      dispatch.call(document, new CustomEvent('valdora:reply', { detail: reply }));
    });
  });
})();)JS";

inline constexpr char page_script[] = R"JS((() => {
  if (window.__VALDORA__) return;
  // Frames inside a page may call nothing; say so at once.
  const topFrame = window === window.top;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;
  document.addEventListener('valdora:reply', (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch (e) { return; }
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.value); else waiting.reject(reply.error);
  });
  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      if (!topFrame) {
        reject('Command ' + String(name) + ' not allowed by ACL');
        return;
      }
      const id = nextId++;
      let call;
      try {
        call = JSON.stringify({ id, cmd: String(name), args: args === undefined || args === null ? {} : args });
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      // The native side refuses a message longer than this (the bridge's
      // max_message_size) without reading it, so without its id: refused here.
      if (new TextEncoder().encode(JSON.stringify({ href: location.href, call })).length > 65536) {
        reject('bridge message too large');
        return;
      }
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent('valdora:invoke', { detail: call }));
    });
  }
  async function listen(event, handler) {
    // The handler is in place before the native side starts sending, so an
    // event sent while the subscription's reply is on its way is not lost.
    const entry = { event: String(event), handler };
    const list = handlers.get(entry.event) || [];
    list.push(entry);
    handlers.set(entry.event, list);
    try {
      await invoke('plugin:event|listen', { event: entry.event });
    } catch (e) {
      const current = handlers.get(entry.event) || [];
      if (current.indexOf(entry) >= 0) current.splice(current.indexOf(entry), 1);
      throw e;
    }
    return () => {
      const current = handlers.get(entry.event) || [];
      const index = current.indexOf(entry);
      if (index < 0) return;
      current.splice(index, 1);
      if (current.length === 0) invoke('plugin:event|unlisten', { event: entry.event }).catch(() => {});
    };
  }
  function emit(event, payload) {
    for (const entry of (handlers.get(event) || []).slice()) {
      try { entry.handler({ event, payload }); } catch (e) { setTimeout(() => { throw e; }); }
    }
  }
  const bridge = Object.freeze({
    invoke,
    listen,
    window: Object.freeze({
      minimize: () => invoke('plugin:window|minimize'),
      close: () => invoke('plugin:window|close'),
      startDragging: () => invoke('plugin:window|start_dragging'),
    }),
  });
  Object.defineProperty(window, '__VALDORA__', { value: bridge, enumerable: false });
  Object.defineProperty(window, '__VALDORA_EMIT__', { value: emit, enumerable: false });
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.hasAttribute('data-valdora-drag-region')) return;
    event.preventDefault();
    bridge.window.startDragging().catch(() => {});
  });
})();)JS";

}
