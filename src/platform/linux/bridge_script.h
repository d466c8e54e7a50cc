// The script injected at document start into every page: it defines window.__KIVO_HOST__, the
// page's only way to reach the native side.
#pragma once

namespace kivo::platform::linux_desktop {

inline constexpr const char* kBridgeScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.kivo;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    post(stringify({ id, cmd, args: args === undefined ? {} : args }));
  });

  const listen = async (event, handle) => {
    const subscription = await invoke('event:listen', { event });
    listeners.set(subscription, { event, handle });
    return async () => {
      if (!listeners.delete(subscription)) return;
      await invoke('event:unlisten', { id: subscription });
    };
  };

  const deliver = (event, payload) => {
    for (const listener of listeners.values()) {
      if (listener.event !== event) continue;
      // One failing handler must not keep the others from their event.
      try {
        listener.handle(payload);
      } catch (error) {
        queueMicrotask(() => { throw error; });
      }
    }
  };

  const receive = (text) => {
    const message = parse(text);
    if ('event' in message) {
      deliver(message.event, message.payload);
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if ('ok' in message) call.resolve(message.ok);
    else call.reject(message.err);
  };

  const host = Object.freeze({
    invoke,
    listen,
    startDragging: () => invoke('window:start_dragging', {}).then(() => undefined),
    receive,
  });
  Object.defineProperty(window, '__KIVO_HOST__', {
    value: host, writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

}  // namespace kivo::platform::linux_desktop
