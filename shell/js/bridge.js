// The shell's side of page-to-native calls. Runs first in the top frame of
// every page. The page load's key, the web view label and the global
// page-object switch are filled in when the page is loaded.
//
// A call goes out as an array of strings: a text, then the lists of bytes
// the text refers to, one character (U+0000 to U+00FF) a byte. The text
// holds the kind, the command name as a JSON string and the arguments, a
// line each; the key line goes in front of what is posted. It is put
// together by hand, so the key never passes through anything a page can hook
// (such as a `toJSON` on Object.prototype). Kinds:
//   "bytes"       the arguments are a typed array or buffer: the first list;
//   "json"        the arguments in JSON;
//   "json <tag>"  the same, where each list of bytes (an array of integers
//                 0 to 255, as the page's download script sends a file) is
//                 written as the string <tag><n> and sent as list n. The
//                 tag is new for every page load and unknown to the page.
//                 A call sends at most __SHELL_MAX_LISTS__ lists; one with
//                 more is refused before anything is posted.
// A call longer than __SHELL_PIECE_CHARS__ characters goes out in pieces of
// at most that length, each posted as [key line + "piece <call> <n> <part>",
// piece] (the call's number on this page, the piece's number in the call,
// the part it belongs to), then as one post [key line + "end <call>"] that is
// answered for the call: the native side takes every post whole on its main
// loop. A piece is posted once the one before it has been taken, and calls
// made meanwhile wait their turn, so calls go out one after the other.
//
// Nothing a page can replace is touched while a call goes out: functions
// are captured before any script of the page runs, objects are this
// script's own, and a promise is settled through `settle`.
(function () {
  "use strict";
  const key = __SHELL_KEY__;
  const label = __SHELL_LABEL__;
  const withGlobalApi = __SHELL_GLOBAL_API__;
  const maxLists = __SHELL_MAX_LISTS__;
  const pieceChars = __SHELL_PIECE_CHARS__;
  const tooManyLists = __SHELL_TOO_MANY_LISTS__;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__SHELL_CHANNEL__;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const apply = Reflect.apply;
  const PromiseType = Promise;
  const Uint8 = Uint8Array;
  const subarray = Uint8Array.prototype.subarray;
  const fromCharCode = String.fromCharCode;
  const ArrayBufferType = ArrayBuffer;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const startsWith = String.prototype.startsWith;
  const slice = String.prototype.slice;
  const charCodeAt = String.prototype.charCodeAt;
  const toText = String;
  const then = Promise.prototype.then;
  const head = key + "\n";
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

  // Calls `onAnswer` or `onError` when `promise` settles. `then` reads the
  // promise's `constructor`, which a page could hook on Promise.prototype:
  // an own one of undefined makes it use the engine's own Promise.
  function settle(promise, onAnswer, onError) {
    defineProperty(promise, "constructor", { __proto__: null, value: undefined });
    return apply(then, promise, [onAnswer, onError]);
  }

  // Bytes as a string of one character a byte, built in slices the engine
  // can take as call arguments.
  function textOf(bytes) {
    let text = "";
    for (let at = 0; at < bytes.length; at += 0x8000) {
      text += apply(fromCharCode, null, apply(subarray, bytes, [at, at + 0x8000]));
    }
    return text;
  }

  // Calls waiting to go out while a long one does, first to last.
  let first = null;
  let last = null;
  let sending = false;
  let calls = 0;  // long calls of this page so far

  // Posts `message` with the key line in front; `onAnswer` gets the
  // answer's text.
  function postWithKey(message, onAnswer, onError) {
    message[0] = head + message[0];
    let posted;
    try {
      posted = post(message);
    } catch (e) {
      return onError(toText(e));
    }
    settle(posted, onAnswer, onError);
  }

  // Posts a call's message ([text, list, ...]) whole; its answer settles the
  // caller's promise.
  function postWhole(message, resolve, reject) {
    postWithKey(message, function (answer) {
      const a = parse(answer);
      if (a.ok) resolve(a.value);
      else reject(a.error);
    }, reject);
  }

  // Posts the pieces of a long call one after the other, then its end.
  function postPieces(message, resolve, reject) {
    const call = calls++;
    let part = 0;
    let at = 0;
    let sequence = 0;
    function next() {
      if (part === message.length) {
        postWhole([("end " + call)], resolve, reject);
        sending = false;
        return pump();
      }
      const text = message[part];
      let to = at + pieceChars;
      if (to < text.length) {
        const c = apply(charCodeAt, text, [to - 1]);
        if (c >= 0xd800 && c <= 0xdbff) to -= 1;
      } else {
        to = text.length;
      }
      const piece = ["piece " + call + " " + sequence + " " + part, apply(slice, text, [at, to])];
      sequence += 1;
      at = to;
      if (at === text.length) {
        part += 1;
        at = 0;
      }
      postWithKey(piece, next, function (error) {
        reject(error);
        sending = false;
        pump();
      });
    }
    next();
  }

  // Sends the waiting calls until a long one is on its way.
  function pump() {
    while (!sending && first !== null) {
      const call = first;
      first = call.next;
      if (first === null) last = null;
      if (call.size <= pieceChars) {
        postWhole(call.message, call.resolve, call.reject);
      } else {
        sending = true;
        postPieces(call.message, call.resolve, call.reject);
      }
    }
  }

  function send(message) {
    let size = 0;
    for (let i = 0; i < message.length; i++) size += message[i].length;
    return new PromiseType(function (resolve, reject) {
      const call = { __proto__: null, message, size, resolve, reject, next: null };
      if (last === null) first = call;
      else last.next = call;
      last = call;
      pump();
    });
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
    const message = [""];
    try {
      const command = toText(cmd);
      const name = stringify(command);
      if (args instanceof ArrayBufferType || isView(args)) {
        const view = args instanceof ArrayBufferType ? new Uint8(args) : new Uint8(args.buffer, args.byteOffset, args.byteLength);
        message[0] = "bytes\n" + name + "\n";
        append(message, textOf(view));
      } else if (apply(startsWith, command, ["plugin:"])) {
        message[0] = "json\n" + name + "\n" + stringify(args);
      } else {
        const json = stringify(args, function (_, value) {
          const bytes = bytesOfList(value);
          if (!bytes) return value;
          if (message.length > maxLists) throw tooManyLists;
          append(message, textOf(bytes));
          return tag + (message.length - 2);
        });
        message[0] = "json " + tag + "\n" + name + "\n" + json;
      }
    } catch (e) {
      return new PromiseType(function (_, reject) {
        reject(toText(e));
      });
    }
    return send(message);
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
