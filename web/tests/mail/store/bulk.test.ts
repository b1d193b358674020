import { describe, expect, it, vi } from "vitest";
import { ref, type Ref } from "vue";
import { addDatedMessages } from "../../../../testing/zenro-server/mailSync.mjs";
import { confirmRequest, settle } from "../../../src/app/widgets/confirm";
import { pendingAutoMarkTimers, recentUserUnreadKeys } from "../../../src/mail/events";
import { imapApi } from "../../../src/mail/imap";
import type { MailEntry } from "../../../src/mail/store";
import * as texts from "../../../src/mail/store/confirmTexts";
import { installFakeShell } from "../../helpers/fakeShell";
import { useMailStoreSession } from "./session";

type Shell = ReturnType<typeof installFakeShell>;

const { server, mail, folderOf, signIn, waitFor } = useMailStoreSession();

const uids = (list: Array<{ uid: string }>) => list.map((e) => e.uid);
const serverUids = (path: string) => folderOf(path).messages.map((m) => String(m.uid));

async function openInbox(extra = 0) {
  if (extra > 0) addDatedMessages(mail(), folderOf("INBOX"), extra);
  const store = await signIn({ cache: false });
  await store.loadMailboxes();
  await store.loadEmails("INBOX");
  return store;
}

/** Answers the next confirmation with `answer`; resolves with its text and options. */
async function answerConfirm(answer: boolean) {
  await waitFor(() => confirmRequest.value !== null, "the confirmation");
  const { message, variant, okLabel } = confirmRequest.value!;
  settle(answer);
  return { message, variant, okLabel };
}

describe("confirmation texts", () => {
  const trash = (path: string, name = path) => ({ path, name });
  // [selection, folders, count, IMAP trashes, text, permanent]
  const cases: Array<[string, string[], number, Record<string, texts.ImapTrash>, string, boolean]> =
    [
      [
        "IMAP without any trash",
        ["__imap__/a/INBOX"],
        2,
        { a: null },
        "Permanently delete 2 messages? Your account has no Trash folder, so this cannot be undone.",
        true,
      ],
      [
        "IMAP all in their trash",
        ["__imap__/a/Bin", "__imap__/b/Trash"],
        1,
        { a: trash("Bin"), b: trash("Trash") },
        "Permanently delete 1 message? They are already in Trash, this cannot be undone.",
        true,
      ],
      [
        "IMAP of one account",
        ["__imap__/a/INBOX"],
        3,
        { a: trash("Deleted", "Deleted Items") },
        "Delete 3 messages? They will be moved to Deleted Items.",
        false,
      ],
      [
        "IMAP of two accounts",
        ["__imap__/a/INBOX", "__imap__/b/INBOX"],
        2,
        { a: trash("Bin"), b: null },
        "Delete 2 messages? They will be moved to Trash.",
        false,
      ],
      ["mixed", ["INBOX", "__imap__/a/INBOX"], 4, { a: trash("Bin") }, "Delete 4 messages?", false],
      [
        "server, all in the trash",
        ["Trash"],
        1,
        {},
        "Permanently delete 1 message? This cannot be undone.",
        true,
      ],
      ["server", ["INBOX", "Work"], 1, {}, "Delete 1 message? They will be moved to Trash.", false],
    ];
  it.each(cases)("%s", (_name, folders, count, trashes, text, permanent) => {
    const map = new Map(Object.entries(trashes));
    expect(texts.deleteQuestion(folders, count, "Trash", map)).toEqual({ text, permanent });
  });

  it("names the count and the target", () => {
    expect([
      texts.markQuestion(1, true),
      texts.markQuestion(2, false),
      texts.moveQuestion(3, "Archive"),
    ]).toEqual([
      "Mark 1 message as read?",
      "Mark 2 messages as unread?",
      "Move 3 messages to Archive?",
    ]);
  });
});

