// Short notices in the lower right corner of the page: `wispToast(msg)`
// shows `msg` (taken as markup) for three seconds, fades it out over half a
// second and removes it.
document.addEventListener('DOMContentLoaded', function () {
  function wispToast(msg) {
    const box = document.createElement('div');
    box.innerHTML = msg;
    box.style.cssText =
      'max-width: 60%; min-width: 80px; padding: 0 12px; height: 32px; ' +
      'color: rgb(255, 255, 255); line-height: 32px; text-align: center; ' +
      'border-radius: 8px; position: fixed; bottom: 24px; right: 28px; ' +
      'z-index: 999999; background: rgba(0, 0, 0,.8); font-size: 13px;';
    document.body.appendChild(box);
    setTimeout(function () {
      const fade = 0.5;
      box.style.transition = 'transform ' + fade + 's ease-in, opacity ' + fade + 's ease-in';
      box.style.opacity = '0';
      setTimeout(function () {
        document.body.removeChild(box);
      }, fade * 1000);
    }, 3000);
  }
  window.wispToast = wispToast;
});
