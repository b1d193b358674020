// The mail screen over the test server: its layout and pane sizes, its
// ribbon, auto-selection, the reading pane's content, and its dialogs.
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { getActivePinia } from "pinia";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defineComponent, h } from "vue";
import { createMemoryHistory, createRouter, RouterView, type Router } from "vue-router";
import { loadAllTranslations } from "../../../src/app/i18n";
import { usePreferences } from "../../../src/app/preferences/usePreferences";
import { useRibbonStore, type RibbonButton } from "../../../src/app/ribbon/store";
import { useCalendarStore } from "../../../src/calendar/store";
import { useImapStore } from "../../../src/mail/imap";
import { isSearchPanelOpen, searchState } from "../../../src/mail/search";
import MailView from "../../../src/mail/views/MailView.vue";
import { useMailStoreSession } from "../store/session";

const { server, signIn, waitFor } = useMailStoreSession();

loadAllTranslations();

const MIRA_PREFS = {
  ThreadLoadMode: "none",
  AutoSelectMessage: "YES",
  NorvaBarRibbonHidden: '["more"]',
  NorvaBarInlineHidden: '{"mailListFilter":true}',
  NorvaBarRibbonFullyHidden: "0",
};

let wrapper: VueWrapper | null = null;
let router: Router;

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  document.body.innerHTML = "";
  searchState.active = false;
  searchState.isAttachmentSearch = false;
  searchState.results = [];
  isSearchPanelOpen.value = false;
});

/** Signs mira in with the given screen layout and shows the mail route. */
async function showMail(layout: Record<string, unknown> = {}, prefs: Record<string, string> = {}) {
  const mail = await signIn({
    user: "mira",
    cache: false,
    prefs: { ...MIRA_PREFS, Norva: JSON.stringify(layout), ...prefs },
  });
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: "/", name: "mail", component: MailView },
      { path: "/calendar", name: "calendar", component: { render: () => h("p", "calendar") } },
    ],
  });
  await router.push("/");
  await router.isReady();
  const Host = defineComponent({ render: () => h(RouterView) });
  wrapper = mount(Host, {
    attachTo: document.body,
    global: { plugins: [router, getActivePinia()!] },
  });
  await waitFor(() => mail.emails.length === 4, "INBOX listed");
  await flushPromises();
  return { mail, ribbon: useRibbonStore(), prefs: usePreferences().prefs };
}

const groupIds = () =>
  useRibbonStore()
    .groupsFor("mail")
    .map((g) => g.id);
const button = (id: string): RibbonButton => {
  for (const group of useRibbonStore().groupsFor("mail")) {
    const found = group.buttons.find((b) => b.id === id);
    if (found) return found;
  }
  throw new Error(`no button ${id}`);
};
const disabled = (ids: string[]) => ids.filter((id) => button(id).disabled);
const SELECTION = ["mark-read", "mark-unread", "move", "copy", "delete-sel"];
const MESSAGE = ["reply", "reply-all", "forward", "redirect", "pdf", "print", "star", "label"];

/** The screen layout mira's preferences hold on the server. */
function storedLayout(): Record<string, unknown> {
  const user = server().users.get("mira") as unknown as { prefs: Record<string, string> };
  const text = (user.prefs.Norva ?? "<Norva>{}</Norva>").replace(/<\/?Norva>/g, "");
  return JSON.parse(text.replace(/&quot;/g, '"')) as Record<string, unknown>;
}

function drag(handle: string, from: number, to: number, vertical = false) {
  const el = document.querySelector(`[data-handle=${handle}]`)!;
  const at = (v: number) => (vertical ? { clientY: v } : { clientX: v });
  el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, ...at(from) }));
  document.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, ...at(to) }));
  document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, ...at(to) }));
}

