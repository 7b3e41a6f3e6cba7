// The front end's one state store. Views read single fields from it (`useAppStore(s => s.prompt)`) and
// change them through its actions; the task engine also replaces fields with `useAppStore.setState`.
// The actions keep the rules of the reference-image list: the mask target first, at most 16 inputs
// (14 while adding with a gemini profile), no duplicate ids, and the prompt's image mentions renumbered
// whenever images are removed, replaced or reordered.

import { create } from "zustand";
import {
  defaultParams,
  defaultSettings,
  getActiveProfile,
  normalizeSettings,
  type GenerationParams,
  type InputImage,
  type MaskDraft,
  type SettingsRecord,
  type TaskRecord,
} from "../lib/records";
import { summariesOf, type TaskSummary } from "../lib/taskSummary";
import { HistoryIndex } from "../lib/historyIndex";
import { forgetAllTaskRecords, holdTaskRecords } from "./taskRecords";
import { renumberMentions, type EquivalentImageIds } from "../lib/mentions";
import { MAX_INPUT_IMAGES, referenceImageLimit } from "../lib/sizeRules";
import { forgetFullImage } from "../store/imageCache";
import { todayRange, type DateRange, type TaskStatusFilter } from "../lib/taskQuery";
import { dismissAllTooltips } from "./tooltipBus";
import { StorePersistence, type PersistedFields } from "./persistence";

export type ToastType = "success" | "error" | "info";

/** The message on screen; line breaks are shown. */
export interface ToastMessage {
  message: string;
  type: ToastType;
}

/** An open confirmation; `action` runs when the user confirms. */
export interface ConfirmDialogRequest {
  title: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
  tone?: "danger" | "warning";
  action: () => void | Promise<unknown>;
}

/** A batch action on many tasks under way: how many of them the store holds changed so far. */
export interface BatchProgress {
  action: "delete" | "favourite" | "unfavourite";
  done: number;
  total: number;
}

export type { DateRange };

export const TOAST_DURATION_MS = 3000;
/** The timer that takes down the toast now up. */
let toastTimer: ReturnType<typeof setTimeout> | undefined;
/** Output count above which the flags kept from earlier versions consider the data imported. */
export const SUPPORT_PROMPT_OUTPUT_THRESHOLD = 50;

export interface AppStateFields extends PersistedFields {
  settings: SettingsRecord;
  dismissedCodexCliPrompts: string[];
  prompt: string;
  inputImages: InputImage[];
  maskDraft: MaskDraft | null;
  maskEditorImageId: string | null;
  params: GenerationParams;
  reusedTaskApiProfileId: string | null;
  reusedTaskApiProfileName: string | null;
  reusedTaskApiProfileMissing: boolean;
  /** The whole history as summaries, newest first; the records themselves are in taskRecords. */
  tasks: readonly TaskSummary[];
  /** The list of tasks with its order and search texts (its `tasks` are the field above). */
  history: HistoryIndex<TaskSummary>;
  /**
   * True while the start-up load still has older tasks to bring: the list holds only the newest ones, so
   * rules that count the whole history wait for the rest.
   */
  tasksLoading: boolean;
  /** True once a page of the start-up load could not be read: the list stays without the older tasks. */
  tasksLoadFailed: boolean;
  searchQuery: string;
  filterStatus: TaskStatusFilter;
  filterFavorite: boolean;
  taskDateRange: DateRange;
  /** True while the range is the page's own "today" (the user has not set it): it moves on with the calendar day. */
  taskDateRangeFollowsToday: boolean;
  selectedTaskIds: string[];
  detailTaskId: string | null;
  lightboxImageId: string | null;
  lightboxImageList: string[];
  showSettings: boolean;
  supportPromptOpen: boolean;
  supportPromptDismissed: boolean;
  supportPromptSkippedForImportedData: boolean;
  toast: ToastMessage | null;
  confirmDialog: ConfirmDialogRequest | null;
  batchProgress: BatchProgress | null;
}

