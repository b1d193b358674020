// The policy with a recording bridge, fake timers and a fixed clock.
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { installFakeShell } from "../helpers/fakeShell";
import type { MailNotifyEvent } from "../../src/notifications/policy";
import { defaultPrefs, PREFS_KEY, type NotifyPrefs } from "../../src/notifications/prefs";

type Policy = typeof import("../../src/notifications/policy");

let shell: ReturnType<typeof installFakeShell>;
let policy: Policy;
let warn: MockInstance<typeof console.warn>;

const NOW = new Date(2026, 11, 17, 12, 0, 0);

async function load(over: Partial<NotifyPrefs> = {}): Promise<void> {
  localStorage.setItem(PREFS_KEY, JSON.stringify({ ...defaultPrefs(), ...over }));
  vi.resetModules();
  policy = await import("../../src/notifications/policy");
}

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  shell = installFakeShell();
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  await load();
});

afterEach(() => {
  vi.useRealTimers();
  warn.mockRestore();
  shell.uninstall();
  localStorage.clear();
});

const ovk = (uid: string, over: Partial<MailNotifyEvent> = {}): MailNotifyEvent => ({
  source: { kind: "ovk" },
  mailbox: "INBOX",
  mailboxAttributes: ["inbox"],
  uid,
  subject: `Subject ${uid}`,
  fromName: "Bob",
  fromEmail: "bob@example.test",
  ...over,
});

const pushed = () =>
  shell.calls.filter((c) => c.command === "notify_center_push").map((c) => c.args.item);
const counts = () =>
  shell.calls.filter((c) => c.command === "tray_set_unread_count").map((c) => c.args.count);
const warnings = () => warn.mock.calls.map((args) => String(args[0]));

describe("the decision", () => {
  it.each<[string, Partial<NotifyPrefs>, Partial<MailNotifyEvent>, string]>([
    ["disabled", { enabled: false }, {}, "notifications disabled"],
    ["quiet", { quietFrom: "11:00", quietTo: "13:00" }, {}, "quiet hours"],
    ["muted", { mutedUntil: NOW.getTime() + 60000 }, {}, "muted"],
    ["junk folder", {}, { mailbox: "Junk", mailboxAttributes: ["junk"] }, "silent folder"],
    ["folder rule", { accountFolderNotify: { ovk: { INBOX: false } } }, {}, "silent folder"],
    [
      "mail channel",
      { channels: { mail: false, chat: true, calendar: true } },
      {},
      "mail channel off",
    ],
    ["OVK off", { ovkEnabled: false }, {}, "OVK account off"],
    [
      "IMAP account off",
      { accountMail: { acc1: false } },
      { source: { kind: "imap", accountId: "acc1" } },
      "account off",
    ],
    [
      "chat channel",
      { channels: { mail: true, chat: false, calendar: true } },
      { source: { kind: "chat", peer: "bob@example.test" } },
      "chat channel off",
    ],
  ])("drops for %s with its warning", async (_, over, event, reason) => {
    await load(over);
    await policy.notifyMail(ovk("1", event));
    await vi.runAllTimersAsync();
    expect(pushed()).toEqual([]);
    expect(counts()).toEqual([]);
    expect(warnings()).toContain(`[notify] dropped (${reason}):`);
  });

  it("checks in order: the mute before the folder, the folder before the channel", async () => {
    await load({
      mutedUntil: NOW.getTime() + 1,
      channels: { mail: false, chat: true, calendar: true },
    });
    await policy.notifyMail(ovk("1", { mailboxAttributes: ["junk"] }));
    await load({ channels: { mail: false, chat: true, calendar: true } });
    await policy.notifyMail(ovk("1", { mailboxAttributes: ["junk"] }));
    expect(warnings()).toEqual(["[notify] dropped (muted):", "[notify] dropped (silent folder):"]);
  });

  it("notifies a junk folder with an explicit rule set to true", async () => {
    await load({ accountFolderNotify: { ovk: { Junk: true } } });
    await policy.notifyMail(ovk("1", { mailbox: "Junk", mailboxAttributes: ["junk"] }));
    expect(pushed()).toHaveLength(1);
  });

  it("lets a flagged message through the mute with muteAllowImportant, not an unflagged one", async () => {
    await load({ mutedUntil: NOW.getTime() + 60000 });
    await policy.notifyMail(ovk("1", { isFlagged: true }));
    await policy.notifyMail(ovk("2", { isFlagged: false }));
    expect(pushed().map((i) => (i as { id: string }).id)).toEqual(["flash::ovk::INBOX::1"]);
  });

  it("drops mail from the user's own address within 30 s of sending it", async () => {
    policy.recordOwnSend("Ann@Example.test");
    await policy.notifyMail(ovk("1", { fromEmail: "ann@example.TEST" }));
    expect(warnings()).toContain("[notify] dropped (own sent mail):");
    vi.advanceTimersByTime(30001);
    await policy.notifyMail(ovk("2", { fromEmail: "ann@example.test" }));
    expect(pushed()).toHaveLength(1);
  });

  it("drops mail for the folder in view while the page is visible", async () => {
    policy.setActiveFolder({ kind: "ovk" }, "INBOX");
    await policy.notifyMail(ovk("1"));
    expect(warnings()).toContain("[notify] dropped (folder in view):");
    await policy.notifyMail(ovk("2", { mailbox: "Work", mailboxAttributes: [] }));
    expect(pushed()).toHaveLength(1);
  });

  it("drops a uid it already notified, and forgets the oldest of 257", async () => {
    await policy.notifyMail(ovk("1"));
    await policy.notifyMail(ovk("1"));
    expect(warnings()).toContain("[notify] dropped (already notified):");
    for (let uid = 2; uid <= 257; uid++) await policy.notifyMail(ovk(String(uid)));
    expect(pushed()).toHaveLength(257);
    await policy.notifyMail(ovk("2"));
    expect(pushed()).toHaveLength(257);
    await policy.notifyMail(ovk("1"));
    expect(pushed()).toHaveLength(258);
  });
});

