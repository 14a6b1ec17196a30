// The page side of the script bridge, injected into the top frame of every
// document before the page's own scripts.
//
// Two scripts cooperate. The page-facing one runs in the page's own world and
// defines window.__VALDORA__; it cannot reach native code by itself. The
// relay runs in a private script world that page scripts cannot touch, is
// injected into the top frame only, and alone can post to the native message
// handler, which is registered in that private world only. The two talk over
// a message channel whose page end the relay hands to the top frame's own
// window at the start of the document, where the page-facing script takes it
// before any script of the page runs, and keeps it out of the page's reach:
// no DOM event carries calls, so neither the page nor a frame (which can
// reach the top document through `parent`) can forge one. The address the
// relay attaches is the top frame's own, read where the page cannot change
// it. Frames inside a page get the page-facing object too, but every call
// from them is refused without reaching native code.
#pragma once

namespace valdora::platform::gtk {

inline constexpr char bridge_world[] = "valdora-bridge";
inline constexpr char bridge_handler[] = "valdora";

inline constexpr char relay_script[] = R"JS((() => {
  const post = window.webkit.messageHandlers.valdora;
  const channel = new MessageChannel();
  const port = channel.port1;
  port.onmessage = (event) => {
    const call = event.data;
    if (typeof call !== 'string') return;
    post.postMessage(JSON.stringify({ href: location.href, call })).then((reply) => port.postMessage(reply));
  };
  window.postMessage('valdora:bridge-port', '*', [channel.port2]);
})();)JS";

inline constexpr char page_script[] = R"JS((() => {
  if (window.__VALDORA__) return;
  // Frames inside a page may call nothing; say so at once.
  const topFrame = window === window.top;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;
  // The relay's port never reaches a function the page (or a frame, through
  // `parent`) can replace later: what touches it is taken now, before any
  // script of the page runs.
  const apply = Reflect.apply;
  const getter = (type, name) => Object.getOwnPropertyDescriptor(type.prototype, name).get;
  const eventData = getter(MessageEvent, 'data');
  const eventSource = getter(MessageEvent, 'source');
  const eventPorts = getter(MessageEvent, 'ports');
  const stopImmediately = Event.prototype.stopImmediatePropagation;
  const addListener = EventTarget.prototype.addEventListener;
  const removeListener = EventTarget.prototype.removeEventListener;
  const send = MessagePort.prototype.postMessage;
  const startPort = MessagePort.prototype.start;
  const parse = JSON.parse;
  let port = null;
  const unsent = [];
  function receive(event) {
    let reply;
    try { reply = parse(apply(eventData, event, [])); } catch (e) { return; }
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.value); else waiting.reject(reply.error);
  }
  function takePort(event) {
    // Only the relay's own message: trusted, from this very window. A frame
    // posting to its parent has its own window as source.
    if (port || !event.isTrusted || apply(eventSource, event, []) !== window || apply(eventData, event, []) !== 'valdora:bridge-port') return;
    const ports = apply(eventPorts, event, []);
    if (ports.length !== 1) return;
    apply(stopImmediately, event, []);
    apply(removeListener, window, ['message', takePort, true]);
    port = ports[0];
    apply(addListener, port, ['message', receive]);
    apply(startPort, port, []);
    for (const call of unsent.splice(0)) apply(send, port, [call]);
  }
  if (topFrame) apply(addListener, window, ['message', takePort, true]);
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
      if (port) apply(send, port, [call]); else unsent.push(call);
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
