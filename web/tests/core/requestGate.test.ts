import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  beginBulk,
  clearBulkQueue,
  endBulk,
  gateRequest,
  isBulkActive,
  setOnBulkEnd,
} from "../../src/core/requestGate";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A request whose completion the test controls. */
function deferredRun(name: string, log: string[]) {
  let finish!: (value: string) => void;
  const run = vi.fn(() => {
    log.push("start " + name);
    return new Promise<string>((resolve) => {
      finish = (value) => {
        log.push("end " + name);
        resolve(value);
      };
    });
  });
  return { run, finish: (value = name) => finish(value) };
}

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  clearBulkQueue();
  setOnBulkEnd(null);
  vi.restoreAllMocks();
});

describe("request gate", () => {
  it("holds ordinary requests while sending exempt ones at once", async () => {
    beginBulk();
    const sync = vi.fn(async () => "synced");
    const held = gateRequest("folderSync", sync);
    for (const op of ["messageMove", "messageCopy", "messageRemove", "mapMessageIdsToUids"]) {
      await expect(gateRequest(op, async () => op)).resolves.toBe(op);
    }
    expect(sync).not.toHaveBeenCalled();
    endBulk();
    await expect(held).resolves.toBe("synced");
  });

  it("releases queued requests one at a time in order, after the last nested end", async () => {
    const log: string[] = [];
    const a = deferredRun("a", log);
    const b = deferredRun("batch(2)", log);
    beginBulk();
    beginBulk();
    const first = gateRequest("folderSync", a.run);
    const second = gateRequest("batch(2)", b.run);
    endBulk();
    await flush();
    expect(log).toEqual([]);
    endBulk();
    await flush();
    expect(log).toEqual(["start a"]);
    a.finish();
    await expect(first).resolves.toBe("a");
    await flush();
    b.finish();
    await expect(second).resolves.toBe("batch(2)");
    expect(log).toEqual(["start a", "end a", "start batch(2)", "end batch(2)"]);
  });

  it("gives a released request's error to its own caller and goes on", async () => {
    beginBulk();
    const failing = gateRequest("a", async () => {
      throw new Error("server said no");
    });
    const next = gateRequest("b", async () => "fine");
    endBulk();
    await expect(failing).rejects.toThrow("server said no");
    await expect(next).resolves.toBe("fine");
  });

  it("stops releasing when a bulk operation begins, after the request in flight", async () => {
    const log: string[] = [];
    const a = deferredRun("a", log);
    const b = deferredRun("b", log);
    beginBulk();
    const first = gateRequest("a", a.run);
    const second = gateRequest("b", b.run);
    endBulk();
    await flush();
    beginBulk();
    a.finish();
    await first;
    await flush();
    expect(b.run).not.toHaveBeenCalled();
    endBulk();
    await flush();
    b.finish();
    await second;
    expect(log).toEqual(["start a", "end a", "start b", "end b"]);
  });

  it("runs the end hook on every return to depth 0, an unmatched end included", () => {
    const hook = vi.fn(() => {
      throw new Error("hook failed");
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    setOnBulkEnd(hook);
    beginBulk();
    endBulk();
    endBulk();
    expect(isBulkActive()).toBe(false);
    expect(hook).toHaveBeenCalledTimes(2);
  });

  it("rejects every queued request at logout and opens the gate without the hook", async () => {
    const hook = vi.fn();
    setOnBulkEnd(hook);
    beginBulk();
    beginBulk();
    const queued = ["a", "b", "c"].map((op) => gateRequest(op, async () => op));
    clearBulkQueue();
    for (const request of queued) {
      await expect(request).rejects.toThrow("Session teardown — queued request discarded");
    }
    expect(isBulkActive()).toBe(false);
    expect(hook).not.toHaveBeenCalled();
    await expect(gateRequest("d", async () => "d")).resolves.toBe("d");
  });
});