describe("mail screen", () => {
  it("starts with the server's ribbon settings, selects the newest message and sets the columns", async () => {
    const { mail, ribbon } = await showMail();
    expect(ribbon.hiddenButtons).toEqual(["more"]);
    expect(ribbon.inlineHidden).toEqual({ mailListFilter: true });
    expect(ribbon.fullyHidden).toBe(false);
    expect(mail.conversationMode).toBe(false);
    await waitFor(() => mail.selectedEmail !== null, "auto-selection");
    expect(mail.selectedEmail!.subject).toBe("Plan for Q3");
    await waitFor(() => document.querySelector(".viewer-subject") !== null, "viewer");

    expect(groupIds()).toEqual([
      "ordner",
      "inbox",
      "selection",
      "filter",
      "nav",
      "message",
      "misc",
    ]);
    const group = (id: string) => ribbon.groupsFor("mail").find((g) => g.id === id)!;
    expect(group("ordner").buttons.map((b) => b.id)).toEqual(["new-folder", "subscribe", "share"]);
    expect(group("inbox").buttons.map((b) => b.id)).toEqual([
      "compose",
      "refresh",
      "search",
      "thread",
      "close-search",
      "sort",
    ]);
    expect(button("sort").menu!.map((b) => b.id)).toEqual([
      "s-folder",
      "s-from",
      "s-subject",
      "s-size",
      "s-date",
    ]);
    expect(group("filter").buttons.map((b) => b.id)).toEqual([
      "f-star",
      "f-unread",
      "f-labels",
      "f-attach",
      "f-clear",
    ]);
    expect(group("nav").buttons.map((b) => b.id)).toEqual(["prev", "next"]);
    expect(group("message").buttons.map((b) => b.id)).toEqual([
      ...MESSAGE,
      "del-msg",
      "fullscreen",
    ]);
    expect(group("misc").buttons.map((b) => b.id)).toEqual([
      "unread-here",
      "source",
      "to-event",
      "layout",
      "more",
    ]);
    expect(group("ordner").column).toBe("sidebar");
    expect([group("message").column, group("misc").column]).toEqual(["viewer", "viewer"]);
    // Two unread messages in the fixture's INBOX.
    expect(group("inbox").label).toMatch(/ 2$/);
    expect(button("label").menu!.map((b) => b.id)).toContain("lbl-$Label1");

    // A message is selected, none is checked.
    expect(disabled([...SELECTION, ...MESSAGE, "close-search", "f-clear"])).toEqual([
      ...SELECTION,
      "close-search",
      "f-clear",
    ]);
    expect([ribbon.sidebarWidth, ribbon.viewerWidth]).toEqual([192, 550]);

    await router.push("/calendar");
    await flushPromises();
    expect([ribbon.sidebarWidth, ribbon.viewerWidth]).toEqual([0, 0]);
    await router.push("/");
    await flushPromises();
    expect([ribbon.sidebarWidth, ribbon.viewerWidth]).toEqual([192, 550]);
  });

  it("follows the selection, the filters, conversation and IMAP mode in the ribbon", async () => {
    const { mail, ribbon } = await showMail({}, { AutoSelectMessage: "NO" });
    expect(mail.selectedEmail).toBeNull();
    expect(disabled([...SELECTION, ...MESSAGE, "del-msg", "fullscreen"])).toEqual([
      ...SELECTION,
      ...MESSAGE,
      "del-msg",
      "fullscreen",
    ]);

    mail.toggleSelect(mail.emails[0].uid);
    await flushPromises();
    expect(disabled(SELECTION)).toEqual([]);

    button("f-unread").action!();
    await flushPromises();
    expect(button("f-unread").active).toBe(true);
    expect(button("f-clear").disabled).toBe(false);
    button("f-clear").action!();
    await flushPromises();
    expect(button("f-unread").active).toBe(false);

    button("thread").action!();
    await waitFor(() => mail.conversationMode, "conversation mode");
    await flushPromises();
    expect(button("thread").active).toBe(true);
    expect(
      ribbon
        .groupsFor("mail")
        .find((g) => g.id === "nav")!
        .buttons.map((b) => b.id),
    ).toEqual(["prev", "next", "expand-all", "collapse-all"]);

    button("search").action!();
    await flushPromises();
    expect(isSearchPanelOpen.value).toBe(true);
    expect(button("search").active).toBe(true);

    mail.selectEmail(mail.emails[1].uid, "INBOX");
    useImapStore().isImapMode = true;
    await flushPromises();
    expect(button("label")).toMatchObject({ disabled: true, title: "ribbon.labelsNotImap" });
    useImapStore().isImapMode = false;
  });

  it("steps through the list and stops at both ends", async () => {
    const { mail } = await showMail({}, { AutoSelectMessage: "NO" });
    const uids = mail.emails.map((e) => e.uid);
    mail.selectEmail(uids[0], "INBOX");
    button("prev").action!();
    expect(mail.selectedEmailUid).toBe(uids[0]);
    button("next").action!();
    expect(mail.selectedEmailUid).toBe(uids[1]);
    mail.selectEmail(uids[3], "INBOX");
    button("next").action!();
    expect(mail.selectedEmailUid).toBe(uids[3]);
  });

  it("renders no pane and no handle when the pane is off", async () => {
    const { ribbon } = await showMail({ mailReadingPanePosition: "off" });
    expect(document.querySelector(".reading-pane")).toBeNull();
    expect(document.querySelector("[data-handle=pane]")).toBeNull();
    expect(ribbon.viewerWidth).toBe(0);
    expect(ribbon.sidebarWidth).toBe(192);
  });

  it("stops the dragged sidebar at its bounds and stores the clamped sizes", async () => {
    const { prefs } = await showMail({ mailReadingPanePosition: "bottom" });
    expect(document.querySelector<HTMLElement>(".reading-pane")!.style.height).toBe("320px");
    drag("sidebar", 192, 600);
    expect(prefs.sidebarWidth).toBe(300);
    drag("sidebar", 300, -400);
    expect(prefs.sidebarWidth).toBe(120);
    drag("pane", 500, 400, true);
    expect(prefs.readingPaneHeight).toBe(420);
    await waitFor(() => storedLayout().sidebarWidth === 120, "sizes stored on the server");
    expect(storedLayout().readingPaneHeight).toBe(420);
    expect(useRibbonStore().sidebarWidth).toBe(120);
  });

  it("selects nothing by itself while a search is active, the newest once it closed", async () => {
    searchState.active = true;
    const { mail } = await showMail();
    expect(mail.selectedEmailUid).toBeNull();
    searchState.active = false;
    mail.emails = mail.emails.filter((e) => e.subject !== "Plan for Q3");
    await flushPromises();
    expect(mail.selectedEmail?.subject).toBe("January news");
  });

  it("shows the attachment tiles until one is picked, again when a new search loads", async () => {
    const { mail } = await showMail({}, { AutoSelectMessage: "NO" });
    const pane = () => document.querySelector<HTMLElement>(".reading-pane")!.dataset.content;
    expect(pane()).toBe("viewer");
    const hit = mail.emails[1];
    Object.assign(searchState, {
      active: true,
      isAttachmentSearch: true,
      results: [{ ...hit, mailbox: "INBOX", hasAttachment: true }],
    });
    await flushPromises();
    expect(pane()).toBe("tiles");
    document.querySelector<HTMLElement>(".attachment-tile")!.click();
    await flushPromises();
    expect(pane()).toBe("viewer");
    expect(mail.selectedEmailUid).toBe(hit.uid);

    searchState.loading = true;
    await flushPromises();
    expect(pane()).toBe("tiles");
    searchState.loading = false;
    mail.selectEmail(mail.emails[0].uid, "INBOX");
    await flushPromises();
    expect(pane()).toBe("viewer");
    searchState.isAttachmentSearch = false;
    await flushPromises();
    searchState.isAttachmentSearch = true;
    await flushPromises();
    expect(pane()).toBe("tiles");
  });

  it("unlocks an encrypted folder with the right storage password only", async () => {
    const { mail } = await showMail({}, { AutoSelectMessage: "NO" });
    void mail.loadEmails("Vault");
    await waitFor(() => document.querySelector(".smime-unlock") !== null, "unlock dialog");
    const input = document.querySelector<HTMLInputElement>(".smime-unlock__password")!;
    const submit = document.querySelector<HTMLButtonElement>(".smime-unlock__submit")!;
    expect(submit.disabled).toBe(true);

    let answer!: () => void;
    const held = new Promise<void>((resolve) => (answer = resolve));
    server().handlers.SMIMEUnlock = async ({ id }) => {
      await held;
      return `<response id="${id}" errorText="wrong storage password"/>`;
    };
    input.value = "nope";
    input.dispatchEvent(new Event("input"));
    await flushPromises();
    submit.click();
    await waitFor(() => submit.textContent?.trim() === "...", "busy button");
    expect(submit.disabled).toBe(true);
    answer();
    await waitFor(() => document.querySelector(".smime-unlock__error") !== null, "error");
    expect(document.querySelector(".smime-unlock__error")!.textContent).toBe(
      "Failed to unlock the private key. Check your password.",
    );
    delete server().handlers.SMIMEUnlock;

    input.value = "mira-key";
    input.dispatchEvent(new Event("input"));
    await flushPromises();
    submit.click();
    await waitFor(() => document.querySelector(".smime-unlock") === null, "dialog closed");
    expect(mail.encryptedMailboxError).toBe(false);
    await waitFor(() => mail.emails.some((e) => e.subject === "Lunch on Friday?"), "Vault listed");
  });

  it("opens an agenda event and edits it in the calendar", async () => {
    const calendar = useCalendarStore();
    // The events of the day are the test's own, not a load of the server's.
    vi.spyOn(calendar, "loadEventsIfStale").mockResolvedValue(undefined);
    const today = new Date();
    const stamp = (hour: number) =>
      `${today.getFullYear()}${String(today.getMonth() + 1).padStart(2, "0")}${String(
        today.getDate(),
      ).padStart(2, "0")}T${String(hour).padStart(2, "0")}0000`;
    calendar.events = [
      { uid: "call", summary: "Call", dtStart: stamp(10), dtEnd: stamp(11), allDay: false },
    ];
    await showMail({ mailSidebarAgenda: true, sidebarAgendaHeight: 200 });
    drag("agenda", 400, 200, true);
    expect(usePreferences().prefs.sidebarAgendaHeight).toBe(400);
    await waitFor(() => document.querySelector("[data-uid=call]") !== null, "agenda row");
    document.querySelector<HTMLElement>("[data-uid=call]")!.click();
    await flushPromises();
    expect(document.querySelector(".event-details__title")!.textContent).toBe("Call");
    document.querySelector<HTMLElement>(".event-details__edit")!.click();
    await waitFor(() => router.currentRoute.value.name === "calendar", "calendar route");
    expect(calendar.selectedEvent?.uid).toBe("call");
  });
});
