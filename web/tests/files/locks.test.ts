import { afterEach, describe, expect, it, vi } from "vitest";
import { runCleanups } from "../../src/core/cleanup";
import {
  fetchItemAttributes,
  fileDirCreate,
  getHeldLockToken,
  listFiles,
  lockFileItem,
  testFileLock,
  unlockFileItem,
  type FileItem,
} from "../../src/files/storage";
import { useEngine } from "../helpers/engineFiles";
import { openSession, useZenroServer } from "../helpers/zenroServer";
import { sentOps, signIn } from "./storageSession";

const { server } = useZenroServer();
useEngine();
afterEach(() => runCleanups());

// Captured before any test fakes the timers: waits for the network run on real time.
const realSetTimeout = globalThis.setTimeout;

/** Resolves once `check` passes, polling on real time so the fake clock stands still. */
async function settle(check: () => void, timeoutMs = 10000): Promise<void> {
  const deadline = performance.now() + timeoutMs;
  for (;;) {
    try {
      check();
      return;
    } catch (err) {
      if (performance.now() > deadline) throw err;
      await new Promise((resolve) => realSetTimeout(resolve, 5));
    }
  }
}

const REPORT = "/docs/report.txt";
const node = (path: string) => server().files.node("ann", path)!;

/** Fake clock and timers once signed in: the network keeps running on its own. */
async function signInWithFakeTimers() {
  await signIn(server());
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(new Date(2026, 4, 6, 7, 8, 9));
}

const lockRequests = () => sentOps(server(), "fileLock");

/** Lets a refresh due by now reach the server and come back. */
async function passRefresh(count: number) {
  await vi.advanceTimersByTimeAsync(295_000);
  await settle(() => expect(lockRequests().length).toBeGreaterThanOrEqual(count));
}

describe("taking and refreshing locks", () => {
  it("sends the exact lock request and refreshes every 295 s until a refresh fails", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    await signInWithFakeTimers();
    const { token, expires } = await lockFileItem("docs/report.txt");
    expect(token).toBe(node(REPORT).lock!.token);
    expect(expires).toBe(new Date(2026, 4, 6, 7, 13, 9).getTime());
    expect(getHeldLockToken(REPORT)).toBe(token);
    expect(lockRequests()).toEqual([
      `<fileLock fileName="${REPORT}" mode="lock" scope="exclusive" type="write" timeTill="20260506T071309"><owner>ann@127.0.0.1</owner></fileLock>`,
    ]);

    await vi.advanceTimersByTimeAsync(294_000);
    expect(lockRequests()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    await settle(() => expect(lockRequests()).toHaveLength(2));
    expect(lockRequests()[1]).toBe(
      `<fileLock fileName="${REPORT}" mode="lock" timeTill="20260506T071804" token="${token}"/>`,
    );
    await settle(() =>
      expect(vi.mocked(console.info).mock.calls.some((c) => c[0] === "[fileLock] refreshed")).toBe(
        true,
      ),
    );
    await passRefresh(3);
    expect(node(REPORT).lock!.timeTill).toBe("20260506T072259");

    server().switches.fileFailures = { lockRefresh: [REPORT] };
    await passRefresh(4);
    await settle(() => expect(getHeldLockToken(REPORT)).toBeUndefined());
    expect(
      vi.mocked(console.warn).mock.calls.some((c) => c[0] === "[fileLock] refresh failed for"),
    ).toBe(true);
    await vi.advanceTimersByTimeAsync(3 * 295_000);
    expect(lockRequests()).toHaveLength(4);
  });

  it.each(["fileLock", "first", "trailing"] as const)(
    "finds the token in a %s answer",
    async (lockTokenShape) => {
      await signIn(server());
      server().switches.lockTokenShape = lockTokenShape;
      const { token } = await lockFileItem(REPORT);
      expect(token).toMatch(/^opaquelocktoken:/);
      expect(token).toBe(node(REPORT).lock!.token);
    },
  );

  it("refuses an answer without a token and keeps no lock", async () => {
    await signIn(server());
    server().handlers.fileLock = ({ id }) => `<fileLock id="${id}" timeTill="20260506T071309"/>`;
    await expect(lockFileItem(REPORT)).rejects.toThrow(
      "fileLock: no token in response — server likely rejected the request",
    );
    expect(getHeldLockToken(REPORT)).toBeUndefined();
  });

  it("reads the server's end time as UTC with a Z and as local time without", async () => {
    await signIn(server());
    server().handlers.fileLock = ({ id }) =>
      `<fileLock id="${id}" token="t1" timeTill="20300102T030405Z"/>`;
    expect((await lockFileItem("/a.txt")).expires).toBe(Date.UTC(2030, 0, 2, 3, 4, 5));
    server().handlers.fileLock = ({ id }) =>
      `<fileLock id="${id}" token="t2" timeTill="20300102T030405"/>`;
    expect((await lockFileItem("/B.txt")).expires).toBe(new Date(2030, 0, 2, 3, 4, 5).getTime());
  });
});

