// The init script the tests put in every page in place of the desktop host's injected script:
// the host object of the bridge protocol, over a fake native side that answers from a table.
// It runs in the page, so it must not use anything from this module's scope.
export function installFakeHost({ label, answers }) {
  const programCommands = [
    'accessibility_status', 'account_status', 'api_request', 'app_info', 'cache_list', 'cache_read',
    'cache_remove', 'cache_write', 'check_update', 'copy_support_details', 'copy_text', 'insert_text',
    'install_update', 'launcher_dismiss', 'launcher_ready', 'open_accessibility_settings', 'open_document',
    'open_legal', 'open_log_folder', 'open_url', 'pairing_cancel', 'pairing_poll', 'pairing_start', 'quit',
    'report_error', 'settings_get', 'settings_update', 'show_settings', 'sign_out', 'update_status',
  ];
  const permitted = {
    main: new Set([...programCommands, 'window:start_dragging', 'event:listen', 'event:unlisten']),
    toast: new Set(['event:listen', 'event:unlisten']),
  }[label];

  // The native side.
  const nativeSubscriptions = new Map();
  let nextSubscription = 1;
  const deliver = (message) => setTimeout(() => window.__KIVO_HOST__.receive(JSON.stringify(message)), 0);
  const native = {
    calls: [],
    answers,
    postMessage(text) {
      const { id, cmd, args } = JSON.parse(text);
      native.calls.push({ cmd, args });
      if (!permitted.has(cmd)) return deliver({ id, err: `Command ${cmd} not allowed for window ${label}.` });
      if (cmd === 'event:listen') {
        const subscription = nextSubscription++;
        nativeSubscriptions.set(subscription, args.event);
        return deliver({ id, ok: subscription });
      }
      if (cmd === 'event:unlisten') {
        nativeSubscriptions.delete(args.id);
        return deliver({ id, ok: null });
      }
      if (cmd === 'window:start_dragging') return deliver({ id, ok: null });
      // An api_request answer may be given per request as "api_request METHOD path".
      const routed = cmd === 'api_request' ? native.answers[`api_request ${args.method} ${args.path}`] : undefined;
      const answer = routed ?? native.answers[cmd];
      return deliver(answer ? { id, ...answer } : { id, err: `Command ${cmd} not found.` });
    },
    emit(event, payload) {
      if ([...nativeSubscriptions.values()].includes(event)) deliver({ event, payload });
    },
  };
  window.__fakeNative = native;

  // The host object, as the desktop host defines it.
  let nextId = 1;
  const pending = new Map();
  const handlers = new Map();
  const invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      native.postMessage(JSON.stringify({ id, cmd, args }));
    });
  const host = Object.freeze({
    invoke,
    async listen(event, handler) {
      const id = await invoke('event:listen', { event });
      handlers.set(id, { event, handler });
      return () => {
        handlers.delete(id);
        return invoke('event:unlisten', { id }).then(() => undefined);
      };
    },
    startDragging: () => invoke('window:start_dragging', {}).then(() => undefined),
    receive(text) {
      const message = JSON.parse(text);
      if ('event' in message) {
        for (const { event, handler } of handlers.values()) if (event === message.event) handler(message.payload);
        return;
      }
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if ('err' in message) call.reject(message.err);
      else call.resolve(message.ok);
    },
  });
  Object.defineProperty(window, '__KIVO_HOST__', { value: host, writable: false, configurable: false });
}

/** Records every content security policy violation the page reports. */
export function watchPolicyViolations() {
  window.__policyViolations = [];
  document.addEventListener('securitypolicyviolation', (event) =>
    window.__policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`),
  );
}
