// The reading pane over the real mail store: a load that finds no body is
// not repeated, unmounting drops pending marks, an answered invitation leaves
// the list, and a shared file is subscribed with its name escaped.
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadAllTranslations } from "../../../src/app/i18n";
import { usePreferences } from "../../../src/app/preferences/usePreferences";
import { pendingAutoMarkTimers } from "../../../src/mail/events";
import type { MailEntry } from "../../../src/mail/store/types";

const sent = vi.hoisted(() => ({
  requests: [] as Array<[string, Record<string, unknown>]>,
  answers: [] as unknown[][],
}));
vi.mock("../../../src/core/client", async (original) => ({
  ...(await original<object>()),
  getZENROClient: () => ({
    request: async (op: string, params: Record<string, unknown>) => {
      sent.requests.push([op, params]);
      return { data: [] };
    },
    getSessionId: () => "S1",
    getBaseUrl: () => "https://srv",
  }),
}));
vi.mock("../../../src/calendar/api/requests", async (original) => ({
  ...(await original<object>()),
  acceptCalendarInvitation: async (...args: unknown[]) => void sent.answers.push(args),
}));

const { default: EmailViewer } = await import("../../../src/mail/reading/EmailViewer.vue");
const { default: FullScreenEmailViewer } =
  await import("../../../src/mail/reading/FullScreenEmailViewer.vue");
const { useMailStore } = await import("../../../src/mail/store");
const { clearAutocompleteCache } = await import("../../../src/mail/compose/completion/cache");

loadAllTranslations();

function message(fields: Partial<MailEntry> = {}): MailEntry {
  return {
    uid: "7",
    folder: "INBOX",
    from: "Ann <ann@example.test>",
    to: "bob@example.test",
    toList: [],
    ccList: [],
    subject: "Hello",
    date: new Date(2026, 0, 17),
    size: 100,
    flags: ["Seen"],
    hasAttachment: false,
    read: true,
    flagged: false,
    answered: false,
    forwarded: false,
    ...fields,
  };
}

function setup(entries: MailEntry[]) {
  setActivePinia(createPinia());
  const mail = useMailStore();
  mail.currentFolder = "INBOX";
  mail.emails = entries;
  const load = vi.fn(async () => undefined);
  mail.loadEmailContent = load;
  return { mail, load };
}

const alerts = vi.fn();
window.alert = alerts;

beforeEach(() => {
  sent.requests.length = 0;
  sent.answers.length = 0;
  alerts.mockClear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the reading pane", () => {
  it("does not load a message again whose load gave no body, until another was selected", async () => {
    const { mail, load } = setup([message({ uid: "7" }), message({ uid: "8" })]);
    const viewer = mount(EmailViewer, { attachTo: document.body });
    mail.selectEmail("7");
    await flushPromises();
    expect(load).toHaveBeenCalledTimes(1);
    mail.selectionEpoch += 1;
    await flushPromises();
    expect(load).toHaveBeenCalledTimes(1);
    mail.selectEmail("8");
    await flushPromises();
    mail.selectEmail("7");
    await flushPromises();
    expect(load.mock.calls.map((c) => (c as unknown[])[1])).toEqual(["7", "8", "7"]);
    viewer.unmount();
  });

  it("loads the address-completion data when it mounts, for the sender chips", async () => {
    setup([]);
    clearAutocompleteCache();
    const viewer = mount(EmailViewer);
    await flushPromises();
    expect(sent.requests).toContainEqual(["datasetList", { dataset: "RecentAddresses" }]);
    viewer.unmount();
  });

  it("drops the pending mark when it goes away", async () => {
    vi.useFakeTimers();
    usePreferences().prefs.markReadDelay = 1000;
    const { mail } = setup([message({ read: false, flags: [], html: "<p>x</p>" })]);
    const viewer = mount(EmailViewer);
    mail.selectEmail("7");
    await vi.advanceTimersByTimeAsync(0);
    expect(pendingAutoMarkTimers.size).toBe(1);
    viewer.unmount();
    expect(pendingAutoMarkTimers.size).toBe(0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(mail.emails[0].read).toBe(false);
  });

  it("answers an invitation, drops the message and deselects it 1.5 s later", async () => {
    const invitation = {
      type: "vevent" as const,
      method: "REQUEST" as const,
      uid: "ev1",
      summary: "Sync",
      priority: 5,
      iCalendarXml: "<vcalendar/>",
      organizer: { name: "Ann", email: "ann@example.test" },
    };
    const { mail } = setup([message({ text: "x", iCalendarRequest: invitation })]);
    const prune = vi.spyOn(mail, "pruneFolderUidsLocal");
    const viewer = mount(EmailViewer);
    mail.selectEmail("7");
    await flushPromises();
    expect(viewer.find(".banner-invitation").text()).toContain("Event Invitation from Ann");
    vi.useFakeTimers();
    await viewer.findAll(".banner-invitation button")[0].trigger("click");
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.answers).toEqual([
      [
        "Calendar",
        "ACCEPTED",
        {
          iCalendarXml: "<vcalendar/>",
          attachmentParts: undefined,
          inboxFolder: "INBOX",
          inboxMessageUID: "7",
        },
      ],
    ]);
    expect(prune).toHaveBeenCalledWith("INBOX", ["7"]);
    expect(viewer.find(".banner-invitation").text()).toBe("Task accepted");
    await vi.advanceTimersByTimeAsync(1499);
    expect(mail.selectedEmailUid).toBe("7");
    await vi.advanceTimersByTimeAsync(1);
    expect(mail.selectedEmailUid).toBeNull();
    viewer.unmount();
  });

  it("subscribes to a shared file with its name escaped", async () => {
    const syncRequest = {
      title: "Bob shares a file",
      request: "filesSubscribe",
      params: '/a "b" & <c>',
    };
    const { mail } = setup([message({ text: "x", syncRequest })]);
    const viewer = mount(EmailViewer);
    mail.selectEmail("7");
    await flushPromises();
    await viewer.find(".banner-share button").trigger("click");
    await flushPromises();
    expect(sent.requests.filter(([op]) => op === "fileSubUpdate")).toEqual([
      [
        "fileSubUpdate",
        { body: '<fileSubscription fileName="/a &quot;b&quot; &amp; &lt;c&gt;" mode="add"/>' },
      ],
    ]);
    expect(alerts).toHaveBeenCalledWith("Subscribed successfully!");
    expect(viewer.find(".banner-share").exists()).toBe(false);
    viewer.unmount();
  });

  it("offers the signer's certificate for a new contact only when it was made for the sender", async () => {
    const smime = { signed: true, encrypted: false, signerEmail: "", x509Base64: "MIIB" };
    for (const [signer, offered] of [
      ["ANN@example.test", true],
      ["mallory@example.test", false],
    ] as const) {
      const { mail } = setup([message({ text: "x", smime: { ...smime, signerEmail: signer } })]);
      const { useContactsStore } = await import("../../../src/contacts/store");
      useContactsStore().contacts = [
        { uid: "c1", name: "Other", email: "other@example.test", emails: [] } as never,
      ];
      const viewer = mount(EmailViewer);
      mail.selectEmail("7");
      await flushPromises();
      expect(viewer.text().includes("Save sender & certificate")).toBe(offered);
      viewer.unmount();
    }
  });
});

