// window.__SHELL__.globalShortcut: system-wide key combinations. A handler
// registered here is called with {shortcut, id, state} when its keys are pressed.
if (window.__SHELL_INTERNALS__) {
  window.__SHELL_INTERNALS__.plugin("globalShortcut", "global-shortcut", function (invoke) {
    var handlers = new Map();
    window.addEventListener("global-shortcut://event", function (event) {
      var detail = event.detail || {};
      var handler = handlers.get(detail.shortcut);
      if (handler) handler(detail);
    });
    var list = function (shortcuts) {
      return Array.isArray(shortcuts) ? shortcuts.map(String) : [String(shortcuts)];
    };
    return {
      register: function (shortcut, handler) {
        return invoke("register", { shortcuts: [String(shortcut)] }).then(function () {
          handlers.set(String(shortcut), handler);
        });
      },
      registerAll: function (shortcuts, handler) {
        var texts = list(shortcuts);
        return invoke("register", { shortcuts: texts }).then(function () {
          texts.forEach(function (text) { handlers.set(text, handler); });
        });
      },
      unregister: function (shortcuts) {
        var texts = list(shortcuts);
        return invoke("unregister", { shortcuts: texts }).then(function () {
          texts.forEach(function (text) { handlers.delete(text); });
        });
      },
      unregisterAll: function () {
        return invoke("unregister_all", {}).then(function () { handlers.clear(); });
      },
      isRegistered: function (shortcut) {
        return invoke("is_registered", { shortcut: String(shortcut) });
      },
    };
  });
}