describe("bulk actions on server messages", () => {
  it("marking 5 as read while the server fails restores them and says so", async () => {
    const store = await openInbox(4);
    const unread = store.emails.filter((e) => !e.read).slice(0, 5);
    expect(unread).toHaveLength(5);
    store.setSelected(uids(unread));
    server().switches.opErrorText.messageMark = "store failed";
    const marking = store.markSelectedAsRead();
    expect((await answerConfirm(true)).message).toBe("Mark 5 messages as read?");
    await marking;
    expect(store.error).toBe("Failed to mark as read");
    const after = store.emails.filter((e) => uids(unread).includes(e.uid));
    expect(after.every((e) => !e.read && !e.flags.includes("Seen"))).toBe(true);
    expect(store.checkboxCount).toBe(0);
  });

  it("marking unread cancels pending auto-marks and spares the open message's next one", async () => {
    const store = await openInbox();
    const [a, b] = uids(store.emails);
    for (const uid of [a, b])
      pendingAutoMarkTimers.set(
        `INBOX:${uid}`,
        setTimeout(() => {}, 1e6),
      );
    store.selectEmail(a);
    store.bulkConfirmSuppressed = true;
    store.setSelected([a, b]);
    await store.markSelectedAsUnread();
    expect(pendingAutoMarkTimers.size).toBe(0);
    expect([...recentUserUnreadKeys]).toEqual([`INBOX:${a}`]);
    expect(folderOf("INBOX").messages.every((m) => !m.flags.includes("Seen"))).toBe(true);
    recentUserUnreadKeys.clear();
  });

  it("deleting one message outside the trash asks nothing; two ask the move-to-trash question", async () => {
    const store = await openInbox(2);
    const [first, second, third] = uids(store.emails);
    await store.deleteEmails([first], "INBOX");
    expect(confirmRequest.value).toBeNull();
    expect(uids(store.emails)).not.toContain(first);
    expect(serverUids("Trash")).toHaveLength(1);

    const deleting = store.deleteEmails([second, third], "INBOX");
    expect((await answerConfirm(true)).message).toBe(
      "Delete 2 messages? They will be moved to Trash.",
    );
    await deleting;
    expect(serverUids("INBOX")).toHaveLength(1);
    expect(serverUids("Trash")).toHaveLength(3);
    expect(store.findMailboxCount("Trash")).toBe(3);
  });

  it("a failed delete puts the messages back and says so; a declined one changes nothing", async () => {
    const store = await openInbox(1);
    const [first, second] = uids(store.emails);
    server().switches.opErrorText.messageMove = "move refused";
    await store.deleteEmails([first], "INBOX");
    expect(store.error).toBe("Failed to delete");
    expect(uids(store.emails)).toContain(first);
    const declined = store.deleteEmails([first, second], "INBOX");
    await answerConfirm(false);
    await declined;
    expect(store.emails).toHaveLength(3);
  });

  it("deleting in the trash is permanent and asks with a danger-styled Delete button", async () => {
    const store = await openInbox();
    store.bulkConfirmSuppressed = true;
    store.setSelected([uids(store.emails)[0]]);
    await store.moveSelected("Trash");
    await store.loadEmails("Trash");
    store.setSelected(uids(store.emails));
    const deleting = store.deleteSelected();
    expect(await answerConfirm(true)).toEqual({
      message: "Permanently delete 1 message? This cannot be undone.",
      variant: "danger",
      okLabel: "Delete",
    });
    await deleting;
    expect(serverUids("Trash")).toEqual([]);
  });

  // [action, failing op, the store's error]
  const flagFailures: Array<[string, string]> = [
    ["toggleFlagged", "Failed to toggle flag"],
    ["toggleLabel", "Failed to toggle label"],
  ];
  it.each(flagFailures)("%s rolls back when the server fails", async (action, text) => {
    const store = await openInbox();
    const entry = store.emails.find((e) => e.uid === "1")!;
    const before = [...entry.flags];
    server().switches.opErrorText.messageMark = "mark refused";
    const ok =
      action === "toggleFlagged"
        ? await store.toggleFlagged("INBOX", "1")
        : await store.toggleLabel("INBOX", "1", "$label1");
    expect(ok).toBe(false);
    expect(store.error).toBe(text);
    expect(store.emails.find((e) => e.uid === "1")!.flags).toEqual(before);
  });

  it("toggling the flag changes the list at once and the server after", async () => {
    const store = await openInbox();
    const toggling = store.toggleFlagged("INBOX", "1");
    expect(store.emails.find((e) => e.uid === "1")!.flagged).toBe(true);
    expect(await toggling).toBe(true);
    expect(folderOf("INBOX").messages[0].flags).toContain("Flagged");
  });

  it("a failed move keeps the server's messages and says so", async () => {
    const store = await openInbox(1);
    store.bulkConfirmSuppressed = true;
    store.setSelected(uids(store.emails).slice(0, 2));
    server().switches.opErrorText.messageMove = "move refused";
    await store.moveSelected("Work");
    expect(store.error).toBe("Failed to move");
    expect(serverUids("INBOX")).toHaveLength(3);
  });
});

