// The reader's building blocks: the frame document, remote images, poll
// links, address chips and the attachment menu's placement.
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { bareAddress, chipLabel, chipTooltip } from "../../../src/mail/reading/addressLabel";
import {
  buildFrameDocument,
  imageSubtype,
  inlineRemoteImages,
  pollRoute,
} from "../../../src/mail/reading/frameDocument";
import { clampMenuPosition } from "../../../src/mail/reading/menuPosition";

const lookup = vi.hoisted(() => ({ source: "manual", name: "", icon: "" }));
vi.mock("../../../src/mail/compose/addressSource", async (original) => ({
  ...(await original<object>()),
  lookupAddressSource: vi.fn(() => ({ ...lookup })),
}));
const { default: AddressChip } = await import("../../../src/mail/reading/AddressChip.vue");
const { lookupAddressSource } = await import("../../../src/mail/compose/addressSource");

const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");

describe("the frame document", () => {
  const base = { content: "<p>Hi</p>", padding: "16px", signed: false, dark: false };

  it("has its head in order, the base on the server and the click script after the body", () => {
    const text = buildFrameDocument({ ...base, serverOrigin: "https://mail.example.test" });
    expect(text.startsWith("<!DOCTYPE html><html><head>")).toBe(true);
    const doc = parse(text);
    expect(
      [...doc.head.children].map((e) => e.outerHTML.replace(/<style>[^]*/, "<style>")),
    ).toEqual([
      '<meta charset="utf-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1">',
      '<meta name="referrer" content="no-referrer">',
      '<base href="https://mail.example.test/">',
      "<style>",
    ]);
    expect(doc.body.innerHTML.startsWith("<p>Hi</p>")).toBe(true);
    expect(text).toMatch(/<\/body><script>[^]*norva-open-url[^]*<\/script><\/html>$/);
    expect(doc.documentElement.className).toBe("");
  });

  it("carries dark mode, the signed frame and the padding", () => {
    const text = buildFrameDocument({
      ...base,
      signed: true,
      dark: true,
      padding: "0",
      serverOrigin: "x",
    });
    const doc = parse(text);
    expect(doc.documentElement.className).toBe("dark");
    expect(doc.body.firstElementChild!.outerHTML).toBe('<div class="signed-part"><p>Hi</p></div>');
    expect(doc.querySelector("style")!.textContent).toContain("body { margin: 0; padding: 0;");
  });

  it.each([
    ["https://x.test/a/photo.JPG?size=2", "jpeg"],
    ["https://x.test/track", "jpeg"],
    ["https://x.test/logo.svg#v1", "svg+xml"],
    ["https://x.test/a.png", "png"],
    ["https://x.test/a.avif?x=.png", "avif"],
    ["https://x.test/a.tiff", "jpeg"],
  ])("image type of %s is %s", (url, type) => {
    expect(imageSubtype(url)).toBe(type);
  });

  it("fetches each remote image once, keeps failures and leaves blocked images alone", async () => {
    const fetched: string[] = [];
    const fetcher = async (url: string) => {
      fetched.push(url);
      if (url.includes("broken")) throw new Error("HTTP 404");
      return "QUJD";
    };
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const cache = new Map<string, string>();
    const html =
      '<img src="https://x.test/a.png"><img src="https://x.test/a.png"><img src="https://x.test/broken.gif">' +
      '<img src="" data-blocked-src="https://x.test/b.png"><img src="data:image/png;base64,AA==">';
    const first = await inlineRemoteImages(html, fetcher, cache);
    expect(first.failures).toBe(1);
    const sources = [...parse(first.html).images].map((img) => img.getAttribute("src"));
    expect(sources).toEqual([
      "data:image/png;base64,QUJD",
      "data:image/png;base64,QUJD",
      "https://x.test/broken.gif",
      "",
      "data:image/png;base64,AA==",
    ]);
    await inlineRemoteImages('<img src="https://x.test/a.png">', fetcher, cache);
    expect(fetched).toEqual(["https://x.test/a.png", "https://x.test/broken.gif"]);
  });

  it.each([
    [
      "https://gw.example.test/sys/norvagw.wovk/poll/~ann%40example.test/p%201/pwd/k3y/?e=bob%40x.test",
      "/calendar?poll=p+1&org=ann%40example.test&pwd=k3y&e=bob%40x.test",
    ],
    [
      "https://gw.example.test/SYS/NorvaGW.wovk/poll/~ann/p1/pwd/k",
      "/calendar?poll=p1&org=ann&pwd=k",
    ],
    ["https://gw.example.test/sys/norvagw.wovk/poll/~ann/p1/pwd/k/extra", null],
    ["https://gw.example.test/sys/norvagw.wovk/poll/ann/p1/pwd/k", null],
    ["mailto:ann@example.test", null],
    ["not a url", null],
  ])("poll route of %s", (url, route) => {
    expect(pollRoute(url)).toBe(route);
  });
});

