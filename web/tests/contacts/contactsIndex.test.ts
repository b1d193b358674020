import { beforeEach, describe, expect, it, vi } from "vitest";
import { contactItem } from "../../../testing/zenro-server/contacts.mjs";
import { escapeXml } from "../../../testing/zenro-server/xml.mjs";
import { runCleanups } from "../../src/core/cleanup";
import {
  buildLocalContactsIndex,
  closeContactsIndex,
  contactsIndexState,
  initContactsIndex,
  searchContacts,
  triggerContactsSync,
} from "../../src/contacts/contactsIndex";
import { matchExpression } from "../../src/contacts/indexing/matchText";
import { useEngine } from "../helpers/engineFiles";
import { installFakeShell } from "../helpers/fakeShell";
import { freshIndexedDB } from "../helpers/fakeIndexedDB";
import { sentItems, signInMail } from "../helpers/mailSession";
import { provideSqlJsToPage } from "../helpers/sqlJsNode";
import { until } from "../helpers/until";
import { useZenroServer } from "../helpers/zenroServer";
import { card, group, signInWithBooks } from "./contactsSession";
import { indexRow, storedIndexRows, storeIndexCopy } from "./indexFiles";

const { server } = useZenroServer();
useEngine();

beforeEach(() => {
  closeContactsIndex();
  freshIndexedDB();
  provideSqlJsToPage();
  server().contactsIndex.fetches.length = 0;
});

const downloads = () =>
  server().requests.filter((r) => r.path.endsWith("/DOWNLOAD/private/index/contacts.db")).length;
const fetches = () => server().contactsIndex.fetches;
const names = (rows: { mailbox: string; uid: number; fullName: string }[] | null) =>
  (rows ?? []).map((r) => `${r.mailbox}:${r.uid}:${r.fullName}`);
const everything = () => searchContacts("example", { field: "email" });
/** Ann's books: Contacts 1 Zoe Zed, 2 Adam Apple, 3 Team; Clients 1 Carl Client. */
const signIn = () => signInWithBooks(server());

