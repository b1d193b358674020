import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import PresenceIcon from "../../../src/app/widgets/PresenceIcon.vue";

describe("PresenceIcon", () => {
  it.each<[string | null, string[], string]>([
    ["online", ["#24DC8E"], "circle"],
    ["away", ["#FFAE3A"], "path"],
    ["be-back", ["#FFAE3A"], "path"],
    ["out-lunch", ["#FFAE3A"], "path"],
    ["busy", ["#EC1B1B", "#fff"], "rect"],
    ["in-meeting", ["#EC1B1B", "#fff"], "rect"],
    ["on-phone", ["#EC1B1B", "#fff"], "path"],
    ["offline", [], "circle"],
    ["invisible", [], "circle"],
    [null, [], "circle"],
  ])("%s draws %j", (status, fills, mark) => {
    const svg = mount(PresenceIcon, { props: { status } }).find("svg");
    expect(svg.attributes("viewBox")).toBe("0 0 13 13");
    expect(svg.attributes("width")).toBe("13");
    const drawn = svg.findAll("[fill]").map((el) => el.attributes("fill"));
    expect(drawn.filter((fill) => fill !== "none")).toEqual(fills);
    expect(svg.find(mark).exists()).toBe(true);
    if (fills.length === 0) {
      const ring = svg.find("circle");
      expect(ring.attributes("stroke")).toBe("#878787");
      // A ring from radius 3.9 to 6.5: centre line 5.2, width 2.6.
      expect([ring.attributes("r"), ring.attributes("stroke-width")]).toEqual(["5.2", "2.6"]);
    }
  });

  it("scales to the given size", () => {
    expect(
      mount(PresenceIcon, { props: { status: "online", size: 22 } }).attributes("height"),
    ).toBe("22");
  });
});