describe("address chips", () => {
  it.each([
    ["ann@example.test", "", "ann@example.test", "ann@example.test"],
    ["ann@example.test", "Ann", "Ann <ann@example.test>", "Ann <ann@example.test>"],
    [
      "ann@example.test",
      "ann@example.test",
      "ann@example.test",
      "ann@example.test <ann@example.test>",
    ],
    ['"Ann B." <ann@example.test>', "", "Ann B. <ann@example.test>", '"Ann B." <ann@example.test>'],
    ["Ann <ann@example.test>", "", "Ann <ann@example.test>", "Ann <ann@example.test>"],
    ["", "Ann", "Ann", ""],
  ])("%j named %j shows %j", (email, name, label, tooltip) => {
    expect(chipLabel(email, name)).toBe(label);
    expect(chipTooltip(email, name)).toBe(tooltip);
  });

  it("takes the bare address from angle brackets", () => {
    expect(bareAddress(" Ann <ann@example.test> ")).toBe("ann@example.test");
    expect(bareAddress(" ann@example.test ")).toBe("ann@example.test");
  });

  beforeEach(() => setActivePinia(createPinia()));

  it.each([
    ["contact", "rgb(219, 234, 254)", "rgb(29, 78, 216)", true],
    ["group", "rgb(204, 251, 241)", "rgb(15, 118, 110)", false],
    ["recent", "rgb(254, 243, 199)", "rgb(180, 83, 9)", false],
    ["domain", "rgb(237, 233, 254)", "rgb(109, 40, 217)", false],
    ["manual", "rgb(243, 244, 246)", "rgb(55, 65, 81)", false],
    ["unheard-of", "rgb(243, 244, 246)", "rgb(55, 65, 81)", false],
  ])("a %s address is coloured by its source", (source, background, text, check) => {
    Object.assign(lookup, { source, icon: source === "group" ? "👥" : "" });
    const chip = mount(AddressChip, { props: { email: "ann@example.test", name: "Ann" } });
    const style = (chip.element as HTMLElement).style;
    expect([style.background, style.color]).toEqual([background, text]);
    expect(chip.find('[aria-label="contact"]').exists()).toBe(check);
    expect(chip.text()).toContain(source === "group" ? "👥" : "Ann");
    expect(lookupAddressSource).toHaveBeenLastCalledWith("Ann <ann@example.test>");
  });
});

describe("the attachment menu's place", () => {
  it.each([
    [[100, 100, 200, 90, 1000, 800], { left: 100, top: 100 }],
    [[950, 780, 200, 90, 1000, 800], { left: 796, top: 706 }],
    [[50, 50, 300, 200, 200, 100], { left: 0, top: 0 }],
  ])("%j", (args, place) => {
    expect(
      clampMenuPosition(...(args as [number, number, number, number, number, number])),
    ).toEqual(place);
  });
});
