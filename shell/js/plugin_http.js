// window.__SHELL__.http: fetch(url, init) performed natively, within the
// addresses the http scope allows. Answers a standard Response.
if (window.__SHELL_INTERNALS__) {
  window.__SHELL_INTERNALS__.plugin("http", "http", function (invoke) {
    var fetchNative = async function (input, init) {
      init = init || {};
      var request = new Request(input, init);
      var signal = init.signal || null;
      if (signal && signal.aborted) throw new DOMException("The request was aborted.", "AbortError");
      var body = init.body == null ? null : Array.from(new Uint8Array(await request.arrayBuffer()));
      var headers = [];
      request.headers.forEach(function (value, name) { headers.push([name, value]); });
      var rid = await invoke("fetch", {
        clientConfig: {
          method: request.method,
          url: request.url,
          headers: headers,
          data: body,
          connectTimeout: init.connectTimeout == null ? null : Number(init.connectTimeout),
        },
      });
      var abort = function () { invoke("fetch_cancel", { rid: rid }).catch(function () {}); };
      if (signal) signal.addEventListener("abort", abort, { once: true });
      try {
        var head = await invoke("fetch_send", { rid: rid });
        var bytes = await invoke("fetch_read_body", { rid: rid });
        var noBody = [101, 103, 204, 205, 304].indexOf(head.status) !== -1;
        var response = new Response(noBody ? null : new Uint8Array(bytes), {
          status: head.status,
          statusText: head.statusText,
          headers: head.headers,
        });
        Object.defineProperty(response, "url", { value: head.url });
        return response;
      } finally {
        if (signal) signal.removeEventListener("abort", abort);
      }
    };
    return { fetch: fetchNative };
  });
}
