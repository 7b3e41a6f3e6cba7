// Offline copy of the page for ordinary browsers; the desktop window never registers it.
const CACHE_NAME = "vardelle-v0.1.5";
const APP_SHELL = ["./", "./index.html", "./manifest.webmanifest", "./pwa-icon.svg"];
const OFFLINE_PAGE = "./index.html";

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE_NAME).then((cache) => cache.addAll(APP_SHELL)));
  self.skipWaiting();
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(names.filter((name) => name !== CACHE_NAME).map((name) => caches.delete(name))),
      ),
  );
  event.waitUntil(self.clients.claim());
});

// The backend's HTTP interface answers live state (job status, profiles): never from the cache.
function isBackendApi(url) {
  const scopePath = new URL(self.registration.scope).pathname;
  return url.pathname.startsWith("/api/") || url.pathname.startsWith(`${scopePath}api/`);
}

function storeCopy(key, response) {
  const copy = response.clone();
  caches
    .open(CACHE_NAME)
    .then((cache) => cache.put(key, copy))
    .catch(() => {});
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin || isBackendApi(url)) return;

  if (request.mode === "navigate") {
    // Network first. Only a successful page becomes the offline copy: an error page must not replace it.
    event.respondWith(
      fetch(request)
        .then((response) => {
          if (response.ok) storeCopy(OFFLINE_PAGE, response);
          return response;
        })
        .catch(() => caches.match(OFFLINE_PAGE).then((cached) => cached || Response.error())),
    );
    return;
  }

  event.respondWith(
    caches.match(request).then(
      (cached) =>
        cached ||
        fetch(request).then((response) => {
          if (response.ok) storeCopy(request, response);
          return response;
        }),
    ),
  );
});
