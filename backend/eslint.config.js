// Lint rules of the backend service: the JavaScript and TypeScript recommendations.
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import globals from "globals";

/** Today's known breaches, file by file; the list only shrinks. */
const knownViolations = {
  // Its patterns look for control characters on purpose.
  "src/profiles.ts": ["no-control-regex"],
  "test/helpers/service.ts": ["@typescript-eslint/no-explicit-any"],
  "test/nodeFetch.test.ts": ["@typescript-eslint/no-explicit-any"],
  "test/openai.test.ts": ["@typescript-eslint/no-explicit-any"],
  "test/profiles.test.ts": ["@typescript-eslint/no-explicit-any"],
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,js,mjs}"],
    languageOptions: { globals: { ...globals.node } },
    rules: {
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" },
      ],
    },
  },
  ...Object.entries(knownViolations).map(([file, rules]) => ({
    files: [file],
    rules: Object.fromEntries(rules.map((rule) => [rule, "off"])),
  })),
);
