// window.__SHELL__.windowState: saves and restores the windows' size,
// position and state (the flags say which parts).
if (window.__SHELL_INTERNALS__) {
  window.__SHELL_INTERNALS__.plugin("windowState", "window-state", function (invoke) {
    var StateFlags = Object.freeze({
      SIZE: 1,
      POSITION: 2,
      MAXIMIZED: 4,
      VISIBLE: 8,
      DECORATIONS: 16,
      FULLSCREEN: 32,
      ALL: 63,
    });
    var currentLabel = function () {
      var current = window.__SHELL__.window && window.__SHELL__.window.getCurrent();
      return current ? current.label : undefined;
    };
    return {
      StateFlags: StateFlags,
      saveWindowState: function (flags) {
        return invoke("save_window_state", { flags: flags == null ? StateFlags.ALL : flags });
      },
      restoreState: function (label, flags) {
        return invoke("restore_state", { label: String(label), flags: flags == null ? StateFlags.ALL : flags });
      },
      restoreStateCurrent: function (flags) {
        return invoke("restore_state", { label: currentLabel(), flags: flags == null ? StateFlags.ALL : flags });
      },
      filename: function () { return invoke("filename", {}); },
    };
  });
}
