// Fixture for the mask editor in a real engine: the editor mounted alone over an in-page image store that
// answers the three native commands it uses, with the store and every toast reachable from the test.
import { createRoot } from "react-dom/client";
import { MaskEditor } from "../../src/components/mask/MaskEditor";
import { useAppStore, type ToastMessage } from "../../src/store/appStore";
import "./page.css";
import { installImageCacheSource } from "../../src/store/imageCache";
import { nativeImageReads } from "../../src/clients/imageReads";

// As in the app, the image caches read from the native store client.
installImageCacheSource(nativeImageReads);

interface Row {
  id: string;
  filePath: string;
  source: string;
  mimeType: string;
  createdAt: number;
}

const rows = new Map<string, Row>();
const files = new Map<string, string>();

async function contentId(dataUrl: string): Promise<string> {
  const bytes = Uint8Array.from(atob(dataUrl.slice(dataUrl.indexOf(",") + 1)), (c) => c.charCodeAt(0));
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

async function store(request: { dataUrl: string; source: string }): Promise<Row> {
  const id = await contentId(request.dataUrl);
  const mimeType = request.dataUrl.slice(5, request.dataUrl.indexOf(";"));
  const row = { id, filePath: `/pictures/${id}`, source: request.source, mimeType, createdAt: Date.now() };
  rows.set(id, row);
  files.set(row.filePath, request.dataUrl);
  return row;
}

window.__VARDELLE__ = {
  invoke: async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === "store_image_from_data_url")
      return store(args.request as { dataUrl: string; source: string });
    if (cmd === "get_image") return rows.get(String(args.id)) ?? null;
    if (cmd === "read_image_data_url") {
      const file = files.get(String(args.filePath));
      if (!file) throw `image not found: ${String(args.filePath)}`;
      return file;
    }
    return null;
  },
};

const toasts: ToastMessage[] = [];
useAppStore.subscribe((state, previous) => {
  if (state.toast && state.toast !== previous.toast) toasts.push(state.toast);
});

Object.assign(window, { __app: { useAppStore, toasts, store } });

createRoot(document.getElementById("root")!).render(<MaskEditor />);
