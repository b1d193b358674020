import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryHistory, createRouter, type Router } from "vue-router";
import { loadAllTranslations, setLocale } from "../../../src/app/i18n";
import MainLayout from "../../../src/app/layout/MainLayout.vue";
import { usePreferences } from "../../../src/app/preferences/usePreferences";
import { ribbonFullyHidden, useRibbonStore } from "../../../src/app/ribbon/store";
import { routes } from "../../../src/app/router/routes";
import { useAuthStore } from "../../../src/app/auth/store";
import { useCalendarStore } from "../../../src/calendar/store";
import { usePresenceStore } from "../../../src/chat/presence";
import { useIMStore } from "../../../src/chat/store";
import { useContactsStore } from "../../../src/contacts/store";
import { provideClientServices } from "../../../src/core/services";
import * as documents from "../../../src/files/documentEditing";
import * as storage from "../../../src/files/storage";
import { useMailingListsStore } from "../../../src/lists/store";
import { useComposeStore } from "../../../src/mail/compose/store";
import EmailComposer from "../../../src/mail/compose/EmailComposer.vue";
import { useImapStore, type ImapAccount } from "../../../src/mail/imap";
import { useMailStore } from "../../../src/mail/store";
import { useNotesStore } from "../../../src/notes/store";
import { offlineMode } from "../../../src/offline/gate";
import { useTasksStore } from "../../../src/tasks/store";
import { useEngine } from "../../helpers/engineFiles";
import { sentOps, signInMail } from "../../helpers/mailSession";
import { useZenroServer, waitFor } from "../../helpers/zenroServer";

vi.mock("../../../src/files/documentEditing", () => ({
  isCollaboraEnabled: vi.fn(() => true),
  initCollabora: vi.fn(),
  openFileInCollabora: vi.fn(async () => {}),
}));
vi.mock("../../../src/files/storage", async (original) => ({
  ...(await original<typeof import("../../../src/files/storage")>()),
  createDocumentFromTemplate: vi.fn(async () => {}),
}));

const { server } = useZenroServer();
useEngine();
loadAllTranslations();

let wrappers: VueWrapper[] = [];

beforeEach(() => {
  setLocale("en");
  delete window.__mainLayoutHeavyDone;
  offlineMode.value = false;
  usePreferences().prefs.sidebarCollapsed = false;
  usePreferences().prefs.theme = "system";
  setActivePinia(createPinia());
  // The composer registry outlives a store, as it does across sign-ins.
  useComposeStore().$reset();
});

afterEach(() => {
  for (const wrapper of wrappers) wrapper.unmount();
  wrappers = [];
  offlineMode.value = false;
  // Signs the test's user out: a start still pending must not reach the next test.
  window.dispatchEvent(new Event("norva-zenro-logout"));
});

async function mountLayout(path = "/", router?: Router) {
  router ??= createRouter({ history: createMemoryHistory(), routes });
  await router.push(path);
  const wrapper = mount(MainLayout, {
    attachTo: document.body,
    slots: { default: '<p id="views">views</p>' },
    global: { plugins: [router] },
  });
  wrappers.push(wrapper);
  await flushPromises();
  return { wrapper, router };
}

/** Spies on every store call of the heavy start, keyed by what it loads. */
function spyOnStarts() {
  const filesIndex = vi.fn(async () => true);
  provideClientServices({ initFilesIndex: filesIndex });
  const mail = useMailStore();
  const contacts = useContactsStore();
  const calendar = useCalendarStore();
  // The chat's, the calendar's and the contacts' loads talk to the server; that they start is
  // what counts here.
  return {
    "mail.loadMailboxes": vi.spyOn(mail, "loadMailboxes"),
    "mailingLists.loadLists": vi.spyOn(useMailingListsStore(), "loadLists"),
    "imap.init": vi.spyOn(useImapStore(), "init"),
    "im.initialize": vi.spyOn(useIMStore(), "initialize").mockResolvedValue(undefined),
    "presence.initialize": vi.spyOn(usePresenceStore(), "initialize"),
    "tasks.loadFolders": vi.spyOn(useTasksStore(), "loadFolders"),
    "calendar.loadEvents": vi.spyOn(calendar, "loadEvents").mockResolvedValue(undefined),
    "calendar.loadCalendars": vi.spyOn(calendar, "loadCalendars").mockResolvedValue(undefined),
    "notes.loadFolders": vi.spyOn(useNotesStore(), "loadFolders"),
    "contacts.loadFolders": vi.spyOn(contacts, "loadFolders").mockResolvedValue(undefined),
    "contacts.loadContacts": vi.spyOn(contacts, "loadContacts").mockResolvedValue(undefined),
    initFilesIndex: filesIndex,
  };
}