describe("starting the index", () => {
  it("uses a usable stored copy without a download and syncs it in the background", async () => {
    await signIn();
    await storeIndexCopy("ann", [
      indexRow({ uid: 1, fullName: "Zoe Zed", emails: "zoe@example.test" }),
      indexRow({ uid: 9, fullName: "Gone Away", emails: "gone@example.test" }),
    ]);
    expect(await initContactsIndex()).toBe(true);
    expect(contactsIndexState.ready).toBe(true);
    expect(downloads()).toBe(0);
    await until(() => contactsIndexState.rowCount === 2 && fetches().length === 1);
    const session = server().sessions.keys().next().value;
    expect(fetches()[0]).toEqual({
      sessionid: session,
      command: "fetchContactsIndex",
      sinceUID: "Contacts:9",
      knownUIDs: "Contacts:1,9",
    });
    // The server answers Clients as new and uid 9 as deleted; the copy follows.
    await until(async () => names(await storedIndexRows("ann")).includes("Clients:1:Carl Client"));
    expect(names(await storedIndexRows("ann"))).toEqual([
      "Clients:1:Carl Client",
      "Contacts:1:Zoe Zed",
    ]);
    expect(names(everything())).toEqual(["Contacts:1:Zoe Zed", "Clients:1:Carl Client"]);
    expect(await initContactsIndex()).toBe(true);
  });

  it("ignores a stored copy of user version 1 and downloads the server's file", async () => {
    await signIn();
    await storeIndexCopy("ann", [indexRow({ uid: 1, fullName: "Old Row" })], 1);
    expect(await initContactsIndex()).toBe(true);
    expect(downloads()).toBe(1);
    expect(contactsIndexState.rowCount).toBe(4);
    expect(names(await storedIndexRows("ann"))).toEqual([
      "Clients:1:Carl Client",
      "Contacts:1:Zoe Zed",
      "Contacts:2:Adam Apple",
      "Contacts:3:Team",
    ]);
    expect(searchContacts("Old")).toEqual([]);
  });

  it.each(["tiny", "notSqlite", "none"] as const)(
    "refuses a %s download: an empty index, then a local build",
    async (file) => {
      await signIn();
      server().switches.contactsIndexFile = file;
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      expect(await initContactsIndex()).toBe(true);
      expect(contactsIndexState).toMatchObject({ ready: true, rowCount: 0 });
      vi.advanceTimersByTime(499);
      expect(contactsIndexState.building).toBe(false);
      vi.advanceTimersByTime(1);
      expect(contactsIndexState.building).toBe(true);
      vi.useRealTimers();
      await until(() => contactsIndexState.rowCount === 4 && !contactsIndexState.building);
      expect(names(searchContacts("Adam"))).toEqual(["Contacts:2:Adam Apple"]);
      expect(await storedIndexRows("ann")).toHaveLength(4);
    },
  );

  it("answers false to a start while one runs, and keeps the error of a failed one", async () => {
    await signIn();
    const [first, second] = await Promise.all([initContactsIndex(), initContactsIndex()]);
    expect([first, second]).toEqual([true, false]);

    // sql.js loads once per page: a page whose load fails.
    vi.resetModules();
    const page = await import("../../src/contacts/contactsIndex");
    window.initSqlJs = () => Promise.reject(new Error("sql-wasm.wasm: HTTP 404"));
    expect(await page.initContactsIndex()).toBe(false);
    expect(page.contactsIndexState).toMatchObject({
      ready: false,
      building: false,
      error: "sql-wasm.wasm: HTTP 404",
    });
  });

  it("downloads through the desktop program's native command there", async () => {
    await signIn();
    const shell = installFakeShell();
    try {
      shell.answer("download_file_base64", async ({ url }) =>
        Buffer.from(await (await fetch(String(url))).arrayBuffer()).toString("base64"),
      );
      expect(await initContactsIndex()).toBe(true);
      const session = server().sessions.keys().next().value;
      expect(shell.calls.map((c) => [c.command, c.args])).toEqual([
        [
          "download_file_base64",
          { url: `${server().url}/Session/${session}/DOWNLOAD/private/index/contacts.db` },
        ],
      ]);
      expect(contactsIndexState.rowCount).toBe(4);

      // No answer counts as no file.
      closeContactsIndex();
      freshIndexedDB();
      shell.answer("download_file_base64", () => null);
      expect(await initContactsIndex()).toBe(true);
      expect(contactsIndexState.rowCount).toBe(0);
    } finally {
      shell.uninstall();
    }
  });
});