describe("releasing locks", () => {
  it("unlocks with the held token, and counts a lock the server lost as released", async () => {
    await signInWithFakeTimers();
    const { token } = await lockFileItem(REPORT);
    await unlockFileItem(REPORT);
    expect(node(REPORT).lock).toBeNull();
    expect(lockRequests()[1]).toBe(
      `<fileLock fileName="${REPORT}" mode="unlock" token="${token}"><owner>ann@127.0.0.1</owner></fileLock>`,
    );
    expect(getHeldLockToken(REPORT)).toBeUndefined();

    await lockFileItem(REPORT);
    node(REPORT).lock = null; // expired on the server
    await expect(unlockFileItem(REPORT)).resolves.toBeUndefined();
    expect(getHeldLockToken(REPORT)).toBeUndefined();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(lockRequests()).toHaveLength(4);

    await unlockFileItem("/a.txt");
    expect(lockRequests()).toHaveLength(4);
  });

  it("rethrows other unlock failures and forgets the lock", async () => {
    await signIn(server());
    await lockFileItem(REPORT);
    server().switches.opErrorText = { fileLock: "storage is read-only" };
    await expect(unlockFileItem(REPORT)).rejects.toThrow("storage is read-only");
    expect(getHeldLockToken(REPORT)).toBeUndefined();
  });

  it("stops every refresh when the session cannot be recovered", async () => {
    await signInWithFakeTimers();
    await lockFileItem(REPORT);
    await lockFileItem("/a.txt");
    window.dispatchEvent(new Event("norva-zenro-session-unrecoverable"));
    expect(getHeldLockToken(REPORT)).toBeUndefined();
    expect(getHeldLockToken("/a.txt")).toBeUndefined();
    await vi.advanceTimersByTimeAsync(2 * 295_000);
    expect(lockRequests()).toHaveLength(2);
  });
});

describe("testing locks", () => {
  it("tells an unlocked file, the own lock, another's lock and a refused test apart", async () => {
    await signIn(server());
    expect(await testFileLock(REPORT)).toEqual({ locked: false, mine: false });
    const { token } = await lockFileItem(REPORT);
    expect(await testFileLock(REPORT)).toMatchObject({
      locked: true,
      mine: true,
      owner: "ann@127.0.0.1",
      token,
    });
    await unlockFileItem(REPORT);

    const cara = await openSession(server(), "cara", "cara-pass");
    await cara.sync(
      `<fileLock id="1" fileName="~ann/docs/report.txt" mode="lock" timeTill="20300102T030405"><owner>cara@example.test</owner></fileLock>`,
    );
    expect(await testFileLock(REPORT)).toMatchObject({
      locked: true,
      mine: false,
      owner: "cara@example.test",
      expires: new Date(2030, 0, 2, 3, 4, 5).getTime(),
    });
    await expect(lockFileItem(REPORT)).rejects.toThrow("storage file is locked");

    server().switches.testLockRefuses = true;
    expect(await testFileLock(REPORT)).toEqual({ locked: true, mine: false });
    server().switches.opErrorText = { fileLock: "storage is offline" };
    await expect(testFileLock(REPORT)).rejects.toThrow("storage is offline");
  });
});

