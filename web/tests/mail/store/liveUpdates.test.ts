import { describe, expect, it, vi } from "vitest";
import { watch } from "vue";
import { addDatedMessages } from "../../../../testing/zenro-server/mailSync.mjs";
import { getZENROClient } from "../../../src/core/client";
import { getOpenFolders } from "../../../src/mail/api/folders";
import { clearNoopSyncCache, syncSingleFolder } from "../../../src/mail/sync";
import type { MailEntry } from "../../../src/mail/store";
import { useMailStoreSession } from "./session";

const { server, mail, folderOf, signIn, mailOps, frame, waitFor } = useMailStoreSession();

const uids = (list: Array<{ uid: string }>) => list.map((e) => e.uid);

/** A summary as the server would list it. */
const summary = (uid: string, flags: string[] = []): MailEntry => ({
  uid,
  folder: "INBOX",
  from: `Sender ${uid} <s${uid}@example.test>`,
  to: "ann@example.test",
  toList: ["ann@example.test"],
  ccList: [],
  subject: `Live ${uid}`,
  date: new Date(),
  size: 1,
  flags,
  hasAttachment: false,
  read: flags.includes("Seen"),
  flagged: flags.includes("Flagged"),
  answered: false,
  forwarded: false,
});

/** Signs in and opens INBOX with `extra` more dated messages on the server. */
async function openInbox(extra = 0, options: Parameters<typeof signIn>[0] = {}) {
  if (extra > 0) addDatedMessages(mail(), folderOf("INBOX"), extra);
  const store = await signIn({ cache: false, ...options });
  await store.loadMailboxes();
  await store.loadEmails("INBOX");
  return store;
}

