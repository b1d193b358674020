import { afterEach, describe, expect, it, vi } from "vitest";
import { runCleanups } from "../../src/core/cleanup";
import { debugControl, redactSecrets } from "../../src/core/debugLog";
import { getPrefs } from "../../src/core/prefs";
import { useSettingsStore } from "../../src/settings/store";
import { useEngine } from "../helpers/engineFiles";
import { sentItems } from "../helpers/mailSession";
import { useZenroServer } from "../helpers/zenroServer";
import { lastBody, settingsUser, signInSettings } from "./settingsSession";

const { server } = useZenroServer();
useEngine();

async function loaded(prefs: Record<string, string> = {}) {
  await signInSettings(server(), prefs);
  const store = useSettingsStore();
  await store.loadSettings();
  server().requests.length = 0;
  return store;
}

describe("server preferences", () => {
  it("stores the changed preferences in order of change, escaped, and only those", async () => {
    const store = await loaded({ FoldersPageSize: "50", ReplyHeader: "On ^0 wrote" });
    expect(store.prefs?.FoldersPageSize).toBe("50");
    expect(await store.savePrefs()).toBe(true);
    expect(sentItems(server(), "prefsStore")).toHaveLength(0);

    store.updatePref("FoldersPageSize", "100");
    // Other views see the change before it is saved.
    expect(getPrefs().FoldersPageSize).toBe("100");
    store.updatePref("ReplyHeader", "");
    expect(store.hasChanges).toBe(true);
    expect(await store.savePrefs()).toBe(true);
    expect(lastBody(server(), "prefsStore")).toBe(
      "<FoldersPageSize>100</FoldersPageSize><ReplyHeader/>",
    );
    expect(store.hasChanges).toBe(false);

    store.updatePref("Signature", 'a < b & "c"');
    await store.savePrefs();
    expect(lastBody(server(), "prefsStore")).toBe(
      "<Signature>a &lt; b &amp; &quot;c&quot;</Signature>",
    );
    await store.loadSettings();
    expect(store.prefs?.Signature).toBe('a < b & "c"');
    expect(sentItems(server(), "prefsStore")).toHaveLength(2);
  });

  it("sends nothing before loading, and a discard puts the cached values back", async () => {
    await signInSettings(server(), { FoldersPageSize: "50" });
    const store = useSettingsStore();
    expect(await store.savePrefs()).toBe(true);
    await store.loadSettings();
    store.updatePref("FoldersPageSize", "200");
    store.updatePref("FoldersPageSize", "25");
    store.discardChanges();
    expect(store.hasChanges).toBe(false);
    expect(store.prefs?.FoldersPageSize).toBe("50");
    expect(getPrefs().FoldersPageSize).toBe("50");
    expect(sentItems(server(), "prefsStore")).toHaveLength(0);
  });

  it("reports load and save failures with the server's text or the fallback", async () => {
    const store = await loaded();
    server().switches.opErrorText = { prefsStore: "quota exceeded" };
    store.updatePref("FoldersPageSize", "100");
    expect(await store.savePrefs()).toBe(false);
    expect(store.error).toBe("quota exceeded");
    expect(store.hasChanges).toBe(true);
    server().switches.opErrorText = { prefsRead: "no preferences" };
    await store.loadSettings();
    expect(store).toMatchObject({ error: "no preferences", loading: false });
  });

  it("forgets everything at logout", async () => {
    const store = await loaded({ NorvaSignatures: '[{"name":"A","text":"a"}]' });
    expect(store.signatures).toEqual([{ name: "A", text: "a" }]);
    await runCleanups();
    expect(store).toMatchObject({ prefs: null, signatures: [], acl: [], error: null });
  });
});

describe("signatures", () => {
  it("stores the list as escaped JSON and reads an unreadable value as none", async () => {
    const store = await loaded();
    const list = [{ name: "Work", text: "<b>Ann</b> & co" }];
    expect(await store.saveSignatures(list)).toBe(true);
    expect(lastBody(server(), "prefsStore")).toBe(
      "<NorvaSignatures>[{&quot;name&quot;:&quot;Work&quot;,&quot;text&quot;:" +
        "&quot;&lt;b&gt;Ann&lt;/b&gt; &amp; co&quot;}]</NorvaSignatures>",
    );
    expect(store.signatures).toEqual(list);
    expect(getPrefs().NorvaSignatures).toBe(JSON.stringify(list));

    for (const unreadable of ["{not json", '{"name":"A"}']) {
      const again = await loaded({ NorvaSignatures: unreadable });
      expect(again.signatures).toEqual([]);
    }
  });
});

