import { fetchLatestRelease } from "../clients/releases";
import { newerRelease, type LatestRelease } from "../lib/releases";

export type { LatestRelease };

/** The latest release when it is newer than the running program, else null; rejects when asking failed. */
export async function findNewerRelease(): Promise<LatestRelease | null> {
  return newerRelease(await fetchLatestRelease());
}