const counts = (spies: Record<string, { mock: { calls: unknown[] } }>) =>
  Object.fromEntries(Object.entries(spies).map(([name, spy]) => [name, spy.mock.calls.length]));

describe("heavy start", () => {
  it("starts every module store once per sign-in; the sign-out event re-arms it", async () => {
    await signInMail(server());
    const spies = spyOnStarts();
    const first = await mountLayout();
    await waitFor(() => spies.initFilesIndex.mock.calls.length > 0, "the files index");
    const once = counts(spies);
    expect(Object.values(once)).toEqual(Object.values(once).map(() => 1));
    expect(sentOps(server())).toContain("mailboxList");

    first.wrapper.unmount();
    wrappers = [];
    await mountLayout();
    expect(counts(spies)).toEqual(once);

    window.dispatchEvent(new Event("norva-zenro-logout"));
    await mountLayout();
    await waitFor(() => spies.initFilesIndex.mock.calls.length === 2, "the second start");
    expect(spies["mail.loadMailboxes"]).toHaveBeenCalledTimes(2);
  });

  it("starts the document editor 3 s after the heavy start", async () => {
    await signInMail(server());
    const spies = spyOnStarts();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await mountLayout();
    // The files index is the start's last step, after the editor's timer.
    while (!spies.initFilesIndex.mock.calls.length) {
      await new Promise((resolve) => setImmediate(resolve));
    }
    vi.advanceTimersByTime(2999);
    expect(documents.initCollabora).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(documents.initCollabora).toHaveBeenCalledTimes(1);

    // A sign-out before the delay ends leaves the editor unstarted.
    window.dispatchEvent(new Event("norva-zenro-logout"));
    await mountLayout();
    while (spies.initFilesIndex.mock.calls.length < 2) {
      await new Promise((resolve) => setImmediate(resolve));
    }
    window.dispatchEvent(new Event("norva-zenro-logout"));
    vi.advanceTimersByTime(5000);
    expect(documents.initCollabora).toHaveBeenCalledTimes(1);
  });

  it("skips the standard mailboxes when the resume user's snapshot has entries", async () => {
    await signInMail(server());
    // The mail store's own tree listing is not the standard mailboxes' check.
    spyOnStarts()["mail.loadMailboxes"].mockResolvedValue(undefined);
    localStorage.setItem("norva-resume-username", "ann");
    localStorage.setItem("norva-offline-mailboxes-ann", JSON.stringify([{ name: "INBOX" }]));
    await mountLayout();
    await flushPromises();
    expect(sentOps(server())).not.toContain("mailboxList");
  });

  it("runs only the external accounts in the offline mode; the server hears nothing", async () => {
    const spies = spyOnStarts();
    offlineMode.value = true;
    await mountLayout();
    await flushPromises();
    const { "imap.init": imapInit, ...others } = counts(spies);
    expect(imapInit).toBe(1);
    expect(Object.values(others).every((n) => n === 0)).toBe(true);
    // The earlier test's sign-out may still say goodbye; nothing else arrives.
    expect(server().requests.filter((r) => !r.path.endsWith("/Bye.vusk"))).toEqual([]);
  });

  it("runs once the offline mode ends with a signed-in session", async () => {
    await signInMail(server());
    const spies = spyOnStarts();
    offlineMode.value = true;
    await mountLayout();
    useAuthStore().session = {
      urlID: "x",
      userName: "ann",
      realName: "Ann Example",
      x2authRequired: false,
      changePasswordRequired: false,
    };
    offlineMode.value = false;
    await waitFor(() => spies.initFilesIndex.mock.calls.length === 1, "the heavy start");
    expect(spies["mail.loadMailboxes"]).toHaveBeenCalledTimes(1);
  });
});

