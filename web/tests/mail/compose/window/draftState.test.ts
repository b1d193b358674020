// Draft saving with fake timers: the status a save leaves, the three seconds
// of "saved", the failures, the auto-save period read from the preferences,
// and the texts the footer shows for each state.
import { mount } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../../../../src/app/i18n";
import { getAutoSavePeriod } from "../../../../src/core/prefs";
import DraftStatus from "../../../../src/mail/compose/DraftStatus.vue";
import {
  createDraftTracker,
  SAVED_SHOWN_MS,
  type DraftStatusValue,
} from "../../../../src/mail/compose/window/draftState";
import { usePrefs } from "./prefsSnapshot";

let content = "a";
let hasDraft = false;

function tracker(save: () => Promise<unknown>, periodSeconds = 0) {
  const t = createDraftTracker({
    snapshot: () => content,
    hasDraft: () => hasDraft,
    save,
    periodSeconds,
    now: () => 5000,
  });
  t.start();
  return t;
}

beforeEach(() => {
  vi.useFakeTimers();
  content = "a";
  hasDraft = false;
  setLocale("en");
});
afterEach(() => vi.useRealTimers());

describe("saving a draft", () => {
  it("shows saved for three seconds, then idle unless changed meanwhile", async () => {
    const t = tracker(async () => 7);
    await t.save();
    expect([t.status.value, t.lastSaved.value]).toEqual(["saved", 5000]);
    await vi.advanceTimersByTimeAsync(SAVED_SHOWN_MS - 1);
    expect(t.status.value).toBe("saved");
    await vi.advanceTimersByTimeAsync(1);
    expect(t.status.value).toBe("idle");

    await t.save();
    content = "b";
    t.noteChange();
    await vi.advanceTimersByTimeAsync(SAVED_SHOWN_MS);
    expect(t.status.value).toBe("modified");
  });

  it("saves only when changed or while no draft exists", async () => {
    const save = vi.fn(async () => 1);
    const t = tracker(save);
    await t.save();
    hasDraft = true;
    await t.save();
    expect(save).toHaveBeenCalledTimes(1);
    content = "changed";
    await t.save();
    expect(save).toHaveBeenCalledTimes(2);
  });

  it("keeps a change made while saving as unsaved", async () => {
    let finish: (v: number) => void = () => {};
    const t = tracker(() => new Promise<number>((resolve) => (finish = resolve)));
    const saving = t.save();
    expect(t.status.value).toBe("saving");
    content = "typed meanwhile";
    finish(3);
    await saving;
    expect(t.status.value).toBe("modified");
  });

  it.each([
    ["a null answer", async () => null, "Failed to save draft"],
    ["a thrown error", async () => Promise.reject(new Error("Quota exceeded")), "Quota exceeded"],
    ["a thrown error without text", async () => Promise.reject(new Error("")), "Save failed"],
  ])("%s is an error with its text", async (_, save, text) => {
    const t = tracker(save);
    await t.save();
    expect([t.status.value, t.error.value]).toEqual(["error", text]);
  });
});

describe("auto-save", () => {
  it.each([
    ["2m", 120],
    ["30", 30],
    ["0", 60],
    ["soon", 60],
  ])("%s saves every %i seconds, only when something changed", async (value, seconds) => {
    usePrefs({ AutoSavePeriod: value });
    const save = vi.fn(async () => 1);
    const t = tracker(save, getAutoSavePeriod());
    await vi.advanceTimersByTimeAsync(seconds * 1000);
    expect(save).not.toHaveBeenCalled();
    content = "changed";
    await vi.advanceTimersByTimeAsync(seconds * 1000 - 1);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(save).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(seconds * 1000 * 3);
    expect(save).toHaveBeenCalledTimes(1);
    t.stop();
  });

  it("is off for 0m", async () => {
    usePrefs({ AutoSavePeriod: "0m" });
    const save = vi.fn(async () => 1);
    tracker(save, getAutoSavePeriod());
    content = "changed";
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(save).not.toHaveBeenCalled();
  });

  it("stops with the window", async () => {
    const save = vi.fn(async () => 1);
    const t = tracker(save, 10);
    content = "changed";
    t.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(save).not.toHaveBeenCalled();
  });
});

describe("DraftStatus", () => {
  const at = new Date(2026, 0, 2, 14, 5).getTime();
  const time = new Date(at).toLocaleTimeString("en-US", { hour: "2-digit", minute: "2-digit" });
  it.each<[DraftStatusValue, number | null, string, string]>([
    ["saving", at, "", "Saving..."],
    ["saved", at, "", `Saved at ${time}`],
    ["saved", null, "", "Saved"],
    ["error", at, "Quota exceeded", "Quota exceeded"],
    ["error", at, "", "Save failed"],
    ["modified", at, "", "Unsaved changes"],
    ["idle", at, "", `Last saved ${time}`],
    ["idle", null, "", ""],
  ])("%s (last saved %s, error %j) reads %j", (status, lastSaved, error, text) => {
    const wrapper = mount(DraftStatus, { props: { status, lastSaved, error } });
    expect(wrapper.text()).toBe(text);
  });
});