describe("item attributes", () => {
  it.each([
    ["locks", "lockedBy from the owner attribute", "timeTill"],
    ["fileLockData", "lockedBy from the owner child", "timeTill"],
    ["elem", "lockedBy from the user attribute", "expires"],
  ] as const)(
    "asks all items in one batch and reads a %s lock (%s, %s)",
    async (attrLockShape, ..._) => {
      await signIn(server());
      server().switches.attrLockShape = attrLockShape;
      Object.assign(node("/a.txt"), { accessPwd: "k3Y" });
      Object.assign(node("/B.txt"), { acl: [{ key: "bob", rights: "r" }] });
      const { token } = await lockFileItem("/f.txt");
      const items = await listFiles("/");
      const files = items.filter((i) => !i.isDirectory);
      const before = server().syncBodies().length;
      await fetchItemAttributes(files);
      expect(server().syncBodies().length - before).toBe(1);
      expect(
        server()
          .syncBodies()
          .at(-1)!
          .match(/<fileAttrRead /g),
      ).toHaveLength(4);
      const byName = Object.fromEntries(files.map((f) => [f.name, f]));
      expect(byName["a.txt"]).toMatchObject({
        isShared: true,
        hasPublicLink: true,
        hasACL: false,
        additionalState: 1,
        isLocked: false,
      });
      expect(byName["B.txt"]).toMatchObject({
        isShared: true,
        hasPublicLink: false,
        hasACL: true,
        additionalState: 2,
      });
      expect(byName["f.txt"]).toMatchObject({
        isShared: false,
        additionalState: 0,
        isLocked: true,
        lockedBy: "ann@127.0.0.1",
        lockToken: token,
        lockTimeTill: node("/f.txt").lock!.timeTill,
      });
      await unlockFileItem("/f.txt");
    },
  );

  it("does not ask again for a path whose read failed, until sign-out", async () => {
    await signIn(server());
    server().switches.fileFailures = { fileAttrRead: ["/a.txt"] };
    node("/a.txt").accessPwd = "k3Y";
    const item = (path: string) => ({ path, name: path.slice(1), isShared: true }) as FileItem;
    const items = [item("/a.txt"), item("/B.txt")];
    await fetchItemAttributes(items);
    expect(items[0]).toMatchObject({ isShared: false, additionalState: 0, isLocked: false });
    server().switches.fileFailures = {};
    await fetchItemAttributes(items);
    expect(sentOps(server(), "fileAttrRead")).toEqual([
      '<fileAttrRead fileName="/a.txt"/>',
      '<fileAttrRead fileName="/B.txt"/>',
      '<fileAttrRead fileName="/B.txt"/>',
    ]);
    await fetchItemAttributes([item("a.txt")]);
    expect(sentOps(server(), "fileAttrRead")).toHaveLength(3);

    await runCleanups();
    const again = [item("/a.txt")];
    await fetchItemAttributes(again);
    expect(again[0]).toMatchObject({ isShared: true, hasPublicLink: true });
  });
});

describe("sign-out clean-up", () => {
  it("empties the memory sets and the lock table and keeps the local-storage keys", async () => {
    await signInWithFakeTimers();
    await fileDirCreate("/New");
    await lockFileItem(REPORT);
    await runCleanups();
    expect(getHeldLockToken(REPORT)).toBeUndefined();
    await vi.advanceTimersByTimeAsync(2 * 295_000);
    expect(lockRequests()).toHaveLength(1);
    expect(localStorage.getItem("norva-filedircreate:_:/New")).toBe("1");
    await signIn(server());
    await fileDirCreate("/New");
    expect(sentOps(server(), "fileDirCreate")).toHaveLength(1);
  });
});
