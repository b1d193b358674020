// The label chips in their variants.
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { loadAllTranslations } from "../../../src/app/i18n";
import MessageLabels from "../../../src/mail/list/MessageLabels.vue";

loadAllTranslations();

const custom = [{ flag: "$Mine", title: "Mine <b>", color: "#0D9488", editable: true }];
const flags = ["Seen", "$Label1", "$Mine"];

describe("message labels", () => {
  it("shows each label as a chip in its colour with the tag icon", () => {
    const w = mount(MessageLabels, { props: { flags, customLabels: custom } });
    const chips = w.findAll(".label-chip");
    expect(chips.map((c) => [c.text(), c.attributes("style")])).toEqual([
      ["Important", "background-color: rgb(220, 38, 38);"],
      ["Mine <b>", "background-color: rgb(13, 148, 136);"],
    ]);
    expect(chips[0].find("svg").exists()).toBe(true);
    expect(w.find(".label-remove").exists()).toBe(false);
  });

  it.each([
    ["compact", { compact: true }],
    ["small", { size: "sm" }],
  ])("makes %s chips smaller and without the icon", (_, props) => {
    const w = mount(MessageLabels, { props: { flags, ...props } });
    expect(w.findAll(".label-chip-sm")).toHaveLength(1);
    expect(w.find("svg").exists()).toBe(false);
  });

  it("emits the removed label when editable", async () => {
    const w = mount(MessageLabels, { props: { flags, customLabels: custom, editable: true } });
    await w.findAll(".label-remove")[1].trigger("click");
    expect(w.emitted("removeLabel")).toEqual([
      [{ id: "$Mine", name: "Mine <b>", flag: "$Mine", color: "#0D9488", bgColor: "#0D948820" }],
    ]);
  });

  it("shows dots titled with the names, prefers a ready list, and renders nothing without labels", () => {
    const dots = mount(MessageLabels, { props: { flags, customLabels: custom, dotsOnly: true } });
    expect(dots.findAll(".label-dot").map((d) => d.attributes("title"))).toEqual([
      "Important",
      "Mine <b>",
    ]);
    expect(dots.find(".label-chip").exists()).toBe(false);
    const ready = [{ id: "x", name: "Ready", flag: "x", color: "#000000", bgColor: "" }];
    expect(mount(MessageLabels, { props: { flags, labels: ready } }).text()).toBe("Ready");
    for (const props of [
      { flags: ["Seen"] },
      { flags: "" },
      { labels: [] },
      { flags: "(Seen)", dotsOnly: true },
    ])
      expect(mount(MessageLabels, { props }).html()).toBe("<!--v-if-->");
  });
});
