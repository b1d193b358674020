import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick, reactive } from "vue";
import { loadAllTranslations, setLocale } from "../../../src/app/i18n";
import {
  createStatusCenter,
  type StatusCenter,
  type StatusState,
} from "../../../src/app/layout/useStatusCenter";
import type { ConnectionState } from "../../../src/offline/gate";

loadAllTranslations();

interface FakeState {
  syncStatus: string;
  mailboxName?: string;
  currentFolder?: string;
  enrich: boolean;
  prefetch: { pending: number; inflight: number };
  outbox: { pending: number; inflight: number; failed: number; conflict: number };
  gate: ConnectionState;
  reason: string | null;
  offlineMode: boolean;
}

function fakeSources() {
  const s = reactive<FakeState>({
    syncStatus: "",
    currentFolder: "INBOX",
    enrich: false,
    prefetch: { pending: 0, inflight: 0 },
    outbox: { pending: 0, inflight: 0, failed: 0, conflict: 0 },
    gate: "online",
    reason: null,
    offlineMode: false,
  });
  const pause = vi.fn();
  const resume = vi.fn();
  const center = createStatusCenter({
    syncStatus: () => s.syncStatus,
    mailboxName: () => s.mailboxName,
    currentFolder: () => s.currentFolder,
    enrichBusy: () => s.enrich,
    prefetch: () => s.prefetch,
    outbox: () => s.outbox,
    connectionState: () => s.gate,
    lastReason: () => s.reason,
    offlineMode: () => s.offlineMode,
    pause,
    resume,
  });
  return { s, center, pause, resume };
}

let s: ReturnType<typeof fakeSources>["s"];
let center: StatusCenter;

beforeEach(() => {
  setLocale("en");
  vi.useFakeTimers();
  ({ s, center } = fakeSources());
});

afterEach(() => vi.useRealTimers());

/** Makes the centre busy, then lets it settle for `ms`. */
async function busyThenQuiet(ms: number) {
  s.prefetch.pending = 1;
  await nextTick();
  s.prefetch.pending = 0;
  await nextTick();
  vi.advanceTimersByTime(ms);
}

describe("status centre state", () => {
  it("orders error > offline > degraded > idle > working", async () => {
    s.prefetch.inflight = 1;
    const seen: StatusState[] = [center.state.value];
    s.gate = "degraded";
    seen.push(center.state.value);
    s.gate = "offline";
    seen.push(center.state.value);
    s.syncStatus = "error";
    seen.push(center.state.value);
    expect(seen).toEqual(["working", "degraded", "offline", "error"]);
  });

  it("turns idle only 500 ms after the last busy moment, and the idle chip minimal after 4 s", async () => {
    expect([center.state.value, center.idleVisible.value]).toEqual(["idle", true]);
    s.syncStatus = "syncing";
    expect(center.state.value).toBe("working");
    s.syncStatus = "";
    vi.advanceTimersByTime(300);
    // Busy again before settling: the delay starts over.
    s.outbox.inflight = 1;
    s.outbox.inflight = 0;
    vi.advanceTimersByTime(499);
    expect(center.state.value).toBe("working");
    vi.advanceTimersByTime(1);
    expect([center.state.value, center.idleVisible.value]).toEqual(["idle", true]);
    vi.advanceTimersByTime(3999);
    expect(center.idleVisible.value).toBe(true);
    vi.advanceTimersByTime(1);
    expect(center.idleVisible.value).toBe(false);
    // Any other state shows the chip in full again.
    s.gate = "degraded";
    expect(center.idleVisible.value).toBe(true);
  });

  it("gives the state's colour", async () => {
    const colours: Record<string, string> = {};
    colours[center.state.value] = center.color.value;
    s.enrich = true;
    colours[center.state.value] = center.color.value;
    s.gate = "degraded";
    colours[center.state.value] = center.color.value;
    s.gate = "offline";
    colours[center.state.value] = center.color.value;
    s.syncStatus = "error";
    colours[center.state.value] = center.color.value;
    expect(colours).toEqual({
      idle: "#10b981",
      working: "#3b82f6",
      degraded: "#f59e0b",
      offline: "#64748b",
      error: "#dc2626",
    });
  });
});

