// A child of the mail screen that throws is logged and goes no further.
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia } from "pinia";
import { describe, expect, it, vi } from "vitest";
import { defineComponent, h } from "vue";
import { createMemoryHistory, createRouter, RouterView } from "vue-router";
import MailView from "../../../src/mail/views/MailView.vue";

vi.mock("../../../src/mail/reading/EmailViewer.vue", () => ({
  default: defineComponent({
    name: "BrokenViewer",
    setup() {
      throw new Error("viewer broke");
    },
  }),
}));
// The start's loads need a server; this test is about the error alone.
vi.mock("../../../src/mail/views/mailStart", () => ({
  startMailPage: vi.fn(async () => ({ chain: Promise.resolve() })),
}));

describe("mail screen errors", () => {
  it("logs an error of a child with its component and stops it there", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const appHandler = vi.fn();
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [{ path: "/", name: "mail", component: MailView }],
    });
    await router.push("/");
    await router.isReady();
    const wrapper = mount(defineComponent({ render: () => h(RouterView) }), {
      global: { plugins: [router, createPinia()], config: { errorHandler: appHandler } },
    });
    await flushPromises();
    const logged = error.mock.calls.find((c) => c[0] === "[MailView] VUE ERROR: ");
    expect(logged).toBeDefined();
    expect(logged!.slice(1, 2)).toEqual(["viewer broke"]);
    expect(logged![3]).toBe("BrokenViewer");
    expect(appHandler).not.toHaveBeenCalled();
    expect(wrapper.find("[data-view=mail]").exists()).toBe(true);
    wrapper.unmount();
    error.mockRestore();
  });
});