describe("vacation and forwarding rules", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  const rule = (name: string) =>
    (settingsUser(server()).rules as Array<{ name: string; priority: string }>).find(
      (r) => r.name === name,
    );

  it.each(["Pacific/Auckland", "America/Los_Angeles"])(
    "sends the day before the start and the end day in %s",
    async (tz) => {
      process.env.TZ = tz;
      const store = await loaded();
      const dates = { startDate: "2025-03-10", endDate: "2025-03-20" };
      expect(await store.setVacation(true, "Away <til> & back", dates)).toBe(true);
      const item = sentItems(server(), "ruleSet").at(-1)!;
      expect(item.attrs).toMatchObject({ type: "mailIn", name: "#Vacation", priority: "2" });
      expect(lastBody(server(), "ruleSet")).toBe(
        "<comment>Vacation auto-reply</comment>" +
          '<condition opCode="Current Date" operator="greater than">20250309</condition>' +
          '<condition opCode="Current Date" operator="less than">20250320</condition>' +
          '<condition opCode="Human Generated" operator="---"></condition>' +
          '<condition opCode="From" operator="not in">#RepliedAddresses</condition>' +
          '<action opCode="Reply with">Away &lt;til&gt; &amp; back</action>' +
          "<action opCode=\"Remember 'From' in\">RepliedAddresses</action>",
      );
    },
  );

  it("forwards the reply to the notification addresses; disabling sends no body", async () => {
    const store = await loaded();
    await store.setVacation(true, "Out", {
      startDate: "2025-01-01",
      notifyEnabled: true,
      notifyAddresses: "boss@example.test",
    });
    expect(lastBody(server(), "ruleSet")).toBe(
      "<comment>Vacation auto-reply</comment>" +
        '<condition opCode="Current Date" operator="greater than">20241231</condition>' +
        '<condition opCode="Human Generated" operator="---"></condition>' +
        '<action opCode="Reply with">Out</action>' +
        '<action opCode="Forward to">boss@example.test</action>',
    );
    expect(getPrefs()).toMatchObject({
      FakeVacationMessage: "YES",
      VacationMessageText: "Out",
      vacation_starts: "2025-01-01",
      FakeVacationNotify: "YES",
      VacationNotifyText: "boss@example.test",
    });
    expect(await store.setVacation(false, "Out")).toBe(true);
    expect(sentItems(server(), "ruleSet").at(-1)!.attrs.priority).toBe("0");
    expect(lastBody(server(), "ruleSet")).toBe("");
    expect(rule("#Vacation")?.priority).toBe("0");
    expect(getPrefs().FakeVacationMessage).toBe("NO");
  });

  it("refuses a start date that is not a day, sending nothing", async () => {
    const store = await loaded();
    expect(await store.setVacation(true, "x", { startDate: "2025-02-30" })).toBe(false);
    expect(store.error).toBe("Invalid start date: 2025-02-30");
    expect(sentItems(server(), "ruleSet")).toHaveLength(0);
  });

  it.each([
    [
      { keepCopy: true, humanOnly: false },
      '<comment>Forward incoming mail</comment><action opCode="Forward to">a&amp;b@example.test</action>',
    ],
    [
      { keepCopy: false, humanOnly: true },
      "<comment>Forward incoming mail</comment>" +
        '<condition opCode="Human Generated" operator="---"></condition>' +
        '<action opCode="Forward to">a&amp;b@example.test</action>' +
        '<action opCode="Discard">---</action>',
    ],
  ])("forwards with %o", async (options, body) => {
    const store = await loaded();
    const forwarding = { enabled: true, redirectTo: " a&b@example.test ", ...options };
    expect(await store.setForwarding(forwarding)).toBe(true);
    expect(sentItems(server(), "ruleSet").at(-1)!.attrs).toMatchObject({
      name: "#Redirect",
      priority: "1",
    });
    expect(lastBody(server(), "ruleSet")).toBe(body);
    expect(getPrefs()).toMatchObject({
      redirectAll: "YES",
      RedirectTo: "a&b@example.test",
      keepACopy: options.keepCopy ? "YES" : "NO",
      isHuman: options.humanOnly ? "YES" : "NO",
    });
  });

  it("turns forwarding off by removing the rule, also when there is none", async () => {
    const store = await loaded();
    const off = { enabled: false, redirectTo: "", keepCopy: true, humanOnly: false };
    expect(await store.setForwarding(off)).toBe(true);
    await store.setForwarding({ ...off, enabled: true, redirectTo: "x@example.test" });
    expect(rule("#Redirect")).toBeDefined();
    expect(await store.setForwarding(off)).toBe(true);
    expect(rule("#Redirect")).toBeUndefined();
    expect(sentItems(server(), "ruleRemove").map((i) => i.attrs.name)).toEqual([
      "#Redirect",
      "#Redirect",
    ]);
    expect(getPrefs().redirectAll).toBe("NO");
  });
});

