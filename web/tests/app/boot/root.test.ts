// The root component: what it shows for the route and the session, the
// signed-out overlay with its sign-in-again action, and buddy requests.
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { defineComponent, h } from "vue";
import { createMemoryHistory, type Router } from "vue-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../../src/app/App.vue";
import { useAuthStore } from "../../../src/app/auth/store";
import { loadAllTranslations, setLocale } from "../../../src/app/i18n";
import { getAvatarColor, getInitials, tFallback } from "../../../src/app/root/rootText";
import { createAppRouter } from "../../../src/app/router";
import { offlineMode } from "../../../src/offline/gate";
import { useIMStore } from "../../../src/chat/store";
import { sessionStateRef } from "../../../src/core/sessionState";

const stub = (cls: string) =>
  defineComponent({
    setup:
      (_, { slots }) =>
      () =>
        h("div", { class: cls }, slots.default?.()),
  });

let router: Router;
let wrapper: VueWrapper | null = null;

async function mountAt(path: string) {
  const pinia = createPinia();
  setActivePinia(pinia);
  router = createAppRouter(createMemoryHistory());
  wrapper = mount(App, {
    attachTo: document.body,
    global: {
      plugins: [pinia, router],
      stubs: {
        MainLayout: stub("main-layout"),
        LoginView: stub("login-view"),
        ModulePlaceholder: stub("module-view"),
      },
    },
  });
  signIn();
  await router.push(path);
  await flushPromises();
}

function signIn() {
  useAuthStore().session = {
    urlID: "u1",
    userName: "ann",
    x2authRequired: false,
    changePasswordRequired: false,
  };
}

const body = () => document.body;

