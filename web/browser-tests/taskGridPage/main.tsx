// Layout fixture for the history grid in a real engine: the shell's drag surface holding the filter bar
// and the grid with twelve finished tasks (no images, so nothing is read from a host), tall enough to scroll.
import { createRoot } from "react-dom/client";
import { TaskFilterBar } from "../../src/components/history/TaskFilterBar";
import { TaskGrid } from "../../src/components/history/TaskGrid";
import type { TaskRecord } from "../../src/lib/records";
import { taskRecord } from "../../src/test/testTasks";
import { useAppStore } from "../../src/store/appStore";
import "./page.css";
import { installImageCacheSource } from "../../src/store/imageCache";
import { nativeImageReads } from "../../src/clients/imageReads";

// As in the app, the image caches read from the native store client.
installImageCacheSource(nativeImageReads);

const now = Date.now();
const tasks: TaskRecord[] = Array.from({ length: 12 }, (_, index) =>
  taskRecord({
    id: `t${index + 1}`,
    prompt: `第 ${index + 1} 个任务`,
    apiProfileId: "p",
    apiProfileName: "配置",
    createdAt: now - index * 1000,
    finishedAt: now,
    elapsed: 1000,
  }),
);
useAppStore.getState().setTasks(tasks);
(window as unknown as { appStore: typeof useAppStore }).appStore = useAppStore;

function Page() {
  return (
    <main data-drag-select-surface className="min-h-[50vh] px-4 pb-[600px] pt-16">
      <div className="mx-auto max-w-7xl">
        <TaskFilterBar />
        <TaskGrid />
      </div>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<Page />);