describe("adding the sender to the contacts", () => {
  it("splits the name, lets it be swapped, and saves a work address", async () => {
    const { mail } = setup([message({ from: "Lee Ann Marie <ann@example.test>", text: "x" })]);
    const { useContactsStore } = await import("../../../src/contacts/store");
    const contacts = useContactsStore();
    const created: unknown[] = [];
    contacts.createContact = async (form: unknown) => {
      created.push(form);
      return "c9";
    };
    const viewer = mount(EmailViewer, { attachTo: document.body });
    mail.selectEmail("7");
    await flushPromises();
    await viewer.find(".viewer-people .address-chip").trigger("contextmenu");
    expect(viewer.find(".address-menu").text()).toContain("Add to Contacts");
    await viewer.findAll(".address-menu button")[1].trigger("click");
    const inputs = viewer.findAll(".contact-form input");
    expect(
      [inputs[0].element, inputs[1].element].map((i) => (i as HTMLInputElement).value),
    ).toEqual(["Lee", "Ann Marie"]);
    await viewer.find('.contact-form button[type="button"]').trigger("click");
    await viewer.find(".contact-form").trigger("submit");
    await flushPromises();
    expect(created).toEqual([
      {
        displayName: "Ann Marie Lee",
        firstName: "Ann Marie",
        lastName: "Lee",
        emails: [{ type: "work", value: "ann@example.test" }],
        organization: "",
        title: "",
      },
    ]);
    expect(viewer.find(".contact-form").exists()).toBe(false);
    viewer.unmount();
  });
});

describe("the full-screen reader", () => {
  const key = (name: string) => document.dispatchEvent(new KeyboardEvent("keydown", { key: name }));

  it("steps with the arrow keys, loads each message once while open, and closes on Escape", async () => {
    const { mail, load } = setup([
      message({ uid: "1" }),
      message({ uid: "2" }),
      message({ uid: "3" }),
    ]);
    mail.selectEmail("1");
    const layer = mount(FullScreenEmailViewer, { props: { modelValue: true } });
    await flushPromises();
    for (const name of [
      "ArrowLeft",
      "ArrowRight",
      "ArrowDown",
      "ArrowDown",
      "ArrowUp",
      "ArrowRight",
    ]) {
      key(name);
      await flushPromises();
    }
    expect(mail.selectedEmailUid).toBe("3");
    expect(load.mock.calls.map((c) => (c as unknown[])[1])).toEqual(["1", "2", "3"]);
    key("Escape");
    expect(layer.emitted("update:modelValue")).toEqual([[false]]);
    await layer.setProps({ modelValue: false });
    await layer.setProps({ modelValue: true });
    await flushPromises();
    expect(load).toHaveBeenCalledTimes(4);
    layer.unmount();
  });
});
