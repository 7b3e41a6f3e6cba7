// Bundles the service into one ESM file for the pinned Node runtime.
import { build } from "esbuild";

await build({
  entryPoints: ["src/server.ts"],
  outfile: "dist/server.js",
  bundle: true,
  platform: "node",
  target: "node24",
  format: "esm",
  // Some dependencies are CommonJS and require Node's built-in modules.
  banner: {
    js: "import { createRequire as __vrdCreateRequire } from 'node:module'; const require = __vrdCreateRequire(import.meta.url);",
  },
  legalComments: "none",
  logLevel: "warning",
});
