import { createPinia, setActivePinia } from "pinia";
import { createMemoryHistory } from "vue-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "../../src/app/auth/store";
import { createAppRouter, installSchedulerGuard } from "../../src/app/router";
import { routes } from "../../src/app/router/routes";
import { offlineMode } from "../../src/offline/gate";

beforeEach(() => {
  setActivePinia(createPinia());
  offlineMode.value = false;
  window.location.hash = "";
});

afterEach(() => {
  vi.useRealTimers();
});

function signIn() {
  useAuthStore().session = {
    urlID: "u1",
    userName: "ann",
    x2authRequired: false,
    changePasswordRequired: false,
  };
}

describe("routes", () => {
  it("lists the twelve views in matching order, each loaded lazily", () => {
    expect(routes.map((r) => [r.path, r.name, r.meta])).toEqual([
      ["/login", "login", { requiresAuth: false }],
      ["/", "mail", { requiresAuth: true }],
      ["/calendar", "calendar", { requiresAuth: true }],
      ["/contacts", "contacts", { requiresAuth: true }],
      ["/files", "files", { requiresAuth: true }],
      ["/chat", "chat", { requiresAuth: true }],
      ["/notes", "notes", { requiresAuth: true }],
      ["/tasks", "tasks", { requiresAuth: true }],
      ["/settings", "settings", { requiresAuth: true }],
      ["/feedback", "feedback", { requiresAuth: true }],
      ["/lists/:name?/:tab?", "lists", { requiresAuth: true }],
      ["/notify-center", "notify-center", { requiresAuth: false, standalone: true }],
    ]);
    for (const route of routes) expect(typeof route.component).toBe("function");
  });

  it.each(["/lists", "/lists/team", "/lists/team/settings"])("matches %s as lists", (path) => {
    expect(createAppRouter().resolve(path).name).toBe("lists");
  });
});

describe("sign-in guard", () => {
  it.each([
    [
      "a module view without a session",
      "/calendar?view=week",
      () => {},
      "/login?redirect=/calendar?view=week",
    ],
    ["the sign-in screen while signed in", "/login", signIn, "/"],
    ["the sign-in screen in the offline mode", "/login", () => (offlineMode.value = true), "/"],
    ["a module view in the offline mode", "/files", () => (offlineMode.value = true), "/files"],
    ["the notification centre without a session", "/notify-center", () => {}, "/notify-center"],
    ["a module view while signed in", "/chat", signIn, "/chat"],
  ])("sends %s to the right place", async (_what, path, arrange, expected) => {
    arrange();
    const router = createAppRouter();
    await router.push(path);
    expect(decodeURIComponent(router.currentRoute.value.fullPath)).toBe(expected);
  });

  it("keeps the whole refused path, hash fragment included, in redirect", async () => {
    const router = createAppRouter();
    await router.push("/settings?tab=rules#vacation");
    expect(router.currentRoute.value.name).toBe("login");
    expect(router.currentRoute.value.query.redirect).toBe("/settings?tab=rules#vacation");
  });
});

describe("scheduler guard", () => {
  it("pauses on every navigation and resumes once, 3 s after the last", async () => {
    vi.useFakeTimers();
    signIn();
    const scheduler = { pause: vi.fn(), resume: vi.fn() };
    const router = createAppRouter(createMemoryHistory());
    await installSchedulerGuard(router, async () => scheduler);
    for (const path of ["/calendar", "/files", "/notes", "/tasks", "/chat"]) {
      await router.push(path);
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(scheduler.pause).toHaveBeenCalledTimes(5);
    expect(scheduler.pause).toHaveBeenCalledWith("route change");
    expect(scheduler.resume).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1999);
    expect(scheduler.resume).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(scheduler.resume).toHaveBeenCalledExactlyOnceWith("route settled");
  });

  it("lets navigations through when the scheduler fails or lacks its functions", async () => {
    vi.useFakeTimers();
    signIn();
    const router = createAppRouter();
    await installSchedulerGuard(router, async () => ({
      pause: () => {
        throw new Error("broken");
      },
    }));
    await router.push("/calendar");
    await vi.advanceTimersByTimeAsync(3000);
    expect(router.currentRoute.value.name).toBe("calendar");
  });

  it("adds no guard when the scheduler does not load", async () => {
    const router = createAppRouter();
    const beforeEach = vi.spyOn(router, "beforeEach");
    await installSchedulerGuard(router, () => Promise.reject(new Error("no module")));
    expect(beforeEach).not.toHaveBeenCalled();
  });
});
