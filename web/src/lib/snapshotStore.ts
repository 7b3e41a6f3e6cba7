// State kept outside React that views read whole and listen to: a gesture's or a control's state, which a
// component reads with `useSyncExternalStore(store.subscribe, () => store.snapshot)`. Each change makes a new
// snapshot; a change that alters no field makes none and tells no one.

export class SnapshotStore<T extends object> {
  private state: T;
  private readonly listeners = new Set<() => void>();

  constructor(initial: T) {
    this.state = initial;
  }

  get snapshot(): T {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  protected update(change: Partial<T>): void {
    const next = { ...this.state, ...change };
    const keys = Object.keys(change) as (keyof T)[];
    if (keys.every((key) => next[key] === this.state[key])) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }
}