describe("status centre texts", () => {
  const cases: Array<[string, (src: typeof s) => void, string]> = [
    ["error", (x) => (x.syncStatus = "error"), "Sync failed — click to retry"],
    ["offline, empty queue", (x) => (x.gate = "offline"), "Offline"],
    [
      "offline with 3 pending",
      (x) => ((x.gate = "offline"), (x.outbox.pending = 3)),
      "Offline · 3 pending",
    ],
    ["degraded", (x) => (x.gate = "degraded"), "Reconnecting…"],
    [
      "degraded with a failed and a conflicting entry",
      (x) => ((x.gate = "degraded"), (x.outbox.failed = 1), (x.outbox.conflict = 1)),
      "Reconnecting… · 2 pending",
    ],
    [
      "uploading wins over downloading",
      (x) => ((x.outbox.inflight = 2), (x.prefetch.pending = 5)),
      "Uploading 2 changes",
    ],
    [
      "downloading counts waiting and running",
      (x) => ((x.prefetch.pending = 5), (x.prefetch.inflight = 2), (x.syncStatus = "syncing")),
      "Downloading 7 messages",
    ],
    [
      "syncing the current mailbox",
      (x) => ((x.syncStatus = "syncing"), (x.mailboxName = "Projects")),
      "Syncing Projects",
    ],
    [
      "syncing without a mailbox name",
      (x) => ((x.syncStatus = "syncing"), (x.currentFolder = "Sent Items")),
      "Syncing Sent Items",
    ],
    [
      "syncing with neither",
      (x) => ((x.syncStatus = "syncing"), (x.currentFolder = undefined)),
      "Syncing INBOX",
    ],
    ["indexing", (x) => (x.enrich = true), "Indexing search"],
  ];

  it.each(cases)("labels %s", (_name, arrange, label) => {
    arrange(s);
    expect(center.label.value).toBe(label);
  });

  it("says all caught up when idle", () => {
    expect(center.label.value).toBe("All caught up");
  });

  it("reads working when busy with nothing it can name", async () => {
    // Busy ended, not yet settled, nothing left to name.
    await busyThenQuiet(100);
    expect([center.state.value, center.label.value]).toEqual(["working", "Working…"]);
  });

  it("joins the detail with the gate's reason and the prefetch queue above 100", () => {
    s.prefetch.pending = 100;
    s.reason = "navigator.online";
    expect(center.detail.value).toBe("Downloading 100 messages — navigator.online");
    s.prefetch.pending = 101;
    expect(center.detail.value).toBe(
      "Downloading 101 messages — navigator.online — 101 waiting in queue",
    );
    s.gate = "offline";
    expect(center.detail.value).toBe("Offline — navigator.online");
  });

  it("lists the running tasks with their counts", () => {
    expect(center.tasks.value).toEqual([]);
    s.syncStatus = "syncing";
    s.prefetch = { pending: 4, inflight: 1 };
    s.outbox = { pending: 2, inflight: 0, failed: 1, conflict: 5 };
    s.enrich = true;
    expect(center.tasks.value).toEqual([
      { id: "mail-sync", kind: "sync", label: "Syncing folder headers" },
      {
        id: "prefetch",
        kind: "prefetch",
        label: "Downloading message bodies",
        count: 5,
        canPause: true,
      },
      { id: "outbox", kind: "outbox", label: "Waiting to upload changes", count: 3 },
      { id: "enrich", kind: "enrich", label: "Building search index" },
    ]);
    s.outbox.inflight = 1;
    expect(center.tasks.value[2]).toMatchObject({ label: "Uploading changes to server", count: 4 });
  });
});

describe("pausing downloads", () => {
  it("reaches the scheduler once per change and marks the prefetch task", () => {
    const { s: src, center: c, pause, resume } = fakeSources();
    src.prefetch.pending = 2;
    c.pauseAll();
    c.pauseAll();
    expect(c.isPaused.value).toBe(true);
    expect(c.tasks.value[0].canPause).toBe(false);
    c.resumeAll();
    c.resumeAll();
    expect(pause.mock.calls).toEqual([["status-center-user-pause"]]);
    expect(resume.mock.calls).toEqual([["status-center-user-resume"]]);
  });

  it("keeps its own state when the scheduler throws", () => {
    const { center: c, pause } = fakeSources();
    pause.mockImplementation(() => {
      throw new Error("not started");
    });
    c.pauseAll();
    expect(c.isPaused.value).toBe(true);
  });
});