describe("stored bodies of deleted and moved messages", () => {
  const imapFolder = "__imap__/acc/INBOX";
  type Store = Awaited<ReturnType<typeof openInbox>>;
  // [action, what the server's failure is, the folder, the action on one UID]
  const cases: Array<[string, (shell: Shell) => void, string, (s: Store, uid: string) => unknown]> =
    [
      [
        "a server delete",
        () => (server().switches.opErrorText.messageMove = "move refused"),
        "INBOX",
        (store, uid) => store.deleteEmails([uid], "INBOX"),
      ],
      [
        "a server move",
        () => (server().switches.opErrorText.messageMove = "move refused"),
        "INBOX",
        (store, uid) => {
          store.setSelected([uid]);
          return store.moveSelected("Work");
        },
      ],
      [
        "an IMAP delete",
        (shell) => shell.fail("imap_delete_messages_batch", "connection lost"),
        imapFolder,
        (store, uid) => store.deleteEmails([uid], imapFolder),
      ],
    ];
  it.each(cases)(
    "%s removes them only after the server's success",
    async (_n, fail, folder, act) => {
      const store = await openInbox();
      const shell = installFakeShell();
      try {
        shell.answer("imap_list_mailboxes", () => [
          { path: "Trash", name: "Trash", mailbox_type: "trash", children: [] },
        ]);
        const imap = ref([
          { uid: "1", folder: imapFolder, flags: [] },
          { uid: "2", folder: imapFolder, flags: [] },
        ]) as unknown as Ref<MailEntry[]>;
        if (folder === imapFolder) {
          store.registerImapSource(imap, ref(true));
          store.currentFolder = imapFolder;
        }
        // Whether the server still held the message when its stored body went.
        const deletes: Array<{ uids: unknown; serverHeld: boolean }> = [];
        shell.answer("offline_body_delete_batch", ({ uids }) => {
          const held =
            folder === imapFolder
              ? !shell.commands().includes("imap_delete_messages_batch")
              : serverUids("INBOX").includes((uids as string[])[0]);
          deletes.push({ uids, serverHeld: held });
          return 1;
        });
        const [first, second] = uids(store.emails);

        fail(shell);
        await act(store, first);
        expect(store.error).not.toBeNull();
        expect(deletes).toEqual([]);

        server().resetSwitches();
        shell.succeed("imap_delete_messages_batch");
        store.error = null;
        await act(store, second);
        expect(store.error).toBeNull();
        expect(deletes).toEqual([{ uids: [second], serverHeld: false }]);
      } finally {
        shell.uninstall();
      }
    },
  );
});

describe("bulk actions on IMAP messages", () => {
  it("moves in chunks of 100 with 2 in flight, dropping each chunk once it succeeded", async () => {
    const store = await signIn({ cache: false });
    const folder = "__imap__/acc/INBOX";
    const list = ref(
      Array.from({ length: 250 }, (_, i) => ({ uid: String(i + 1), folder, flags: [] })),
    ) as unknown as Ref<MailEntry[]>;
    store.registerImapSource(list, ref(true));
    store.currentFolder = folder;
    store.setSelected(uids(store.emails));
    store.bulkConfirmSuppressed = true;
    let inFlight = 0;
    let most = 0;
    const chunks: number[] = [];
    const ends: Array<() => void> = [];
    vi.spyOn(imapApi, "moveMessagesBatch").mockImplementation(async (_a, _m, batch) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      chunks.push(batch.length);
      await new Promise<void>((resolve) => ends.push(resolve));
      inFlight -= 1;
    });
    const moving = store.moveSelected("__imap__/acc/Archive");
    await waitFor(() => ends.length === 2, "two chunks in flight");
    expect(store.emails).toHaveLength(250);
    ends[0]();
    await waitFor(() => ends.length === 3, "the third chunk");
    expect(store.emails).toHaveLength(150);
    ends[1]();
    ends[2]();
    await moving;
    expect(chunks).toEqual([100, 100, 50]);
    expect(most).toBe(2);
    expect(store.emails).toEqual([]);
    expect(store.error).toBeNull();
  });
});
