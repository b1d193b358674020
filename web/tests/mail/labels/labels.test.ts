import { describe, expect, it } from "vitest";
import { loadAllTranslations, setLocale } from "../../../src/app/i18n";
import { getLabelsFromFlags, useFavorites, useLabels } from "../../../src/mail/labels";
import { useEngine } from "../../helpers/engineFiles";
import { bodyUids, sentItems, signInMail } from "../../helpers/mailSession";
import { useZenroServer } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();
loadAllTranslations();
setLocale("en");

const TAGS =
  '<subKey key="$Label2"><subKey key="title">Job</subKey></subKey>' +
  '<subKey key="$Travel"><subKey key="color">#2563EB</subKey><subKey key="title">Trips</subKey></subKey>' +
  '<subKey key="null"><subKey key="title">x</subKey></subKey>';

const summary = (labels: ReturnType<typeof useLabels>["labels"]["value"]) =>
  labels.map((l) => [l.flag, l.title, l.color, l.editable]);

const storedPref = (name: string) =>
  (server().users.get("ann") as unknown as { prefs: Record<string, string> }).prefs[name];

describe("labels", () => {
  it.each(["prefs", "direct", "subKey"] as const)(
    "reads the server's titles and colours from a %s reply",
    async (shape) => {
      await signInMail(server(), { prefs: { MessageTags: TAGS } });
      server().switches.prefsReplyShape = shape;
      const { loadLabels, loaded } = useLabels();
      expect(summary(await loadLabels())).toEqual([
        ["$Label1", "Important", "#DC2626", false],
        ["$Label2", "Job", "#EA580C", false],
        ["$Label3", "Personal", "#16A34A", false],
        ["$Label4", "To Do", "#2563EB", false],
        ["$Label5", "Later", "#7C3AED", false],
        ["$Travel", "Trips", "#2563EB", true],
      ]);
      expect(loaded.value).toBe(true);
      expect(sentItems(server(), "prefsRead")[0].attrs.name).toBe("MessageTags");
    },
  );

  it("falls back to the five built-ins when the load fails", async () => {
    await signInMail(server(), { prefs: { MessageTags: TAGS } });
    server().switches.opErrorText = { prefsRead: "no preferences" };
    const { loadLabels } = useLabels();
    expect((await loadLabels()).map((l) => l.title)).toEqual([
      "Important",
      "Work",
      "Personal",
      "To Do",
      "Later",
    ]);
  });

  it("adds, renames and removes labels under their rules and stores them", async () => {
    await signInMail(server());
    const { loadLabels, addLabel, removeLabel, updateLabel, saveLabels, labels } = useLabels();
    await loadLabels();
    expect([addLabel().flag, addLabel().flag]).toEqual(["$CustomLabel1", "$CustomLabel2"]);
    expect(removeLabel("$Label1")).toBe(false);
    expect(updateLabel("$CustomLabel2", { flag: "$Label3" })).toBe(false);
    expect(updateLabel("$CustomLabel2", { flag: "$Home", title: "Home", color: "#0D9488" })).toBe(
      true,
    );
    expect(removeLabel("$CustomLabel1")).toBe(true);
    expect(addLabel().flag).toBe("$CustomLabel1");
    expect(await saveLabels()).toBe(true);
    expect(storedPref("MessageTags")).toBe(
      '<MessageTags><subKey key="$Home"><subKey key="color">#0D9488</subKey>' +
        '<subKey key="title">Home</subKey></subKey><subKey key="$CustomLabel1">' +
        '<subKey key="color">#4B5563</subKey><subKey key="title"/></subKey></MessageTags>',
    );
    expect(labels.value.map((l) => l.flag).slice(5)).toEqual(["$Home", "$CustomLabel1"]);

    removeLabel("$Home");
    removeLabel("$CustomLabel1");
    expect(await saveLabels()).toBe(true);
    expect(
      sentItems(server(), "prefsStore")
        .at(-1)!
        .children.map((c) => c.tag),
    ).toEqual(["MessageTags"]);
    expect(storedPref("MessageTags")).toBe("<MessageTags/>");
    server().switches.opErrorText = { prefsStore: "quota" };
    expect(await saveLabels()).toBe(false);
  });

  it("sets and clears labels and the flag on a message; a failure answers false", async () => {
    await signInMail(server());
    const { toggleMessageLabel, setMessageFlagged } = useLabels();
    expect(await toggleMessageLabel("INBOX", "1", "$Label4", false)).toBe(true);
    expect(await setMessageFlagged("INBOX", "1", true)).toBe(true);
    const flags = () => server().mail.account("ann").folders.get("INBOX")!.messages[0].flags;
    expect(flags()).toEqual(["Seen", "$Label4", "Flagged"]);
    expect(await toggleMessageLabel("INBOX", "1", "$Label4", true)).toBe(true);
    expect(await setMessageFlagged("INBOX", "1", false)).toBe(true);
    expect(flags()).toEqual(["Seen"]);
    expect(
      sentItems(server(), "messageMark").map((i) => [i.attrs.flags, i.attrs.mode, bodyUids(i)]),
    ).toEqual([
      ["$Label4", undefined, ["1"]],
      ["Flagged", undefined, ["1"]],
      ["$Label4", "delete", ["1"]],
      ["Flagged", "delete", ["1"]],
    ]);
    server().switches.opErrorText = { messageMark: "read-only folder" };
    expect(await toggleMessageLabel("INBOX", "1", "$Label1", false)).toBe(false);
    expect(await setMessageFlagged("INBOX", "1", true)).toBe(false);
  });
});

