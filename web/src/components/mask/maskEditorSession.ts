// One opening of the mask editor: loading the target picture (and the mask draft made on it) into the
// canvases, and saving: the picture is stored as an upload through the engine's mask action, takes its old
// place among the references, and the mask becomes the draft on it. An opening that is superseded (closed,
// or moved to another picture) drops its late answers. No React: the view reads `snapshot`.
import { storeMaskTarget, workingImageCodec } from "../../engine/maskActions";
import { canvasToBlob, loadImageElement } from "../../lib/canvasImage";
import { failureMessage } from "../../lib/failureMessage";
import { loadFullImage, rememberFullImage } from "../../store/imageCache";
import { MASK_RATIO_TOLERANCE, replaceInputInPlace } from "../../lib/maskEditorModel";
import {
  prepareWorkingImage,
  readBlobAsDataUrl,
  releasePicture,
  resizeToastText,
  type WorkingImage,
} from "../../lib/maskWorkingImage";
import type { MaskDraft } from "../../lib/records";
import { useAppStore } from "../../store/appStore";
import { context2d, fillWhite, type FrameScheduler, type MaskPainter } from "./maskPainter";

export const MaskEditorTexts = {
  title: "编辑遮罩",
  help: "根据官方文档说明，此功能仅基于提示词，无法完全控制模型编辑区域",
  loading: "正在载入图片...",
  missingPicture: "图片已不存在，无法编辑遮罩",
  draftReset: "遮罩草稿加载失败，已重置为空白遮罩：",
  saved: "遮罩已保存",
  removed: "已移除遮罩",
  sizeMismatch: "遮罩尺寸与当前图片不一致",
  removeTitle: "移除遮罩",
  removeMessage: "确定要撤销对这张图片的所有涂抹并移除遮罩吗？",
} as const;

export interface MaskSessionHost {
  picture(): HTMLCanvasElement | null;
  tint(): HTMLCanvasElement | null;
  mask(): HTMLCanvasElement | null;
  frames: FrameScheduler;
  /** Forgets the gestures and the view of the opening before. */
  resetInteraction(): void;
  /** Shows the first view, once the loaded picture has been laid out. */
  showFirstView(): void;
}

export interface MaskSessionSnapshot {
  loading: boolean;
  saving: boolean;
  working: WorkingImage | null;
}

function toast(message: string, type: "success" | "error" | "info"): void {
  useAppStore.getState().showToast(message, type);
}

function closeEditor(): void {
  useAppStore.getState().setMaskEditorImageId(null);
}

export class MaskEditorSession {
  private state: MaskSessionSnapshot = { loading: false, saving: false, working: null };
  private readonly listeners = new Set<() => void>();
  private openingToken = 0;
  private openingCounter = 0;
  private saveSequence = 0;

  constructor(
    private readonly painter: MaskPainter,
    private readonly host: MaskSessionHost,
  ) {}

  get snapshot(): MaskSessionSnapshot {
    return this.state;
  }

  /** Whether the picture is loaded and not being saved, so the tools work. */
  get active(): boolean {
    return (
      this.openingToken !== 0 && this.state.working !== null && !this.state.loading && !this.state.saving
    );
  }

