// The page's half of page-to-native calls: the shell's page object and its
// `invoke`. Runs first in the top frame of every page, in the page's own
// script world. It writes each call out and hands it to the call sender, the
// other half, which runs in the shell's own world and alone reaches the
// native side. The web view label and the global page-object switch are
// filled in when the page is loaded.
//
// A call is handed over as a list: the call's number on this page, its text,
// then the lists of bytes the text refers to, in Base64. The text holds the
// kind, the command name as a JSON string and the arguments, a line each.
// Kinds:
//   "bytes"       the arguments are a typed array or buffer: the first bytes;
//   "json"        the arguments in JSON;
//   "json <tag>"  the same, where each list of bytes (an array of integers
//                 0 to 255, as the page's download script sends a file) is
//                 written as the string <tag><n> and handed over as bytes n.
//                 The tag is new for every page load. A call holds at most
//                 __SHELL_MAX_LISTS__ lists; one with more is refused before
//                 it is handed over.
// The sender answers with a list of the call's number and the answer,
// {"ok": true, "value": ...} or {"ok": false, "error": ...} in JSON.
//
// Nothing a page can replace is touched while a call is made or answered:
// functions are captured before any script of the page runs, and the
// objects used are this script's own.
(function () {
  "use strict";
  const label = __SHELL_LABEL__;
  const withGlobalApi = __SHELL_GLOBAL_API__;
  const maxLists = __SHELL_MAX_LISTS__;
  const tooManyLists = __SHELL_TOO_MANY_LISTS__;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const apply = Reflect.apply;
  const PromiseType = Promise;
  const Uint8 = Uint8Array;
  const toBase64 = Uint8Array.prototype.toBase64;
  const ArrayBufferType = ArrayBuffer;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const startsWith = String.prototype.startsWith;
  const toText = String;
  const tag = (function () {
    const random = window.crypto.getRandomValues(new Uint8(16));
    let hex = "";
    for (let i = 0; i < random.length; i++) hex += (random[i] + 256).toString(16).slice(1);
    return hex + ":";
  })();

  // Appends without a [[Set]], so no setter a page puts on Array.prototype
  // runs; the descriptor has no prototype, so none of Object.prototype's
  // members is read from it.
  function append(list, value) {
    defineProperty(list, list.length, { __proto__: null, value, writable: true, enumerable: true, configurable: true });
  }

  // The callers waiting for their answers, by call number.
  const waiting = { __proto__: null };
  let calls = 0;

  // An answer: [number, text].
  function answer(list) {
    const caller = waiting[list[0]];
    if (caller === undefined) return;
    delete waiting[list[0]];
    const a = parse(list[1]);
    if (a.ok) caller.resolve(a.value);
    else caller.reject(a.error);
  }

  const send = __SHELL_LINK__("__shell_bridge_page", "__shell_bridge_sender", answer);

  // The bytes a view or buffer holds, in Base64.
  function base64Of(value) {
    const view = value instanceof ArrayBufferType ? new Uint8(value)
                                                  : new Uint8(value.buffer, value.byteOffset, value.byteLength);
    return apply(toBase64, view, []);
  }

  // The bytes of a non-empty array of integers 0 to 255; null for anything else.
  function bytesOfList(value) {
    if (!isArray(value) || value.length === 0) return null;
    const bytes = new Uint8(value.length);
    for (let i = 0; i < value.length; i++) {
      const b = value[i];
      if (typeof b !== "number" || !(b >= 0 && b <= 255) || (b | 0) !== b) return null;
      bytes[i] = b;
    }
    return bytes;
  }

  function invoke(cmd, args) {
    if (args === undefined) args = {};
    const call = [0, ""];
    try {
      const command = toText(cmd);
      const name = stringify(command);
      if (args instanceof ArrayBufferType || isView(args)) {
        call[1] = "bytes\n" + name + "\n";
        append(call, base64Of(args));
      } else if (apply(startsWith, command, ["plugin:"])) {
        call[1] = "json\n" + name + "\n" + stringify(args);
      } else {
        const json = stringify(args, function (_, value) {
          const bytes = bytesOfList(value);
          if (!bytes) return value;
          if (call.length - 2 >= maxLists) throw tooManyLists;
          append(call, apply(toBase64, bytes, []));
          return tag + (call.length - 3);
        });
        call[1] = "json " + tag + "\n" + name + "\n" + json;
      }
    } catch (e) {
      return new PromiseType(function (_, reject) {
        reject(toText(e));
      });
    }
    return new PromiseType(function (resolve, reject) {
      const number = calls++;
      waiting[number] = { __proto__: null, resolve, reject };
      call[0] = number;
      send(call);
    });
  }

  // Attaches a plugin's members to the page object as `member`, read-only,
  // until the shell freezes the object. `make` gets the plugin's own invoke,
  // which takes command names without "plugin:<name>|" and goes through the
  // page object's invoke, and returns the members.
  function plugin(member, name, make) {
    if (!window.__SHELL__) return;
    const prefix = "plugin:" + name + "|";
    const invokePlugin = function (cmd, args) {
      return window.__SHELL__.invoke(prefix + cmd, args);
    };
    defineProperty(window.__SHELL__, member, {
      enumerable: true,
      writable: false,
      configurable: false,
      value: freeze(make(invokePlugin)),
    });
  }

  defineProperty(window, "__SHELL_INTERNALS__", {
    value: freeze({ invoke, label, plugin }),
    writable: false,
    configurable: false,
  });

  if (!withGlobalApi) return;

  function call(cmd, args) {
    return window.__SHELL__.invoke(cmd, args);
  }
  const current = freeze({
    label,
    startDragging: () => call("plugin:window|start_dragging", { label }),
    isFullscreen: () => call("plugin:window|is_fullscreen", { label }),
    setFullscreen: (value) => call("plugin:window|set_fullscreen", { label, value: !!value }),
    maximize: () => call("plugin:window|maximize", { label }),
    toggleMaximize: () => call("plugin:window|toggle_maximize", { label }),
    theme: () => call("plugin:window|theme", { label }),
  });
  // The plugins' and the application's scripts may add to the object until
  // the shell freezes it, before any script of the page runs.
  const api = {
    invoke,
    window: freeze({ getCurrent: () => current }),
  };
  defineProperty(window, "__SHELL__", {
    value: api,
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
