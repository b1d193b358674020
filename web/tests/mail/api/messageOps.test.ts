import { describe, expect, it } from "vitest";
import { isBulkActive } from "../../../src/core/requestGate";
import { openFolder } from "../../../src/mail/api/folders";
import {
  copyEmails,
  deleteEmails,
  folderExpunge,
  folderSync,
  getEmails,
  mapMessageIdsToUids,
  markAsJunk,
  markAsRead,
  markAsUnread,
  messageRedirect,
  moveEmails,
  toggleFlag,
} from "../../../src/mail/api/messageOps";
import { useEngine } from "../../helpers/engineFiles";
import { bodyUids, sentItems, sentOps, signInMail } from "../../helpers/mailSession";
import { useZenroServer, waitFor } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

const folder = (path: string, user = "ann") => server().mail.account(user).folders.get(path)!;
const flagsOf = (path: string) => folder(path).messages.map((m) => [m.uid, m.flags]);

/** A folder of `count` small messages with UIDs 1..count. */
function bulkFolder(path: string, count: number) {
  const created = server().mail.createFolder("ann", path);
  for (let i = 1; i <= count; i++) {
    server().mail.addMessage(created, {
      raw: `From: s${i}@x.test\r\nSubject: n${i}\r\nMessage-ID: <n${i}@x.test>\r\n\r\nbody\r\n`,
    });
  }
  return created;
}

describe("marking and redirecting", () => {
  it("marks read, unread and flagged on the open folder", async () => {
    await signInMail(server());
    await markAsRead("INBOX", ["2"]);
    await toggleFlag("INBOX", ["1"], true);
    await markAsUnread("INBOX", ["1"]);
    await toggleFlag("INBOX", ["2"], false);
    expect(flagsOf("INBOX")).toEqual([
      [1, ["Flagged"]],
      [2, ["Seen"]],
    ]);
    expect(sentItems(server(), "messageMark").map((i) => [i.attrs.flags, bodyUids(i)])).toEqual([
      ["Read", ["2"]],
      ["Flagged", ["1"]],
      ["Unread", ["1"]],
      ["-Flagged", ["2"]],
    ]);
  });

  it("moves junk to the junk folder of the preferences, except inside it", async () => {
    await signInMail(server(), { prefs: { JunkBox: "Work" } });
    await markAsJunk("INBOX", ["1"], true);
    expect(sentOps(server())).toEqual(["folderOpen", "messageMark", "messageMove"]);
    expect(sentItems(server(), "messageMove")[0].attrs.targetMailbox).toBe("Work");
    expect(folder("Work").messages[0].flags).toContain("Junk");

    server().requests.length = 0;
    await markAsJunk("Junk", ["1"], true);
    await markAsJunk("INBOX", ["2"], false);
    expect(sentOps(server())).toEqual(["folderOpen", "messageMark", "messageMark"]);
  });

  it("redirects a message to each address", async () => {
    await signInMail(server());
    await messageRedirect("INBOX", "2", ["x@example.test", "y@example.test"]);
    expect(server().mail.account("ann").redirected).toEqual([
      { uid: 2, mailbox: "INBOX", to: ["x@example.test", "y@example.test"] },
    ]);
    const [email] = (await getEmails("INBOX")).filter((e) => e.uid === "2");
    expect(email.forwarded).toBe(true);
  });
});

