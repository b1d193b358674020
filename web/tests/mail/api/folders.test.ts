import { describe, expect, it, vi } from "vitest";
import { runCleanups } from "../../../src/core/cleanup";
import { getZENROClient } from "../../../src/core/client";
import {
  closeAllFolders,
  closeFolder,
  closeStaleSessionHandles,
  getFolderInfo,
  getFolderInfoSnapshot,
  getOpenFolders,
  openFolder,
  openFolderWithMeta,
} from "../../../src/mail/api/folders";
import { getEmails } from "../../../src/mail/api/messageOps";
import { useEngine } from "../../helpers/engineFiles";
import { sentItems, sentOps, signInMail } from "../../helpers/mailSession";
import { recordEvents, useZenroServer } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

describe("opening server folders", () => {
  it("opens with the list fields and the mailbox's sort, and remembers the handle", async () => {
    await signInMail(server(), { prefs: { SortCol: "SIZE", DescSort: "NO" } });
    const events = recordEvents("norva:folder-report");
    const info = await openFolderWithMeta("INBOX");
    const inbox = server().mail.account("ann").folders.get("INBOX")!;
    expect(info).toEqual({
      handle: "INBOX-MM-1",
      mailbox: "INBOX",
      uidValidity: inbox.uidValidity,
      messageCount: 2,
      syncID: String(inbox.seq),
    });
    const [open] = sentItems(server(), "folderOpen");
    expect(open.attrs).toMatchObject({ mailbox: "INBOX", folder: "INBOX-MM-1", sortField: "SIZE" });
    expect(open.attrs.sortOrder).toBe("asc");
    expect(open.children.map((c) => c.text)).toEqual([
      "FLAGS",
      "E-From",
      "E-To",
      "E-Cc",
      "E-Bcc",
      "Subject",
      "INTERNALDATE",
      "SIZE",
      "X-Color",
      "Content-Type",
      "Message-ID",
    ]);
    expect(events.seen).toEqual([
      {
        name: "norva:folder-report",
        detail: { folder: "INBOX", messageCount: 2, unseenCount: 1 },
      },
    ]);
    events.stop();

    expect(await openFolder("INBOX")).toBe("INBOX-MM-1");
    expect(await openFolderWithMeta("INBOX")).toBe(info);
    expect(getFolderInfo("INBOX")).toBe(info);
    expect(sentOps(server())).toEqual(["folderOpen"]);

    const emails = await getEmails("INBOX");
    expect(emails.map((e) => e.subject)).toEqual(["Welcome aboard", "Quarterly report"]);
    expect(emails[1]).toMatchObject({
      from: "Bob Second <bob@example.test>",
      cc: "Team <team@example.test>, lead@example.test",
      hasAttachment: true,
      flagged: true,
      read: false,
      messageId: "report-7@example.test",
    });
  });

  it("shares one open among concurrent callers; a forced open closes first", async () => {
    await signInMail(server());
    const [a, b] = await Promise.all([openFolder("Work"), openFolder("Work")]);
    expect([a, b]).toEqual(["Work-MM-1", "Work-MM-1"]);
    expect(sentOps(server())).toEqual(["folderOpen"]);
    await openFolderWithMeta("Work", true);
    expect(sentOps(server())).toEqual(["folderOpen", "folderClose", "folderOpen"]);
  });

  it("fires no folder report for an empty folder without an unseen count", async () => {
    await signInMail(server());
    server().handlers.folderOpen = ({ id }) =>
      `<folderReport id="${id}" mode="init" UIDValidity="5" messages="0"/>`;
    const events = recordEvents("norva:folder-report");
    expect(await openFolderWithMeta("Work")).toEqual({
      handle: "Work-MM-1",
      mailbox: "Work",
      uidValidity: 5,
      messageCount: 0,
    });
    expect(events.seen).toEqual([]);
    events.stop();
  });

  it("closes and retries an open the server holds as already opened, once", async () => {
    await signInMail(server());
    server().switches.folderAlreadyOpened = 1;
    const started = Date.now();
    expect(await openFolder("Work")).toBe("Work-MM-1");
    expect(Date.now() - started).toBeGreaterThanOrEqual(45);
    expect(sentOps(server())).toEqual(["folderOpen", "folderClose", "folderOpen"]);
    expect(sentItems(server(), "folderClose")[0].attrs.folder).toBe("Work-MM-1");

    server().switches.folderAlreadyOpened = 2;
    await expect(openFolderWithMeta("Junk")).rejects.toThrow("already been opened");
    expect(getFolderInfo("Junk")).toBeUndefined();
    // A later open starts afresh.
    expect(await openFolder("Junk")).toBe("Junk-MM-1");
  });

  it("passes other open failures on and keeps nothing of them", async () => {
    await signInMail(server());
    await expect(openFolder("Nowhere")).rejects.toThrow("mailbox does not exist");
    expect(sentOps(server())).toEqual(["folderOpen"]);
    expect(getOpenFolders().size).toBe(0);
  });

  it("closes, forgets and reports open folders", async () => {
    await signInMail(server());
    await openFolder("INBOX");
    await openFolder("Work");
    expect(getFolderInfoSnapshot()).toEqual([
      { folder: "INBOX", messageCount: 2 },
      { folder: "Work", messageCount: 0 },
    ]);

    await closeFolder("Work");
    expect([...getOpenFolders().keys()]).toEqual(["INBOX"]);
    expect(getFolderInfo("Work")).toBeUndefined();

    // A close the server refuses leaves the handle in place.
    server().switches.opErrorText = { folderClose: "busy" };
    await expect(closeFolder("INBOX")).rejects.toThrow("busy");
    expect(getOpenFolders().has("INBOX")).toBe(true);

    await closeAllFolders();
    expect(getOpenFolders().size).toBe(0);
    expect(getFolderInfoSnapshot()).toEqual([{ folder: "INBOX", messageCount: 2 }]);
    server().switches.opErrorText = {};

    server().requests.length = 0;
    await closeStaleSessionHandles(["INBOX", "Work"]);
    expect(sentItems(server(), "folderClose").map((i) => i.attrs.folder)).toEqual([
      "INBOX-MM-1",
      "Work-MM-1",
    ]);
  });

  it("reopens after the logout clean-up and after a stale handle", async () => {
    await signInMail(server());
    await openFolder("INBOX");
    await runCleanups();
    expect(getOpenFolders().size).toBe(0);
    expect(getFolderInfoSnapshot()).toEqual([]);
    await openFolder("INBOX");
    expect(sentOps(server())).toEqual(["folderOpen", "folderOpen"]);

    // A handle the server does not hold is reported stale by the client core.
    const stale = recordEvents("norva:folder-handle-stale");
    await expect(
      getZENROClient().request("folderBrowse", { folder: "Trash-MM-1" }),
    ).rejects.toThrow("folder has not been opened");
    expect(stale.names()).toEqual(["norva:folder-handle-stale"]);
    stale.stop();
  });
});

describe("the client core's view of the folders", () => {
  it("is plugged in when the module loads", async () => {
    vi.resetModules();
    const { clientServices } = await import("../../../src/core/services");
    const folders = await import("../../../src/mail/api/folders");
    expect(clientServices()).toMatchObject({ clearFolderCache: folders.clearFolderCache });
    folders.rememberOpen({ handle: "Work-MM-1", mailbox: "Work", uidValidity: 1, messageCount: 0 });
    expect([...clientServices().getOpenFolders()]).toEqual(["Work"]);
    clientServices().clearFolderCache();
    expect(folders.getOpenFolders().size).toBe(0);
  });
});