beforeEach(() => {
  loadAllTranslations();
  setLocale("en");
  sessionStateRef.value = "disconnected";
  offlineMode.value = false;
  localStorage.clear();
  sessionStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  vi.restoreAllMocks();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("App rendering", () => {
  it("shows the sign-in view on the login route", async () => {
    await mountAt("/login");
    // Signed in, the guard sends the sign-in route to mail; without a session it stays.
    useAuthStore().session = null;
    await router.push("/login");
    await flushPromises();
    expect(body().querySelector(".login-view")).not.toBeNull();
    expect(body().querySelector(".main-layout")).toBeNull();
  });

  it("shows the notification-centre page alone, marking the body standalone", async () => {
    await mountAt("/notify-center");
    expect(body().querySelector("[data-view=notify-center]")).not.toBeNull();
    expect(body().classList.contains("standalone-window")).toBe(true);
    expect(body().querySelector(".app-confirm, .buddy-request")).toBeNull();
    await router.push("/");
    await flushPromises();
    expect(body().classList.contains("standalone-window")).toBe(false);
  });

  it.each([
    ["disconnected", false, false],
    ["active", false, true],
    ["expired", true, true],
  ])("with session %s and offline mode %s shows the layout: %s", async (state, offline, layout) => {
    sessionStateRef.value = state as typeof sessionStateRef.value;
    offlineMode.value = offline;
    await mountAt("/calendar");
    expect(body().querySelector(".main-layout") !== null).toBe(layout);
    expect(body().querySelector(".app-connecting")?.textContent?.trim()).toBe(
      layout ? undefined : "Connecting…",
    );
  });

  it("keeps the layout, every view mounted, once the session was active", async () => {
    await mountAt("/calendar");
    sessionStateRef.value = "active";
    await flushPromises();
    sessionStateRef.value = "disconnected";
    await flushPromises();
    expect(body().querySelector(".main-layout")).not.toBeNull();
    const columns = [...body().querySelectorAll<HTMLElement>(".main-layout > div")];
    expect(columns).toHaveLength(10);
    expect(columns.filter((c) => c.style.display !== "none")).toHaveLength(1);
  });
});

describe("texts and looks", () => {
  it("tFallback uses the fallback for a missing key, the key itself and a blank text", () => {
    expect(tFallback("dialog.accept", "x")).toBe("Accept");
    expect(tFallback("no.such.key", "Fallback")).toBe("Fallback");
    expect(tFallback("app.connecting", "Connecting…")).toBe("Connecting…");
  });

  it.each([
    ["Ann Lee", "AL"],
    ["ann  marie  lee", "AL"],
    ["bob", "BO"],
    ["x", "X"],
  ])("initials of %j are %s", (name, initials) => {
    expect(getInitials(name)).toBe(initials);
  });

  it.each([
    ["", "#ef4444"],
    ["a", "#f43f5e"],
    ["Ann Lee", "#3b82f6"],
    ["Zoë", "#06b6d4"],
    ["a very long name indeed for overflow", "#ec4899"],
  ])("the avatar colour of %j is %s", (name, colour) => {
    expect(getAvatarColor(name)).toBe(colour);
  });
});

describe("signed-out overlay", () => {
  const unrecoverable = (detail?: unknown) =>
    window.dispatchEvent(new CustomEvent("norva-zenro-session-unrecoverable", { detail }));

  it("shows 'Session ended' for an event without detail", async () => {
    await mountAt("/");
    unrecoverable();
    await flushPromises();
    const overlay = body().querySelector<HTMLElement>(".session-unrecoverable")!;
    expect(overlay.dataset.reason).toBe("Session ended");
    expect(overlay.querySelector("h2")?.textContent?.trim()).toBe("You have been signed out");
    expect(overlay.querySelector("button")?.textContent?.trim()).toBe("Sign in");
  });

  it("stays away from the sign-in screen, where a rejected password escalates too", async () => {
    await mountAt("/");
    useAuthStore().session = null;
    await router.push("/login");
    await flushPromises();
    unrecoverable({ reason: "Login rejected: Password incorrect", at: 1 });
    await flushPromises();
    expect(body().querySelector(".session-unrecoverable")).toBeNull();
  });

  it("signs in again within 1500 ms when the logout never answers", async () => {
    await mountAt("/");
    vi.useFakeTimers();
    const auth = useAuthStore();
    vi.spyOn(auth, "logout").mockImplementation(() => new Promise(() => {}));
    localStorage.setItem("norva-resume-urlid", "u1");
    sessionStorage.setItem("norva-resume-urlid", "u1");
    unrecoverable({ reason: "Kicked", at: 5 });
    await flushPromises();
    const button = body().querySelector<HTMLButtonElement>(".btn-session-signin")!;
    button.click();
    await flushPromises();
    expect(button.disabled).toBe(true);
    expect(button.textContent?.trim()).toBe("Signing in…");
    auth.session = null;
    await vi.advanceTimersByTimeAsync(1500);
    vi.useRealTimers();
    await flushPromises();
    expect(router.currentRoute.value.name).toBe("login");
    expect(localStorage.getItem("norva-resume-urlid")).toBeNull();
    expect(sessionStorage.getItem("norva-resume-urlid")).toBeNull();
    expect(body().querySelector(".session-unrecoverable")).toBeNull();
  });
});

describe("buddy requests", () => {
  it("shows the first request, keeps it closed until it leaves, and answers through the store", async () => {
    await mountAt("/");
    const im = useIMStore();
    // Answering settles the request; the server side has tests of its own.
    const settle = async (jid: string) => {
      im.subscriptionRequests = im.subscriptionRequests.filter((r) => r.jid !== jid);
    };
    const accept = vi.spyOn(im, "acceptSubscription").mockImplementation(settle);
    const reject = vi.spyOn(im, "rejectSubscription").mockImplementation(settle);
    const timestamp = new Date();
    im.subscriptionRequests = [
      { jid: "eve@x.test", name: "<b>Eve</b> Stone", timestamp },
      { jid: "max@x.test", name: "Max", timestamp },
    ];
    await flushPromises();
    const dialog = () => body().querySelector<HTMLElement>(".buddy-request");
    expect(dialog()!.querySelector("strong")!.textContent).toBe("<b>Eve</b> Stone");
    expect(dialog()!.querySelector("strong b")).toBeNull();
    expect(dialog()!.querySelector(".buddy-request__text")!.textContent).toBe(
      "<b>Eve</b> Stone wants to add you as a buddy.",
    );
    expect(dialog()!.querySelector(".buddy-request__more")!.textContent?.trim()).toBe(
      "1 more request pending",
    );
    dialog()!.querySelector<HTMLButtonElement>(".buddy-request__close")!.click();
    await flushPromises();
    expect(dialog()).toBeNull();
    im.subscriptionRequests = [
      ...im.subscriptionRequests,
      { jid: "zed@x.test", name: "Zed", timestamp },
    ];
    await flushPromises();
    expect(dialog()).toBeNull();
    im.subscriptionRequests = im.subscriptionRequests.slice(1);
    await flushPromises();
    expect(dialog()!.querySelector(".buddy-request__jid")!.textContent).toBe("max@x.test");
    expect(dialog()!.querySelector(".buddy-request__more")!.textContent?.trim()).toBe(
      "1 more request pending",
    );
    dialog()!.querySelector<HTMLButtonElement>(".buddy-request__accept")!.click();
    expect(accept).toHaveBeenCalledWith("max@x.test");
    await flushPromises();
    dialog()!.querySelector<HTMLButtonElement>(".buddy-request__decline")!.click();
    expect(reject).toHaveBeenCalledWith("zed@x.test");
  });
});
