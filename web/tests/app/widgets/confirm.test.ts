import { afterEach, describe, expect, it } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import { nextTick } from "vue";
import AppConfirmDialog from "../../../src/app/widgets/AppConfirmDialog.vue";
import { appConfirm, confirmRequest, settle } from "../../../src/app/widgets/confirm";

let wrapper: VueWrapper | null = null;
afterEach(() => {
  settle(false);
  wrapper?.unmount();
  wrapper = null;
});

async function shown(): Promise<HTMLElement> {
  wrapper ??= mount(AppConfirmDialog, { attachTo: document.body });
  await nextTick();
  await nextTick();
  return document.querySelector<HTMLElement>(".app-confirm")!;
}

const buttons = (dialog: HTMLElement) =>
  Array.from(dialog.querySelectorAll("button")).map((b) => b.textContent?.trim());

function key(dialog: HTMLElement, name: string): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true });
  (document.activeElement ?? dialog).dispatchEvent(event);
  return event;
}

describe("appConfirm", () => {
  it("asks a danger question with Cancel focused; Escape answers false", async () => {
    const answer = appConfirm("Delete 3 messages?", { variant: "danger" });
    const dialog = await shown();
    expect(dialog.querySelector("h2")?.textContent).toBe("Permanent delete");
    expect(buttons(dialog)).toEqual(["Cancel", "Delete"]);
    expect(document.activeElement?.textContent?.trim()).toBe("Cancel");
    expect(key(dialog, "Escape").defaultPrevented).toBe(true);
    await expect(answer).resolves.toBe(false);
    await nextTick();
    expect(document.querySelector(".app-confirm")).toBeNull();
  });

  it("answers true for Enter, even with Cancel focused, and uses the given labels", async () => {
    const answer = appConfirm("Leave?", { okLabel: "Leave", cancelLabel: "Stay" });
    const dialog = await shown();
    expect(dialog.querySelector("h2")).toBeNull();
    expect(buttons(dialog)).toEqual(["Stay", "Leave"]);
    expect(key(dialog, "Enter").defaultPrevented).toBe(true);
    await expect(answer).resolves.toBe(true);
  });

  it("shows OK without a variant and answers by click", async () => {
    const answer = appConfirm("Go on?");
    const dialog = await shown();
    expect(buttons(dialog)).toEqual(["Cancel", "OK"]);
    dialog.querySelector<HTMLButtonElement>(".app-confirm__ok")!.click();
    await expect(answer).resolves.toBe(true);
  });

  it("turns down an earlier request when a second one comes", async () => {
    const first = appConfirm("First?");
    const second = appConfirm("Second?");
    await expect(first).resolves.toBe(false);
    expect(confirmRequest.value?.message).toBe("Second?");
    settle(true);
    await expect(second).resolves.toBe(true);
    expect(confirmRequest.value).toBeNull();
  });

  // The browser test shows that the breaks are drawn.
  it("keeps the message's line breaks", async () => {
    void appConfirm("Line one\nLine two");
    const dialog = await shown();
    const message = dialog.querySelector<HTMLElement>(".app-confirm__message")!;
    expect(message.textContent).toBe("Line one\nLine two");
  });
});
