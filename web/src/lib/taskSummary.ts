// What the page keeps of every task of the history: what the history's filter, its order and the rules that
// count the whole history read, and what a card shows while its record is on its way. A long history is kept
// as these; the whole records of the tasks on screen, open or changed are read from the store as needed.

import type { TaskParams, TaskRecord, TaskStatus } from "./records";

export interface TaskSummary {
  readonly id: string;
  readonly createdAt: number;
  readonly status: TaskStatus;
  readonly isFavorite: boolean;
  readonly prompt: string;
  /** The record's params object itself (parsed records share equal ones), for the search. */
  readonly params: TaskParams;
  readonly outputCount: number;
  readonly maskTargetImageId: string | null;
  readonly maskImageId: string | null;
}

const STATUSES: readonly TaskStatus[] = ["running", "done", "error"];
const FAVOURITE_BIT = 4;
const OUTPUTS_SHIFT = 3;

/** The number of a status outside STATUSES, whose text the summary's rare fields keep. */
const OTHER_STATUS = 3;

/** What few tasks have: mask ids, or a stored status the page does not know. */
interface RareFields {
  readonly target: string | null;
  readonly image: string | null;
  readonly status: TaskStatus;
}

/** A summary's fields besides its id and prompt, packed. */
interface Packed {
  readonly bits: number;
  readonly rare: RareFields | null;
}

function pack(task: TaskRecord): Packed {
  const known = STATUSES.indexOf(task.status);
  const outputs = Array.isArray(task.outputImages) ? Math.min(task.outputImages.length, MAX_OUTPUT_COUNT) : 0;
  const bits =
    (known < 0 ? OTHER_STATUS : known) |
    (task.isFavorite === true ? FAVOURITE_BIT : 0) |
    (outputs << OUTPUTS_SHIFT);
  const target = task.maskTargetImageId ?? null;
  const image = task.maskImageId ?? null;
  const rare = known < 0 || target !== null || image !== null ? { target, image, status: task.status } : null;
  return { bits, rare };
}

// Small shapes, since a long history holds one for each task. The status, the favourite and the output count
// share one number, and the rare fields one object that most tasks do without.
abstract class Summary implements TaskSummary {
  abstract readonly id: string;
  abstract readonly prompt: string;
  readonly createdAt: number;
  readonly params: TaskParams;
  private readonly bits: number;
  private readonly rare: RareFields | null;

  constructor(task: TaskRecord) {
    this.createdAt = task.createdAt;
    this.params = task.params;
    ({ bits: this.bits, rare: this.rare } = pack(task));
  }

  get status(): TaskStatus {
    const number = this.bits & 3;
    return number === OTHER_STATUS ? this.rare!.status : STATUSES[number];
  }

  get isFavorite(): boolean {
    return (this.bits & FAVOURITE_BIT) !== 0;
  }

  get outputCount(): number {
    return this.bits >>> OUTPUTS_SHIFT;
  }

  get maskTargetImageId(): string | null {
    return this.rare?.target ?? null;
  }

  get maskImageId(): string | null {
    return this.rare?.image ?? null;
  }

  /** The same summary with the favourite mark set or cleared, sharing everything else. */
  withFavourite(isFavorite: boolean): TaskSummary {
    const copy = Object.assign(Object.create(Object.getPrototypeOf(this) as object) as Summary, this);
    (copy as unknown as { bits: number }).bits = isFavorite
      ? this.bits | FAVOURITE_BIT
      : this.bits & ~FAVOURITE_BIT;
    return copy;
  }
}

function promptOf(task: TaskRecord): string {
  return typeof task.prompt === "string" ? task.prompt : "";
}

/** The summary of a record the page holds or just made: it shares the record's texts. */
class RecordSummary extends Summary {
  readonly id: string;
  readonly prompt: string;

  constructor(task: TaskRecord) {
    super(task);
    this.id = task.id;
    this.prompt = promptOf(task);
  }
}

/** Where the text at `index` begins in a joined text whose ends are given: where the one before ends. */
function startOf(ends: Uint32Array, index: number): number {
  return index === 0 ? 0 : ends[index - 1];
}

/** The capital sigma, whose lower case depends on the letters after it (final "ς" or "σ"). */
const CAPITAL_SIGMA = "\u03a3";

/**
 * The page's joined prompts lower-cased, where that gives each prompt exactly its own lower case: null where
 * that is the joined text itself, or where a prompt's lower case would differ in length or depend on the
 * prompt that follows it (a capital sigma at a prompt's end turns final "ς" alone, "σ" before a letter).
 */
