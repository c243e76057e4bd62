// Desktop touches for every page: keyboard shortcuts with a zoom remembered
// per site, the window drag strip, link clicks turned into native downloads,
// files built by the page captured as downloads, pop-ups opened outside,
// the input-method key guard and notifications forwarded to native code.

const shortcuts = {
  '[': () => window.history.back(),
  ']': () => window.history.forward(),
  '-': () => zoomOut(),
  '=': () => zoomIn(),
  '+': () => zoomIn(),
  '0': () => setZoom('100%'),
  r: () => window.location.reload(),
  ArrowUp: () => window.scrollTo(0, 0),
  ArrowDown: () => window.scrollTo(0, document.body.scrollHeight),
};

function setZoom(zoom) {
  const html = document.getElementsByTagName('html')[0];
  html.style.zoom = zoom;
  window.localStorage.setItem('htmlZoom', zoom);
}

function zoomCommon(zoomChange) {
  const stored = window.localStorage.getItem('htmlZoom') || '100%';
  let current = parseInt(stored, 10);
  if (Number.isNaN(current)) {
    // An unreadable stored value would otherwise stick forever.
    current = 100;
  }
  setZoom(zoomChange(current));
}

function zoomIn() {
  zoomCommon((current) => `${Math.min(current + 10, 200)}%`);
}

function zoomOut() {
  zoomCommon((current) => `${Math.max(current - 10, 30)}%`);
}

function handleShortcut(event) {
  if (Object.prototype.hasOwnProperty.call(shortcuts, event.key)) {
    event.preventDefault();
    shortcuts[event.key]();
  }
}

function isDownloadLink(url) {
  const fileExtensions = [
    '3gp', '7z', 'ai', 'apk', 'avi', 'bmp', 'csv', 'dmg', 'doc', 'docx',
    'fla', 'flv', 'gif', 'gz', 'gzip', 'ico', 'iso', 'indd', 'jar', 'jpeg',
    'jpg', 'm3u8', 'mov', 'mp3', 'mp4', 'mpa', 'mpg', 'mpeg', 'msi', 'odt',
    'ogg', 'ogv', 'pdf', 'png', 'ppt', 'pptx', 'psd', 'rar', 'raw', 'svg',
    'swf', 'tar', 'tif', 'tiff', 'ts', 'txt', 'wav', 'webm', 'webp', 'wma',
    'wmv', 'xls', 'xlsx', 'xml', 'zip', 'json', 'yaml', '7zip', 'mkv',
  ];
  const downloadLinkPattern = new RegExp(`\\.(${fileExtensions.join('|')})$`, 'i');
  return downloadLinkPattern.test(url);
}

function setDefaultZoom() {
  const htmlZoom = window.localStorage.getItem('htmlZoom');
  if (htmlZoom) {
    setZoom(htmlZoom);
  }
}

function getFilenameFromUrl(url) {
  const urlPath = new URL(url).pathname;
  return urlPath.substring(urlPath.lastIndexOf('/') + 1);
}

