/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { createElement, type ComponentType } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { createServer, defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const ROOT_ELEMENT = '<div id="root"></div>';

/**
 * Puts the header, as the app's first render makes it, into the built page document, so that the window's
 * first paint has it without waiting for React's first render. React replaces it with the same markup on
 * that render.
 */
function headerInDocument(): Plugin {
  return {
    name: "header-in-document",
    apply: "build",
    async transformIndexHtml(html) {
      if (!html.includes(ROOT_ELEMENT)) throw new Error(`index.html has no empty ${ROOT_ELEMENT}`);
      const renderer = await createServer({
        configFile: false,
        root: fileURLToPath(new URL(".", import.meta.url)),
        plugins: [react()],
        server: { middlewareMode: true, hmr: false, watch: null },
        appType: "custom",
        logLevel: "silent",
      });
      try {
        const { HeaderBar } = (await renderer.ssrLoadModule("/src/shell/HeaderBar.tsx")) as {
          HeaderBar: ComponentType;
        };
        const header = renderToStaticMarkup(createElement(HeaderBar));
        return html.replace(ROOT_ELEMENT, `<div id="root">${header}</div>`);
      } finally {
        await renderer.close();
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), headerInDocument()],
  // Relative asset paths: the page document names "./assets/…".
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Every asset is embedded whole in the host: no inlining of small files.
    assetsInlineLimit: 0,
    target: "es2022",
  },
  server: {
    port: 5173,
    strictPort: true,
    host: "127.0.0.1",
    // The page imports the rules it shares with the backend service from ../shared.
    fs: { allow: [".", "../shared"] },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // Component suites render whole panels; on a loaded two-core machine the
    // default 5 s per test is too tight to tell a slow run from a failing one.
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
