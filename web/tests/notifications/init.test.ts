// initNotifications in the main window: the feeders from the real stores,
// the tray menu and navigation from the notification centre, with a
// recording bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";
import { createMemoryHistory, createRouter, type Router } from "vue-router";
import { nextTick } from "vue";
import { installFakeShell } from "../helpers/fakeShell";
import { PREFS_KEY } from "../../src/notifications/prefs";

let shell: ReturnType<typeof installFakeShell>;
let router: Router;

const View = { template: "<div />" };

type Stores = {
  mail: ReturnType<typeof import("../../src/mail/store").useMailStore>;
  imap: ReturnType<typeof import("../../src/mail/imap/store").useImapStore>;
  im: ReturnType<typeof import("../../src/chat/store").useIMStore>;
};

async function start(before: (stores: Stores) => void = () => {}): Promise<Stores> {
  vi.resetModules();
  setActivePinia(createPinia());
  router = createRouter({
    history: createMemoryHistory(),
    routes: ["/", "/chat", "/settings", "/calendar"].map((path) => ({ path, component: View })),
  });
  await router.push("/calendar");
  const { initNotifications } = await import("../../src/notifications/init");
  const { useMailStore } = await import("../../src/mail/store");
  const { useImapStore } = await import("../../src/mail/imap/store");
  const { useIMStore } = await import("../../src/chat/store");
  const mail = useMailStore();
  const imap = useImapStore();
  const im = useIMStore();
  mail.loadEmails = vi.fn(async (folder?: string) => void (mail.currentFolder = folder ?? "INBOX"));
  before({ mail, imap, im });
  initNotifications(router);
  await vi.advanceTimersByTimeAsync(0);
  return { mail, imap, im };
}

const pushedIds = () =>
  shell.calls
    .filter((c) => c.command === "notify_center_push")
    .map((c) => (c.args.item as { id: string }).id);

beforeEach(() => {
  vi.useFakeTimers();
  shell = installFakeShell();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  localStorage.setItem("norva-console-tail", "0");
  localStorage.setItem("norva-longtask", "0");
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  shell.uninstall();
  localStorage.clear();
});

const entry = (uid: string, folder = "Work") => ({
  uid,
  folder,
  from: "Bob <bob@example.test>",
  fromName: "Bob",
  fromEmail: "",
  subject: `S${uid}`,
  ts: 0,
});

