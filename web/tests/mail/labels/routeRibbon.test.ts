import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { describe, expect, it } from "vitest";
import { defineComponent, h, reactive } from "vue";
import { createMemoryHistory, createRouter, RouterView } from "vue-router";
import { useRibbonStore, type RibbonGroup } from "../../../src/app/ribbon/store";
import { useRouteRibbon } from "../../../src/mail/labels";

describe("route ribbon", () => {
  it("shows the groups for the route, follows deep changes and comes back with the route", async () => {
    setActivePinia(createPinia());
    const groups = reactive<RibbonGroup[]>([
      { id: "mail-new", label: "New", buttons: [{ id: "compose", label: "Compose" }] },
    ]);
    const Mail = defineComponent({
      setup() {
        useRouteRibbon("mail", groups);
        return () => h("div");
      },
    });
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: "/", name: "mail", component: Mail },
        { path: "/calendar", name: "calendar", component: { render: () => h("div") } },
      ],
    });
    await router.push("/");
    const ribbon = useRibbonStore();
    const Root = defineComponent({ render: () => h(RouterView) });
    mount(Root, { global: { plugins: [router] } });
    await flushPromises();
    const ids = () => ribbon.groupsFor("mail").flatMap((g) => g.buttons.map((b) => b.id));
    expect(ids()).toEqual(["compose"]);

    groups[0].buttons.push({ id: "reply", label: "Reply" });
    await flushPromises();
    expect(ids()).toEqual(["compose", "reply"]);

    await router.push("/calendar");
    ribbon.setGroups("mail", []);
    await router.push("/");
    await flushPromises();
    expect(ids()).toEqual(["compose", "reply"]);
  });
});