describe("flash and roll-up items", () => {
  it("gives three flashes and one roll-up for three messages within 5 s", async () => {
    await policy.notifyMail(ovk("11", { subject: "One" }));
    vi.advanceTimersByTime(2000);
    await policy.notifyMail(ovk("12", { subject: "", fromName: "" }));
    vi.advanceTimersByTime(2000);
    await policy.notifyMail(ovk("13 a", { subject: "Third", mailbox: "INBOX" }));
    await vi.advanceTimersByTimeAsync(4999);
    expect(pushed()).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    const flash = {
      kind: "mail",
      meta: "OVK · INBOX",
      avatar_id: "bob@example.test",
      persistent: false,
      auto_dismiss_ms: 5000,
      actions: [],
    };
    expect(pushed()).toEqual([
      {
        ...flash,
        id: "flash::ovk::INBOX::11",
        title: "Bob",
        body: "One",
        route: "/?folder=INBOX&uid=11",
      },
      {
        ...flash,
        id: "flash::ovk::INBOX::12",
        title: "bob@example.test",
        body: "(no subject)",
        route: "/?folder=INBOX&uid=12",
      },
      {
        ...flash,
        id: "flash::ovk::INBOX::13 a",
        title: "Bob",
        body: "Third",
        route: "/?folder=INBOX&uid=13%20a",
      },
      {
        id: "rollup::ovk::INBOX",
        kind: "mail",
        title: "3 new in INBOX",
        body: "Latest: Third",
        meta: "OVK · INBOX",
        persistent: true,
        actions: [],
        route: "/?folder=INBOX&uid=13%20a",
      },
    ]);
    expect(counts()).toEqual([1, 2, 3]);
    expect(localStorage.getItem("norva-notify-center-has-items")).toBe("1");
  });

  it("builds IMAP items with the account's accent, decoded folder and encoded route", async () => {
    await policy.notifyMail({
      source: { kind: "imap", accountId: "work" },
      mailbox: "INBOX/Entw&APw-rfe",
      uid: "7",
      fromEmail: "",
      fromName: "",
    });
    await vi.advanceTimersByTimeAsync(5000);
    expect(pushed()).toEqual([
      {
        id: "flash::imap::work::INBOX/Entw&APw-rfe::7",
        kind: "mail",
        title: "INBOX/Entw&APw-rfe",
        body: "(no subject)",
        meta: "work · Entwürfe",
        persistent: false,
        auto_dismiss_ms: 5000,
        actions: [],
        route: "/?folder=__imap__%2Fwork%2FINBOX%2FEntw%26APw-rfe&uid=7",
        accent: "16, 185, 129",
      },
      {
        id: "rollup::imap::work::INBOX/Entw&APw-rfe",
        kind: "mail",
        title: "Entwürfe",
        body: "(no subject)",
        meta: "work · Entwürfe",
        persistent: true,
        actions: [],
        route: "/?folder=__imap__%2Fwork%2FINBOX%2FEntw%26APw-rfe&uid=7",
        accent: "16, 185, 129",
      },
    ]);
  });

  it("builds chat items with the peer's route and the focus mode on a failed push", async () => {
    shell.fail("notify_center_push", "the window shell is not running");
    await policy.notifyChat({
      peer: "bob@example.test",
      peerName: "Bob",
      body: "Hi",
      messageId: "m1",
    });
    await vi.advanceTimersByTimeAsync(0);
    const pop = shell.calls.find((c) => c.command === "window_pop");
    expect(pop?.args).toEqual({ mode: "focus" });
    expect(shell.calls.find((c) => c.command === "notify_center_push")?.args.item).toMatchObject({
      id: "flash::chat::Bob::m1",
      kind: "chat",
      title: "Bob",
      body: "Hi",
      meta: "Chat · Bob",
      avatar_id: "bob@example.test",
      route: "/chat?peer=bob%40example.test",
    });
    expect(localStorage.getItem("norva-notify-center-has-items")).toBeNull();
  });

  it("pops the main window with attention when a mail flash cannot be pushed", async () => {
    shell.fail("notify_center_push", "the window shell is not running");
    shell.fail("window_pop", "no window");
    await policy.notifyMail(ovk("1"));
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.calls.find((c) => c.command === "window_pop")?.args).toEqual({
      mode: "attention",
    });
  });

  it("counts a dismissed roll-up's bucket from zero again", async () => {
    for (const uid of ["1", "2"]) await policy.notifyMail(ovk(uid));
    await vi.advanceTimersByTimeAsync(5000);
    await policy.notifyMail(ovk("3", { subject: "Later" }));
    await vi.advanceTimersByTimeAsync(5000);
    policy.itemDismissed("rollup::ovk::INBOX");
    await policy.notifyMail(ovk("4", { subject: "After" }));
    await vi.advanceTimersByTimeAsync(5000);
    const rollups = pushed().filter((i) => (i as { id: string }).id.startsWith("rollup::"));
    expect(
      rollups.map((i) => [(i as { title: string }).title, (i as { body: string }).body]),
    ).toEqual([
      ["2 new in INBOX", "Latest: Subject 2"],
      ["3 new in INBOX", "Latest: Later"],
      ["Bob", "After"],
    ]);
  });
});