describe("labels of a message's flags", () => {
  const custom = [
    { flag: "$Label1", title: "Urgent", color: "#2563EB", editable: false },
    { flag: "$Travel", title: "", color: "#4B5563", editable: true },
  ];

  it.each([
    ["a list", ["\\Seen", "$Travel", "$Label3", "$Label1"], ["$Label1", "$Label3", "$Travel"]],
    ["a text", "(\\Seen,$Label3, $Travel)", ["$Label3", "$Travel"]],
    ["no labels", "(\\Seen)", []],
    ["nothing", "", []],
  ])("finds them in %s, built-ins first", (_, flags, expected) => {
    expect(getLabelsFromFlags(flags, custom).map((l) => l.flag)).toEqual(expected);
  });

  it("lets a custom entry replace a built-in and tints the background", () => {
    expect(getLabelsFromFlags(["$Label1", "$Travel"], custom)).toEqual([
      { id: "$Label1", name: "Urgent", flag: "$Label1", color: "#2563EB", bgColor: "#2563EB20" },
      { id: "$Travel", name: "$Travel", flag: "$Travel", color: "#4B5563", bgColor: "#4B556320" },
    ]);
    expect(getLabelsFromFlags(["$Label1"])[0].name).toBe("Important");
  });
});

describe("favourites", () => {
  const FAVS = '<subKey key="INBOX"/><subKey key="Work"/><subKey key="Sent Items"/>';

  it.each(["prefs", "direct", "subKey"] as const)("reads a %s reply", async (shape) => {
    await signInMail(server(), { prefs: { FavoriteMailboxesList: FAVS } });
    server().switches.prefsReplyShape = shape;
    expect(await useFavorites().loadFavorites()).toEqual(["INBOX", "Work", "Sent Items"]);
  });

  it("keeps a renamed folder's place and stores nothing for a present path", async () => {
    await signInMail(server(), { prefs: { FavoriteMailboxesList: FAVS } });
    const favs = useFavorites();
    await favs.loadFavorites();
    expect(await favs.addFavorite("Work")).toBe(true);
    expect(sentItems(server(), "prefsStore")).toEqual([]);
    expect(await favs.handleMailboxRenamed("Work", "Projects")).toBe(true);
    expect(favs.favorites.value).toEqual(["INBOX", "Projects", "Sent Items"]);
    expect(storedPref("FavoriteMailboxesList")).toBe(
      '<FavoriteMailboxesList><subKey key="INBOX"/><subKey key="Projects"/>' +
        '<subKey key="Sent Items"/></FavoriteMailboxesList>',
    );
    await favs.toggleFavorite("Sent Items");
    await favs.handleMailboxRemoved("INBOX");
    expect(favs.favorites.value).toEqual(["Projects"]);
    expect(favs.isFavorite("Projects")).toBe(true);
  });

  it("reuses the reply until a save, a lost session or logout", async () => {
    await signInMail(server(), { prefs: { FavoriteMailboxesList: FAVS } });
    const favs = useFavorites();
    const reads = () => sentItems(server(), "prefsRead").length;
    await favs.loadFavorites();
    await favs.loadFavorites();
    expect(reads()).toBe(1);
    await favs.addFavorite("Drafts");
    await favs.loadFavorites();
    expect(reads()).toBe(2);
    expect(favs.favorites.value).toEqual(["INBOX", "Work", "Sent Items", "Drafts"]);
    for (const event of ["norva-zenro-session-unrecoverable", "norva-zenro-logout"]) {
      window.dispatchEvent(new Event(event));
      expect(favs.favorites.value).toEqual([]);
      await favs.loadFavorites();
    }
    expect(reads()).toBe(4);
  });

  it("gives an empty list without a client or when the read fails", async () => {
    await signInMail(server(), { prefs: { FavoriteMailboxesList: FAVS } });
    server().switches.opErrorText = { prefsRead: "no preferences" };
    const favs = useFavorites();
    expect(await favs.loadFavorites()).toEqual([]);
  });
});
