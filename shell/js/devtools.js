// Ctrl+Shift+I (Cmd+Option+I on macOS) toggles the web inspector.
(function () {
  "use strict";
  if (!window.__SHELL_INTERNALS__) return;
  const invoke = window.__SHELL_INTERNALS__.invoke;
  const mac = /mac/i.test(navigator.platform);
  document.addEventListener("keydown", function (e) {
    const chord = mac ? e.metaKey && e.altKey : e.ctrlKey && e.shiftKey;
    if (chord && (e.key === "I" || e.key === "i")) {
      e.preventDefault();
      invoke("plugin:webview|internal_toggle_devtools", {}).catch(function () {});
    }
  }, true);
})();