describe("the tray counter", () => {
  it("counts flashes up, dismissals down to no less than 0, and clears", async () => {
    await policy.notifyMail(ovk("1"));
    await policy.notifyMail(ovk("2"));
    policy.itemDismissed("flash::ovk::INBOX::1");
    policy.itemDismissed("x");
    policy.itemDismissed("y");
    await policy.notifyMail(ovk("3"));
    policy.clearUnreadFired();
    expect(counts()).toEqual([1, 2, 1, 0, 0, 1, 0]);
  });
});

describe("prepared items and cleaning results", () => {
  const reminder = {
    id: "cal::u1::1",
    kind: "calendar",
    title: "Standup",
    body: "",
    meta: "Starts now",
    persistent: true,
    actions: [],
  };

  it("lets system items through everything, and calendar items through the mute with muteAllowCalendar", async () => {
    await load({ mutedUntil: NOW.getTime() + 60000 });
    await policy.pushNotifyItem(reminder);
    await policy.pushNotifyItem({ ...reminder, id: "c", kind: "chat" });
    await load({
      enabled: false,
      quietFrom: "11:00",
      quietTo: "13:00",
      mutedUntil: NOW.getTime() + 60000,
    });
    await policy.pushNotifyItem({ ...reminder, id: "s", kind: "system" });
    await policy.pushNotifyItem({ ...reminder, id: "r2" });
    expect(pushed().map((i) => (i as { id: string }).id)).toEqual(["cal::u1::1", "s"]);
    expect(warnings()).toEqual([
      "[notify] item dropped (muted):",
      "[notify] item dropped (notifications disabled):",
    ]);
  });

  it("reports moved messages with the folders' last segments, and nothing for none", async () => {
    const result = {
      accountId: "acc1",
      jobId: "0123456789ab",
      jobName: "",
      sourceMailbox: "INBOX/News",
      destMailbox: "Archive/2026",
      matched: 4,
      moved: 1,
    };
    await policy.notifyCleaningResult(result);
    await policy.notifyCleaningResult({ ...result, jobName: "Newsletters", moved: 3 });
    await policy.notifyCleaningResult({ ...result, moved: 0 });
    await load({ accountMail: { acc1: false } });
    await policy.notifyCleaningResult(result);
    expect(pushed()).toEqual([
      {
        id: `cleaning::0123456789ab::${NOW.getTime()}`,
        kind: "mail",
        title: "🧹 Job 01234567",
        body: "Moved 1 message from News → 2026",
        meta: "acc1 · matched 4",
        persistent: true,
        actions: [],
        route: "/?folder=__imap__%2Facc1%2FArchive%2F2026",
      },
      expect.objectContaining({
        title: "🧹 Newsletters",
        body: "Moved 3 messages from News → 2026",
      }),
    ]);
  });
});
