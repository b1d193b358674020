import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { loadAllTranslations, setLocale } from "../../../src/app/i18n";
import StatusBar from "../../../src/app/layout/StatusBar.vue";
import * as scheduler from "../../../src/offline/scheduler";
import { useMailStore } from "../../../src/mail/store";
import { markDegraded, markOffline, markOnline } from "../../../src/offline/gate";
import { counts } from "../../../src/offline/outbox";

vi.mock("../../../src/offline/scheduler", async (original) => {
  const real = await original<typeof import("../../../src/offline/scheduler")>();
  return { ...real, pause: vi.fn(), resume: vi.fn() };
});

loadAllTranslations();
setLocale("en");
// One pinia for the file: the status centre is the page's one.
setActivePinia(createPinia());

async function mountBar(sidebarOpen = true) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: "/", component: { render: () => null } }],
  });
  const wrapper = mount(StatusBar, {
    props: { sidebarOpen },
    attachTo: document.body,
    global: { plugins: [router] },
  });
  await flushPromises();
  return wrapper;
}

afterEach(() => {
  document.body.innerHTML = "";
  useMailStore().syncStatus = "idle";
  Object.assign(scheduler.stats, { pending: 0, inflight: 0 });
  Object.assign(counts, { pending: 0, inflight: 0, failed: 0 });
  markOnline("test end");
});

describe("status chip", () => {
  const cases: Array<[string, () => void, string, string]> = [
    [
      "error",
      () => void (useMailStore().syncStatus = "error"),
      "rgb(220, 38, 38)",
      "Sync failed — click to retry",
    ],
    ["offline", () => markOffline("navigator.offline"), "rgb(100, 116, 139)", "Offline"],
    ["degraded", () => markDegraded("zenro network error"), "rgb(245, 158, 11)", "Reconnecting…"],
    [
      "working",
      () => void (scheduler.stats.inflight = 2),
      "rgb(59, 130, 246)",
      "Downloading 2 messages",
    ],
  ];
  it.each(cases)(
    "draws the %s state with its colour, icon and label",
    async (state, arrange, colour, label) => {
      arrange();
      const wrapper = await mountBar();
      expect(wrapper.classes()).toContain(`state-${state}`);
      expect(wrapper.find<HTMLElement>(".status-dot").element.style.background).toBe(colour);
      expect(wrapper.find(".status-chip").classes()).toContain("active");
      expect(wrapper.find("[data-icon]").attributes("data-icon")).toBe(state);
      expect(wrapper.find(".status-label").text()).toBe(label);
      expect(wrapper.find(".status-chip").attributes("aria-label")).toContain(label);
      wrapper.unmount();
    },
  );

  it("spins while working unless paused, and shows the task count beside the label", async () => {
    scheduler.stats.pending = 3;
    counts.pending = 2;
    const wrapper = await mountBar();
    expect(wrapper.find(".status-count").text()).toBe("5");
    expect(wrapper.find("[data-icon=working]").classes()).toContain("animate-spin");
    await wrapper.find(".status-chip").trigger("click");
    const pause = [...document.querySelectorAll<HTMLButtonElement>(".status-popover button")].find(
      (b) => b.textContent?.trim() === "Pause downloads",
    )!;
    pause.click();
    await flushPromises();
    expect(scheduler.pause).toHaveBeenCalledWith("status-center-user-pause");
    expect(wrapper.find("[data-icon=working]").classes()).not.toContain("animate-spin");
    expect(document.querySelector(".status-popover")?.textContent).toContain("Resume");
    wrapper.unmount();
  });

  it("hides the label when collapsed", async () => {
    markOffline("navigator.offline");
    const wrapper = await mountBar(false);
    expect(wrapper.classes()).toContain("collapsed");
    expect(wrapper.find(".status-label").exists()).toBe(false);
    expect(wrapper.find("[data-icon=offline]").exists()).toBe(true);
    wrapper.unmount();
  });

  it("opens a pop-over above the chip that an outside click closes", async () => {
    markOffline("navigator.offline");
    const wrapper = await mountBar();
    await wrapper.find(".status-chip").trigger("click");
    const popover = document.querySelector<HTMLElement>(".status-popover")!;
    expect(popover.getAttribute("role")).toBe("dialog");
    expect(popover.getAttribute("aria-label")).toBe("Connection State");
    expect(popover.textContent).toContain("Working offline from cached data.");
    expect(popover.textContent).toContain("Connect");
    // jsdom places the chip at 0: the pop-over's bottom sits 6 px above it.
    expect(popover.style.bottom).toBe(`${window.innerHeight + 6}px`);
    popover.click();
    await flushPromises();
    expect(document.querySelector(".status-popover")).not.toBeNull();
    document.body.click();
    await flushPromises();
    expect(document.querySelector(".status-popover")).toBeNull();
    wrapper.unmount();
  });
});
