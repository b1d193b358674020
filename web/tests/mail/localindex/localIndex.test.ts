import { beforeEach, describe, expect, it, vi } from "vitest";
import { runCleanups } from "../../../src/core/cleanup";
import {
  closeLocalIndex,
  deleteLocalIndex,
  getLastContentMatches,
  initLocalIndex,
  isLocalIndexReady,
  localIndexError,
  localIndexRowCount,
  removeFromLocalIndexBatch,
  searchByLabelLocal,
  searchLocal,
  updateFlagsInLocalIndex,
} from "../../../src/mail/localindex";
import { readCopy, writeCopy } from "../../../src/mail/localindex/localCopy";
import { rowCount } from "../../../src/mail/localindex/queries";
import { useEngine } from "../../helpers/engineFiles";
import { installFakeShell } from "../../helpers/fakeShell";
import { freshIndexedDB } from "../../helpers/fakeIndexedDB";
import { signInMail } from "../../helpers/mailSession";
import { indexFile, nodeSqlJs, provideSqlJsToPage } from "../../helpers/sqlJsNode";
import { useZenroServer } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

let located: string[] = [];
beforeEach(async () => {
  closeLocalIndex();
  freshIndexedDB();
  located = provideSqlJsToPage();
  await signInMail(server());
});

const downloads = () =>
  server().requests.filter((r) => r.path.endsWith("/DOWNLOAD/private/index/mail.db"));
const warned = (text: string) =>
  vi.mocked(console.warn).mock.calls.filter((call) => call.join(" ").includes(text)).length;

async function storedRows(): Promise<number> {
  const SQL = await nodeSqlJs();
  const copy = new SQL.Database((await readCopy("ann"))!);
  try {
    return rowCount(copy);
  } finally {
    copy.close();
  }
}

describe("opening the index", () => {
  it("downloads mail.db once, keeps the copy and opens the copy next time", async () => {
    // The page's first script named app.js tells where its assets are.
    const app = Array.from(document.scripts).find((s) => s.src.endsWith("/app.js"))!;
    expect(await initLocalIndex()).toBe(true);
    expect(located).toEqual([app.src.replace(/app\.js$/, "sql-wasm.wasm")]);
    expect(downloads().map((r) => r.path)).toEqual([
      `/Session/${server().sessions.keys().next().value}/DOWNLOAD/private/index/mail.db`,
    ]);
    expect(isLocalIndexReady.value).toBe(true);
    expect(localIndexRowCount.value).toBe(5);
    expect(await storedRows()).toBe(5);

    closeLocalIndex();
    expect(await initLocalIndex()).toBe(true);
    expect(downloads()).toHaveLength(1);
    expect(searchLocal("quarterly").map((h) => h.uid)).toEqual(["1"]);
  });

  it.each(["mail-old-flags.db", "mail-no-size.db", "mail-no-mailbox.db", "mail-no-content.db"])(
    "discards a stored %s and downloads a fresh index",
    async (file) => {
      await writeCopy("ann", await indexFile(file));
      expect(await initLocalIndex()).toBe(true);
      expect(downloads()).toHaveLength(1);
      const SQL = await nodeSqlJs();
      const copy = new SQL.Database((await readCopy("ann"))!);
      expect(
        copy.exec("SELECT sql FROM sqlite_master WHERE name = 'attachments'")[0].values[0][0],
      ).toContain("content");
      copy.close();
    },
  );

  it("leaves the index off for an HTML page, warning once per page", async () => {
    server().switches.indexFile = null;
    expect(await initLocalIndex()).toBe(false);
    expect(await initLocalIndex()).toBe(false);
    expect(isLocalIndexReady.value).toBe(false);
    expect(localIndexError.value).toBe("Failed to load index");
    expect(warned("the server has no mail index")).toBe(1);
    expect(searchLocal("quarterly")).toEqual([]);
    expect(await readCopy("ann")).toBeNull();
  });

  it("refuses a download under 100 bytes", async () => {
    server().switches.indexFile = "tiny.db";
    expect(await initLocalIndex()).toBe(false);
    expect(localIndexError.value).toBe("Failed to load index");
    expect(warned("Downloaded file too small")).toBe(1);
  });

  it("downloads through the desktop program's native command there", async () => {
    const shell = installFakeShell();
    try {
      shell.answer("download_file_base64", async ({ url }) =>
        Buffer.from(await (await fetch(String(url))).arrayBuffer()).toString("base64"),
      );
      expect(await initLocalIndex()).toBe(true);
      const [call] = shell.calls;
      expect(call.command).toBe("download_file_base64");
      expect(String(call.args.url)).toBe(
        `${server().url}/Session/${server().sessions.keys().next().value}/DOWNLOAD/private/index/mail.db`,
      );

      await deleteLocalIndex();
      shell.answer("download_file_base64", () => null);
      expect(await initLocalIndex()).toBe(false);
      expect(localIndexError.value).toBe("Failed to load index");
    } finally {
      shell.uninstall();
    }
  });

  it("keeps the attachment-content matches of the last such search", async () => {
    await initLocalIndex();
    searchLocal("scanned contract", { field: "Attachment" });
    expect(getLastContentMatches()).toEqual({ "Archive:5": ["scan.pdf"] });
    searchLocal("nothing like this", { field: "Attachment" });
    expect(getLastContentMatches()).toEqual({});
  });
});

