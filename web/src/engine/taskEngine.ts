// The front end's task logic, in one import for the views: start-up, submit and run, the time-out,
// retry, reuse, deletion, clearing, downloads and adding images.

export { hydrateStore } from "./hydrate";
export { scheduleOrphanSweep, imagesInUse, taskImageIds } from "./orphanSweep";
export { submitTask, type SubmitOptions } from "./submit";
export { runTask, storeOutputImages, connectionHint } from "./runTask";
export {
  updateTask,
  updateTasks,
  armTaskTimeout,
  clearTaskTimeout,
  failRunningTask,
  taskTimeouts,
  taskAbortControllers,
  MAX_TIMER_DELAY_MS,
} from "./taskLifecycle";
export { resolveTaskProfile, findProfileById, settingsWithProfile } from "./profiles";
export {
  retryTask,
  reuseTask,
  addOutputsToInputs,
  deleteTask,
  deleteTasks,
  clearData,
  type ClearOptions,
} from "./history";
export { downloadSelectedImages } from "./downloads";
export { addImageFile, addImageFromUrl, addImageFiles, readBlobAsDataUrl } from "./addImages";
export { EngineTexts, timeoutText } from "./texts";
