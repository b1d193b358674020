import { beforeEach, describe, expect, it } from "vitest";
import { closeLocalIndex, initLocalIndex } from "../../../src/mail/localindex";
import { searchServerAccount } from "../../../src/mail/search/runSearch";
import { emptyForm, type SearchForm } from "../../../src/mail/search/searchForm";
import { closeSearch } from "../../../src/mail/search/serverSearch";
import { searchState } from "../../../src/mail/search/searchState";
import { useEngine } from "../../helpers/engineFiles";
import { freshIndexedDB } from "../../helpers/fakeIndexedDB";
import { signInMail } from "../../helpers/mailSession";
import { provideSqlJsToPage } from "../../helpers/sqlJsNode";
import { useZenroServer } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

beforeEach(async () => {
  closeLocalIndex();
  freshIndexedDB();
  provideSqlJsToPage();
  await signInMail(server());
  await closeSearch();
  await initLocalIndex();
});

const form = (patch: Partial<SearchForm>): SearchForm => ({ ...emptyForm(), ...patch });
const local = (mailboxes: string[]) => ({ target: "localIndex" as const, mailboxes });
const subjects = () => searchState.results.map((row) => row.subject);

describe("the local index road", () => {
  it.each<[string, Partial<SearchForm>, string[], boolean, string[]]>([
    ["text in all folders", { text: "budget" }, ["INBOX"], true, ["Budget draft"]],
    [
      "a label in its folder",
      { mode: "labels", label: "$Label2" },
      ["Sent Items"],
      false,
      ["Re: meeting notes"],
    ],
    ["a label elsewhere", { mode: "labels", label: "$Label2" }, ["INBOX"], false, []],
    [
      "flagged messages",
      { mode: "flags", flagged: true },
      ["INBOX"],
      true,
      ["Budget draft", "Re: meeting notes"],
    ],
  ])("finds %s", async (_, patch, mailboxes, all, expected) => {
    await searchServerAccount(form(patch), local(mailboxes), all);
    expect(searchState.finished).toBe(true);
    expect(subjects().sort()).toEqual(expected);
  });

  it("finds attachment text with its file names, filtered by sender", async () => {
    await searchServerAccount(
      form({ mode: "attachment", content: "scanned contract" }),
      local(["Archive"]),
      false,
    );
    expect(searchState.isAttachmentSearch).toBe(true);
    expect(searchState.attachmentContentMatches).toEqual({ "Archive:5": ["scan.pdf"] });
    expect(searchState.results.map((row) => row.uid)).toEqual(["5"]);

    await searchServerAccount(
      form({ mode: "attachment", content: "scanned contract", sender: "nobody-like-this" }),
      local(["Archive"]),
      false,
    );
    expect(searchState.results).toEqual([]);
  });

  it("leaves dates to the server's search", async () => {
    await searchServerAccount(
      form({ mode: "date", dateFrom: "2026-01-01", dateTo: "2026-01-01" }),
      local(["INBOX"]),
      false,
    );
    const started = server()
      .syncBodies()
      .filter((body) => body.includes("multimailboxsearch"));
    expect(started).toHaveLength(1);
    expect(started[0]).toContain("#T01-01-2026_00:00:00~#T01-01-2026_23:59:59");
  });
});