describe("mail rules", () => {
  const boss = {
    name: "Boss",
    type: "mailIn",
    priority: 3,
    comment: "From <boss>",
    conditions: [
      { opCode: "From", operator: "is", value: 'b"oss@example.test' },
      { opCode: "Human Generated", operator: "---" },
    ],
    actions: [{ opCode: "Move to", value: "Boss & co" }],
  };

  it("saves a rule and lists it again; deleting drops it", async () => {
    const store = await loaded();
    expect(await store.saveRule(boss)).toBe(true);
    expect(sentItems(server(), "ruleSet").at(-1)!.attrs).toMatchObject({
      type: "mailIn",
      name: "Boss",
      priority: "3",
    });
    expect(lastBody(server(), "ruleSet")).toBe(
      "<comment>From &lt;boss&gt;</comment>" +
        '<condition opCode="From" operator="is">b&quot;oss@example.test</condition>' +
        '<condition opCode="Human Generated" operator="---"></condition>' +
        '<action opCode="Move to">Boss &amp; co</action>',
    );
    expect(store.rules).toEqual([
      {
        name: "Boss",
        type: "mailIn",
        priority: 3,
        comment: "From <boss>",
        conditions: [],
        actions: [],
      },
    ]);

    expect(await store.deleteRule("Boss", "mailIn")).toBe(true);
    expect(store.rules).toEqual([]);
    expect(await store.deleteRule("Boss", "mailIn")).toBe(false);
    expect(store.error).toBe("rule Boss does not exist");
  });

  it("reads rules answered as other named elements, a missing priority as 0", async () => {
    const store = await loaded();
    await store.saveRule(boss);
    settingsUser(server()).rules!.push({ type: "mailIn", name: "Bare", priority: "x", body: "" });
    server().switches.ruleListTag = "ruleData";
    await store.loadRules();
    expect(store.rules.map((r) => [r.name, r.priority, r.comment])).toEqual([
      ["Boss", 3, "From <boss>"],
      ["Bare", 0, ""],
    ]);
  });
});

describe("account access list and password", () => {
  it("loads the list and updates one entry, escaped, then reloads", async () => {
    await signInSettings(server());
    settingsUser(server()).accountACL = { bob: "xj" };
    const store = useSettingsStore();
    await store.loadSettings();
    expect(store.acl).toEqual([{ pattern: "bob", rights: "xj" }]);
    expect(await store.updateACL('eve"x', "xc", "set")).toBe(true);
    expect(lastBody(server(), "accountACLUpdate")).toBe(
      '<aclElem pattern="eve&quot;x" mode="set">xc</aclElem>',
    );
    expect(store.acl).toEqual([
      { pattern: "bob", rights: "xj" },
      { pattern: 'eve"x', rights: "xc" },
    ]);
  });

  it("changes the password, reports the server's refusal, and never logs either password", async () => {
    const store = await loaded();
    const log = vi.spyOn(console, "log");
    debugControl.on();
    try {
      expect(await store.changePassword("wrong", "new-secret-1")).toEqual({
        success: false,
        error: "Incorrect current password",
      });
      expect(await store.changePassword("ann-pass", "new-secret-2")).toEqual({ success: true });
    } finally {
      debugControl.off();
    }
    expect(settingsUser(server()).password).toBe("new-secret-2");
    const logged = JSON.stringify(log.mock.calls);
    expect(logged).toContain("passwordModify");
    expect(logged).not.toMatch(/new-secret|ann-pass/);
    expect(redactSecrets('<passwordModify oldPassword="a" newPassword="b"/>')).toBe(
      '<passwordModify oldPassword="***" newPassword="***"/>',
    );
  });
});