describe("sidebar", () => {
  const navTexts = (w: VueWrapper) => w.findAll("[data-nav]").map((e) => e.text());
  const active = (w: VueWrapper) =>
    w.findAll("[data-nav][aria-current=page]").map((e) => e.attributes("data-nav"));

  it("lists eight modules, and the mailing lists once there is one", async () => {
    window.__mainLayoutHeavyDone = true;
    const { wrapper } = await mountLayout();
    expect(navTexts(wrapper)).toEqual([
      "Mail",
      "Chat",
      "Calendar",
      "Contacts",
      "Files",
      "Notes",
      "Tasks",
      "Feedback",
    ]);
    useMailingListsStore().lists.push({ name: "team" });
    await flushPromises();
    expect(navTexts(wrapper)).toHaveLength(9);
    expect(navTexts(wrapper)[8]).toBe("Mailing lists");
    expect(wrapper.find("#views").exists()).toBe(true);
  });

  it("marks the entry of the path, none in IMAP mode, and leaves IMAP mode when followed", async () => {
    window.__mainLayoutHeavyDone = true;
    useMailingListsStore().lists.push({ name: "team" });
    const { wrapper, router } = await mountLayout("/");
    expect(active(wrapper)).toEqual(["/"]);
    await router.push("/lists/team/members");
    expect(active(wrapper)).toEqual(["/lists"]);
    const imap = useImapStore();
    void imap.selectAccount("a1");
    await flushPromises();
    expect(active(wrapper)).toEqual([]);
    await wrapper.find("[data-nav='/calendar']").trigger("click");
    // The route's module loads on its first visit.
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe("/calendar"));
    expect(imap.isImapMode).toBe(false);
    expect(active(wrapper)).toEqual(["/calendar"]);
  });

  it("shows external accounts with their initials and selects one", async () => {
    window.__mainLayoutHeavyDone = true;
    const imap = useImapStore();
    imap.accounts = [
      { id: "a1", name: "  work mail", email: "w@example.test", imap_host: "imap.example" },
      { id: "a2", name: "", email: "9lives@example.test", imap_host: "imap.example" },
      { id: "a3", name: "—", email: "", imap_host: "imap.example" },
      { id: "a4", name: "", email: "", imap_host: "imap.example" },
      { id: "a5", name: "Ümit", email: "", imap_host: "imap.example" },
      { id: "a6", name: "Blank host", email: "", imap_host: "  " },
    ] as ImapAccount[];
    const { wrapper, router } = await mountLayout("/calendar");
    const badges = wrapper.findAll("[data-account] .account-badge").map((b) => b.text());
    expect(badges).toEqual(["W", "9", "—", "?", "Ü"]);
    expect(wrapper.text()).toContain("External");
    await wrapper.find("[data-account=a2]").trigger("click");
    await flushPromises();
    expect([imap.isImapMode, imap.activeAccountId]).toEqual([true, "a2"]);
    expect(router.currentRoute.value.path).toBe("/");
    expect(wrapper.find("[data-account=a2]").classes()).toContain("nav-entry--active");
  });

  it("offers the presence states in order and sets the chosen one", async () => {
    window.__mainLayoutHeavyDone = true;
    const presence = usePresenceStore();
    const setPresence = vi.spyOn(presence, "setPresence");
    const { wrapper } = await mountLayout();
    await wrapper.find("#user-row").trigger("click");
    const states = wrapper.findAll("[data-presence]").map((e) => e.attributes("data-presence"));
    expect(states).toEqual([
      "online",
      "away",
      "be-back",
      "busy",
      "in-meeting",
      "on-phone",
      "out-lunch",
      "offline",
    ]);
    await wrapper.find("[data-presence=busy]").trigger("click");
    expect(setPresence).toHaveBeenCalledWith("busy");
    expect(wrapper.find("[data-presence]").exists()).toBe(false);
  });

  it("signs out before going to the sign-in screen", async () => {
    window.__mainLayoutHeavyDone = true;
    let finish = () => {};
    const logout = vi
      .spyOn(useAuthStore(), "logout")
      .mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
    const { wrapper, router } = await mountLayout("/tasks");
    await wrapper.find("#sign-out").trigger("click");
    await flushPromises();
    expect(logout).toHaveBeenCalledTimes(1);
    expect(router.currentRoute.value.path).toBe("/tasks");
    finish();
    await waitFor(() => router.currentRoute.value.path === "/login", "the sign-in screen");
  });

  it("collapses through the preference", async () => {
    window.__mainLayoutHeavyDone = true;
    const { wrapper } = await mountLayout();
    await wrapper.find("#sidebar-toggle").trigger("click");
    expect(usePreferences().prefs.sidebarCollapsed).toBe(true);
    expect(wrapper.find("aside").classes()).toContain("w-16");
    expect(wrapper.findAll("[data-nav] span")).toHaveLength(0);
  });
});

