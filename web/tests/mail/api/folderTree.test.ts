import { describe, expect, it } from "vitest";
import { mailboxListCached } from "../../../src/core/mailboxAdmin";
import { getMailboxes, type FolderTreeNode } from "../../../src/mail/api/folderTree";
import { useEngine } from "../../helpers/engineFiles";
import { sentItems, signInMail } from "../../helpers/mailSession";
import { useZenroServer } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

/** The tree as path names, children indented under their parent. */
const outline = (nodes: FolderTreeNode[], depth = 0): string[] =>
  nodes.flatMap((n) => [" ".repeat(depth * 2) + n.path, ...outline(n.children, depth + 1)]);

const subscriptions = (user: string) => server().mail.account(user).subscriptions;

describe("the mailbox tree", () => {
  it("puts the special roots first, the rest by name, shared folders last", async () => {
    server().mail.load("ann", {
      folders: [
        "zeta",
        "Work",
        "Work/Reports",
        "Junk",
        "Trash",
        {
          path: "INBOX",
          messages: [{ eml: "welcome.eml" }, { eml: "report.eml", flags: ["Seen"] }],
        },
        "Sent Items",
        "Drafts",
        "Archive/2025",
        "Äpfel",
        { path: "Calendar", class: "IPF.Appointment" },
        { path: "Meetings", class: "IPF.Appointment.MeetingPlanner" },
        "Notes",
        "Notes/Old",
      ],
      subscriptions: ["~bob/Projects"],
    });
    await signInMail(server(), { prefs: { InboxDisplay: "Post" } });
    const tree = await getMailboxes();
    expect(outline(tree)).toEqual([
      "INBOX",
      "Drafts",
      "Sent Items",
      "Trash",
      "Junk",
      "Archive/2025",
      "Äpfel",
      "Work",
      "  Work/Reports",
      "zeta",
      "$shared$",
      "  $shared:bob$",
      "    ~bob/Projects",
    ]);
    expect(tree[0]).toMatchObject({ name: "Post", type: "inbox", messages: 2, unseen: 1 });
    expect(tree[5]).toMatchObject({ name: "2025", type: "folder" });
    expect(tree.at(-1)).toMatchObject({
      name: "Shared Folders",
      type: "shared-root",
      isSharedRoot: true,
      messages: 0,
      unseen: 1,
    });
    expect(tree.at(-1)?.children[0]).toMatchObject({
      name: "bob",
      type: "shared-owner",
      owner: "bob",
      isOwnerNode: true,
      unseen: 1,
    });
    expect(tree.at(-1)?.children[0].children[0]).toMatchObject({
      name: "Projects",
      owner: "bob",
      type: "folder",
      messages: 1,
    });
    expect(
      sentItems(server(), "mailboxList").map((i) => [i.attrs.filter, i.attrs.pureFolder]),
    ).toEqual([
      ["%", "yes"],
      ["%/%", "yes"],
      ["~bob/Projects", "no"],
    ]);
  });

  it("sorts the other roots in the locale of the preferences", async () => {
    server().mail.load("ann", { folders: ["INBOX", "zeta", "Äpfel", "Zucker", "Birnen"] });
    await signInMail(server(), { prefs: { MailboxSortLocales: " sv " } });
    expect(outline(await getMailboxes())).toEqual(["INBOX", "Birnen", "zeta", "Zucker", "Äpfel"]);
    await signInMail(server(), { prefs: { MailboxSortLocales: "not a locale!" } });
    expect(outline(await getMailboxes())).toEqual(["INBOX", "Äpfel", "Birnen", "zeta", "Zucker"]);
  });

  it("gives an owner without a domain the user's domain", async () => {
    await signInMail(server(), { user: "cora@example.test", password: "cora-pass" });
    const shared = (await getMailboxes()).at(-1)!;
    expect(shared.children[0]).toMatchObject({
      name: "dan",
      path: "$shared:dan@example.test$",
      owner: "dan@example.test",
    });
    expect(shared.children[0].children.map((n) => [n.path, n.owner])).toEqual([
      ["~dan@example.test/Plans", "dan@example.test"],
    ]);
  });

  it("drops a subscription only when the server refuses its listing", async () => {
    await signInMail(server(), { user: "cora@example.test", password: "cora-pass" });
    // The own listings are cached; then every listing fails on the way.
    await mailboxListCached({ filter: "%", pureFolder: "yes" });
    await mailboxListCached({ filter: "%/%", pureFolder: "yes" });
    server().switches.opStatus = { mailboxList: 500 };
    const tree = await getMailboxes();
    expect(tree.map((n) => n.path)).not.toContain("$shared$");
    expect(subscriptions("cora@example.test")).toEqual(["~dan/Plans"]);
    expect(sentItems(server(), "mailboxSubUpdate")).toEqual([]);

    server().switches.opStatus = {};
    server().switches.listingErrors = { "~dan@example.test/Plans": "no such mailbox" };
    expect((await getMailboxes()).map((n) => n.path)).not.toContain("$shared$");
    const [update] = sentItems(server(), "mailboxSubUpdate");
    expect(update.children.map((c) => [c.tag, c.attrs])).toEqual([
      ["mailboxSubscription", { mailbox: "~dan@example.test/Plans", mode: "remove" }],
    ]);
    expect(subscriptions("cora@example.test")).toEqual([]);
  });

  it("builds the own tree when the subscription list fails", async () => {
    await signInMail(server());
    server().switches.opErrorText = { mailboxSubList: "not now" };
    const tree = await getMailboxes();
    expect(tree.map((n) => n.path)).toEqual([
      "INBOX",
      "Drafts",
      "Sent Items",
      "Trash",
      "Junk",
      "Archive/2025",
      "Work",
    ]);
  });
});
