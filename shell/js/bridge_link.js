// Links the two halves of the shell's bridge, one in the page's script world
// and one in the shell's own, through an element that belongs to no document
// and that only they hold. Each half makes such an element and announces it
// under the event name `mine` while listening under `theirs`; whichever half
// runs second takes the other's element, so it does not matter in which
// order the engine runs them. Both run at the start of the page, before any
// script of the page, and stop listening once linked: no script of the page
// or of a frame ever holds the element.
//
// Messages are lists of texts and numbers, sent as events on the element,
// named `mine`, one a value, and `mine` + " end" at the end: the other half
// takes them at once, within the call that sends them, and takes a text as
// it is, without a copy.
// Gives the function that sends a list (lists sent before the link is made
// wait for it); `receive` gets every list the other half sends, as an array
// of its own. Only functions captured here are called, so a page that
// replaces the built-ins later changes nothing.
(function (mine, theirs, receive) {
  "use strict";
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const addListener = EventTarget.prototype.addEventListener;
  const removeListener = EventTarget.prototype.removeEventListener;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const preventDefault = Event.prototype.preventDefault;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  const relatedOf = Object.getOwnPropertyDescriptor(MouseEvent.prototype, "relatedTarget").get;
  const CustomEventType = CustomEvent;
  const target = window;

  function append(list, value) {
    defineProperty(list, list.length, { __proto__: null, value, writable: true, enumerable: true, configurable: true });
  }

  let element = null;
  let waiting = [];
  let arriving = [];

  function use(chosen) {
    element = chosen;
    apply(addListener, element, [theirs, function (event) {
      append(arriving, apply(detailOf, event, []));
    }]);
    apply(addListener, element, [theirs + " end", function () {
      const list = arriving;
      arriving = [];
      receive(list);
    }]);
    const held = waiting;
    waiting = null;
    for (let i = 0; i < held.length; i++) send(held[i]);
  }

  function take(event) {
    const other = apply(relatedOf, event, []);
    if (element !== null || other === null) return;
    apply(preventDefault, event, []);
    apply(removeListener, target, [theirs, take, true]);
    use(other);
  }

  function send(list) {
    if (element === null) return append(waiting, list);
    for (let i = 0; i < list.length; i++) {
      apply(dispatch, element, [new CustomEventType(mine, { __proto__: null, detail: list[i] })]);
    }
    apply(dispatch, element, [new CustomEventType(mine + " end")]);
  }

  apply(addListener, target, [theirs, take, true]);
  const own = document.createElement("div");
  // Taken at once when the other half already listens.
  if (!apply(dispatch, target, [new MouseEvent(mine, { relatedTarget: own, cancelable: true })])) {
    apply(removeListener, target, [theirs, take, true]);
    use(own);
  }
  return send;
})
