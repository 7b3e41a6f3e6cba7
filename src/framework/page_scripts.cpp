// The scripts the host installs in the page before any of its own run.
#include "framework/page_scripts.hpp"

namespace fw {

// window.__VARDELLE__.invoke(cmd, args): POSTs the arguments to
// app://localhost/__ipc/<cmd> (JSON text, or raw bytes for an ArrayBuffer or
// typed array) and settles with the reply: the JSON value, or the error string.
// Only strings and ArrayBuffers ever become a request body; WebKit's body reader
// must never see a Blob or FormData. Each request carries the host's key
// (bridge_key.hpp), which the host puts in place of its placeholder.
//
// A body over one part's size goes in parts, one request each and one at a
// time, so that neither encoding a large text nor handing WebKit a large
// request holds the page's frames up for long: a 64 MiB byte body in one
// request held the page thread for about 0.6 s, and the host's main loop as
// well, where its parts sent one after another held neither and arrived
// sooner. Requests leave in the order of the calls: a later call waits until
// the earlier call's last part has left.
const std::string_view bridge_page_script = R"JS((() => {
  if (window.__VARDELLE__) return;
  const endpoint = 'app://localhost/__ipc/';
  const nativeFetch = window.fetch.bind(window);
  const key = '@VARDELLE_BRIDGE_KEY@';
  const encodeName = encodeURIComponent;
  const apply = Reflect.apply;
  const byteLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const isArrayBuffer = (v) => {
    try {
      apply(byteLength, v, []);
      return true;
    } catch {
      return false;
    }
  };
  const partSize = 1 << 20;
  let sending = Promise.resolve();
  let callCount = 0;
  const callPrefix = Math.random().toString(36).slice(2, 10) + '-';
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
    const value = args === undefined || args === null ? {} : args;
    if (hasLongString(value, 0)) return { parts: longStringParts(value), type: 'application/json' };
    const text = JSON.stringify(value);
    return { body: text === undefined ? '{}' : text, type: 'application/json' };
  }

  // Whether a string longer than a part sits near the top of the arguments
  // (a data URL in a request object); large arrays are not searched.
  function hasLongString(value, depth) {
    if (typeof value === 'string') return value.length > partSize;
    if (depth > 4 || value === null || typeof value !== 'object' || typeof value.toJSON === 'function') return false;
    if (Array.isArray(value)) return value.length <= 64 && value.some((v) => hasLongString(v, depth + 1));
    return Object.keys(value).some((k) => hasLongString(value[k], depth + 1));
  }

  // Cut points of a body; a text is never cut inside a surrogate pair.
  function cuts(body) {
    const size = typeof body === 'string' ? body.length : body.byteLength;
    const points = [0];
    let at = 0;
    while (size - at > partSize) {
      let next = at + partSize;
      if (typeof body === 'string') {
        const unit = body.charCodeAt(next - 1);
        if (unit >= 0xd800 && unit <= 0xdbff) next -= 1;
      }
      points.push(next);
      at = next;
    }
    points.push(size);
    return points;
  }

  // The JSON text of arguments holding long strings, as parts made while they
  // are sent: the rest of the text is written at once, each long string a
  // slice at a time, so that no one step holds the page up for long.
  function longStringParts(value) {
    const mark = '\u0000vardelle-' + Math.random().toString(36).slice(2) + '-';
    const longs = [];
    const text = JSON.stringify(value, (key, v) => {
      if (typeof v !== 'string' || v.length <= partSize) return v;
      longs.push(v);
      return mark + (longs.length - 1);
    });
    // JSON writes the mark's NUL as \u0000; no other string's text holds the mark's random middle.
    const split = text.split(new RegExp('"\\\\u0000' + mark.slice(1) + '(\\d+)"'));
    const parts = [];
    for (let i = 1; i < split.length; i += 2) {
      const long = longs[Number(split[i])];
      const points = cuts(long);
      for (let j = 0; j + 1 < points.length; j++) {
        const first = j === 0, last = j + 2 === points.length;
        const before = first ? split[i - 1] + '"' : '';
        const after = last ? '"' + (i + 2 === split.length ? split[i + 1] : '') : '';
        parts.push(() => before + JSON.stringify(long.slice(points[j], points[j + 1])).slice(1, -1) + after);
      }
    }
    return parts;
  }

  // The host reads the body of a request only when it carries the key, so
  // the key goes only with a text or an ArrayBuffer body (told apart with
  // what was there before any page script ran), and only in objects without
  // a prototype, whose reading no accessor a page script adds can watch.
  function post(cmd, body, type, part) {
    if (typeof body !== 'string' && !isArrayBuffer(body)) {
      throw 'invalid args for command `' + cmd + '`: only a text or an ArrayBuffer can be sent';
    }
    const headers = part
      ? { __proto__: null, 'Content-Type': type, 'X-Vardelle-Invoke': key, 'X-Vardelle-Part': part }
      : { __proto__: null, 'Content-Type': type, 'X-Vardelle-Invoke': key };
    return nativeFetch(endpoint + encodeName(cmd), { __proto__: null, method: 'POST', headers, body, cache: 'no-store' });
  }

  // Sends the body (or its parts); answers, once the last request has left,
  // { response } of the request that carries the reply (wrapped, so that the
  // next call need not wait for this reply).
  async function send(cmd, { body, parts, type }) {
    if (!parts) {
      const points = cuts(body);
      if (points.length === 2) return { response: post(cmd, body, type) };
      parts = [];
      for (let i = 0; i + 1 < points.length; i++) parts.push(() => body.slice(points[i], points[i + 1]));
    }
    const count = parts.length;
    const id = callPrefix + String(callCount++);
    for (let i = 0; i < count; i++) {
      const piece = parts[i]();
      const response = post(cmd, piece, type, id + ' ' + i + ' ' + count);
      if (i === count - 1) return { response };
      const answered = await response;
      if (!answered.ok) return { response: answered };
      await answered.arrayBuffer();
    }
  }

  async function call(cmd, args) {
    const encoded = encode(cmd, args);
    const sent = sending.then(() => send(cmd, encoded));
    sending = sent.then(() => {}, () => {});
    const response = await (await sent).response;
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
