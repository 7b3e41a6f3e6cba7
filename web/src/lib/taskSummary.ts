// What the page keeps of every task of the history: what the history's filter, its order and the rules that
// count the whole history read, and what a card shows while its record is on its way. A long history is kept
// as these; the whole records of the tasks on screen, open or changed are read from the store as needed.

import type { TaskParams, TaskRecord, TaskStatus } from "./records";

const STATUSES: readonly TaskStatus[] = ["running", "done", "error"];

/** The number of a status outside STATUSES, whose text the summary's rare fields keep. */
const OTHER_STATUS = 3;

/**
 * How a summary packs its status, favourite mark and output count into one number: the status's number in
 * STATUSES (or OTHER_STATUS) in the low bits, the mark above it, the count above that.
 */
const SummaryBits = {
  statusMask: 0b11,
  favourite: 0b100,
  outputsShift: 3,
} as const;

/** The most outputs a summary counts (far more than any task has, and what fits above the other bits). */
const MAX_OUTPUT_COUNT = 2 ** 28 - 1;

/** What few tasks have: mask ids, or a stored status the page does not know. */
interface RareFields {
  readonly target: string | null;
  readonly image: string | null;
  readonly status: TaskStatus;
}

function bitsOf(task: TaskRecord): number {
  const known = STATUSES.indexOf(task.status);
  const outputs = Array.isArray(task.outputImages) ? Math.min(task.outputImages.length, MAX_OUTPUT_COUNT) : 0;
  return (
    (known < 0 ? OTHER_STATUS : known) |
    (task.isFavorite === true ? SummaryBits.favourite : 0) |
    (outputs << SummaryBits.outputsShift)
  );
}

function rareFieldsOf(task: TaskRecord): RareFields | null {
  const target = task.maskTargetImageId ?? null;
  const image = task.maskImageId ?? null;
  const unknownStatus = !STATUSES.includes(task.status);
  return unknownStatus || target !== null || image !== null ? { target, image, status: task.status } : null;
}

function promptOf(task: TaskRecord): string {
  return typeof task.prompt === "string" ? task.prompt : "";
}

/**
 * A task as the history list holds it: what the filter, the order and the rules that count the whole history
 * read, and what a card shows while its record is on its way. Small, since a long history holds one for each
 * task: the status, the favourite mark and the output count share one number, the rare fields one object that
 * most tasks do without, and an older page's tasks keep their ids and prompts in the page's joined texts.
 *
 * Never spread a summary, serialise it or build one as a plain object: its fields are getters over what it
 * packs, so a copy made so lacks them. Make one with summaryOf or pageSummariesOf, change one with
 * withFavourite.
 */
export class TaskSummary {
  private constructor(
    readonly createdAt: number,
    /** The record's params object itself (parsed records share equal ones), for the search. */
    readonly params: TaskParams,
    private readonly bits: number,
    private readonly rare: RareFields | null,
    /** The id itself, or the joined texts of the summary's page, where its id and prompt lie. */
    private readonly idOrPage: string | PageTexts,
    /** The prompt itself, or where the summary lies among its page's texts. */
    private readonly promptOrIndex: string | number,
  ) {}

  /** The summary of a record, sharing the record's texts, or the page's when it lies among a page's texts. */
  static of(task: TaskRecord, page: { texts: PageTexts; index: number } | null): TaskSummary {
    return new TaskSummary(
      task.createdAt,
      task.params,
      bitsOf(task),
      rareFieldsOf(task),
      page ? page.texts : task.id,
      page ? page.index : promptOf(task),
    );
  }

  get id(): string {
    const { idOrPage, promptOrIndex } = this;
    return typeof idOrPage === "string" ? idOrPage : idOrPage.id(promptOrIndex as number);
  }

  get prompt(): string {
    const { idOrPage, promptOrIndex } = this;
    return typeof idOrPage === "string"
      ? (promptOrIndex as string)
      : idOrPage.prompt(promptOrIndex as number);
  }

  /** The search's text of the prompt: the prompt lower-cased, taken from the page's where it has one. */
  get searchPrompt(): string {
    const { idOrPage, promptOrIndex } = this;
    return typeof idOrPage === "string"
      ? (promptOrIndex as string).toLowerCase()
      : idOrPage.lowerPrompt(promptOrIndex as number);
  }

  get status(): TaskStatus {
    const number = this.bits & SummaryBits.statusMask;
    return number === OTHER_STATUS ? this.rare!.status : STATUSES[number];
  }

  get isFavorite(): boolean {
    return (this.bits & SummaryBits.favourite) !== 0;
  }

  get outputCount(): number {
    return this.bits >>> SummaryBits.outputsShift;
  }

  get maskTargetImageId(): string | null {
    return this.rare?.target ?? null;
  }

  get maskImageId(): string | null {
    return this.rare?.image ?? null;
  }

  /** Whether the summary is the task's, read without making an id text. */
  hasId(id: string): boolean {
    const { idOrPage, promptOrIndex } = this;
    return typeof idOrPage === "string" ? idOrPage === id : idOrPage.hasId(promptOrIndex as number, id);
  }

  /**
   * The summary with the favourite mark set or cleared (itself when the mark is so already), sharing everything
   * else; for a task whose record the page does not hold.
   */
  withFavourite(isFavorite: boolean): TaskSummary {
    if (this.isFavorite === isFavorite) return this;
    const bits = isFavorite ? this.bits | SummaryBits.favourite : this.bits & ~SummaryBits.favourite;
    return new TaskSummary(this.createdAt, this.params, bits, this.rare, this.idOrPage, this.promptOrIndex);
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

const summaries = new WeakMap<TaskRecord, TaskSummary>();

/** The record's summary; the same object for the same record. */
export function summaryOf(task: TaskRecord): TaskSummary {
  const known = summaries.get(task);
  if (known) return known;
  const summary = TaskSummary.of(task, null);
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
  return tasks.map((task, index) => TaskSummary.of(task, { texts, index }));
}

/** Where the task is in the list, or -1; a long list's search makes no text for each task. */
export function indexOfTask(tasks: readonly TaskSummary[], id: string): number {
  for (let index = 0; index < tasks.length; index++) if (tasks[index].hasId(id)) return index;
  return -1;
}
