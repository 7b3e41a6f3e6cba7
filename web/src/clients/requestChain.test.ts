import { describe, expect, it } from "vitest";
import { isTransientError, RequestChain } from "./requestChain";

function deferred<T = string>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("RequestChain", () => {
  it("runs requests one after another in arrival order", async () => {
    const chain = new RequestChain();
    const log: string[] = [];
    const first = deferred();
    const a = chain.run(async () => {
      log.push("a start");
      const value = await first.promise;
      log.push("a end");
      return value;
    });
    const b = chain.run(async () => {
      log.push("b");
      return "b";
    });
    await flush();
    expect(log).toEqual(["a start"]);
    first.resolve("a");
    await expect(Promise.all([a, b])).resolves.toEqual(["a", "b"]);
    expect(log).toEqual(["a start", "a end", "b"]);
    expect(chain.idle).toBe(true);
  });

  it("lets the next request run after an ordinary failure, without a reset", async () => {
    const chain = new RequestChain();
    const failure = new Error("内容不合规");
    const a = chain.run(async () => {
      throw failure;
    });
    const b = chain.run(async () => "b");
    await expect(a).rejects.toBe(failure);
    await expect(b).resolves.toBe("b");
  });

  it("releases every waiter at once on a reset, while the holder is still in flight", async () => {
    const chain = new RequestChain();
    const holder = deferred();
    const started: string[] = [];
    const a = chain.run(() => holder.promise);
    const b = chain.run(async () => started.push("b"));
    const c = chain.run(async () => started.push("c"));
    await flush();
    expect(started).toEqual([]);
    chain.reset();
    await Promise.all([b, c]);
    expect(started.sort()).toEqual(["b", "c"]);
    const d = chain.run(async () => "d");
    await expect(d).resolves.toBe("d");
    holder.resolve("a");
    await expect(a).resolves.toBe("a");
  });

  it.each([
    [
      "a transient failure resets the chain: everything queued starts at once",
      new Error("HTTP 504"),
      ["b", "c"],
    ],
    ["an ordinary failure keeps the order: the third waits for the second", new Error("内容不合规"), ["b"]],
  ])("%s", async (_name, failure, startedWhileSecondRuns) => {
    const chain = new RequestChain();
    const second = deferred();
    const started: string[] = [];
    const a = chain.run(async () => {
      throw failure;
    });
    const b = chain.run(() => {
      started.push("b");
      return second.promise;
    });
    const c = chain.run(async () => started.push("c"));
    await expect(a).rejects.toBe(failure);
    await flush();
    expect(started).toEqual(startedWhileSecondRuns);
    second.resolve("b");
    await Promise.all([b, c]);
    expect(started).toEqual(["b", "c"]);
    expect(chain.idle).toBe(true);
  });
});

describe("isTransientError", () => {
  it.each([
    [new DOMException("Aborted", "AbortError"), true],
    [new Error("upstream answered 504 after 60 s"), true],
    [new Error("HTTP 502"), true],
    ["HTTP 503", true],
    [new Error("status 524"), true],
    [new Error("NetworkError when attempting to fetch resource."), true],
    [new TypeError("Failed to fetch"), true],
    [new TypeError("fetch failed"), true],
    [new Error("Bad Gateway"), true],
    [new Error("GATEWAY TIMEOUT"), true],
    [new Error("Service Unavailable"), true],
    [new Error("request timeout"), true],
    [new Error("Request cancelled by user"), true],
    [new Error("The operation was aborted."), true],
    [new Error("error 5040"), false],
    [new Error("15045 tokens"), false],
    [new Error("后端服务没有返回图片。"), false],
    [new Error("HTTP 500"), false],
    [null, false],
    [{ message: "network down" }, true],
  ])("%s → %s", (failure, expected) => {
    expect(isTransientError(failure)).toBe(expected);
  });
});