describe("live updates", () => {
  it("1,000 updates within one frame touch the list once", async () => {
    const store = await openInbox();
    let touched = 0;
    const stop = watch(
      () => store.emails,
      () => (touched += 1),
      { flush: "sync" },
    );
    for (let i = 0; i < 600; i++)
      store.applyMailboxUpdate("INBOX", { mode: "added", uid: `x${i}`, email: summary(`x${i}`) });
    for (let i = 0; i < 300; i++)
      store.applyMailboxUpdate("INBOX", { mode: "updated", uid: `x${i}`, flags: ["Seen"] });
    for (let i = 500; i < 600; i++)
      store.applyMailboxUpdate("INBOX", { mode: "removed", uid: `x${i}` });
    expect(touched).toBe(0);
    await frame();
    stop();
    expect(touched).toBe(1);
    expect(store.emails).toHaveLength(502);
    expect(store.emails[0].uid).toBe("x499");
    expect(store.emails.filter((e) => e.read && e.uid.startsWith("x"))).toHaveLength(300);
  });

  it("a removed UID that a pending swap targets stays until its new UID takes its place", async () => {
    const store = await openInbox(2);
    const order = uids(store.emails);
    const old = order[1];
    store.registerPendingUidSwap("INBOX", old, "900", {
      fromFolder: "INBOX",
      body: { html: "<p>kept</p>" },
    });
    store.applyMailboxUpdate("INBOX", { mode: "removed", uid: old });
    await frame();
    expect(uids(store.emails)).toEqual(order);
    store.applyMailboxUpdate("INBOX", { mode: "added", uid: "900", email: summary("900") });
    await frame();
    expect(uids(store.emails)).toEqual(order.map((u) => (u === old ? "900" : u)));
    expect(store.emails[1].html).toBe("<p>kept</p>");
  });

  it('"updated" touches an entry only when its flag set differs', async () => {
    const store = await openInbox();
    const entry = store.emails.find((e) => e.uid === "1")!;
    store.applyMailboxUpdate("INBOX", { mode: "updated", uid: "1", flags: [...entry.flags] });
    await frame();
    expect(store.emails.find((e) => e.uid === "1")).toBe(entry);
    store.applyMailboxUpdate("INBOX", { mode: "updated", uid: "1", flags: ["Flagged"] });
    await frame();
    const changed = store.emails.find((e) => e.uid === "1")!;
    expect(changed).not.toBe(entry);
    expect(changed).toMatchObject({ read: false, flagged: true, flags: ["Flagged"] });
  });

  it("counters land on the tree node of their folder", async () => {
    const store = await openInbox();
    store.applyMailboxUpdate("Work", { mode: "counter", messageCount: 4, unseenCount: 1 });
    store.applyMailboxUpdate("Work", { mode: "counter", messageCount: 7 });
    await frame();
    expect(store.findMailboxCount("Work")).toBe(7);
  });

  it('"norva:folder-handle-stale" clears the handles and the next request reopens the folder', async () => {
    const store = await openInbox();
    expect(getOpenFolders().has("INBOX")).toBe(true);
    window.dispatchEvent(new Event("norva:folder-handle-stale"));
    expect(getOpenFolders().size).toBe(0);
    server().requests.length = 0;
    await store.loadEmailContent("INBOX", "1");
    expect(mailOps().slice(0, 2)).toEqual(["folderOpen", "folderRead"]);
  });

  it("merges bodies cached elsewhere and drops messages moved to another system", async () => {
    const store = await openInbox();
    const fire = (name: string, detail: unknown) =>
      window.dispatchEvent(new CustomEvent(name, { detail }));
    fire("norva:body-cached", {
      folder: "INBOX",
      uid: "1",
      html: "<p>from the prefetch</p>",
      text: "t",
    });
    fire("norva:body-cached", { folder: "Work", uid: "2", html: "<p>elsewhere</p>" });
    expect(store.emails.find((e) => e.uid === "1")?.html).toBe("<p>from the prefetch</p>");
    expect(store.emails.find((e) => e.uid === "2")?.html).toBeUndefined();
    store.selectEmail("2");
    fire("norva:cross-system-mail-moved", { folder: "INBOX", uid: 2 });
    expect(uids(store.emails)).toEqual(["1"]);
    expect(store.selectedEmailUid).toBeNull();
  });

  it("a move of 3 messages whose new UIDs arrive in a cache delta keeps them in place with their bodies", async () => {
    addDatedMessages(mail(), folderOf("INBOX"), 4);
    const store = await signIn();
    await syncSingleFolder("INBOX", "all");
    await store.loadEmails("INBOX");
    const order = uids(store.emails);
    const moved = order.slice(1, 4);
    for (const uid of moved) {
      store.selectEmail(uid);
      await store.loadEmailContent("INBOX", uid);
    }
    const bodies = moved.map((uid) => store.emails.find((e) => e.uid === uid)!.text);
    expect(bodies.every((t) => t && t.includes("Body of message"))).toBe(true);

    // The server gives the three messages new UIDs (as a move out and back does).
    const inbox = folderOf("INBOX");
    const fresh = moved.map((uid) => {
      const message = inbox.messages.find((m) => String(m.uid) === uid)!;
      mail().removeMessage(inbox, message);
      return String(mail().addMessage(inbox, { raw: message.raw }).uid);
    });
    moved.forEach((uid, i) => {
      const entry = store.emails.find((e) => e.uid === uid)!;
      store.registerPendingUidSwap("INBOX", uid, fresh[i], {
        fromFolder: "INBOX",
        body: { html: entry.html, text: entry.text, attachments: entry.attachments },
      });
    });
    clearNoopSyncCache();
    await syncSingleFolder("INBOX", "all");
    await frame();
    expect(uids(store.emails)).toEqual(order.map((u) => fresh[moved.indexOf(u)] ?? u));
    expect(fresh.map((uid) => store.emails.find((e) => e.uid === uid)!.text)).toEqual(bodies);
  });

  it("a notify report for INBOX while another folder is open syncs INBOX and raises alerts", async () => {
    const shown: string[] = [];
    vi.stubGlobal(
      "Notification",
      class {
        static permission = "granted";
        onclick: (() => void) | null = null;
        constructor(title: string) {
          shown.push(title);
        }
        close() {}
      },
    );
    const store = await signIn({ prefs: { MailNotify: "YES" } });
    await store.loadMailboxes();
    await store.loadEmails("Work");
    const client = getZENROClient();
    await waitFor(() => client.asyncPollInflightSince !== null, "the long poll");
    addDatedMessages(mail(), folderOf("INBOX"), 1, { subject: () => "Fresh news" });
    server().requests.length = 0;
    server().pushAsync(client.getSessionId(), '<folderReport folder="INBOX" mode="notify"/>');
    await waitFor(() => shown.length > 0, "the alert");
    expect(mailOps()).toContain("mailboxSync");
    expect(shown).toContain("Fresh news");
    expect(store.ovkInboundFeed.map((e) => e.subject)).toContain("Fresh news");
    expect(store.currentFolder).toBe("Work");
  });
});