describe("theme", () => {
  it.each([
    ["dark", false, true],
    ["system", true, true],
    ["system", false, false],
    ["light", true, false],
  ])("%s with the dark media query %s gives dark %s", async (theme, matches, dark) => {
    window.__mainLayoutHeavyDone = true;
    vi.stubGlobal(
      "matchMedia",
      vi.fn((query: string) => ({ matches: matches && query === "(prefers-color-scheme:dark)" })),
    );
    usePreferences().prefs.theme = theme;
    await mountLayout();
    expect(document.documentElement.classList.contains("dark")).toBe(dark);
    expect(document.documentElement.dataset.theme).toBe(theme);
  });
});

describe("new document", () => {
  async function openTextDocument() {
    window.__mainLayoutHeavyDone = true;
    const { wrapper } = await mountLayout();
    await wrapper.find("#create-new").trigger("click");
    await wrapper.find("[data-create='.docx']").trigger("click");
    const input = document.querySelector<HTMLInputElement>("#new-document-name")!;
    expect(input.value).toBe("New Document");
    const create = async (name: string) => {
      input.value = name;
      input.dispatchEvent(new Event("input"));
      document.querySelector<HTMLButtonElement>("#new-document-create")!.click();
      await flushPromises();
    };
    return { create };
  }

  it("keeps an extension the name already has, appends it otherwise", async () => {
    const { create } = await openTextDocument();
    await create("Report.docx");
    expect(storage.createDocumentFromTemplate).toHaveBeenLastCalledWith(
      "documenttemplate_text.docx",
      "/Report.docx",
    );
    expect(documents.openFileInCollabora).toHaveBeenLastCalledWith("/Report.docx", "Report.docx");
    expect(document.querySelector("#new-document-name")).toBeNull();

    const again = await openTextDocument();
    await again.create("Plan");
    expect(storage.createDocumentFromTemplate).toHaveBeenLastCalledWith(
      "documenttemplate_text.docx",
      "/Plan.docx",
    );
  });

  it("ignores an empty name and shows a failure", async () => {
    vi.mocked(storage.createDocumentFromTemplate).mockClear();
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const { create } = await openTextDocument();
    await create("   ");
    expect(storage.createDocumentFromTemplate).not.toHaveBeenCalled();
    vi.mocked(storage.createDocumentFromTemplate).mockRejectedValueOnce(new Error("disk full"));
    await create("Budget");
    expect(alert).toHaveBeenCalledWith("Failed to create document: disk full");
    expect(document.querySelector("#new-document-name")).not.toBeNull();
  });
});