export interface AppActions {
  setSettings: (partial: Partial<SettingsRecord>) => void;
  setPrompt: (text: string) => void;
  addInputImage: (image: InputImage) => void;
  removeInputImage: (index: number) => void;
  clearInputImages: () => void;
  setInputImages: (list: InputImage[], equivalentImageIds?: EquivalentImageIds) => void;
  moveInputImage: (from: number, to: number) => void;
  setMaskDraft: (draft: MaskDraft | null) => void;
  clearMaskDraft: () => void;
  setMaskEditorImageId: (id: string | null) => void;
  setParams: (partial: Partial<GenerationParams>) => void;
  setReusedTaskApiProfile: (id?: string | null, missing?: boolean, name?: string | null) => void;
  /** Makes these records the whole history (the page then holds each of them). */
  setTasks: (tasks: readonly TaskRecord[]) => void;
  /** Replaces the history's summaries; their records are the caller's business. */
  setTaskList: (tasks: readonly TaskSummary[]) => void;
  /** Lists older tasks after the listed ones (a later page of the history). */
  appendOlderTasks: (older: readonly TaskSummary[]) => void;
  setSearchQuery: (query: string) => void;
  setFilterStatus: (status: TaskStatusFilter) => void;
  setFilterFavorite: (favorite: boolean) => void;
  setTaskDateRange: (partial: Partial<DateRange>) => void;
  resetTaskDateRangeToToday: () => void;
  clearTaskDateRange: () => void;
  /** Moves a range the user has not set to the local date of `time`; a range the user set stays. */
  followTodayRange: (time?: number) => void;
  setSelectedTaskIds: (ids: string[] | ((current: string[]) => string[])) => void;
  toggleTaskSelection: (id: string, force?: boolean) => void;
  clearSelection: () => void;
  setDetailTaskId: (id: string | null) => void;
  setLightboxImageId: (id: string | null, list?: string[]) => void;
  setShowSettings: (show: boolean) => void;
  showToast: (message: string, type?: ToastType) => void;
  setConfirmDialog: (request: ConfirmDialogRequest | null) => void;
}

export type AppState = AppStateFields & AppActions;

/** The store's fields as the page loads them. */
export function initialAppState(now: number = Date.now()): AppStateFields {
  const history = new HistoryIndex<TaskSummary>([]);
  return {
    settings: defaultSettings(),
    dismissedCodexCliPrompts: [],
    prompt: "",
    inputImages: [],
    maskDraft: null,
    maskEditorImageId: null,
    params: defaultParams(),
    reusedTaskApiProfileId: null,
    reusedTaskApiProfileName: null,
    reusedTaskApiProfileMissing: false,
    tasks: history.tasks,
    history,
    tasksLoading: false,
    tasksLoadFailed: false,
    searchQuery: "",
    filterStatus: "all",
    filterFavorite: false,
    taskDateRange: todayRange(now),
    taskDateRangeFollowsToday: true,
    selectedTaskIds: [],
    detailTaskId: null,
    lightboxImageId: null,
    lightboxImageList: [],
    showSettings: false,
    supportPromptOpen: false,
    supportPromptDismissed: false,
    supportPromptSkippedForImportedData: false,
    toast: null,
    confirmDialog: null,
    batchProgress: null,
  };
}

/** The list with the mask target moved to the front; unchanged when it is absent or already first. */
export function withMaskTargetFirst(list: InputImage[], targetId: string | null | undefined): InputImage[] {
  if (!targetId) return list;
  const index = list.findIndex((image) => image.id === targetId);
  if (index <= 0) return list;
  return [list[index], ...list.slice(0, index), ...list.slice(index + 1)];
}

/** The store's change that lists the history's index. */
function listedHistory(state: AppStateFields, history: HistoryIndex<TaskSummary>): Partial<AppStateFields> {
  const tasks = history.tasks;
  return !state.tasksLoading && outputCount(tasks) <= SUPPORT_PROMPT_OUTPUT_THRESHOLD
    ? { tasks, history, supportPromptSkippedForImportedData: false }
    : { tasks, history };
}

/** The number of output images over the finished tasks. */
export function outputCount(tasks: readonly TaskSummary[]): number {
  let count = 0;
  for (const task of tasks) {
    if (task.status === "done") count += task.outputCount;
  }
  return count;
}

/**
 * The reference-image limit of the effective profile: the temporarily reused profile when reuse is on
 * and it is still listed, else the active profile.
 */
export function effectiveInputLimit(
  state: Pick<AppStateFields, "settings" | "reusedTaskApiProfileId">,
): number {
  const settings = normalizeSettings(state.settings);
  const reused =
    settings.reuseTaskApiProfileTemporarily && state.reusedTaskApiProfileId
      ? settings.profiles.find((profile) => profile.id === state.reusedTaskApiProfileId)
      : undefined;
  return referenceImageLimit((reused ?? getActiveProfile(settings)).type);
}

/** Whether an action's argument opens something (and so hides every tooltip first). */
function opens(value: unknown): boolean {
  return value !== null && value !== undefined && value !== false && value !== "";
}

