// Clicks on external links (new tab, or Ctrl/Shift held) go to the link
// opener's open command instead of navigating. The build embeds this file in
// the host as it is (see cmake/page_scripts.cmake).
(() => {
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