describe("the label search", () => {
  it("binds the flag and the folders, and keeps quotes as text", async () => {
    await initLocalIndex();
    const subjects = (hits: { subject: string }[]) => hits.map((hit) => hit.subject);
    expect(subjects(searchByLabelLocal("$Label2"))).toEqual(["Re: meeting notes"]);
    expect(subjects(searchByLabelLocal("$Label2", ["INBOX"]))).toEqual([]);
    expect(subjects(searchByLabelLocal("$Label2", ["Sent Items", "$AllMail"]))).toEqual([
      "Re: meeting notes",
    ]);
    expect(searchByLabelLocal("$Label2", ["Sent Items"])[0]).toMatchObject({
      flagged: true,
      read: true,
      labels: ["$Label2"],
    });
    expect(searchByLabelLocal("' OR 1=1 --")).toEqual([]);
    expect(searchByLabelLocal("$Label2", ["x') OR ('1'='1"])).toEqual([]);
  });
});

describe("following the user's changes", () => {
  it("writes flag changes and removals back once, 30 s after the first change", async () => {
    await initLocalIndex();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const put = vi.spyOn(IDBObjectStore.prototype, "put");
    updateFlagsInLocalIndex("INBOX", "2", ["Seen", "Flagged"]);
    vi.advanceTimersByTime(20_000);
    removeFromLocalIndexBatch("INBOX", ["1", "3", "not-a-uid"]);
    expect(localIndexRowCount.value).toBe(3);
    expect(searchLocal("place")[0].flags).toEqual(["Flagged", "Seen"]);
    vi.advanceTimersByTime(9_000);
    expect(put).not.toHaveBeenCalled();
    expect(await storedRows()).toBe(5);
    vi.advanceTimersByTime(1_000);
    await vi.waitFor(() => expect(put).toHaveBeenCalledTimes(1));
    await vi.waitFor(async () => expect(await storedRows()).toBe(3));
  });

  it("closes at logout saving waiting changes, and deletes its database on request", async () => {
    await initLocalIndex();
    removeFromLocalIndexBatch("INBOX", ["2"]);
    await runCleanups();
    expect(isLocalIndexReady.value).toBe(false);
    await vi.waitFor(async () => expect(await storedRows()).toBe(4));
    await initLocalIndex();
    await deleteLocalIndex();
    expect(await readCopy("ann")).toBeNull();
  });
});