export const useAppStore = create<AppState>()((set, get) => ({
  ...initialAppState(),

  setSettings: (partial) =>
    set((state) => {
      const settings = normalizeSettings({ ...normalizeSettings(state.settings), ...partial });
      const endsReuse =
        Boolean(state.reusedTaskApiProfileId) && settings.activeProfileId === state.reusedTaskApiProfileId;
      return endsReuse
        ? {
            settings,
            reusedTaskApiProfileId: null,
            reusedTaskApiProfileName: null,
            reusedTaskApiProfileMissing: false,
          }
        : { settings };
    }),

  setPrompt: (text) => set({ prompt: text }),

  addInputImage: (image) =>
    set((state) => {
      if (state.inputImages.some((existing) => existing.id === image.id)) return state;
      if (state.inputImages.length >= effectiveInputLimit(state)) return state;
      return { inputImages: [...state.inputImages, image] };
    }),

  removeInputImage: (index) =>
    set((state) => {
      const removed = state.inputImages[index];
      if (!Number.isInteger(index) || !removed) return state;
      const inputImages = state.inputImages.filter((_, position) => position !== index);
      const prompt = renumberMentions(state.prompt, state.inputImages, inputImages);
      return removed.id === state.maskDraft?.targetImageId
        ? { inputImages, prompt, maskDraft: null, maskEditorImageId: null }
        : { inputImages, prompt };
    }),

  clearInputImages: () =>
    set((state) => {
      for (const image of state.inputImages) forgetFullImage(image.id);
      return {
        inputImages: [],
        prompt: renumberMentions(state.prompt, state.inputImages, []),
        maskDraft: null,
        maskEditorImageId: null,
      };
    }),

  setInputImages: (list, equivalentImageIds) =>
    set((state) => {
      const targetId = state.maskDraft?.targetImageId;
      const inputImages = withMaskTargetFirst(list, targetId).slice(0, MAX_INPUT_IMAGES);
      const prompt = renumberMentions(state.prompt, state.inputImages, inputImages, equivalentImageIds);
      const targetGone = state.maskDraft !== null && !inputImages.some((image) => image.id === targetId);
      return targetGone
        ? { inputImages, prompt, maskDraft: null, maskEditorImageId: null }
        : { inputImages, prompt };
    }),

  moveInputImage: (from, to) =>
    set((state) => {
      const list = state.inputImages;
      if (!Number.isInteger(from) || from < 0 || from >= list.length) return state;
      const targetId = state.maskDraft?.targetImageId;
      if (targetId && list[from].id === targetId) return state;
      const lowest = targetId && list.some((image) => image.id === targetId) ? 1 : 0;
      const wanted = Number.isFinite(to) ? Math.trunc(to) : list.length;
      const place = Math.min(list.length, Math.max(lowest, wanted));
      const index = from < place ? place - 1 : place;
      if (index === from) return state;
      const inputImages = list.filter((_, position) => position !== from);
      inputImages.splice(index, 0, list[from]);
      return { inputImages, prompt: renumberMentions(state.prompt, list, inputImages) };
    }),

  setMaskDraft: (draft) =>
    set((state) => {
      const inputImages = withMaskTargetFirst(state.inputImages, draft?.targetImageId);
      if (inputImages === state.inputImages) return { maskDraft: draft };
      return {
        maskDraft: draft,
        inputImages,
        prompt: renumberMentions(state.prompt, state.inputImages, inputImages),
      };
    }),

  clearMaskDraft: () => set({ maskDraft: null }),

  setMaskEditorImageId: (id) => {
    if (opens(id)) dismissAllTooltips();
    set({ maskEditorImageId: id });
  },

  setParams: (partial) => set((state) => ({ params: { ...state.params, ...partial } })),

  setReusedTaskApiProfile: (id = null, missing = false, name = null) =>
    set({
      reusedTaskApiProfileId: id ?? null,
      reusedTaskApiProfileMissing: missing,
      reusedTaskApiProfileName: name ?? null,
    }),

  setTasks: (records) => {
    forgetAllTaskRecords();
    holdTaskRecords(records);
    get().setTaskList(summariesOf(records));
  },
  setTaskList: (tasks) =>
    set((state) =>
      listedHistory(state, tasks === state.history.tasks ? state.history : state.history.changedTo(tasks)),
    ),
  appendOlderTasks: (older) => set((state) => listedHistory(state, state.history.withOlder(older))),

  setSearchQuery: (query) => set({ searchQuery: query }),
  setFilterStatus: (status) => set({ filterStatus: status }),
  setFilterFavorite: (favorite) => set({ filterFavorite: favorite }),

  setTaskDateRange: (partial) =>
    set((state) => ({
      taskDateRange: { ...state.taskDateRange, ...partial },
      taskDateRangeFollowsToday: false,
    })),
  resetTaskDateRangeToToday: () =>
    set({ taskDateRange: todayRange(Date.now()), taskDateRangeFollowsToday: false }),
  clearTaskDateRange: () => set({ taskDateRange: { from: "", to: "" }, taskDateRangeFollowsToday: false }),
  followTodayRange: (time = Date.now()) =>
    set((state) => {
      if (!state.taskDateRangeFollowsToday) return state;
      const today = todayRange(time);
      const { from, to } = state.taskDateRange;
      return from === today.from && to === today.to ? state : { taskDateRange: today };
    }),

  setSelectedTaskIds: (ids) =>
    set((state) => ({ selectedTaskIds: typeof ids === "function" ? ids(state.selectedTaskIds) : ids })),

  toggleTaskSelection: (id, force) =>
    set((state) => {
      const selected = state.selectedTaskIds.includes(id);
      const wanted = force ?? !selected;
      if (wanted === selected) return state;
      return {
        selectedTaskIds: wanted
          ? [...state.selectedTaskIds, id]
          : state.selectedTaskIds.filter((selectedId) => selectedId !== id),
      };
    }),

  clearSelection: () => set({ selectedTaskIds: [] }),

  setDetailTaskId: (id) => {
    if (opens(id)) dismissAllTooltips();
    set({ detailTaskId: id });
  },

  setLightboxImageId: (id, list) => {
    if (opens(id)) dismissAllTooltips();
    set({ lightboxImageId: id, lightboxImageList: list ?? (id ? [id] : []) });
  },

  setShowSettings: (show) => {
    if (opens(show)) dismissAllTooltips();
    set({ showSettings: show });
  },

  showToast: (message, type = "info") => {
    // The same text shown again while it is up keeps the running timer: it goes 3,000 ms after its
    // first showing. Any other showing starts the timer anew, so a timer of a toast that is no longer
    // up (replaced, or gone with a reset of the store) never takes down a later one.
    const showing = get().toast?.message === message;
    set({ toast: { message, type } });
    if (showing && toastTimer !== undefined) return;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => {
      toastTimer = undefined;
      set({ toast: null });
    }, TOAST_DURATION_MS);
  },

  setConfirmDialog: (request) => {
    if (opens(request)) dismissAllTooltips();
    set({ confirmDialog: request });
  },
}));

