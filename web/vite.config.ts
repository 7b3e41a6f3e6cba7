/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // Relative asset paths: the page document names "./assets/…".
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Every asset is embedded whole in the host: no inlining of small files.
    assetsInlineLimit: 0,
    target: "es2022",
  },
  server: { port: 5173, strictPort: true, host: "127.0.0.1" },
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
