// Generation requests run one at a time: each waits for the one before it. A transient failure (an
// abort, a gateway or network error) resets the chain so that nothing queued behind a dead request waits.
import { failureMessage } from "../lib/failureMessage";

function isAbortError(failure: unknown): boolean {
  return (
    failure !== null &&
    typeof failure === "object" &&
    (failure as { name?: unknown }).name === "AbortError" &&
    (typeof DOMException === "undefined" || failure instanceof DOMException || failure instanceof Error)
  );
}

const TRANSIENT_PATTERN =
  /\b(?:502|503|504|524)\b|bad gateway|gateway timeout|service unavailable|timeout|abort|request cancelled|fetch failed|failed to fetch|network/i;

/** Whether a failure is one after which the chain should not keep anybody waiting. */
export function isTransientError(failure: unknown): boolean {
  if (isAbortError(failure)) return true;
  return TRANSIENT_PATTERN.test(failureMessage(failure));
}

export class RequestChain {
  private tail: Promise<void> = Promise.resolve();
  private readonly releases = new Set<() => void>();

  /** Runs the operation once every request that entered before it has settled (or the chain was reset). */
  async run<T>(operation: () => Promise<T>): Promise<T> {
    const previous = this.tail;
    let release!: () => void;
    const slot = new Promise<void>((resolve) => {
      release = resolve;
    });
    this.releases.add(release);
    this.tail = slot;
    try {
      await previous.catch(() => undefined);
      try {
        return await operation();
      } catch (failure) {
        if (isTransientError(failure)) this.reset();
        throw failure;
      }
    } finally {
      release();
      this.releases.delete(release);
    }
  }

  /** Releases every request that holds or waits for a place; the next one starts at once. */
  reset(): void {
    for (const release of this.releases) release();
    this.releases.clear();
    this.tail = Promise.resolve();
  }

  /** Whether no request holds or waits for a place. */
  get idle(): boolean {
    return this.releases.size === 0;
  }
}

/** The page's one chain for generation requests. */
export const requestChain = new RequestChain();

export function resetRequestChain(): void {
  requestChain.reset();
}