document.addEventListener('DOMContentLoaded', () => {
  const api = window.__SHELL__;
  const appWindow = api.window.getCurrent();
  const invoke = api.invoke;

  // Drag strip.
  if (!document.getElementById('wisp-top-dom')) {
    const topDom = document.createElement('div');
    topDom.id = 'wisp-top-dom';
    document.body.appendChild(topDom);
  }
  const dragStrip = document.getElementById('wisp-top-dom');
  dragStrip.addEventListener('touchstart', () => {
    appWindow.startDragging();
  });
  dragStrip.addEventListener('mousedown', (e) => {
    e.preventDefault();
    if (e.buttons === 1 && e.detail !== 2) {
      appWindow.startDragging();
    }
  });
  dragStrip.addEventListener('dblclick', () => {
    appWindow.isFullscreen().then((fullscreen) => {
      appWindow.setFullscreen(!fullscreen);
    });
  });

  // Keyboard shortcuts: Ctrl where the user agent names Windows or Linux,
  // Meta where it names a Mac.
  if (!(window.wispConfig && window.wispConfig.disabled_web_shortcuts === true)) {
    document.addEventListener('keyup', (event) => {
      if (/windows|linux/i.test(navigator.userAgent) && event.ctrlKey) {
        handleShortcut(event);
      }
      if (/macintosh|mac os x/i.test(navigator.userAgent) && event.metaKey) {
        handleShortcut(event);
      }
    });
  }

  // Link clicks, seen before the page's own handlers.
  document.addEventListener(
    'click',
    (e) => {
      const anchor = e.target && e.target.closest ? e.target.closest('a') : null;
      if (!anchor || !anchor.href) {
        return;
      }
      const absoluteUrl = new URL(anchor.href, window.location.href).href;
      const filename = anchor.download || getFilenameFromUrl(absoluteUrl);

      if (anchor.target === '_blank') {
        e.preventDefault();
        return;
      }
      if (anchor.target === '_new') {
        e.preventDefault();
        invoke('plugin:shell|open', { path: absoluteUrl });
        return;
      }
      const wanted = anchor.download || e.metaKey || e.ctrlKey || isDownloadLink(absoluteUrl);
      if (wanted && !absoluteUrl.startsWith('blob') && !absoluteUrl.startsWith('data')) {
        e.preventDefault();
        invoke('download_file', { params: { url: absoluteUrl, filename } });
      }
    },
    true,
  );

  // Files the page builds itself: object addresses are remembered with their
  // data, and generated links to them (or to data addresses) are also sent
  // as downloads.
  window.blobToUrlCaches = new Map();
  const originalCreateObjectURL = window.URL.createObjectURL;
  window.URL.createObjectURL = function (blob) {
    const url = originalCreateObjectURL.call(window.URL, blob);
    window.blobToUrlCaches.set(url, blob);
    return url;
  };

  const sendBinary = (filename, bytes) => {
    invoke('download_file_by_binary', { params: { filename, binary: Array.from(bytes) } });
  };
  const sendBlob = (blob, filename) => {
    const reader = new FileReader();
    reader.onload = () => sendBinary(filename, new Uint8Array(reader.result));
    reader.readAsArrayBuffer(blob);
  };
  const sendDataAddress = (url, filename) => {
    const text = window.atob(url.split(',')[1]);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) {
      bytes[i] = text.charCodeAt(i);
    }
    sendBinary(filename, bytes);
  };

  const originalCreateElement = document.createElement;
  document.createElement = function (tagName) {
    if (tagName !== 'a') {
      return originalCreateElement.call(document, tagName);
    }
    const anchor = originalCreateElement.call(document, 'a');
    anchor.addEventListener(
      'click',
      () => {
        const url = anchor.href;
        const filename = anchor.download || getFilenameFromUrl(url);
        if (window.blobToUrlCaches.has(url)) {
          sendBlob(window.blobToUrlCaches.get(url), filename);
        } else if (url.startsWith('data:')) {
          sendDataAddress(url, filename);
        }
      },
      true,
    );
    return anchor;
  };

  // Pop-ups: sized ones replace the current page, others open outside.
  const originalWindowOpen = window.open;
  window.open = function (url, name, features) {
    if (name === 'AppleAuthentication') {
      // Left to the original opening function.
    } else if (features && (String(features).includes('height=') || String(features).includes('width='))) {
      window.location.href = url;
    } else {
      const base = window.location.origin + window.location.pathname;
      invoke('plugin:shell|open', { path: new URL(url, base).href });
    }
    return originalWindowOpen.call(window, url, name, features);
  };

  try {
    setDefaultZoom();
  } catch (err) {
    console.error(err);
  }

  // Key presses that an input method is composing never reach the page.
  document.addEventListener(
    'keydown',
    (event) => {
      if (event.keyCode === 229) {
        event.stopPropagation();
      }
    },
    true,
  );
});

// Notifications go to native code; the page always has permission.
document.addEventListener('DOMContentLoaded', () => {
  let permission = 'granted';
  window.Notification = function (title, options) {
    const { body, icon } = options || {};
    let iconUrl = icon || '';
    if (iconUrl.startsWith('/')) {
      iconUrl = window.location.origin + iconUrl;
    }
    window.__SHELL__.invoke('send_notification', {
      params: { title, body: body || '', icon: iconUrl },
    });
  };
  window.Notification.requestPermission = async () => 'granted';
  Object.defineProperty(window.Notification, 'permission', {
    enumerable: true,
    get: () => permission,
    set: (value) => {
      permission = value;
    },
  });
});
