import { describe, expect, it, vi } from "vitest";
import { kickHeartbeat } from "../../../src/core/sessionState";
import { ref } from "vue";
import { offlineMode } from "../../../src/offline/gate";
import { imapApi, type ImapMessageDetail } from "../../../src/mail/imap";
import { searchState, type SearchResult } from "../../../src/mail/search";
import type { MailEntry } from "../../../src/mail/store";
import { renderImapAddress } from "../../../src/mail/store/imapContent";
import { sentItems } from "../../helpers/mailSession";
import { useMailStoreSession } from "./session";

vi.mock("../../../src/core/sessionState", async (original) => ({
  ...(await original<typeof import("../../../src/core/sessionState")>()),
  kickHeartbeat: vi.fn(),
}));

const { server, signIn } = useMailStoreSession();

describe("IMAP addresses", () => {
  const cases: Array<[string, string, string]> = [
    ["Ann Smith", "ann@example.test", "Ann Smith <ann@example.test>"],
    ['Doe, "J" <x>; a:b\\c', "j@example.test", "Doe J x a b c <j@example.test>"],
    ["ann@example.test", "ann@example.test", "ann@example.test"],
    ["Ann (ann@work)", "ann@example.test", "ann@example.test"],
    ["", "bare@example.test", "bare@example.test"],
    ["   ", "blank@example.test", "blank@example.test"],
  ];
  it.each(cases)("%j <%s> shows as %j", (name, email, shown) => {
    expect(renderImapAddress({ name, email })).toBe(shown);
  });
});

describe("content of one message", () => {
  it("loads a message once while a load of it runs", async () => {
    const store = await signIn({ cache: false });
    await store.loadEmails("INBOX");
    store.selectEmail("1");
    await Promise.all([store.loadEmailContent("INBOX", "1"), store.loadEmailContent("INBOX", "1")]);
    expect(sentItems(server(), "folderRead")).toHaveLength(1);
    expect(store.selectedEmail?.text ?? store.selectedEmail?.html).toBeTruthy();
  });

  it("merges into the search results while a search is active", async () => {
    const store = await signIn({ cache: false });
    await store.loadEmails("Work");
    const hit: SearchResult = {
      uid: "2",
      mailbox: "INBOX",
      from: "x",
      to: "y",
      subject: "Hit",
      size: 1,
      flags: [],
      read: false,
      flagged: false,
      hasAttachment: false,
      labels: [],
    };
    Object.assign(searchState, { active: true, results: [hit] });
    store.selectEmail("2", "INBOX");
    await store.loadEmailContent("INBOX", "2");
    expect(store.selectedEmail).toMatchObject({
      uid: "2",
      folder: "INBOX",
      subject: "Quarterly report",
      text: "The figures are attached.",
    });
    expect(searchState.results[0].attachments).toBeUndefined();
  });

  it("a failed load sets the server's text and kicks the heartbeat", async () => {
    const store = await signIn({ cache: false });
    await store.loadEmails("INBOX");
    server().switches.opErrorText.folderRead = "read refused";
    await store.loadEmailContent("INBOX", "1");
    expect(store.error).toBe("read refused");
    expect(kickHeartbeat).toHaveBeenCalledWith("loadEmailContent failed");
  });

  it("offline without a cached body says the content is not available", async () => {
    const store = await signIn();
    await store.loadEmails("INBOX");
    offlineMode.value = true;
    server().requests.length = 0;
    await store.loadEmailContent("INBOX", "1");
    expect(store.error).toBe("Email content not available offline");
    expect(server().syncBodies()).toEqual([]);
  });

  it("an IMAP message fills the open entry and is marked read locally", async () => {
    const store = await signIn({ cache: false });
    const folder = "__imap__/acc1/INBOX";
    const entry = { uid: "7", folder, flags: [] as string[], read: false } as unknown as MailEntry;
    const list = ref([entry]);
    store.registerImapSource(list, ref(true));
    const detail = {
      uid: "7",
      mailbox: "INBOX",
      subject: "Hello",
      from: [{ name: "Bo, B", email: "bo@example.test" }],
      to: [{ name: "", email: "ann@example.test" }],
      cc: [],
      bcc: [],
      date: "",
      flags: [],
      text_body: "plain",
      html_body: "<p>html</p>",
      attachments: [
        { id: "2", filename: "a.txt", content_type: "text/plain", size: 3, inline: false },
      ],
      headers: [["X-Test", "1"]],
    } as ImapMessageDetail;
    const read = vi.spyOn(imapApi, "getMessage").mockResolvedValue(detail);
    store.selectEmail("7", folder);
    await store.loadEmailContent(folder, "7");
    expect(read).toHaveBeenCalledWith("acc1", "INBOX", "7");
    expect(store.emails[0]).toMatchObject({
      html: "<p>html</p>",
      text: "plain",
      read: true,
      flags: ["Seen"],
    });
    expect(store.emails[0].attachments?.[0]).toMatchObject({
      filename: "a.txt",
      contentType: "text/plain",
      partId: "2",
      disposition: "attachment",
    });
  });
});
