// The prompt editor in a real engine: real editing around non-editable chips, real caret placement and a real
// layout for the height rule. Two reference images are in the store; the store is reachable as window.__store.
import { useRef } from "react";
import { createRoot } from "react-dom/client";
import { PromptEditor } from "../../src/components/composer/PromptEditor";
import { useAppStore } from "../../src/store/appStore";
import "./page.css";

const PIXEL =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
useAppStore.setState({
  inputImages: [
    { id: "one", dataUrl: PIXEL },
    { id: "two", dataUrl: PIXEL },
  ],
});
(window as unknown as { __store: typeof useAppStore }).__store = useAppStore;

function Page() {
  const strip = useRef<HTMLElement>(null);
  return (
    <div className="mx-auto mt-[300px] w-[600px]">
      <PromptEditor
        canSubmit={false}
        onSubmit={() => {}}
        stripRef={strip}
        hasMask={false}
        maskPreviewUrl=""
      />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Page />);
