// Links the two halves of the shell's bridge, one in the page's script world
// and one in the shell's own, through a message port that only they hold.
// Each half announces a port under the event name `mine` and listens under
// `theirs`; whichever half runs second takes the other's port, so it does not
// matter in which order the engine runs them. Both run at the start of the
// page, before any script of the page, and stop listening once linked: no
// script of the page or of a frame ever holds the port.
//
// Gives the function that sends a value to the other half (values sent
// before the link is made wait for it); `receive` gets every value the other
// half sends. Only functions captured here are called, so a page that
// replaces the built-ins later changes nothing.
(function (mine, theirs, receive) {
  "use strict";
  const apply = Reflect.apply;
  const addListener = EventTarget.prototype.addEventListener;
  const removeListener = EventTarget.prototype.removeEventListener;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const preventDefault = Event.prototype.preventDefault;
  const dataOf = Object.getOwnPropertyDescriptor(MessageEvent.prototype, "data").get;
  const portsOf = Object.getOwnPropertyDescriptor(MessageEvent.prototype, "ports").get;
  const postToPort = MessagePort.prototype.postMessage;
  const startPort = MessagePort.prototype.start;
  const defineProperty = Object.defineProperty;
  const target = window;

  let port = null;
  let waiting = [];

  function use(chosen) {
    port = chosen;
    apply(addListener, port, ["message", function (event) {
      receive(apply(dataOf, event, []));
    }]);
    apply(startPort, port, []);
    const held = waiting;
    waiting = null;
    for (let i = 0; i < held.length; i++) apply(postToPort, port, [held[i]]);
  }

  function take(event) {
    const ports = apply(portsOf, event, []);
    if (port !== null || ports.length !== 1) return;
    apply(preventDefault, event, []);
    apply(removeListener, target, [theirs, take, true]);
    use(ports[0]);
  }

  apply(addListener, target, [theirs, take, true]);
  const channel = new MessageChannel();
  const offer = new MessageEvent(mine, { ports: [channel.port2], cancelable: true });
  // Taken at once when the other half already listens.
  if (!apply(dispatch, target, [offer])) {
    apply(removeListener, target, [theirs, take, true]);
    use(channel.port1);
  }

  return function send(value) {
    if (port === null) {
      defineProperty(waiting, waiting.length, { __proto__: null, value, writable: true, enumerable: true, configurable: true });
    } else apply(postToPort, port, [value]);
  };
})
