// @vitest-environment node
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Locator, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import { launchChromium, startPageServer } from "./pageServer";

const reports = new URL("../../build/reports/", import.meta.url).pathname;

let vite: ViteDevServer;
let browser: Browser;
let pageUrl: string;
/** The page the tests share (UTC); a test in another zone opens its own. */
let shared: Page;

beforeAll(async () => {
  mkdirSync(reports, { recursive: true });
  let origin: string;
  ({ vite, origin } = await startPageServer([vue()]));
  pageUrl = `${origin}/e2e/widgets/index.html`;
  browser = await launchChromium();
  shared = await openPage();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

type Hooks = {
  reset(): Promise<void>;
  answers: boolean[];
  calls: unknown[][];
  confirm(message: string, options?: Record<string, string>): void;
  showSessionLost(reason?: string): void;
  dismissals(): number;
  showAvatars(list: Array<Record<string, string>>, photos?: Record<string, string>): void;
  chat(
    notifications: Array<{ peer: string; name: string; body: string }>,
    buddies: Array<{ jid: string }>,
  ): void;
  chatState(): { route: string; toasts: string[]; active: { peer: string; unread: number } | null };
  tasks(list: Array<Record<string, unknown>>): void;
  finishAnswer(): void;
};
declare const widgets: Hooks;

/** A page in its own context, so each test has its own time zone and storage. */
async function openPage(timezoneId = "UTC"): Promise<Page> {
  const context = await browser.newContext({
    timezoneId,
    locale: "en-US",
    viewport: { width: 900, height: 640 },
  });
  const page = await context.newPage();
  await page.goto(pageUrl);
  await page.waitForSelector("body[data-ready]");
  return page;
}

const texts = async (locator: Locator) => (await locator.allTextContents()).map((t) => t.trim());

async function shoot(page: Page, name: string): Promise<void> {
  // Let the fade-in transitions end before the picture.
  await page.waitForTimeout(300);
  await page.screenshot({ path: `${reports}widgets-${name}.png` });
}

/** Runs a test on the shared page, emptied first, or on its own page in another zone. */
async function withPage(test: (page: Page) => Promise<void>, timezoneId?: string) {
  if (!timezoneId) {
    await shared.evaluate(() => widgets.reset());
    return test(shared);
  }
  const page = await openPage(timezoneId);
  try {
    await test(page);
  } finally {
    await page.context().close();
  }
}

describe("confirmation and session dialogs", () => {
  it(
    "asks a danger question with Cancel focused; Escape says no, Enter yes",
    () =>
      withPage(async (page) => {
        await page.evaluate(() =>
          widgets.confirm("Delete 3 messages?\nThey cannot be restored.", { variant: "danger" }),
        );
        const dialog = page.locator(".app-confirm");
        await expect(dialog.locator("h2").textContent()).resolves.toBe("Permanent delete");
        await expect(texts(dialog.locator("button"))).resolves.toEqual(["Cancel", "Delete"]);
        expect(await page.evaluate(() => document.activeElement?.textContent?.trim())).toBe(
          "Cancel",
        );
        // Two lines drawn, not one.
        const message = dialog.locator(".app-confirm__message");
        const lineHeight = await message.evaluate(
          (el) => parseFloat(getComputedStyle(el).lineHeight) || 18,
        );
        expect((await message.boundingBox())!.height).toBeGreaterThan(1.5 * lineHeight);
        await shoot(page, "confirm-danger");

        await page.keyboard.press("Escape");
        await page.waitForSelector(".app-confirm", { state: "detached" });
        await page.evaluate(() => widgets.confirm("Leave the page?"));
        await page.keyboard.press("Enter");
        expect(await page.evaluate(() => widgets.answers)).toEqual([false, true]);
      }),
    30000,
  );

  it(
    "shows the session-lost dialog and emits dismiss",
    () =>
      withPage(async (page) => {
        await page.evaluate(() => widgets.showSessionLost());
        const card = page.locator(".session-lost__card");
        await expect(card.textContent()).resolves.toMatch(
          /Session Expired\s*Your session has expired\. You will be redirected to the login page\.\s*Redirecting to login\.\.\.\s*Login Now/,
        );
        expect(
          await page.locator(".session-lost").evaluate((el) => getComputedStyle(el).zIndex),
        ).toBe("100");
        await shoot(page, "session-lost");
        await page.click("text=Login Now");
        expect(await page.evaluate(() => widgets.dismissals())).toBe(1);
      }),
    30000,
  );
});

describe("avatars", () => {
  it(
    "draws photos, initials and presence dots",
    () =>
      withPage(async (page) => {
        // A real JPEG, drawn by the browser.
        const photo = await page.evaluate(() => {
          const canvas = document.createElement("canvas");
          canvas.width = canvas.height = 40;
          const context = canvas.getContext("2d")!;
          context.fillStyle = "#3a7";
          context.fillRect(0, 0, 40, 40);
          return canvas.toDataURL("image/jpeg").split(",")[1];
        });
        const sizes = ["xs", "sm", "md", "lg", "xl"];
        const states = ["online", "away", "busy", "on-phone", "offline"];
        const list: Array<Record<string, string>> = sizes.map((size, i) => ({
          id: `user${i}`,
          name: `Person ${size}`,
          size,
          presence: states[i],
        }));
        list.push({ id: "pat", name: "Pat", size: "xl", presence: "in-meeting" });
        await page.evaluate(([list, photos]) => widgets.showAvatars(list, photos), [
          list,
          { pat: photo },
        ] as const);
        const boxes = await page
          .locator(".ua")
          .evaluateAll((els) => els.map((el) => Math.round(el.getBoundingClientRect().width)));
        expect(boxes).toEqual([20, 28, 44, 64, 96, 96]);
        const image = page.locator(".ua__img");
        await expect(image.evaluate((img: HTMLImageElement) => img.naturalWidth)).resolves.toBe(40);
        await page.locator("#avatars").screenshot({ path: `${reports}widgets-avatars.png` });
      }),
    30000,
  );
});

describe("chat pop-up", () => {
  const long = "x".repeat(121);
  const toasts = [
    { peer: "ann@example.test", name: "Ann Example", body: long },
    { peer: "bob@example.test", name: "Bob Second", body: "Lunch at noon?" },
    { peer: "ann@example.test", name: "Ann Example", body: "Are you there?" },
  ];

  it(
    "cuts a long message; Enter sends, drops the draft and dismisses the first toast",
    () =>
      withPage(async (page) => {
        await page.evaluate((list) => widgets.chat(list, []), toasts);
        const bodies = await texts(page.locator(".chat-notif__body"));
        expect(bodies[0].trim()).toBe("x".repeat(120) + "...");
        await expect(
          page.locator(".chat-notif__input").first().getAttribute("placeholder"),
        ).resolves.toBe("Reply...");
        await expect(page.locator(".chat-notif__send").first().isDisabled()).resolves.toBe(true);
        await page.locator(".chat-notif__input").first().fill("  Yes, here  ");
        await shoot(page, "chat");

        await page.locator(".chat-notif__input").first().press("Enter");
        await page.waitForFunction(() => widgets.chatState().toasts.length === 2);
        expect(await page.evaluate(() => widgets.calls)).toEqual([
          ["sendMessage", "ann@example.test", "Yes, here"],
        ]);
        expect((await page.evaluate(() => widgets.chatState())).toasts).toEqual([
          "bob@example.test",
          "ann@example.test",
        ]);
        // Ann's draft went with the send; her second toast starts empty.
        await expect(page.locator(".chat-notif__input").nth(1).inputValue()).resolves.toBe("");
      }),
    30000,
  );

  it(
    "opens a known peer's chat with startChat and an unknown one as the active chat",
    () =>
      withPage(async (page) => {
        await page.evaluate((list) => widgets.chat(list, [{ jid: "bob@example.test" }]), toasts);
        await page
          .locator(".chat-notif", { hasText: "Bob Second" })
          .locator('[title="Open chat"]')
          .click();
        await page.waitForFunction(() => widgets.chatState().route === "/chat");
        expect(await page.evaluate(() => widgets.calls)).toEqual([
          ["startChat", "bob@example.test"],
        ]);

        await page.locator(".chat-notif__body").first().click();
        await page.waitForFunction(() => widgets.chatState().toasts.length === 1);
        const state = await page.evaluate(() => widgets.chatState());
        expect(state.active).toEqual({ peer: "ann@example.test", unread: 0 });
        expect(state.route).toBe("/chat");
        await page.waitForFunction(() => document.querySelectorAll(".chat-notif").length === 1);
        await page.locator('.chat-notif [title="Close"]').click();
        await page.waitForFunction(() => widgets.chatState().toasts.length === 0);
      }),
    30000,
  );
});

describe("task pop-up", () => {
  const invitation = {
    iCalUid: "t1",
    method: "REQUEST",
    summary: "Quarterly report",
    organizer: { name: "Ann Example", email: "ann@example.test" },
    dtStart: "20250102T090000Z",
    due: "20250110T170000",
    percentComplete: 40,
    priority: 5,
    status: "NEEDS-ACTION",
    attendees: [
      { name: "Bob Second", email: "bob@example.test", partstat: "ACCEPTED" },
      { email: "cara@example.test", partstat: "NEEDS-ACTION" },
    ],
  };

  for (const [zone, hour] of [
    [undefined, "09:00"],
    ["America/New_York", "04:00"],
  ]) {
    it(
      `shows the invitation's rows in ${zone ?? "UTC"}`,
      () =>
        withPage(async (page) => {
          await page.evaluate(
            (list) => widgets.tasks(list),
            [invitation, { ...invitation, iCalUid: "t2" }, { ...invitation, iCalUid: "t3" }],
          );
          const popup = page.locator(".task-notify");
          await expect(popup.locator("h2").textContent()).resolves.toBe("Task Invitation");
          const rows = await texts(popup.locator("dt"));
          expect(rows).toEqual([
            "Organizer",
            "Starts",
            "Due",
            "Complete",
            "Priority",
            "Status",
            "Attendees",
          ]);
          await expect(popup.locator(".task-notify__start").textContent()).resolves.toContain(hour);
          await expect(popup.locator(".task-notify__priority").textContent()).resolves.toMatch(
            /^\s*Normal\s*$/,
          );
          await expect(popup.locator(".task-notify__more").textContent()).resolves.toBe(
            "2 more invitations pending",
          );
          await shoot(page, `task-${(zone ?? "UTC").replace("/", "-")}`);
        }, zone),
      30000,
    );
  }

  it(
    "answers one at a time, the running button reading ...",
    () =>
      withPage(async (page) => {
        await page.evaluate(
          (list) => widgets.tasks(list),
          [invitation, { ...invitation, iCalUid: "t2" }],
        );
        const buttons = page.locator(".task-notify__answer");
        await expect(texts(buttons)).resolves.toEqual(["Accept", "Tentative", "Decline"]);
        await buttons.nth(1).click();
        await expect(texts(buttons)).resolves.toEqual(["Accept", "...", "Decline"]);
        expect(
          await buttons.evaluateAll((els) => els.map((b) => (b as HTMLButtonElement).disabled)),
        ).toEqual([true, true, true]);
        await shoot(page, "task-answering");
        await page.evaluate(() => widgets.finishAnswer());
        await expect(buttons.nth(1).textContent()).resolves.toBe("Tentative");
        expect(await page.evaluate(() => widgets.calls)).toEqual([["answer", "t1", "TENTATIVE"]]);

        await page.locator('.task-notify [title="Close"]').click();
        await page.waitForSelector(".task-notify__more", { state: "detached" });
        await page.evaluate(
          (list) => widgets.tasks(list),
          [{ iCalUid: "r1", method: "REPLY", summary: "Report", priority: 0 }],
        );
        await expect(page.locator(".task-notify h2").textContent()).resolves.toBe(
          "Task Status Update",
        );
        await expect(texts(buttons)).resolves.toEqual(["OK"]);
        await expect(texts(page.locator(".task-notify dt"))).resolves.toEqual([]);
        await page.locator(".task-notify-overlay").click({ position: { x: 5, y: 5 } });
        await page.waitForSelector(".task-notify", { state: "detached" });
      }),
    30000,
  );
});
