// The bridge client the host installs in every page before the page's own
// scripts run; the build embeds this file in the host as it is (see
// cmake/page_scripts.cmake), and the host puts its key in place of the
// placeholder (bridge_key.hpp).
//
// window.__VARDELLE__.invoke(cmd, args, transfer): POSTs the arguments to
// app://localhost/__ipc/<cmd> (JSON text, or raw bytes for an ArrayBuffer or
// typed array) and settles with the reply: the JSON value, or the error string.
// Bytes are copied when the call is made, unless their buffer is listed in
// `transfer` (as with postMessage): then the bridge takes the buffer over
// without a copy, which the page's thread would otherwise spend tens of
// milliseconds on for a picture's pixels, and the caller's buffer is detached.
// Each request carries the host's key.
//
// Blob bodies (a WebKit workaround): only strings and ArrayBuffers ever become
// a request body. WebKitGTK's reader of a custom-scheme request body crashes
// the host on a Blob or FormData body, and no header tells such a body from an
// ArrayBuffer; so `invoke` and the page's own posts to the bridge refuse them
// with a message before WebKit sees them. This may go once every WebKitGTK the
// host runs on reads those bodies safely.
//
// A body over one part's size goes in parts, one request each and one at a
// time, so that neither encoding a large text nor handing WebKit a large
// request holds the page's frames up for long: a 64 MiB byte body in one
// request held the page thread for about 0.6 s, and the host's main loop as
// well, where its parts sent one after another held neither and arrived
// sooner. Requests leave in the order of the calls: a later call waits until
// the earlier call's last part has left.
(() => {
  if (window.__VARDELLE__) return;
  const endpoint = 'app://localhost/__ipc/';
  const nativeFetch = window.fetch.bind(window);
  const key = '@VARDELLE_BRIDGE_KEY@';
  const encodeName = encodeURIComponent;
  const apply = Reflect.apply;
  const byteLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const transferBuffer = ArrayBuffer.prototype.transfer;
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

  // The bytes as an ArrayBuffer of the bridge's own: a copy, or the buffer
  // itself when the caller hands it over (detached from the caller where the
  // engine can do that).
  function ownBytes(buffer, offset, length, transfer) {
    let handedOver = false;
    if (Array.isArray(transfer))
      for (let i = 0; i < transfer.length; i++) if (transfer[i] === buffer) handedOver = true;
    if (!handedOver) {
      const copy = new Uint8Array(length);
      copy.set(new Uint8Array(buffer, offset, length));
      return copy.buffer;
    }
    const taken = typeof transferBuffer === 'function' ? apply(transferBuffer, buffer, []) : buffer;
    return offset === 0 && length === apply(byteLength, taken, []) ? taken : taken.slice(offset, offset + length);
  }

  function encode(cmd, args, transfer) {
    const octets = 'application/octet-stream';
    if (args instanceof ArrayBuffer) return { body: ownBytes(args, 0, args.byteLength, transfer), type: octets };
    if (ArrayBuffer.isView(args))
      return { body: ownBytes(args.buffer, args.byteOffset, args.byteLength, transfer), type: octets };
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
        const first = j === 0,
          last = j + 2 === points.length;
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
    return nativeFetch(endpoint + encodeName(cmd), {
      __proto__: null,
      method: 'POST',
      headers,
      body,
      cache: 'no-store',
    });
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

  async function call(cmd, args, transfer) {
    const encoded = encode(cmd, args, transfer);
    const sent = sending.then(() => send(cmd, encoded));
    sending = sent.then(
      () => {},
      () => {},
    );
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
  async function invoke(cmd, args, transfer) {
    if (typeof cmd !== 'string') throw 'invalid command name: expected a string';
    try {
      return await call(cmd, args, transfer);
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
    if (
      typeof Request !== 'undefined' &&
      input instanceof Request &&
      typeof url === 'string' &&
      url.startsWith(endpoint) &&
      !init
    ) {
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
