// The shell's side of page-to-native calls. Runs first in the top frame of
// every page. The per-run key, the web view label and the global page-object
// switch are filled in when the web view is made.
(function () {
  "use strict";
  const key = __SHELL_KEY__;
  const label = __SHELL_LABEL__;
  const withGlobalApi = __SHELL_GLOBAL_API__;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__SHELL_CHANNEL__;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const Uint8 = Uint8Array;
  const isView = ArrayBuffer.isView;

  function bytesOf(args) {
    if (args instanceof ArrayBuffer) return Array.from(new Uint8(args));
    if (isView(args)) return Array.from(new Uint8(args.buffer, args.byteOffset, args.byteLength));
    return null;
  }

  function invoke(cmd, args) {
    if (args === undefined) args = {};
    const bytes = bytesOf(args);
    let text;
    try {
      text = bytes ? stringify({ key, cmd: String(cmd), kind: "bytes", payload: bytes })
                   : stringify({ key, cmd: String(cmd), kind: "json", payload: args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(text).then(function (answer) {
      const a = parse(answer);
      if (a.ok) return a.value;
      throw a.error;
    });
  }

  Object.defineProperty(window, "__SHELL_INTERNALS__", {
    value: Object.freeze({ invoke, label }),
    writable: false,
    configurable: false,
  });

  if (!withGlobalApi) return;

  function call(cmd, args) {
    return window.__SHELL__.invoke(cmd, args);
  }
  const current = Object.freeze({
    label,
    startDragging: () => call("plugin:window|start_dragging", { label }),
    isFullscreen: () => call("plugin:window|is_fullscreen", { label }),
    setFullscreen: (value) => call("plugin:window|set_fullscreen", { label, value: !!value }),
    maximize: () => call("plugin:window|maximize", { label }),
    toggleMaximize: () => call("plugin:window|toggle_maximize", { label }),
    theme: () => call("plugin:window|theme", { label }),
  });
  const api = {
    invoke,
    window: Object.freeze({ getCurrent: () => current }),
  };
  Object.defineProperty(window, "__SHELL__", {
    value: api,
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
