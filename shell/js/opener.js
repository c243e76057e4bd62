// Opens links meant for a new window (target "_blank") with the system's
// default handler instead of inside the application.
document.addEventListener("click", function (event) {
  var body = document.body;
  var target = event.target;
  if (!body || !target || !target.closest || !body.contains(target)) return;
  var anchor = target.closest("a");
  if (!anchor) return;
  var href = anchor.href;
  if (typeof href !== "string" || href === "") return;
  var external = ["http://", "https://", "mailto:", "tel:"].some(function (prefix) {
    return href.indexOf(prefix) === 0;
  });
  if (!external || anchor.target !== "_blank") return;
  var shell = window.__SHELL_INTERNALS__;
  if (!shell) return;
  shell.invoke("plugin:shell|open", { path: href }).catch(function (error) {
    console.error(error);
  });
  event.preventDefault();
});
