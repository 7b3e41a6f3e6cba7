// What the page's caches keep by key (an image id, a task id): the listeners that follow a key, and the most
// recently used values.

export class KeyedListeners<Listener> {
  private readonly byKey = new Map<string, Set<Listener>>();

  /** Adds the listener for the key; the answer takes it away again. */
  add(key: string, listener: Listener): () => void {
    let listeners = this.byKey.get(key);
    if (!listeners) {
      listeners = new Set();
      this.byKey.set(key, listeners);
    }
    listeners.add(listener);
    return () => {
      const current = this.byKey.get(key);
      if (!current) return;
      current.delete(listener);
      if (current.size === 0) this.byKey.delete(key);
    };
  }

  /** Whether anything listens for the key now. */
  has(key: string): boolean {
    return this.byKey.has(key);
  }

  /** The key's listeners now, as a list of its own, so that one may let go while they are called. */
  of(key: string): Listener[] {
    return [...(this.byKey.get(key) ?? [])];
  }
}

/** Puts the value under the key as the most recently used, dropping the least recently used beyond `capacity`. */
export function keepRecent<V>(map: Map<string, V>, key: string, value: V, capacity: number): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > capacity) map.delete(map.keys().next().value as string);
}
