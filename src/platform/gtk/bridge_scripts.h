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

// The page-facing script's way to native code (see platform/bridge_script.h).
inline constexpr char page_transport[] = R"JS((receive) => {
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
  const postToPort = MessagePort.prototype.postMessage;
  const startPort = MessagePort.prototype.start;
  let port = null;
  const unsent = [];
  function takePort(event) {
    // Only the relay's own message: trusted, from this very window. A frame
    // posting to its parent has its own window as source.
    if (port || !event.isTrusted || apply(eventSource, event, []) !== window || apply(eventData, event, []) !== 'valdora:bridge-port') return;
    const ports = apply(eventPorts, event, []);
    if (ports.length !== 1) return;
    apply(stopImmediately, event, []);
    apply(removeListener, window, ['message', takePort, true]);
    port = ports[0];
    apply(addListener, port, ['message', (reply) => receive(apply(eventData, reply, []))]);
    apply(startPort, port, []);
    for (const call of unsent.splice(0)) apply(postToPort, port, [call]);
  }
  apply(addListener, window, ['message', takePort, true]);
  return (call) => {
    if (port) apply(postToPort, port, [call]); else unsent.push(call);
  };
})JS";

}
