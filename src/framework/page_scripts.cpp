// The scripts the host installs in the page before any of its own run.
#include "framework/host.hpp"

namespace fw {

// window.__VARDELLE__.invoke(cmd, args): POSTs the arguments to
// app://localhost/__ipc/<cmd> (JSON text, or raw bytes for an ArrayBuffer or
// typed array) and settles with the reply: the JSON value, or the error string.
// Only strings and ArrayBuffers ever become a request body; WebKit's body reader
// must never see a Blob or FormData.
const std::string_view bridge_page_script = R"JS((() => {
  if (window.__VARDELLE__) return;
  const endpoint = 'app://localhost/__ipc/';
  const nativeFetch = window.fetch.bind(window);
  const isBlobLike = (v) =>
    (typeof Blob !== 'undefined' && v instanceof Blob) ||
    (typeof FormData !== 'undefined' && v instanceof FormData) ||
    (typeof ReadableStream !== 'undefined' && v instanceof ReadableStream);

  function encode(cmd, args) {
    if (args instanceof ArrayBuffer) return { body: args.slice(0), type: 'application/octet-stream' };
    if (ArrayBuffer.isView(args)) {
      const copy = new Uint8Array(args.byteLength);
      copy.set(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      return { body: copy.buffer, type: 'application/octet-stream' };
    }
    if (isBlobLike(args)) {
      throw 'invalid args for command `' + cmd + '`: a Blob, FormData or stream cannot be sent; pass an ArrayBuffer';
    }
    const text = JSON.stringify(args === undefined || args === null ? {} : args);
    return { body: text === undefined ? '{}' : text, type: 'application/json' };
  }

  async function call(cmd, args) {
    const { body, type } = encode(cmd, args);
    const response = await nativeFetch(endpoint + encodeURIComponent(cmd), {
      method: 'POST',
      headers: { 'Content-Type': type, 'X-Vardelle-Invoke': '1' },
      body,
      cache: 'no-store',
    });
    const text = await response.text();
    let value;
    try {
      value = text === '' ? null : JSON.parse(text);
    } catch {
      value = text;
    }
    if (response.ok) return value;
    throw typeof value === 'string' ? value : text;
  }

  // Every failure, the transport's included, rejects with a string.
  async function invoke(cmd, args) {
    if (typeof cmd !== 'string') throw 'invalid command name: expected a string';
    try {
      return await call(cmd, args);
    } catch (e) {
      throw typeof e === 'string' ? e : 'command ' + cmd + ' failed: ' + (e && e.message ? e.message : String(e));
    }
  }

  // Page code that posts to the bridge itself must not hand WebKit a Blob body.
  window.fetch = function (input, init) {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input && input.url;
    if (typeof url === 'string' && url.startsWith(endpoint) && init && isBlobLike(init.body)) {
      return Promise.reject(new TypeError('the native bridge accepts only string or ArrayBuffer bodies'));
    }
    if (typeof Request !== 'undefined' && input instanceof Request && typeof url === 'string' &&
        url.startsWith(endpoint) && !init) {
      return Promise.reject(new TypeError('the native bridge accepts only string or ArrayBuffer bodies'));
    }
    return nativeFetch(input, init);
  };

  Object.defineProperty(window, '__VARDELLE__', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

// Clicks on external links (new tab, or Ctrl/Shift held) go to the link
// opener's open command instead of navigating.
const std::string_view opener_page_script = R"JS((() => {
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    const link = path.find((el) => el instanceof HTMLAnchorElement && el.href);
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    const bridge = window.__VARDELLE__;
    if (bridge) bridge.invoke('plugin:opener|open_url', { url: url.href }).catch((e) => console.warn(e));
  });
})();
)JS";

}  // namespace fw
