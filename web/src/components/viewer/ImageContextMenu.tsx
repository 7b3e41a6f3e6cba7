import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { failureMessage } from "../../lib/failureMessage";
import { addImageFromUrl } from "../../engine/taskEngine";
import { fetchImageBlob } from "../../lib/canvasImage";
import { clipboardFailureText, copyImage, copyStoredImage } from "../../engine/copyActions";
import { loadFullImage } from "../../store/imageCache";
import { DISMISS_LIGHTBOX_CLICK_EVENT } from "../../lib/lightboxView";
import { isInIframe } from "../../shell/environment";
import { effectiveInputLimit, useAppStore } from "../../store/appStore";
import { CopyIcon, DownloadIcon, EditIcon } from "../ui/icons";

/** The box used to keep the menu inside the window. */
export const CONTEXT_MENU_WIDTH = 120;
export const CONTEXT_MENU_HEIGHT = 128;

interface MenuState {
  src: string;
  imageId?: string;
  x: number;
  y: number;
}

/** Apple touch devices whose primary pointer is coarse keep the system's own picture menu. */
function usesSystemTouchMenu(): boolean {
  const agent = navigator.userAgent ?? "";
  const appleTouch =
    /iPad|iPhone|iPod/.test(agent) ||
    (navigator.platform === "MacIntel" && (navigator.maxTouchPoints ?? 0) > 1);
  return (
    appleTouch && typeof window.matchMedia === "function" && window.matchMedia("(pointer: coarse)").matches
  );
}

/** Where the menu goes for a pointer position: moved left and up by its size when it would leave the window. */
export function contextMenuPosition(
  x: number,
  y: number,
  width = window.innerWidth,
  height = window.innerHeight,
) {
  return {
    left: x + CONTEXT_MENU_WIDTH > width ? x - CONTEXT_MENU_WIDTH : x,
    top: y + CONTEXT_MENU_HEIGHT > height ? y - CONTEXT_MENU_HEIGHT : y,
  };
}

async function resolveDataUrl(menu: MenuState): Promise<string> {
  if (menu.imageId) {
    const stored = await loadFullImage(menu.imageId);
    if (stored) return stored;
  }
  return menu.src;
}

function subtypeOf(type: string): string {
  const slash = type.indexOf("/");
  const subtype = slash >= 0 ? type.slice(slash + 1) : "";
  return subtype || "png";
}

async function downloadPicture(dataUrl: string): Promise<void> {
  const blob = await fetchImageBlob(dataUrl);
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = `image-${Date.now()}.${subtypeOf(blob.type)}`;
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** The page's own right-click menu for pictures: copy, download, add to the reference images. */
export function ImageContextMenu() {
  const [installed] = useState(() => !isInIframe());
  const [menu, setMenu] = useState<MenuState | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!installed) return;
    const onContextMenu = (event: MouseEvent) => {
      const target = event.target;
      if (!(target instanceof HTMLImageElement)) return;
      const src = target.getAttribute("src") ?? "";
      if (src === "") return;
      if (usesSystemTouchMenu()) return;
      event.preventDefault();
      const imageId = target.dataset.imageId;
      setMenu({ src, ...(imageId ? { imageId } : {}), x: event.clientX, y: event.clientY });
    };
    window.addEventListener("contextmenu", onContextMenu);
    return () => window.removeEventListener("contextmenu", onContextMenu);
  }, [installed]);

  const open = menu !== null;
  useEffect(() => {
    if (!open) return;
    const dismissOutside = (event: Event) => {
      const target = event.target;
      if (target instanceof Node && menuRef.current?.contains(target)) return;
      if (target instanceof Element && target.closest("[data-lightbox-root]")) {
        window.dispatchEvent(new Event(DISMISS_LIGHTBOX_CLICK_EVENT));
      }
      setMenu(null);
    };
    const close = () => setMenu(null);
    const kinds = ["mousedown", "touchstart", "wheel", "scroll"] as const;
    for (const kind of kinds) window.addEventListener(kind, dismissOutside, { capture: true, passive: true });
    window.addEventListener("resize", close);
    return () => {
      for (const kind of kinds) window.removeEventListener(kind, dismissOutside, { capture: true });
      window.removeEventListener("resize", close);
    };
  }, [open]);

  if (!menu) return null;
  const { left, top } = contextMenuPosition(menu.x, menu.y);
  const showToast = (message: string, type: "success" | "error") =>
    useAppStore.getState().showToast(message, type);

  const entry = (action: (current: MenuState) => Promise<void>) => (event: ReactMouseEvent) => {
    event.stopPropagation();
    const current = menu;
    setMenu(null);
    void action(current);
  };

  const copy = async (current: MenuState) => {
    try {
      // A stored picture goes to the clipboard without its data URL where the image worker can read its file.
      if (!current.imageId || !(await copyStoredImage(current.imageId))) {
        await copyImage(await fetchImageBlob(await resolveDataUrl(current)));
      }
      showToast("图片已复制", "success");
    } catch (failure) {
      console.error(failure);
      showToast(clipboardFailureText("复制失败", failure), "error");
    }
  };

  const download = async (current: MenuState) => {
    try {
      await downloadPicture(await resolveDataUrl(current));
      showToast("开始下载", "success");
    } catch (failure) {
      console.error(failure);
      showToast("下载失败", "error");
    }
  };

  const edit = async (current: MenuState) => {
    const state = useAppStore.getState();
    const limit = effectiveInputLimit(state);
    const limitText = (count: number) => `参考图数量已达上限（${count} 张），无法继续添加`;
    if (state.inputImages.length >= limit) {
      showToast(limitText(limit), "error");
      return;
    }
    try {
      const outcome = await addImageFromUrl(await resolveDataUrl(current));
      const store = useAppStore.getState();
      // Another addition may have filled the list while this one was stored.
      if (outcome === "refused") {
        showToast(limitText(effectiveInputLimit(store)), "error");
        return;
      }
      store.setDetailTaskId(null);
      store.setLightboxImageId(null);
      store.setMaskEditorImageId(null);
      // A picture that already is a reference adds nothing, so nothing is reported as added.
      if (outcome === "added") showToast("已加入参考图", "success");
    } catch (failure) {
      console.error(failure);
      showToast(`加入参考图失败：${failureMessage(failure)}`, "error");
    }
  };

  const item =
    "flex w-full items-center gap-2 px-3 py-2 text-left text-sm text-gray-700 hover:bg-gray-100 dark:text-gray-200 dark:hover:bg-gray-800";
  return (
    <div
      ref={menuRef}
      role="menu"
      data-no-drag-select
      data-testid="image-context-menu"
      className="animate-fade-in fixed z-[9999] w-[120px] overflow-hidden rounded-xl border border-gray-200 bg-white py-1 shadow-xl dark:border-gray-700 dark:bg-gray-900"
      style={{ left, top }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <button type="button" role="menuitem" className={item} onClick={entry(copy)}>
        <CopyIcon className="h-4 w-4" />
        复制
      </button>
      <button type="button" role="menuitem" className={item} onClick={entry(download)}>
        <DownloadIcon className="h-4 w-4" />
        下载
      </button>
      <button type="button" role="menuitem" className={item} onClick={entry(edit)}>
        <EditIcon className="h-4 w-4" />
        编辑
      </button>
    </div>
  );
}
