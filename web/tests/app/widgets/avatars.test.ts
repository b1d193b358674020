import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";
import { defineComponent, h, nextTick } from "vue";
import { flushPromises, mount } from "@vue/test-utils";
import { readBuddyProfile } from "../../../src/chat/profiles";
import { cleanupNames, runCleanups } from "../../../src/core/cleanup";
import { useAvatarsStore } from "../../../src/app/widgets/avatars";
import { AVATAR_CACHE_KEY, type AvatarEntries } from "../../../src/app/widgets/avatarCache";
import UserAvatar from "../../../src/app/widgets/UserAvatar.vue";

vi.mock("../../../src/chat/profiles", () => ({ readBuddyProfile: vi.fn() }));
const profileRead = vi.mocked(readBuddyProfile);

const NOW = Date.UTC(2026, 5, 1, 12);
const DAY = 86400000;

function storedEntries(): AvatarEntries {
  return (JSON.parse(localStorage.getItem(AVATAR_CACHE_KEY)!) as { e: AvatarEntries }).e;
}

function seed(entries: AvatarEntries): void {
  localStorage.setItem(AVATAR_CACHE_KEY, JSON.stringify({ v: 1, e: entries }));
}

beforeEach(() => {
  localStorage.clear();
  setActivePinia(createPinia());
  vi.useFakeTimers({ now: NOW, toFake: ["Date"] });
  profileRead.mockReset();
  profileRead.mockResolvedValue({ photoBase64: "UEhPVE8=", rawXml: "" });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("avatar cache", () => {
  it("reads one profile for ten avatars of the same unknown user", async () => {
    const wrapper = mount(
      defineComponent({
        render: () => Array.from({ length: 10 }, () => h(UserAvatar, { id: "zoe", name: "Zoe" })),
      }),
      { global: { plugins: [] } },
    );
    expect(wrapper.findAll(".ua__img")).toHaveLength(0);
    await flushPromises();
    expect(profileRead).toHaveBeenCalledTimes(1);
    expect(profileRead).toHaveBeenCalledWith("zoe");
    const images = wrapper.findAll(".ua__img");
    expect(images).toHaveLength(10);
    expect(images[0].attributes("src")).toBe("data:image/jpeg;base64,UEhPVE8=");
    expect(storedEntries().zoe).toEqual({ p: "UEhPVE8=", s: "has", t: NOW });
  });

  it.each<[string, "has" | "no", number, boolean]>([
    ["without a photo 3 days ago", "no", 3 * DAY, false],
    ["without a photo 8 days ago", "no", 8 * DAY, true],
    ["with a photo 12 hours ago", "has", DAY / 2, false],
    ["with a photo 2 days ago", "has", 2 * DAY, true],
  ])("a user learned %s is fetched again: %s", async (_, s, age, fetched) => {
    seed({ u: { p: s === "has" ? "T0xE" : "", s, t: NOW - age } });
    const avatars = useAvatarsStore();
    expect(avatars.getPhoto("u")).toBe(fetched ? "" : s === "has" ? "T0xE" : "");
    await flushPromises();
    expect(profileRead).toHaveBeenCalledTimes(fetched ? 1 : 0);
  });

  it("writes only the 1000 newest of 1200 known entries", async () => {
    const entries: AvatarEntries = {};
    for (let i = 0; i < 1200; i++) entries[`user${i}`] = { p: "", s: "no", t: NOW - 1200 + i };
    seed(entries);
    const avatars = useAvatarsStore();
    avatars.set("newest", "TkVX");
    const stored = storedEntries();
    expect(Object.keys(stored)).toHaveLength(1000);
    expect(stored.newest).toEqual({ p: "TkVX", s: "has", t: NOW });
    expect(stored.user201).toBeDefined();
    expect(stored.user200).toBeUndefined();
  });

  it("records no photo when the profile read fails or has none", async () => {
    profileRead.mockRejectedValueOnce(new Error("no such user")).mockResolvedValueOnce(null);
    const avatars = useAvatarsStore();
    await avatars.prefetch(["gone", "", "plain"]);
    expect(profileRead).toHaveBeenCalledTimes(2);
    expect([avatars.photos.get("gone"), avatars.photos.get("plain")]).toEqual(["", ""]);
    expect(storedEntries()).toEqual({
      gone: { p: "", s: "no", t: NOW },
      plain: { p: "", s: "no", t: NOW },
    });
    expect(avatars.getPhoto("gone")).toBe("");
    expect(avatars.getPhoto("")).toBe("");
    expect(profileRead).toHaveBeenCalledTimes(2);
  });

  it("fetches again after invalidate and forgets everything at logout", async () => {
    const avatars = useAvatarsStore();
    avatars.set("ann", "QU5O");
    avatars.invalidate("ann");
    expect(avatars.photos.has("ann")).toBe(false);
    expect(storedEntries()).toEqual({});
    avatars.getPhoto("ann");
    await flushPromises();
    expect(profileRead).toHaveBeenCalledTimes(1);

    expect(cleanupNames()).toContain("avatarStore");
    await runCleanups();
    expect(avatars.photos.size).toBe(0);
    expect(localStorage.getItem(AVATAR_CACHE_KEY)).toBeNull();
  });

  it("keeps working in memory when the storage is full", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    const avatars = useAvatarsStore();
    await expect(avatars.prefetch(["big"])).resolves.toBeUndefined();
    expect(avatars.getPhoto("big")).toBe("UEhPVE8=");
    expect(() => avatars.set("other", "T1RI")).not.toThrow();
    expect(() => avatars.invalidate("other")).not.toThrow();
    expect(console.warn).toHaveBeenCalledWith(
      "[Avatars] Failed to store the photo cache:",
      expect.any(DOMException),
    );
    // The finished fetch left no in-flight entry behind: a forgotten id is read again.
    avatars.photos.delete("big");
    avatars.getPhoto("big");
    await flushPromises();
    expect(profileRead).toHaveBeenCalledTimes(2);
  });

  it.each<[string, string, string[]]>([
    [
      "a map of another version",
      JSON.stringify({ v: 2, e: { u: { p: "", s: "no", t: NOW } } }),
      [],
    ],
    ["text that does not parse", "{", []],
    [
      "damaged entries beside a good one",
      JSON.stringify({
        v: 1,
        e: { bad: null, worse: { p: 1, t: "x" }, good: { p: "R0", s: "has", t: NOW } },
      }),
      ["good"],
    ],
  ])("loads only sound entries from %s", (_, text, ids) => {
    localStorage.setItem(AVATAR_CACHE_KEY, text);
    const avatars = useAvatarsStore();
    expect([...avatars.photos.keys()]).toEqual(ids);
    avatars.set("new", "TkVX");
    expect(Object.keys(storedEntries()).sort()).toEqual([...ids, "new"].sort());
  });
});

describe("UserAvatar", () => {
  const render = (props: Record<string, unknown>) => mount(UserAvatar, { props });
  const px = (el: { attributes: (name: string) => string | undefined }, prop: string) =>
    new RegExp(`${prop}: (\\d+)px`).exec(el.attributes("style") ?? "")?.[1];

  it.each<[string, number, number, number, number]>([
    ["xs", 20, 8, 10, 9],
    ["sm", 28, 12, 10, 9],
    ["md", 44, 18, 12, 10],
    ["lg", 64, 27, 17, 14],
    ["xl", 96, 40, 26, 22],
  ])(
    "size %s: %ipx, initial %ipx, presence dot %ipx holding a %ipx icon",
    (size, box, font, dot, icon) => {
      const wrapper = render({ name: "Ann", size, presence: "online" });
      expect(px(wrapper.find(".ua"), "width")).toBe(String(box));
      expect(px(wrapper.find(".ua__inner"), "font-size")).toBe(String(font));
      expect(px(wrapper.find(".ua__presence"), "width")).toBe(String(dot));
      expect(wrapper.find(".ua__presence svg").attributes("width")).toBe(String(icon));
    },
  );

  it.each<[Record<string, string>, string]>([
    [{ name: "  ann example" }, "A"],
    [{ name: " ", id: "bob@example.test" }, "B"],
    [{}, "?"],
    [{ name: "😀 Smile" }, "😀"],
    [{ name: '"Lee, Pat" <pat@example.test>' }, "L"],
    [{ name: "'ann' <ann@example.test>" }, "A"],
    [{ name: '""' }, "?"],
  ])("initial of %o is %s", (props, initial) => {
    const wrapper = render(props);
    expect(wrapper.find(".ua__inner").text()).toBe(initial);
    expect(wrapper.find(".ua__presence").exists()).toBe(false);
  });

  it.each<[string, number]>([
    ["ann", 257],
    ["Bob Second", 191],
    ["  Zoë Ärger ", 300],
    ["李小龙", 0],
    ["😀 Smile", 299],
    ["?", 63],
    ["a".repeat(40), 352],
  ])("background hue of %j is %i", (name, hue) => {
    // The DOM writes colours back as rgb(); compare with its reading of the expected one.
    const expected = document.createElement("span");
    expected.style.background = `hsl(${hue}, 55%, 50%)`;
    const inner = render({ name }).find(".ua__inner").element as HTMLElement;
    expect(inner.style.background).toBe(expected.style.background);
  });

  it("takes the colour and the photo properties over the computed ones", async () => {
    expect(
      render({ name: "ann", color: "rgb(1, 2, 3)" }).find(".ua__inner").attributes("style"),
    ).toContain("background: rgb(1, 2, 3)");
    const wrapper = render({ id: "ann", photo: "R0lG" });
    expect(wrapper.find(".ua__img").attributes("src")).toBe("data:image/jpeg;base64,R0lG");
    await nextTick();
    expect(profileRead).not.toHaveBeenCalled();
  });
});
