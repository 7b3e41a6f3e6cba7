import { useEffect, useState } from "react";

declare global {
  interface Window {
    __VARDELLE__?: { invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> };
  }
}

// Stand-in page until the real shell lands: proves the bridge answers.
export function Placeholder() {
  const [status, setStatus] = useState("…");
  useEffect(() => {
    const bridge = window.__VARDELLE__;
    if (!bridge) {
      setStatus("no desktop shell");
      return;
    }
    bridge.invoke("get_default_image_directory").then(
      (dir) => setStatus(`image folder: ${String(dir)}`),
      (err) => setStatus(`bridge error: ${String(err)}`),
    );
  }, []);
  return (
    <main className="p-6 font-sans">
      <h1 className="text-2xl font-semibold">Vardelle</h1>
      <p data-testid="bridge-status">{status}</p>
    </main>
  );
}