function joinedLowerCase(prompts: string): string | null {
  if (prompts.includes(CAPITAL_SIGMA)) return null;
  const lower = prompts.toLowerCase();
  return lower === prompts || lower.length !== prompts.length ? null : lower;
}

/**
 * The ids and the prompts of a page of older tasks, each joined into one text: a string of their own for each
 * of a long history's tasks would cost several times their characters, and lie scattered among what the page's
 * reading left behind.
 */
class PageTexts {
  private readonly ids: string;
  private readonly prompts: string;
  /** The prompts lower-cased for the search, where that gives each prompt its own lower case (above). */
  private readonly lowerPrompts: string | null;
  /** Where each task's id and prompt end in the joined texts. */
  private readonly idEnds: Uint32Array;
  private readonly promptEnds: Uint32Array;

  constructor(tasks: readonly TaskRecord[]) {
    this.idEnds = new Uint32Array(tasks.length);
    this.promptEnds = new Uint32Array(tasks.length);
    let idEnd = 0;
    let promptEnd = 0;
    tasks.forEach((task, index) => {
      this.idEnds[index] = idEnd += task.id.length;
      this.promptEnds[index] = promptEnd += promptOf(task).length;
    });
    this.ids = tasks.map((task) => task.id).join("");
    this.prompts = tasks.map(promptOf).join("");
    this.lowerPrompts = joinedLowerCase(this.prompts);
  }

  id(index: number): string {
    return this.ids.slice(startOf(this.idEnds, index), this.idEnds[index]);
  }

  prompt(index: number): string {
    return this.prompts.slice(startOf(this.promptEnds, index), this.promptEnds[index]);
  }

  /** The prompt lower-cased: the search's text of it. */
  lowerPrompt(index: number): string {
    if (this.lowerPrompts === null) return this.prompt(index).toLowerCase();
    return this.lowerPrompts.slice(startOf(this.promptEnds, index), this.promptEnds[index]);
  }

  /** Whether the task at `index` has the id, read without making its id's text. */
  hasId(index: number, id: string): boolean {
    const start = startOf(this.idEnds, index);
    return this.idEnds[index] - start === id.length && this.ids.startsWith(id, start);
  }
}

/** The summary of an older task whose record the page let go of: its texts lie in its page's joined ones. */
class PageSummary extends Summary {
  constructor(
    task: TaskRecord,
    private readonly texts: PageTexts,
    private readonly index: number,
  ) {
    super(task);
  }

  get id(): string {
    return this.texts.id(this.index);
  }

  get prompt(): string {
    return this.texts.prompt(this.index);
  }

  /** The search's text of the prompt, kept in the page's texts rather than for each task. */
  get searchPrompt(): string {
    return this.texts.lowerPrompt(this.index);
  }

  hasId(id: string): boolean {
    return this.texts.hasId(this.index, id);
  }
}

/** The most outputs a summary counts (far more than any task has). */
const MAX_OUTPUT_COUNT = 2 ** 28 - 1;

const summaries = new WeakMap<TaskRecord, TaskSummary>();

/** The record's summary; the same object for the same record. */
export function summaryOf(task: TaskRecord): TaskSummary {
  const known = summaries.get(task);
  if (known) return known;
  const summary = new RecordSummary(task);
  summaries.set(task, summary);
  return summary;
}

export function summariesOf(tasks: readonly TaskRecord[]): TaskSummary[] {
  return tasks.map(summaryOf);
}

/**
 * The summaries of a page of older tasks whose records the page lets go of: their ids and prompts are kept in
 * one text each for the whole page.
 */
export function pageSummariesOf(tasks: readonly TaskRecord[]): TaskSummary[] {
  const texts = new PageTexts(tasks);
  return tasks.map((task, index) => new PageSummary(task, texts, index));
}

/** The summary of the task once its favourite mark is set or cleared, where the page does not hold its record. */
export function summaryWithFavourite(summary: TaskSummary, isFavorite: boolean): TaskSummary {
  if (summary.isFavorite === isFavorite) return summary;
  return summary instanceof Summary ? summary.withFavourite(isFavorite) : { ...summary, isFavorite };
}

/** Whether the summary is the task's, read without making the summary's id text. */
export function isTask(task: TaskSummary, id: string): boolean {
  return task instanceof PageSummary ? task.hasId(id) : task.id === id;
}

/** Where the task is in the list, or -1; a long list's search makes no text for each task. */
export function indexOfTask(tasks: readonly TaskSummary[], id: string): number {
  for (let index = 0; index < tasks.length; index++) if (isTask(tasks[index], id)) return index;
  return -1;
}
