/*
 * Builds the JavaScript through which a page calls the native side and hears its events. The
 * script is two fixed halves with the caller's transport between them. invoke numbers each call
 * and keeps its promise in `pending` until receive, which is handed to the transport, finds the
 * reply with the same id and settles it. Events arrive through emit, which runs the handlers that
 * listen has stored.
 */
#include "platform/bridge_script.h"

namespace valdora::platform {

namespace {

// JSON's functions are taken at the start, so a page that replaces them later does not change the
// bridge. The pending entry is deleted before its promise is settled, so a second reply with the
// same id does nothing. This half ends on an open parenthesis, which the other half closes.
constexpr std::string_view before_transport = R"JS((() => {
  if (window.__VALDORA__) return;
  // Frames inside a page may call nothing; say so at once.
  const topFrame = window === window.top;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;
  function receive(text) {
    let reply;
    try { reply = parse(text); } catch (e) { return; }
    const waiting = reply && pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.value); else waiting.reject(reply.error);
  }
  const send = topFrame ? ()JS";

// The size limit counts UTF-8 bytes of the outer message, in which the call is a string encoded a
// second time: each of its quotes takes two bytes. A call refused there leaves nothing in
// `pending`. With two handlers on one event, removing the first sends nothing and removing the
// second sends the unlisten. emit walks a copy of the list, so a handler may remove itself while
// running, and it rethrows errors from a timer so the remaining handlers still run.
constexpr std::string_view after_transport = R"JS()(receive) : null;
  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      if (!send) {
        reject('Command ' + String(name) + ' not allowed by ACL');
        return;
      }
      const id = nextId++;
      let call;
      try {
        call = stringify({ id, cmd: String(name), args: args === undefined || args === null ? {} : args });
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      // The native side refuses a message longer than this (the bridge's
      // max_message_size) without reading it, so without its id: refused here.
      if (new TextEncoder().encode(stringify({ href: location.href, call })).length > 65536) {
        reject('bridge message too large');
        return;
      }
      pending.set(id, { resolve, reject });
      send(call);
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
  // Configurable: the game window's own script takes it away from the site's scripts.
  Object.defineProperty(window, '__VALDORA__', { value: bridge, enumerable: false, configurable: true });
  Object.defineProperty(window, '__VALDORA_EMIT__', { value: emit, enumerable: false });
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.hasAttribute('data-valdora-drag-region')) return;
    event.preventDefault();
    bridge.window.startDragging().catch(() => {});
  });
})();)JS";

}

// `transport` must be a single JavaScript expression, with no closing semicolon, since it lands
// inside parentheses. It has to give a function that takes receive and returns the function that
// sends a call's text.
std::string bridge_page_script(std::string_view transport)
{
    std::string script;
    script.reserve(before_transport.size() + transport.size() + after_transport.size());
    script.append(before_transport).append(transport).append(after_transport);
    return script;
}

}