type SettingsWriter = (key: string, value: unknown) => Promise<void>;

/** Where saves go: the writer start-up hydration hands over (the store itself does no I/O). */
let settingsWriter: SettingsWriter | null = null;

/** The page's saving of the store; off until start-up hydration calls `enablePersistence`. */
export const storePersistence = new StorePersistence(
  () => useAppStore.getState(),
  (key, value) =>
    settingsWriter ? settingsWriter(key, value) : Promise.reject(new Error("no settings writer")),
);
useAppStore.subscribe(() => storePersistence.handleChange());

/** Switches saving through `write` on (once, at the end of start-up hydration); a save follows 50 ms later. */
export function enablePersistence(write: SettingsWriter): void {
  settingsWriter = write;
  storePersistence.enable();
}

/** The start-up rule of the flags kept from earlier versions. */
export function updateSupportPromptAtStart(tasks: readonly TaskSummary[]): void {
  const state = useAppStore.getState();
  if (state.supportPromptDismissed || state.supportPromptOpen) return;
  if (outputCount(tasks) <= SUPPORT_PROMPT_OUTPUT_THRESHOLD) {
    useAppStore.setState({ supportPromptSkippedForImportedData: false });
  } else if (!state.supportPromptSkippedForImportedData) {
    useAppStore.setState({ supportPromptOpen: true });
  }
}

/** The task-change rule of the flags kept from earlier versions. */
export function updateSupportPromptOnTaskChange(
  before: readonly TaskSummary[],
  after: readonly TaskSummary[],
  taskId: string,
): void {
  const state = useAppStore.getState();
  if (state.supportPromptDismissed || state.supportPromptOpen || state.supportPromptSkippedForImportedData)
    return;
  // A part of the history says nothing about crossing the count; the load's end applies the start rule.
  if (state.tasksLoading) return;
  const changed = after.find((task) => task.hasId(taskId));
  const previous = before.find((task) => task.hasId(taskId));
  if (!changed || previous?.status === "done" || changed.status !== "done") return;
  if (changed.outputCount === 0) return;
  if (
    outputCount(before) <= SUPPORT_PROMPT_OUTPUT_THRESHOLD &&
    outputCount(after) > SUPPORT_PROMPT_OUTPUT_THRESHOLD
  ) {
    useAppStore.setState({ supportPromptOpen: true });
  }
}
