// Lint rules of the front end: the JavaScript and TypeScript recommendations, the React hooks rules,
// and the layers of src/. Only clients talk to the host or the backend; lib is pure; the store holds
// state and its actions; views (components, hooks, shell) reach the host only through engine or store
// actions. Tests and test helpers may reach any layer.
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

const layers = ["clients", "engine", "store", "components", "hooks", "shell", "lib"];

/** An import restriction that forbids the named sibling layers of src/ (type-only imports stay allowed). */
function forbidLayers(...names) {
  return [
    "error",
    {
      patterns: names.map((name) => ({
        group: [`../${name}/*`, `../../${name}/*`, `**/src/${name}/*`],
        message: `this layer may not use ${name}/`,
        allowTypeImports: true,
      })),
    },
  ];
}

const hostCall = {
  selector: "MemberExpression[property.name='__VARDELLE__']",
  message: "only clients/ call the host's bridge",
};
const dynamicImport = { selector: "ImportExpression", message: "lib/ loads no modules: it is pure" };
const ioGlobals = [
  { name: "fetch", message: "only clients/ (and engine/) fetch; views and lib call an action" },
  { name: "indexedDB", message: "storage belongs in clients/" },
];
const clipboard = {
  object: "navigator",
  property: "clipboard",
  message: "the clipboard belongs in clients/",
};

/**
 * Today's known breaches, file by file, with the rules each one still breaks. The list only shrinks:
 * a file leaves it once its code has moved to its layer.
 */
const knownViolations = {
  "src/components/viewer/Lightbox.tsx": ["react-hooks/set-state-in-effect"],
  "src/components/settings/SettingsPanel.tsx": [
    "react-hooks/exhaustive-deps",
    "react-hooks/set-state-in-effect",
  ],
  "src/store/imageCache.test.ts": ["@typescript-eslint/no-unused-vars"],
  "src/engine/submit.test.ts": ["react-hooks/rules-of-hooks"],
  "src/hooks/useMaskPreview.ts": ["react-hooks/set-state-in-effect"],
  "src/lib/caretUtils.ts": ["no-useless-assignment"],
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx,js,mjs}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" },
      ],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/clients/**"],
    rules: { "no-restricted-syntax": ["error", hostCall] },
  },
  {
    files: ["src/lib/**"],
    rules: { "@typescript-eslint/no-restricted-imports": forbidLayers(...layers.filter((l) => l !== "lib")) },
  },
  {
    files: ["src/lib/**"],
    rules: {
      "no-restricted-syntax": ["error", hostCall, dynamicImport],
      "no-restricted-globals": ["error", ...ioGlobals],
      "no-restricted-properties": ["error", clipboard],
    },
  },
  {
    files: ["src/store/**"],
    rules: {
      "@typescript-eslint/no-restricted-imports": forbidLayers(
        "clients",
        "engine",
        "components",
        "hooks",
        "shell",
      ),
    },
  },
  {
    files: ["src/clients/**"],
    rules: {
      "@typescript-eslint/no-restricted-imports": forbidLayers(
        "engine",
        "store",
        "components",
        "hooks",
        "shell",
      ),
    },
  },
  {
    files: ["src/engine/**"],
    rules: { "@typescript-eslint/no-restricted-imports": forbidLayers("components", "hooks", "shell") },
  },
  {
    files: ["src/components/**", "src/hooks/**", "src/shell/**"],
    rules: {
      "@typescript-eslint/no-restricted-imports": forbidLayers("clients"),
      "no-restricted-globals": ["error", ...ioGlobals],
      "no-restricted-properties": ["error", clipboard],
    },
  },
  // Tests and their helpers stand outside the layers.
  {
    files: ["src/**/*.test.{ts,tsx}", "src/test/**"],
    rules: {
      "@typescript-eslint/no-restricted-imports": "off",
      "no-restricted-syntax": "off",
      "no-restricted-globals": "off",
      "no-restricted-properties": "off",
    },
  },
  ...Object.entries(knownViolations).map(([file, rules]) => ({
    files: [file],
    rules: Object.fromEntries(rules.map((rule) => [rule, "off"])),
  })),
);