describe("initNotifications", () => {
  it("clears the centre's stored items and feeds only server mail that came after the start", async () => {
    localStorage.setItem("norva-notify-center-items", "[]");
    localStorage.setItem("norva-notify-center-has-items", "1");
    const { mail: m } = await start(({ mail }) => (mail.ovkInboundFeed = [entry("old")]));
    expect(localStorage.getItem("norva-notify-center-items")).toBeNull();
    m.mailboxes = [
      { name: "Work", path: "Work", type: "folder", messages: 0, unseen: 0, children: [] },
      { name: "Junk", path: "Junk", type: "junk", messages: 0, unseen: 0, children: [] },
    ];
    m.ovkInboundFeed = [entry("1")];
    m.ovkInboundFeedTick++;
    await nextTick();
    // Two at once, newest first, one in a silent folder, one without a uid.
    m.ovkInboundFeed = [entry("", "Work"), entry("3", "Junk"), entry("2"), ...m.ovkInboundFeed];
    m.ovkInboundFeedTick += 3;
    await nextTick();
    await vi.advanceTimersByTimeAsync(5000);
    expect(pushedIds()).toEqual([
      "flash::ovk::Work::1",
      "flash::ovk::Work::2",
      "rollup::ovk::Work",
    ]);
    expect(shell.calls.find((c) => c.command === "notify_center_push")?.args.item).toMatchObject({
      avatar_id: "Bob <bob@example.test>",
      title: "Bob",
    });
  });

  it("feeds new chat notifications after the start", async () => {
    const { im } = await start();
    im.chatNotifications.push({
      peer: "bob@x",
      name: "Bob",
      body: "Hi",
      timestamp: new Date(5000),
    });
    await nextTick();
    expect(pushedIds()).toEqual(["flash::chat::Bob::chat-bob@x-5000"]);
  });

  it("answers the tray menu and the centre's dismiss and clear", async () => {
    await start();
    shell.emit("tray_compose", null);
    await vi.advanceTimersByTimeAsync(0);
    expect(router.currentRoute.value.fullPath).toBe("/?compose=1");
    shell.emit("tray_settings", null);
    await vi.advanceTimersByTimeAsync(0);
    expect(router.currentRoute.value.fullPath).toBe("/settings#notifications");
    shell.emit("notify_center_dismiss", "flash::x");
    shell.emit("notify_center_clear", null);
    const counts = shell.calls
      .filter((c) => c.command === "tray_set_unread_count")
      .map((c) => c.args.count);
    expect(counts).toEqual([0, 0]);
  });

  it("reloads the settings another window wrote", async () => {
    await start();
    localStorage.setItem(PREFS_KEY, JSON.stringify({ enabled: false }));
    window.dispatchEvent(new StorageEvent("storage", { key: PREFS_KEY }));
    const { notifyMail } = await import("../../src/notifications/policy");
    await notifyMail({ source: { kind: "ovk" }, mailbox: "Work", uid: "9" });
    expect(pushedIds()).toEqual([]);
  });

  it("opens a server folder and its message from the centre", async () => {
    const { mail, imap } = await start();
    imap.exitImapMode = vi.fn();
    const select = vi.spyOn(mail, "selectEmail");
    shell.emit("notify_navigate", "/?folder=Work%2FReports&uid=12");
    await vi.advanceTimersByTimeAsync(0);
    expect(imap.exitImapMode).toHaveBeenCalled();
    expect(mail.loadEmails).toHaveBeenCalledWith("Work/Reports");
    expect(select).toHaveBeenLastCalledWith("12", "Work/Reports");
    expect(router.currentRoute.value.path).toBe("/");
    expect(router.currentRoute.value.query).toEqual({ folder: "Work/Reports", uid: "12" });
  });

  it("switches the IMAP account and mailbox, or refreshes the open one, then selects the message", async () => {
    const { mail, imap } = await start();
    const calls: string[] = [];
    imap.selectAccount = vi.fn(async (id: string) => {
      calls.push(`account ${id}`);
      imap.activeAccountId = id;
      imap.activeMailbox = "INBOX";
    });
    imap.selectMailbox = vi.fn(async (path: string) => {
      calls.push(`mailbox ${path}`);
      imap.activeMailbox = path;
    });
    imap.refreshMailbox = vi.fn(async () => void calls.push("refresh"));
    const select = vi.spyOn(mail, "selectEmail");
    shell.emit(
      "notify_navigate",
      `/?folder=${encodeURIComponent("__imap__/acc1/Lists/Dev")}&uid=7`,
    );
    await vi.advanceTimersByTimeAsync(0);
    shell.emit("notify_navigate", `/?folder=${encodeURIComponent("__imap__/acc1/")}`);
    await vi.advanceTimersByTimeAsync(0);
    shell.emit("notify_navigate", `/?folder=${encodeURIComponent("__imap__/acc1/INBOX")}`);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(["account acc1", "mailbox Lists/Dev", "mailbox INBOX", "refresh"]);
    expect(select.mock.calls.slice(0, 2)).toEqual([[null], ["7", "__imap__/acc1/Lists/Dev"]]);
    expect(mail.currentFolder).toBe("__imap__/acc1/Lists/Dev");
  });

  it("warns when the IMAP switch fails and still shows the route", async () => {
    const { imap } = await start();
    imap.selectAccount = vi.fn(async () => {
      throw new Error("bridge down");
    });
    shell.emit("notify_navigate", `/?folder=${encodeURIComponent("__imap__/acc2/INBOX")}&uid=1`);
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.mocked(console.warn).mock.calls.map((c: unknown[]) => c[0])).toContain(
      "[notify] imap switch failed:",
    );
    expect(router.currentRoute.value.query).toEqual({ folder: "__imap__/acc2/INBOX", uid: "1" });
  });
});