describe("the incremental sync", () => {
  /** Answers fetchContactsIndex with `event` (attributes and text of the taskEvent). */
  function answerWith(event: (taskRef: string) => string) {
    server().handlers.taskStart = ({ id, session }) => {
      setTimeout(() => server().pushAsync(session.urlID, event("t-1")), 5);
      return `<taskCreated id="${id}" taskRef="t-1"/>`;
    };
  }
  const changes = {
    added: {
      Contacts: [
        { uid: 1, fullName: "Zoe Renamed", emails: "zoe@example.test", hasCertificate: true },
      ],
      Clients: [{ uid: "4", fullName: "Cleo Client", emails: "cleo@example.test" }],
    },
    deleted: { Contacts: [2], Elsewhere: ["8"] },
  };

  it.each([
    [
      "the text, its data an object",
      (ref: string) =>
        `<taskEvent taskRef="${ref}" eventName="reportSearchResult">${escapeXml(
          JSON.stringify({ type: "contactsIndexData", data: changes }),
        )}</taskEvent>`,
    ],
    [
      "the data attribute, its data text",
      (ref: string) =>
        `<taskEvent taskRef="${ref}" eventName="reportSearchResult" data="${escapeXml(
          JSON.stringify({ type: "contactsIndexData", data: JSON.stringify(changes) }),
        )}"/>`,
    ],
  ])("applies added rows in place of their uid and deletions (%s)", async (_, event) => {
    await signIn();
    await storeIndexCopy("ann", [
      indexRow({ uid: 1, fullName: "Zoe Zed", emails: "zoe@example.test" }),
      indexRow({ uid: 2, fullName: "Adam Apple", emails: "adam@example.test" }),
    ]);
    answerWith(event);
    expect(await initContactsIndex()).toBe(true);
    await until(() => contactsIndexState.rowCount === 2 && everything().length === 2);
    await until(() => names(everything()).includes("Clients:4:Cleo Client"));
    expect(names(everything())).toEqual(["Contacts:1:Zoe Renamed", "Clients:4:Cleo Client"]);
    expect(searchContacts("Zoe")[0].hasCertificate).toBe(true);
    await until(async () => (await storedIndexRows("ann"))?.length === 2);
  });

  it("passes over unreadable answers, other tasks' answers and rows without a numeric uid", async () => {
    await signIn();
    await storeIndexCopy("ann", [indexRow({ uid: 1, fullName: "Zoe Zed" })]);
    const event = (ref: string, text: string) =>
      `<taskEvent taskRef="${ref}" eventName="reportSearchResult">${escapeXml(text)}</taskEvent>`;
    const answer = (added: unknown) =>
      JSON.stringify({ type: "contactsIndexData", data: { added: { Contacts: added } } });
    server().handlers.taskStart = ({ id, session }) => {
      setTimeout(() => {
        server().pushAsync(session.urlID, event("t-1", "{not json"));
        server().pushAsync(
          session.urlID,
          event("t-2", answer([{ uid: 7, fullName: "Other Task" }])),
        );
        server().pushAsync(
          session.urlID,
          event(
            "t-1",
            answer([
              { uid: "x", fullName: "No Uid" },
              { uid: 5, fullName: "Five Row" },
            ]),
          ),
        );
      }, 5);
      return `<taskCreated id="${id}" taskRef="t-1"/>`;
    };
    await initContactsIndex();
    await until(() => contactsIndexState.rowCount === 2);
    expect(names(searchContacts("row"))).toEqual(["Contacts:5:Five Row"]);
    expect(searchContacts("Other")).toEqual([]);
    expect(searchContacts("Uid")).toEqual([]);
    expect(contactsIndexState.error).toBeNull();
  });

  it("ends without an answer after 30 s with the command's timeout text, the index unchanged", async () => {
    await signIn();
    await storeIndexCopy("ann", [indexRow({ uid: 9, fullName: "Kept Row" })]);
    server().switches.contactsIndexSilent = true;
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    expect(await initContactsIndex()).toBe(true);
    await until(() => fetches().length === 1);
    vi.advanceTimersByTime(29_999);
    expect(contactsIndexState.error).toBeNull();
    vi.advanceTimersByTime(1);
    await until(() => contactsIndexState.error === "fetchContactsIndex timeout");
    expect(names(searchContacts("Kept"))).toEqual(["Contacts:9:Kept Row"]);
    expect(contactsIndexState.rowCount).toBe(1);
  });

  it("downloads the server's file instead when the index is empty", async () => {
    await signIn();
    await storeIndexCopy("ann", []);
    expect(await initContactsIndex()).toBe(true);
    await until(() => contactsIndexState.rowCount === 4);
    expect(downloads()).toBe(1);
    expect(fetches()).toEqual([]);
    await until(async () => (await storedIndexRows("ann"))?.length === 4);
  });

  it("runs once, 2 s after the last of two quick triggers", async () => {
    const client = await signIn();
    await storeIndexCopy("ann", [indexRow({ uid: 1, fullName: "Zoe Zed" })]);
    await initContactsIndex();
    await until(() => fetches().length === 1 && contactsIndexState.rowCount === 4);
    await until(async () => (await storedIndexRows("ann"))?.length === 4);
    const request = vi.spyOn(client, "request");
    const started = () => request.mock.calls.filter(([op]) => op === "taskStart").length;
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    triggerContactsSync();
    vi.advanceTimersByTime(1500);
    triggerContactsSync();
    vi.advanceTimersByTime(1999);
    expect(started()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(started()).toBe(1);
    vi.advanceTimersByTime(10_000);
    expect(started()).toBe(1);
  });
});

describe("searching", () => {
  it.each([
    ["jean dupont", undefined, "jean dupont"],
    ['"jean:" AND (dupont*)', undefined, "jean dupont"],
    ["or Not near NEAR", undefined, null],
    ['* : ( ) "', undefined, null],
    ["acme labs", "org", "organization:acme organization:labs"],
    ["jean", "Name", "fullName:jean"],
    ["jean", "fullname", "fullName:jean"],
    ["jean", "firstName", "firstName:jean"],
    ["jean", "LASTNAME", "lastName:jean"],
    ["a@b", "email", "emails:a@b"],
    ["555", "phone", "phones:555"],
    ["town", "address", "addresses:town"],
    ["x", "notes", "notes:x"],
    ["x", "members", "members:x"],
  ])("%j with field %s matches %j", (text, field, expected) => {
    expect(matchExpression(text, field)).toBe(expected);
  });

  it("gives typed rows, restricted by field, limit and mailboxes, values bound", async () => {
    await signIn();
    await storeIndexCopy("ann", [
      indexRow({ uid: 1, fullName: "Ann Acme", organization: "Acme", emails: "ann@acme.test" }),
      indexRow({ uid: 2, fullName: "Acme Front Desk", organization: "Other", type: "" }),
      indexRow({ mailbox: "Clients", uid: 3, fullName: "Bo O'Brien", organization: "Acme" }),
      indexRow({ uid: 4, fullName: "Jean Near", hasCertificate: true }),
    ]);
    server().switches.contactsIndexSilent = true;
    await initContactsIndex();
    expect(names(searchContacts("acme"))).toEqual([
      "Contacts:1:Ann Acme",
      "Contacts:2:Acme Front Desk",
      "Clients:3:Bo O'Brien",
    ]);
    expect(names(searchContacts("acme", { field: "org" }))).toEqual([
      "Contacts:1:Ann Acme",
      "Clients:3:Bo O'Brien",
    ]);
    expect(names(searchContacts("acme", { limit: 1 }))).toEqual(["Contacts:1:Ann Acme"]);
    expect(names(searchContacts("acme", { mailboxes: ["Clients"] }))).toEqual([
      "Clients:3:Bo O'Brien",
    ]);
    expect(names(searchContacts("O'Brien"))).toEqual(["Clients:3:Bo O'Brien"]);
    expect(searchContacts("front")[0]).toMatchObject({ uid: 2, date: 0, type: "person" });
    expect(searchContacts("jean")[0]).toMatchObject({ uid: 4, hasCertificate: true });
    expect(searchContacts("ann")[0].hasCertificate).toBe(false);
    // Texts the full-text parser still refuses give no rows.
    expect(searchContacts("NEAR/2")).toEqual([]);
    expect(searchContacts("jean NEAR/2")).toEqual([]);
  });
});

describe("following the contact folders", () => {
  const contactsBook = () => server().mail.resolve("ann", "Contacts")!;

  it("adds, rereads and removes rows from the folder reports of its own handles", async () => {
    await signIn();
    await initContactsIndex();
    await until(() => contactsIndexState.rowCount === 4);
    const opened = () => sentItems(server(), "folderOpen").map((item) => item.attrs.folder);
    await until(() => opened().includes("local-cidx:Contacts/Family/Cousins"));
    expect(opened()).toEqual([
      "local-cidx:Contacts",
      "local-cidx:Clients",
      "local-cidx:Contacts/Family",
      "local-cidx:Contacts/Family/Cousins",
    ]);

    const added = server().mail.addMessage(contactsBook(), contactItem(card("Nora New")));
    await until(() => searchContacts("Nora").length === 1);
    expect(searchContacts("Nora")[0]).toMatchObject({
      mailbox: "Contacts",
      uid: added.uid,
      emails: "nora@example.test",
    });

    added.raw = contactItem(card("Nora New", "<TITLE><VALUE>Chief</VALUE></TITLE>")).raw!;
    server().mail.setFlags(contactsBook(), added, ["Flagged"]);
    await until(() => searchContacts("Chief", { field: "title" }).length === 1);
    expect(searchContacts("Nora")).toHaveLength(1);

    server().mail.removeMessage(contactsBook(), added);
    await until(() => searchContacts("Nora").length === 0);
    expect(contactsIndexState.rowCount).toBe(4);
  });

  it("stores the database once, 2 s after the second of two quick changes", async () => {
    const client = await signIn();
    await initContactsIndex();
    const opened = () => sentItems(server(), "folderOpen").map((item) => item.attrs.folder);
    await until(() => opened().includes("local-cidx:Contacts/Family/Cousins"));
    const removed = (uid: string) =>
      client.dispatchAsync({
        _tagName: "folderReport",
        folder: "local-cidx:Contacts",
        mode: "removed",
        UID: uid,
      });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const stores = vi.spyOn(indexedDB, "open");
    removed("2");
    expect(contactsIndexState.rowCount).toBe(3);
    vi.advanceTimersByTime(1500);
    removed("3");
    expect(contactsIndexState.rowCount).toBe(2);
    vi.advanceTimersByTime(1999);
    expect(stores).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(stores).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
    await until(async () => (await storedIndexRows("ann"))?.length === 2);
  });
});

describe("the local build", () => {
  it("reports its progress in order and builds rows with the vCard readers", async () => {
    await signIn();
    server().switches.contactsIndexSilent = true;
    const book = server().mail.resolve("ann", "Contacts")!;
    server().mail.addMessage(
      book,
      contactItem(
        card(
          "Rita Rich",
          "<N><GIVEN><VALUE>Rita</VALUE></GIVEN><FAMILY><VALUE>Rich</VALUE></FAMILY></N>" +
            "<ADR><STREET><VALUE>1 Road</VALUE></STREET><LOCALITY><VALUE>Town</VALUE></LOCALITY></ADR>" +
            "<ADR><CTRY><VALUE>France</VALUE></CTRY></ADR>" +
            "<EMAIL><VALUE>rita@home.test</VALUE></EMAIL><KEY><VALUE>MIIB</VALUE></KEY>",
        ),
      ),
    );
    server().mail.addMessage(
      book,
      contactItem(group("Pair", "<MEMBER><VALUE>solo@example.test</VALUE></MEMBER>")),
    );
    const steps: string[] = [];
    const result = await buildLocalContactsIndex((done, total, text) =>
      steps.push(`${done}/${total} ${text}`),
    );
    expect(result).toEqual({ contactCount: 6, mailboxCount: 4 });
    expect(steps).toEqual([
      "0/1 Initializing sql.js…",
      "0/1 Discovering contact mailboxes…",
      "0/6 Reading 6 contacts…",
      "5/6 Indexed 5 / 6",
      "6/6 Indexed 6 / 6",
      "6/6 Saving to IndexedDB…",
    ]);
    expect(contactsIndexState).toMatchObject({ ready: true, rowCount: 6, building: false });
    expect(searchContacts("Rita")[0]).toMatchObject({
      type: "person",
      firstName: "Rita",
      lastName: "Rich",
      emails: "rita@example.test, rita@home.test",
      addresses: "1 Road, Town; France",
      hasCertificate: true,
      certificate: "",
      date: 0,
    });
    expect(searchContacts("Adam")[0]).toMatchObject({
      birthday: "1984-02-29",
      phones: "+1 555",
      website: "https://adam.test",
    });
    expect(searchContacts("Team")[0]).toMatchObject({
      type: "group",
      members: "Zoe Zed <zoe@example.test>",
    });
    expect(searchContacts("Pair")[0].members).toBe("solo@example.test");
    expect(await storedIndexRows("ann")).toHaveLength(6);
  });

  it("refuses a second build while one runs and fails without contacts", async () => {
    await signIn();
    const first = buildLocalContactsIndex();
    await expect(buildLocalContactsIndex()).rejects.toThrow("Build already in progress");
    await first;

    closeContactsIndex();
    await signInMail(server(), { user: "lena", password: "lena-pass" });
    await expect(buildLocalContactsIndex()).rejects.toThrow("No contacts to index");
    expect(contactsIndexState).toMatchObject({ error: "No contacts to index", building: false });
  });
});

describe("logout", () => {
  it("forgets the user's index: another user's searches never find the first one's contacts", async () => {
    await signIn();
    await initContactsIndex();
    const zoe = () => searchContacts("Zoe", { field: "name" });
    expect(zoe()).toHaveLength(1);
    await runCleanups();
    expect(contactsIndexState).toMatchObject({ ready: false, rowCount: 0 });
    expect(zoe()).toEqual([]);
    await signInMail(server(), { user: "cleo", password: "cleo-pass" });
    expect(await initContactsIndex()).toBe(true);
    expect(zoe()).toEqual([]);
    expect(await storedIndexRows("ann")).toHaveLength(4);
  });
});
