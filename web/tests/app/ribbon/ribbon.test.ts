import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { loadAllTranslations, setLocale } from "../../../src/app/i18n";
import RibbonBar from "../../../src/app/ribbon/RibbonBar.vue";
import {
  fireSignal,
  fireSortSignal,
  useRibbonStore,
  type RibbonGroup,
} from "../../../src/app/ribbon/store";
import { routes } from "../../../src/app/router/routes";

loadAllTranslations();

beforeEach(() => {
  setLocale("en");
  setActivePinia(createPinia());
});

describe("ribbon store", () => {
  it("counts named signals and stamps the sort signal", () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    const ribbon = useRibbonStore();
    fireSignal("mailMoveDialog");
    fireSignal("mailMoveDialog");
    fireSignal("mailCycleLayout");
    fireSortSignal("subject");
    vi.useRealTimers();
    expect(ribbon.signals).toEqual({
      mailMoveDialog: 2,
      mailCycleLayout: 1,
      mailSort: "subject:1700000000000",
    });
  });

  it("toggles and clears the four list filters", () => {
    const ribbon = useRibbonStore();
    expect(ribbon.anyFilter()).toBe(false);
    ribbon.toggleFilter("unread");
    ribbon.toggleFilter("hasAttachment");
    expect(ribbon.filters).toEqual({
      starred: false,
      unread: true,
      labels: false,
      hasAttachment: true,
    });
    ribbon.clearFilters();
    expect(ribbon.anyFilter()).toBe(false);
  });

  it("runs registered actions; an old owner's removal leaves its successor's", () => {
    const ribbon = useRibbonStore();
    const first = vi.fn();
    const second = vi.fn();
    expect(ribbon.runAction("viewShowSource")).toBe(false);
    ribbon.registerAction("viewShowSource", first);
    ribbon.registerAction("viewShowSource", second);
    ribbon.unregisterAction("viewShowSource", first);
    expect(ribbon.runAction("viewShowSource")).toBe(true);
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([0, 1]);
    ribbon.unregisterAction("viewShowSource", second);
    expect(ribbon.runAction("viewShowSource")).toBe(false);
  });

  it.each([
    ["1", true],
    ["true", true],
    ["0", false],
    [null, false],
  ])("reads the fully-hidden flag %s at start as %s", async (stored, hidden) => {
    vi.resetModules();
    if (stored === null) localStorage.removeItem("norva-bar-ribbon-fully-hidden");
    else localStorage.setItem("norva-bar-ribbon-fully-hidden", stored);
    const fresh = await import("../../../src/app/ribbon/store");
    expect(fresh.ribbonFullyHidden.value).toBe(hidden);
    localStorage.removeItem("norva-bar-ribbon-fully-hidden");
  });
});

describe("ribbon bar", () => {
  const sort = vi.fn();
  const groups: RibbonGroup[] = [
    {
      id: "ordner",
      label: "ribbon.groupFolder",
      column: "sidebar",
      buttons: [{ id: "new-folder", label: "ribbon.newFolderEncrypted" }],
    },
    {
      id: "inbox",
      label: "Inbox 4",
      buttons: [
        { id: "refresh", label: "mail.refresh" },
        { id: "thread", label: "mail.conversationView", active: true },
        {
          id: "sort",
          label: "ribbon.sort",
          menu: [
            { id: "s-date", label: "Date", action: () => void sort("date") },
            { id: "s-size", label: "Size", action: () => void sort("size") },
          ],
        },
      ],
    },
    {
      id: "selection",
      label: "ribbon.groupSelection",
      buttons: [{ id: "mark-read", label: "Mark read", disabled: true }],
    },
    {
      id: "message",
      label: "ribbon.groupMessage",
      column: "viewer",
      buttons: [{ id: "reply", label: "Reply" }],
    },
  ];

  async function mountBar(path = "/") {
    const router = createRouter({ history: createMemoryHistory(), routes });
    await router.push(path);
    const wrapper = mount(RibbonBar, { attachTo: document.body, global: { plugins: [router] } });
    await flushPromises();
    return { wrapper, router };
  }

  it("shows the route's groups in their columns without the hidden buttons", async () => {
    const ribbon = useRibbonStore();
    ribbon.setGroups("mail", groups);
    ribbon.setHiddenButtons(["refresh", "mark-read", "s-size"]);
    ribbon.setColumns(192, 500);
    const { wrapper, router } = await mountBar();
    const ids = (selector: string) =>
      wrapper
        .findAll(selector)
        .map((e) => e.attributes("data-group") ?? e.attributes("data-button"));
    // A group whose buttons are all hidden goes too.
    expect(ids("[data-group]")).toEqual(["ordner", "inbox", "message"]);
    expect(ids(".ribbon-button")).toEqual(["new-folder", "thread", "sort", "reply"]);
    expect(wrapper.find(".ribbon-column--sidebar").attributes("style")).toContain("width: 192px");
    expect(wrapper.find(".ribbon-column--viewer").attributes("style")).toContain("width: 500px");
    expect(wrapper.find("[data-button=thread]").attributes("aria-pressed")).toBe("true");
    expect(wrapper.find("[data-group=ordner]").text()).toContain("Folder");

    await wrapper.find("[data-button=sort]").trigger("click");
    expect(ids(".ribbon-menu [data-button]")).toEqual(["s-date"]);
    await wrapper.find("[data-button=s-date]").trigger("click");
    expect(sort).toHaveBeenCalledWith("date");
    expect(wrapper.find(".ribbon-menu").exists()).toBe(false);

    await router.push("/calendar");
    expect(wrapper.find(".ribbon").exists()).toBe(false);
    wrapper.unmount();
  });
});