describe("bulk moves, copies and deletes", () => {
  it("sends 250 UIDs in ascending pages of 101, 101 and 48", async () => {
    await signInMail(server());
    bulkFolder("Bulk", 250);
    const uids = Array.from({ length: 250 }, (_v, i) => String(250 - i));
    const pages: Array<[string[], string[]]> = [];
    await copyEmails("Bulk", "Work", uids, (old, added) => {
      pages.push([old, added]);
    });
    const copies = sentItems(server(), "messageCopy");
    expect(copies.map((i) => bodyUids(i).length)).toEqual([101, 101, 48]);
    const sent = copies.flatMap(bodyUids);
    expect(sent).toEqual(Array.from({ length: 250 }, (_v, i) => String(i + 1)));
    expect(copies.every((i) => i.attrs.report === "uid" && i.attrs.targetMailbox === "Work")).toBe(
      true,
    );
    expect(pages.map(([old, added]) => [old.length, added[0], added.at(-1)])).toEqual([
      [101, "1", "101"],
      [101, "102", "202"],
      [48, "203", "250"],
    ]);
    expect(folder("Work").messages).toHaveLength(250);
    expect(folder("Bulk").messages).toHaveLength(250);
  });

  it("deletes inside the trash and moves to it elsewhere", async () => {
    await signInMail(server(), { prefs: { TrashBox: "Trash" } });
    await deleteEmails("INBOX", ["2", "1"]);
    expect(folder("INBOX").messages).toEqual([]);
    const [move] = sentItems(server(), "messageMove");
    expect(move.attrs).toMatchObject({ targetMailbox: "Trash", report: "uid" });
    expect(bodyUids(move)).toEqual(["1", "2"]);

    await deleteEmails("Trash", ["1"]);
    expect(folder("Trash").messages.map((m) => m.uid)).toEqual([2]);
    expect(sentOps(server()).filter((op) => op.startsWith("message"))).toEqual([
      "messageMove",
      "messageRemove",
    ]);
  });

  it("passes no more new UIDs to the page callback than the page had", async () => {
    await signInMail(server());
    await openFolder("INBOX");
    server().handlers.messageMove = ({ id }) =>
      ["11", "12", "13"].map((uid) => `<messageAdded id="${id}" uid="${uid}"/>`).join("");
    const calls: Array<[string[], string[]]> = [];
    await moveEmails("INBOX", "Work", ["2", "1"], (old, added) => {
      calls.push([old, added]);
      throw new Error("callback trouble");
    });
    expect(calls).toEqual([
      [
        ["1", "2"],
        ["11", "12"],
      ],
    ]);

    server().handlers.messageMove = ({ id }) => `<response id="${id}"/>`;
    await moveEmails("INBOX", "Work", ["1"], () => {
      throw new Error("no new UIDs, no call");
    });
  });

  it("holds other callers' requests until the move ends, and lets the pages pass", async () => {
    await signInMail(server());
    bulkFolder("Bulk", 250);
    await openFolder("INBOX");
    await openFolder("Bulk");
    server().requests.length = 0;
    server().switches.hangMs = 30;
    const uids = Array.from({ length: 250 }, (_v, i) => String(i + 1));
    const move = moveEmails("Bulk", "Work", uids);
    await waitFor(() => sentOps(server()).includes("messageMove"), "the first page");
    const browse = getEmails("INBOX");
    await Promise.all([move, browse]);
    expect(sentOps(server())).toEqual([
      "messageMove",
      "messageMove",
      "messageMove",
      "folderBrowse",
    ]);
    expect((await browse).length).toBe(2);
  });

  it("leaves the gate when a page fails and passes the error on", async () => {
    await signInMail(server());
    bulkFolder("Bulk", 150);
    await openFolder("Bulk");
    let pages = 0;
    server().handlers.messageMove = ({ id }) =>
      ++pages === 2
        ? `<response id="${id}" errorText="quota exceeded"/>`
        : `<response id="${id}"/>`;
    const uids = Array.from({ length: 150 }, (_v, i) => String(i + 1));
    await expect(moveEmails("Bulk", "Work", uids)).rejects.toThrow("quota exceeded");
    expect(pages).toBe(2);
    expect(isBulkActive()).toBe(false);
    expect(await getEmails("INBOX")).toHaveLength(2);
  });
});

describe("counters and Message-IDs", () => {
  it("expunges deleted messages and reads the folder counters", async () => {
    await signInMail(server());
    const inbox = folder("INBOX");
    server().mail.setFlags(inbox, inbox.messages[1], ["Deleted"]);
    expect(await folderExpunge("INBOX")).toBe(1);
    expect(await folderExpunge("INBOX")).toBe(0);
    expect(await folderSync("INBOX")).toEqual({ exists: 1, unseen: 0, recent: 0 });
    expect(await folderSync("Work")).toEqual({ exists: 0, unseen: 0, recent: 0 });
    server().handlers.folderSync = ({ id }) =>
      `<folderReport id="${id}" Messages="1"/><folderSync id="${id}" exists="9" Unseen="4" Recent="2"/>`;
    expect(await folderSync("INBOX")).toEqual({ exists: 9, unseen: 4, recent: 2 });
  });

  it("maps Message-IDs without opening the folder, and gives up on a server without it", async () => {
    await signInMail(server());
    expect(await mapMessageIdsToUids("INBOX", [])).toEqual(new Map());
    const found = await mapMessageIdsToUids("INBOX", [
      "report-7@example.test",
      "<welcome-1@example.test>",
      "missing@example.test",
    ]);
    expect(found).toEqual(
      new Map([
        ["report-7@example.test", "2"],
        ["<welcome-1@example.test>", "1"],
      ]),
    );
    const [request] = sentItems(server(), "mapMessageIdsToUids");
    expect(request.attrs.folder).toBe("INBOX");
    expect(sentOps(server())).toEqual(["mapMessageIdsToUids"]);

    server().switches.opErrorText = { mapMessageIdsToUids: "mailbox is locked" };
    expect(await mapMessageIdsToUids("INBOX", ["report-7@example.test"])).toEqual(new Map());
    server().switches.opErrorText = {};
    server().switches.unknownOps = ["mapMessageIdsToUids"];
    expect(await mapMessageIdsToUids("INBOX", ["report-7@example.test"])).toEqual(new Map());
    server().switches.unknownOps = [];
    expect(await mapMessageIdsToUids("INBOX", ["report-7@example.test"])).toEqual(new Map());
    expect(sentItems(server(), "mapMessageIdsToUids")).toHaveLength(3);
  });
});
