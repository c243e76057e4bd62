// The shell's half of page-to-native calls. Runs first in the top frame of
// every page, in the shell's own script world: no script of the page or of
// any frame runs here, and only here is the native channel found. It takes
// the calls the page's half hands over (see bridge.js), applies every limit
// of a call, and posts each call to the native side. The page load's token
// is filled in when the page is loaded.
//
// A call goes out as numbered pieces and an end. A piece is posted as
//   [token + "\npiece <call> <n> <part>", chunk, chunk, ...]
// (the call's number on this page, the piece's number in the call, the part
// its first chunk belongs to). The parts of a call are its text, then its
// lists of bytes in Base64, as the page's half hands them over; each chunk
// is a stretch of one part, and the chunks after the first begin the parts
// that follow. A piece holds at most __SHELL_PIECE_CHARS__ characters of
// chunks; a character of two halves is never cut, nor a group of four Base64
// characters. The end is posted as
//   [token + "\nend <call>"]
// and answered for the call. The native side answers each piece at once,
// with null when it is taken or with why the call is refused.
//
// The native side takes every post whole on its main loop, so pieces are
// paced: a piece goes out only while the pieces on their way, with it, hold
// no more than one piece's worth of characters and number fewer than
// __SHELL_PIECES_IN_FLIGHT__. Calls go out one after the other, in the order
// the page made them. A call stops at its first refusal; every call stops
// when the page is left.
(function () {
  "use strict";
  const token = __SHELL_TOKEN__;
  const maxChars = __SHELL_MAX_CHARS__;
  const maxLists = __SHELL_MAX_LISTS__;
  const maxPieces = __SHELL_MAX_PIECES__;
  const pieceChars = __SHELL_PIECE_CHARS__;
  const piecesInFlight = __SHELL_PIECES_IN_FLIGHT__;
  const tooLong = __SHELL_TOO_LONG__;
  const tooManyLists = __SHELL_TOO_MANY_LISTS__;
  const tooManyPieces = __SHELL_TOO_MANY_PIECES__;
  const pageLeft = __SHELL_PAGE_LEFT__;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.__SHELL_CHANNEL__;
  if (!channel) return;

  const refusal = (why) => JSON.stringify({ ok: false, error: String(why) });

  let left = false;
  const calls = [];       // calls handed over and not yet begun, first to last
  let first = 0;          // the first of them
  let current = null;     // the call whose pieces are going out
  let numbered = 0;       // calls numbered on this page so far
  let charsOut = 0;       // characters of the pieces on their way
  let piecesOut = 0;      // pieces on their way

  const send = __SHELL_LINK__("__shell_bridge_sender", "__shell_bridge_page", take);

  function answer(call, text) {
    if (call.answered) return;
    call.answered = true;
    send([call.id, text]);
  }

  // Answers a call the sender itself refuses in a task of its own, as the
  // native side's answers come: a page that calls again as soon as it is
  // answered never keeps its process from the rest of its work, such as
  // leaving the page.
  const later = setTimeout;
  function refuse(call, why) {
    call.answered = true;
    later(() => send([call.id, refusal(why)]), 0);
  }

  // The pieces of a call: for each, the characters it holds and its chunks
  // as [part, from, to]. A character of two halves of the text is never
  // cut, nor a list's group of four Base64 characters.
  function piecesOf(parts) {
    const pieces = [];
    let piece = null;
    for (let p = 0; p < parts.length; p++) {
      const part = parts[p];
      let at = 0;
      for (;;) {
        if (piece === null || piece.size === pieceChars) {
          piece = { part: p, size: 0, chunks: [] };
          pieces.push(piece);
        }
        let to = Math.min(part.length, at + pieceChars - piece.size);
        if (to < part.length) {
          if (p > 0) {
            to -= (to - at) % 4;
          } else if (to > at) {
            const c = part.charCodeAt(to - 1);
            if (c >= 0xd800 && c <= 0xdbff) to -= 1;
          }
        }
        if (to === at && at < part.length) {
          piece = null;  // no room for a whole character or group
          continue;
        }
        piece.chunks.push([p, at, to]);
        piece.size += to - at;
        at = to;
        if (at === part.length) break;
      }
      if (pieces.length > maxPieces) return null;
    }
    return pieces;
  }

  // The post of a call's next piece.
  function messageOf(call) {
    const piece = call.pieces[call.next];
    const message = [token + "\npiece " + call.number + " " + call.next + " " + piece.part];
    for (const [p, from, to] of piece.chunks) message.push(call.parts[p].slice(from, to));
    return message;
  }

  // A call handed over: [number, text, list in Base64, ...].
  function take(handed) {
    const call = { id: handed[0], number: 0, parts: handed.slice(1), answered: false, pieces: null, next: 0,
                   stopped: false };
    if (left) return refuse(call, pageLeft);
    calls.push(call);
    pump();
  }

  // Why a call cannot go out, or "" when it can. Its size counts the
  // characters of its text and the bytes of its lists.
  function check(call) {
    const parts = call.parts;
    if (parts.length - 1 > maxLists) return tooManyLists;
    let size = 0;
    for (let p = 0; p < parts.length; p++) {
      const part = parts[p];
      if (typeof part !== "string") return "malformed call: a part of the call is no text";
      size += p === 0 ? part.length : part.length / 4 * 3 - (part.endsWith("==") ? 2 : part.endsWith("=") ? 1 : 0);
    }
    if (size > maxChars) return tooLong;
    call.pieces = piecesOf(parts);
    if (call.pieces === null) return tooManyPieces;
    return "";
  }

  function stop(call, text) {
    answer(call, text);
    call.stopped = true;
    if (current === call) current = null;
  }

  function postPiece(call) {
    const size = call.pieces[call.next].size;
    const message = messageOf(call);
    call.next += 1;
    charsOut += size;
    piecesOut += 1;
    const back = (text) => {
      charsOut -= size;
      piecesOut -= 1;
      if (left) return;
      if (!JSON.parse(text).ok && !call.stopped) stop(call, text);
      pump();
    };
    channel.postMessage(message).then(back, (e) => back(refusal(e)));
  }

  function postEnd(call) {
    const settle = (text) => answer(call, text);
    channel.postMessage([token + "\nend " + call.number]).then(settle, (e) => settle(refusal(e)));
  }

  // Sends what may go out now.
  function pump() {
    while (!left) {
      if (current === null) {
        if (first === calls.length) {
          calls.length = 0;
          first = 0;
          return;
        }
        const call = calls[first];
        calls[first++] = null;
        const why = check(call);
        if (why) {
          refuse(call, why);
          continue;
        }
        call.number = numbered++;
        current = call;
      }
      const call = current;
      if (call.next === call.pieces.length) {
        current = null;
        call.parts = null;
        call.pieces = null;
        postEnd(call);
        continue;
      }
      const size = call.pieces[call.next].size;
      if (piecesOut > 0 && (piecesOut >= piecesInFlight || charsOut + size > pieceChars)) return;
      postPiece(call);
    }
  }

  // Nothing more goes out for a page that is left: what it posted before
  // reached the native side before the next page is shown.
  window.addEventListener("pagehide", (event) => {
    if (!event.isTrusted) return;
    left = true;
    calls.length = 0;
    first = 0;
    current = null;
  }, true);
})();
