import { afterEach, describe, expect, it, vi } from "vitest";
import {
  accountColorIndex,
  accountColorRgb,
  accountColorTw,
} from "../../src/notifications/accountColor";
import { decodeModifiedUtf7, folderDisplayName } from "../../src/notifications/folderName";
import {
  defaultPrefs,
  isQuietHour,
  loadPrefs,
  passesMute,
  PREFS_KEY,
  setFolderNotify,
  shouldNotifyForFolder,
  type NotifyPrefs,
} from "../../src/notifications/prefs";

const prefs = (over: Partial<NotifyPrefs> = {}): NotifyPrefs => ({ ...defaultPrefs(), ...over });
const at = (hh: number, mm: number) => new Date(2026, 11, 17, hh, mm);

afterEach(() => localStorage.clear());

describe("quiet hours", () => {
  it.each([
    ["22:00", "07:00", 23, 30, true],
    ["22:00", "07:00", 6, 59, true],
    ["22:00", "07:00", 7, 0, false],
    ["22:00", "07:00", 21, 59, false],
    ["09:00", "17:00", 9, 0, true],
    ["09:00", "17:00", 16, 59, true],
    ["09:00", "17:00", 17, 0, false],
    ["09:00", "17:00", 8, 0, false],
    ["22:00", "", 23, 0, false],
    ["", "07:00", 3, 0, false],
    ["nonsense", "07:00", 3, 0, false],
  ])("%s-%s at %i:%i quiet: %s", (from, to, hh, mm, quiet) => {
    expect(isQuietHour(prefs({ quietFrom: from, quietTo: to }), at(hh, mm))).toBe(quiet);
  });
});

describe("mute", () => {
  const now = 1_000_000;
  const muted = prefs({ mutedUntil: now + 1 });

  it("passes everything when not muted, or once the mute has run out", () => {
    expect(passesMute(prefs(), "mail", {}, now)).toBe(true);
    expect(passesMute(prefs({ mutedUntil: now }), "chat", {}, now)).toBe(true);
  });

  it("lets only its exceptions through while muted", () => {
    expect(passesMute(muted, "mail", { isFlagged: true }, now)).toBe(true);
    expect(passesMute(muted, "mail", { isFlagged: false }, now)).toBe(false);
    expect(
      passesMute({ ...muted, muteAllowImportant: false }, "mail", { isFlagged: true }, now),
    ).toBe(false);
    expect(passesMute(muted, "calendar", {}, now)).toBe(true);
    expect(passesMute({ ...muted, muteAllowCalendar: false }, "calendar", {}, now)).toBe(false);
    expect(passesMute(muted, "chat", {}, now)).toBe(false);
    expect(passesMute({ ...muted, muteAllowChat: true }, "chat", {}, now)).toBe(true);
  });
});

describe("folder rules", () => {
  it("keeps special-use folders silent unless a rule says otherwise", () => {
    const p = prefs();
    expect(shouldNotifyForFolder(p, "ovk", "INBOX", ["inbox"])).toBe(true);
    expect(shouldNotifyForFolder(p, "ovk", "Spam", ["junk"])).toBe(false);
    expect(shouldNotifyForFolder(p, "acc1", "[Gmail]/All Mail", ["\\All"])).toBe(false);
    const ruled = setFolderNotify(p, "ovk", "Spam", true);
    expect(shouldNotifyForFolder(ruled, "ovk", "Spam", ["junk"])).toBe(true);
    expect(shouldNotifyForFolder(ruled, "acc1", "Spam", ["junk"])).toBe(false);
    const silenced = setFolderNotify(ruled, "ovk", "INBOX", false);
    expect(shouldNotifyForFolder(silenced, "ovk", "INBOX", ["inbox"])).toBe(false);
    const reset = setFolderNotify(
      setFolderNotify(silenced, "ovk", "INBOX", null),
      "ovk",
      "Spam",
      null,
    );
    expect(reset.accountFolderNotify).toEqual({});
    expect(p.accountFolderNotify).toEqual({});
  });
});

describe("stored settings", () => {
  it("merges a stored object over the defaults, the maps one level deep", () => {
    localStorage.setItem(
      PREFS_KEY,
      JSON.stringify({
        sound: false,
        channels: { chat: false },
        accountMail: { acc1: false },
        accountFolderNotify: { ovk: { Spam: true } },
        quietFrom: 2200,
        enabled: "no",
      }),
    );
    const loaded = loadPrefs();
    expect(loaded).toEqual({
      ...defaultPrefs(),
      sound: false,
      channels: { mail: true, chat: false, calendar: true },
      accountMail: { acc1: false },
      accountFolderNotify: { ovk: { Spam: true } },
    });
  });

  it("falls back to the defaults, with a warning, when the stored text does not read", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    localStorage.setItem(PREFS_KEY, "{not json");
    expect(loadPrefs()).toEqual(defaultPrefs());
    expect(warn).toHaveBeenCalled();
    expect(localStorage.getItem(PREFS_KEY)).toBe("{not json");
    warn.mockRestore();
  });
});

describe("account colours", () => {
  it.each([
    ["", 0, "bg-blue-500", "59, 130, 246"],
    ["a", 7, "bg-pink-500", "236, 72, 153"],
    ["work", 1, "bg-emerald-500", "16, 185, 129"],
    ["gmail-personal", 7, "bg-pink-500", "236, 72, 153"],
  ])("%j picks colour %i", (id, index, tw, rgb) => {
    expect(accountColorIndex(id)).toBe(index);
    expect(accountColorTw(id)).toBe(tw);
    expect(accountColorRgb(id)).toBe(rgb);
  });
});

describe("folder names", () => {
  it.each([
    ["Entw&APw-rfe", "Entwürfe"],
    ["Tom &- Jerry", "Tom & Jerry"],
    ["&ZeVnLIqe-", "日本語"],
    ["Bad &Jjo!- run", "Bad &Jjo!- run"],
    ["Odd &AB-", "Odd &AB-"],
    ["plain", "plain"],
  ])("%s reads %s", (raw, shown) => {
    expect(decodeModifiedUtf7(raw)).toBe(shown);
  });

  it("shows the given name, else the last segment, decoded only for IMAP", () => {
    expect(folderDisplayName("INBOX/Entw&APw-rfe", undefined, true)).toBe("Entwürfe");
    expect(folderDisplayName("INBOX.Entw&APw-rfe", undefined, false)).toBe("Entw&APw-rfe");
    expect(folderDisplayName("INBOX/x", "Shown", true)).toBe("Shown");
  });
});