  get saving(): boolean {
    return this.state.saving;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private update(change: Partial<MaskSessionSnapshot>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  private resetInteraction(): void {
    this.painter.forget();
    this.host.resetInteraction();
  }

  /** The editor closed: whatever is still loading or saving for it is dropped. */
  close(): void {
    this.openingToken = 0;
    this.resetInteraction();
    this.update({ working: null, loading: false });
  }

  /** Opens the picture `imageId`, with the draft when it was made on that picture. */
  open(imageId: string, maskDraft: MaskDraft | null): void {
    const token = ++this.openingCounter;
    this.openingToken = token;
    const current = () => this.openingToken === token;
    this.update({ loading: true, working: null });
    this.resetInteraction();
    const draft = maskDraft && maskDraft.targetImageId === imageId ? maskDraft : null;
    void (async () => {
      try {
        const source = await loadFullImage(imageId);
        if (!current()) return;
        if (!source) {
          toast(MaskEditorTexts.missingPicture, "error");
          closeEditor();
          return;
        }
        const { picture, ...prepared } = await prepareWorkingImage(source, workingImageCodec);
        if (!current()) {
          releasePicture(picture);
          return;
        }
        try {
          const pictureContext = context2d(this.host.picture());
          for (const canvas of [this.host.picture()!, this.host.tint()!, this.host.mask()!]) {
            canvas.width = prepared.width;
            canvas.height = prepared.height;
          }
          pictureContext.drawImage(picture, 0, 0, prepared.width, prepared.height);
        } finally {
          releasePicture(picture);
        }
        const maskContext = context2d(this.host.mask(), true);
        fillWhite(maskContext);
        if (draft) {
          try {
            const mask = await loadImageElement(draft.maskDataUrl);
            if (!current()) return;
            const maskRatio = mask.naturalWidth / mask.naturalHeight;
            const canvasRatio = prepared.width / prepared.height;
            if (!(Math.abs(maskRatio - canvasRatio) <= MASK_RATIO_TOLERANCE)) {
              throw new Error(MaskEditorTexts.sizeMismatch);
            }
            maskContext.clearRect(0, 0, prepared.width, prepared.height);
            maskContext.imageSmoothingEnabled = true;
            maskContext.imageSmoothingQuality = "high";
            maskContext.drawImage(mask, 0, 0, prepared.width, prepared.height);
          } catch (failure) {
            if (!current()) return;
            fillWhite(maskContext);
            toast(`${MaskEditorTexts.draftReset}${failureMessage(failure)}`, "error");
          }
        }
        this.painter.resetHistory();
        this.update({ working: prepared });
        if (prepared.resized) toast(resizeToastText(prepared), "info");
        this.host.frames.request(() => {
          if (current()) this.host.showFirstView();
        });
      } catch (failure) {
        if (!current()) return;
        toast(failureMessage(failure), "error");
        closeEditor();
      } finally {
        if (current()) this.update({ loading: false });
      }
    })();
  }

  /** Stores the picture and makes the mask the draft on it; the editor closes once that is done. */
  async save(): Promise<void> {
    const oldId = useAppStore.getState().maskEditorImageId;
    const image = this.state.working;
    const opening = this.openingToken;
    const canvas = this.host.mask();
    if (oldId === null || !image || !canvas || !this.active) return;
    const sequence = ++this.saveSequence;
    this.update({ saving: true });
    const superseded = () =>
      sequence !== this.saveSequence ||
      opening !== this.openingToken ||
      useAppStore.getState().maskEditorImageId !== oldId;
    try {
      const blob = await canvasToBlob(canvas, "image/png");
      const maskDataUrl = await readBlobAsDataUrl(blob);
      const record = await storeMaskTarget(image.dataUrl);
      if (superseded()) return;
      const newId = record.id;
      rememberFullImage(newId, image.dataUrl);
      const store = useAppStore.getState();
      store.setInputImages(
        replaceInputInPlace(store.inputImages, oldId, { id: newId, dataUrl: image.dataUrl }),
        { [oldId]: newId },
      );
      useAppStore.getState().setMaskDraft({ targetImageId: newId, maskDataUrl, updatedAt: Date.now() });
      closeEditor();
      toast(MaskEditorTexts.saved, "success");
    } catch (failure) {
      if (!superseded()) toast(failureMessage(failure), "error");
    } finally {
      if (sequence === this.saveSequence) this.update({ saving: false });
    }
  }

  /** Asks for the danger confirmation, then drops the mask draft and closes. */
  static removeMask(): void {
    useAppStore.getState().setConfirmDialog({
      title: MaskEditorTexts.removeTitle,
      message: MaskEditorTexts.removeMessage,
      tone: "danger",
      action: () => {
        const store = useAppStore.getState();
        store.clearMaskDraft();
        store.setMaskEditorImageId(null);
        toast(MaskEditorTexts.removed, "success");
      },
    });
  }
}
