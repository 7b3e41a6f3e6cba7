// One instance of each value that many records hold alike. A long history's tasks mostly share their
// parameters, provider, model and status; each parsed record would otherwise hold its own copies of them,
// which at a hundred thousand tasks is most of what the list weighs.

/** Beyond this many distinct values a share starts afresh (what is shared stays shared). */
const SHARE_LIMIT = 4096;

/** Values kept by a key, so that equal values are held once. Shared values must never be changed. */
export class ValueShare<T> {
  private readonly known = new Map<string, T>();

  /** The value kept under the key, else the given value, kept from now on. */
  share(key: string, value: T): T {
    const known = this.known.get(key);
    if (known !== undefined) return known;
    if (this.known.size >= SHARE_LIMIT) this.known.clear();
    this.known.set(key, value);
    return value;
  }
}

/** Texts longer than this are not shared: they are rarely alike and would keep much alive. */
const SHARED_TEXT_LENGTH = 256;

/** A share of short texts. */
export class TextShare {
  private readonly texts = new ValueShare<string>();

  share(text: string): string {
    return text.length > SHARED_TEXT_LENGTH ? text : this.texts.share(text, text);
  }
}
