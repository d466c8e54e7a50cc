// The script injected at document start into every page: it defines window.__KIVO_HOST__, the
// page's only way to reach the native side.
#pragma once

namespace kivo::platform::linux_desktop {

// Each invoke takes the next id from 1, keeps its resolve and reject in pending and posts {id,
// cmd, args} as JSON text; receive settles that entry once a message with the same id comes
// without "more", using the joined beside string when there is one, else the message's ok or err.
// Answers for unknown or settled ids are dropped. An unlisten function sends event:unlisten only
// on its first call, since the listener is deleted locally first. Console forwarding stops after
// 200 lines, counted per run of the script. The frozen host sits on a property that cannot be
// rewritten or redefined.
inline constexpr const char* kBridgeScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.kivo;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const pending = new Map();
  const listeners = new Map();
  const pieces = new Map();  // call id -> the string answer's pieces so far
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

  // A string answer comes as a string of its own beside its message, which holds null in its
  // place: the page never parses a catalog out of a JSON text. A long one comes in pieces, in
  // messages marked "more" before it; JavaScriptCore joins them as a rope, made one string when
  // first read.
  const receive = (text, beside) => {
    const message = parse(text);
    if ('event' in message) {
      deliver(message.event, message.payload);
      return;
    }
    const { id } = message;
    const earlier = pieces.get(id);
    pieces.delete(id);
    const string = earlier === undefined ? beside : earlier + beside;
    if (message.more) {
      pieces.set(id, string);
      return;
    }
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if ('ok' in message) call.resolve(string ?? message.ok);
    else call.reject(string ?? message.err);
  };

  // Warnings and errors also reach the native log, so support can read why the page refused
  // something. Only their text goes: no stack, nothing from the page's state; at most a few a load.
  const describe = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return `${value.name}: ${value.message}`;
    try {
      return stringify(value) ?? String(value);
    } catch {
      return String(value);
    }
  };
  let forwardable = 200;
  for (const level of ['warn', 'error']) {
    const write = console[level].bind(console);
    console[level] = (...values) => {
      write(...values);
      if (forwardable <= 0) return;
      forwardable--;
      try {
        post(stringify({ console: level, text: values.map(describe).join(' ') }));
      } catch {
        // A value that cannot be described is left to the page's own console.
      }
    };
  }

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
