import fs from "node:fs";

/** Flushes a folder's entries (a new file, a rename) to the disk, so that a power cut keeps them. */
export function syncFolder(folder: string): void {
  const fd = fs.openSync(folder, "r");
  try {
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}