describe("composer windows", () => {
  const layers = () => Array.from(document.querySelectorAll<HTMLElement>("[data-composer-layer]"));

  it("opens one from the create menu, which closes", async () => {
    window.__mainLayoutHeavyDone = true;
    const { wrapper } = await mountLayout();
    await wrapper.find("#create-new").trigger("click");
    expect(wrapper.find("[role=menu]").classes()).toContain("top-full");
    await wrapper.find("[data-create=mail]").trigger("click");
    expect(useComposeStore().all).toHaveLength(1);
    expect(wrapper.find("[data-create]").exists()).toBe(false);
    expect(layers()).toHaveLength(1);
  });

  it("stacks two composers, dims behind the first only, and passes each event on with its id", async () => {
    window.__mainLayoutHeavyDone = true;
    const compose = useComposeStore();
    compose.openComposer();
    compose.openComposer();
    const { wrapper } = await mountLayout();
    const [first, second] = layers();
    expect([first.style.zIndex, second.style.zIndex]).toEqual(["50", "51"]);
    expect(layers().map((l) => l.classList.contains("composer-layer--dim"))).toEqual([true, false]);
    const shifted = (layer: HTMLElement) =>
      (layer.firstElementChild as HTMLElement).style.transform;
    expect([shifted(first), shifted(second)]).toEqual([
      "translate(0px, 0px)",
      "translate(20px, 20px)",
    ]);

    const [idA, idB] = compose.all.map((c) => c.id);
    const updateDraft = vi.spyOn(compose, "updateDraft");
    const minimize = vi.spyOn(compose, "minimize");
    const closeComposer = vi.spyOn(compose, "closeComposer");
    const loadMailboxes = vi.spyOn(useMailStore(), "loadMailboxes");
    const [composerA, composerB] = wrapper.findAllComponents(EmailComposer);
    composerB.vm.$emit("update:subject", "Hello");
    composerB.vm.$emit("update:draftUID", "77");
    composerA.vm.$emit("minimize");
    await flushPromises();
    expect(updateDraft.mock.calls).toEqual([
      [idB, { subject: "Hello" }],
      [idB, { draftUID: "77" }],
    ]);
    expect(minimize).toHaveBeenCalledWith(idA);
    // Minimised: still mounted, hidden, and without its backdrop.
    expect(first.style.display).toBe("none");
    expect(first.classList.contains("composer-layer--dim")).toBe(false);
    expect(wrapper.findAllComponents(EmailComposer)).toHaveLength(2);

    const fullScreen = vi.spyOn(compose, "toggleComposerFullScreen");
    composerB.vm.$emit("toggleFullScreen");
    await flushPromises();
    expect(fullScreen).toHaveBeenCalledWith(idB);
    // Full screen: no padding around, no shift.
    expect(second.classList.contains("p-6")).toBe(false);
    expect(shifted(second)).toBe("");

    composerB.vm.$emit("send");
    composerA.vm.$emit("cancel");
    await flushPromises();
    expect(closeComposer.mock.calls).toEqual([[idB], [idA]]);
    expect(loadMailboxes).toHaveBeenCalledTimes(1);
  });
});

describe("ribbon in the layout", () => {
  it("shows the route's ribbon, but none on the settings page or while fully hidden", async () => {
    window.__mainLayoutHeavyDone = true;
    useRibbonStore().setGroups("mail", [
      { id: "inbox", label: "Inbox", buttons: [{ id: "refresh", label: "mail.refresh" }] },
    ]);
    useRibbonStore().setGroups("settings", [
      { id: "s", label: "S", buttons: [{ id: "x", label: "X" }] },
    ]);
    const { wrapper, router } = await mountLayout("/");
    expect(wrapper.find("[data-button=refresh]").text()).toBe("Refresh");
    await router.push("/settings");
    expect(wrapper.find(".ribbon").exists()).toBe(false);
    await router.push("/");
    ribbonFullyHidden.value = true;
    await flushPromises();
    expect(wrapper.find(".ribbon").exists()).toBe(false);
    ribbonFullyHidden.value = false;
  });
});

describe("connection pill", () => {
  it("announces the offline mode politely", async () => {
    offlineMode.value = true;
    const { wrapper } = await mountLayout();
    const pill = wrapper.find(".connection-pill");
    expect([pill.text(), pill.attributes("role"), pill.attributes("aria-live")]).toEqual([
      "Offline — reconnect",
      "status",
      "polite",
    ]);
    expect(pill.attributes("title")).toBe(
      "Offline — arbeitet aus dem lokalen Cache, versucht neu zu verbinden…",
    );
  });
});
