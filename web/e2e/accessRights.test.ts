// @vitest-environment node
// The access-rights tab alone in Chromium against the test server: the
// account access rows with Add user, save and remove, what ann shares (with
// revoke) and what is shared with her (with unsubscribe), the send-as
// identities, and the note when the helper is missing. Screenshots of each
// state under build/reports/screenshots/accessRights/.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Locator, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { parseXml } from "../../testing/zenro-server/xml.mjs";

const SHOTS = new URL("../../build/reports/screenshots/accessRights/", import.meta.url).pathname;

type Ann = {
  prefs?: Record<string, string>;
  accountACL?: Record<string, string>;
  sendAsAllowed?: string[];
  fileShares?: Array<{ path: string; sharedWith: Array<{ identity: string; rights: string }> }>;
  fileSubscriptions?: string[];
};

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let origin: string;

const ann = () => zenro.users.get("ann") as unknown as Ann;
const shot = (name: string) => page.screenshot({ path: `${SHOTS}${name}.png`, fullPage: true });
const texts = async (locator: Locator) => (await locator.allTextContents()).map((t) => t.trim());
const sent = (op: string) =>
  zenro
    .syncBodies()
    .flatMap((body) => parseXml(body).children)
    .filter((item) => item.tag === op);

const GRANTORS = JSON.stringify([
  { email: "bob@example.test", realName: "Bob Second", sentBox: "Sent Items" },
  { email: "dan@example.test", realName: "Dan Planner", sentBox: "Sent" },
]);

/** ann's shares and grants as each test starts. */
function seed(): void {
  zenro.resetSwitches();
  zenro.mail.reset();
  Object.assign(ann(), {
    prefs: { NorvaSendAsGrantors: `<NorvaSendAsGrantors>${GRANTORS}</NorvaSendAsGrantors>` },
    accountACL: { bob: "xj" },
    sendAsAllowed: ["bob", "cara"],
    fileShares: [
      {
        path: "/docs/plan.odt",
        sharedWith: [
          { identity: "dan@example.test", rights: "lrswid" },
          { identity: "cara", rights: "lw" },
        ],
      },
    ],
    fileSubscriptions: ["~dan@example.test/Plans/q3.ods"],
  });
  const work = zenro.mail.account("ann").folders.get("Work")!;
  zenro.acl.setMailboxRights(work, "bob", "lrs");
  zenro.acl.setMailboxRights(work, "cara", "lrsw");
  // bob lets ann write his Sent box; dan does not.
  const bobSent = zenro.mail.createFolder("bob", { path: "Sent Items" });
  zenro.acl.setMailboxRights(bobSent, "ann", "lrsi");
  zenro.requests.length = 0;
}

async function open(): Promise<void> {
  await page.evaluate((url) => window.accessRights.open(url, "ann", "ann-pass"), zenro.url);
  await page.waitForSelector("[data-row]");
  await page.waitForSelector("[data-section=shared-by-me] [data-share], [data-empty]");
}

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  zenro.handlers.fileSubUpdate = ({ id, item }) => {
    const name = item.attrs.fileName;
    ann().fileSubscriptions = (ann().fileSubscriptions ?? []).filter((p) => p !== name);
    return `<response id="${id}"/>`;
  };
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/accessRights/"),
  ]));
  browser = await launchChromium();
  const context = await browser.newContext({
    viewport: { width: 900, height: 900 },
    locale: "en-US",
  });
  page = await context.newPage();
  // The first load compiles the page in Vite: slow on a busy machine.
  page.setDefaultTimeout(180_000);
  await page.goto(`${origin}/e2e/accessRights/index.html`);
  await page.waitForSelector("body[data-ready]");
  page.setDefaultTimeout(20_000);
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

const userInputs = () => page.locator("[data-row] [data-field=user]");
const inputValues = async () =>
  userInputs().evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value));

describe("the access-rights tab in Chromium", () => {
  it("shows the rows, adds a user, saves, and removes rows down to one empty row", async () => {
    seed();
    await open();
    expect(await inputValues()).toEqual(["bob", "cara"]);
    const checked = (row: number) =>
      page
        .locator("[data-row]")
        .nth(row)
        .locator("input[type=checkbox]")
        .evaluateAll((els) => els.map((el) => (el as HTMLInputElement).checked));
    expect(await checked(0)).toEqual([true, true, false, true]);
    expect(await checked(1)).toEqual([false, false, false, true]);
    await shot("rows");

    await page.click("[data-action=add-user]");
    await userInputs().nth(2).fill("dan@example.test");
    await page.locator("[data-row]").nth(2).locator("[data-field=c]").check();
    await page.locator("[data-row]").nth(0).locator("[data-field=user]").fill("bobby");
    await shot("edited");
    await page.click("[data-action=save-access]");
    await expect.poll(() => ann().accountACL).toEqual({ bobby: "xj", "dan@example.test": "c" });
    expect(sent("accountACLUpdate")).toHaveLength(1);
    await expect.poll(inputValues).toEqual(["bobby", "dan@example.test", "cara"]);
    expect(ann().sendAsAllowed).toEqual(["bobby", "cara"]);
    await shot("saved");

    for (let left = 3; left > 0; left--) {
      await page.locator("[data-action=remove]").first().click();
      await expect.poll(async () => (await inputValues()).length).toBe(Math.max(left - 1, 1));
    }
    await expect.poll(inputValues).toEqual([""]);
    await expect.poll(() => ann().accountACL).toEqual({});
    await expect.poll(() => ann().sendAsAllowed).toEqual([]);
    await shot("emptied");
  });

  it("lists ann's shares with presets and revokes one, its button disabled meanwhile", async () => {
    seed();
    await open();
    const work = page.locator('[data-share="Work"]');
    expect(await texts(work.locator("[data-grant] [data-label]"))).toEqual(["Read Only", "lrsw"]);
    const plan = page.locator('[data-share="/docs/plan.odt"]');
    expect(await texts(plan.locator("[data-grant] [data-label]"))).toEqual([
      "Read & Write",
      "Write",
    ]);
    await shot("shared-by-me");

    zenro.switches.opHoldMs = { taskStart: 1500 };
    const revoke = work.locator('[data-grant="bob"] [data-action=revoke]');
    await revoke.click();
    await expect.poll(() => revoke.isDisabled()).toBe(true);
    await shot("revoking");
    await page.waitForSelector('[data-share="Work"] [data-grant="bob"]', { state: "detached" });
    zenro.switches.opHoldMs = {};
    expect(await texts(work.locator("[data-grant] [data-label]"))).toEqual(["lrsw"]);
    const grants = zenro.acl.aclOf(zenro.mail.account("ann").folders.get("Work")!);
    expect([...grants.keys()]).toEqual(["cara"]);
  });

  it("groups what is shared with ann by owner and leaves a mailbox and a file", async () => {
    seed();
    await open();
    const owners = page.locator("[data-section=shared-with-me] [data-owner]");
    expect(
      await owners.evaluateAll((els) => els.map((el) => el.getAttribute("data-owner"))),
    ).toEqual(["bob", "dan@example.test"]);
    expect(await texts(owners.first().locator("[data-item] > span"))).toEqual([
      "Projects",
      "Calendar",
    ]);
    expect(await texts(owners.last().locator("[data-item] > span"))).toEqual(["Plans/q3.ods"]);
    expect(await texts(owners.locator(":scope > div:first-child"))).toEqual([
      "from bob",
      "from dan@example.test",
    ]);
    await shot("shared-with-me");

    await page.click('[data-item="~bob/Projects"] [data-action=unsubscribe]');
    await page.waitForSelector('[data-item="~bob/Projects"]', { state: "detached" });
    expect(zenro.mail.account("ann").subscriptions).toEqual(["~bob/Calendar"]);
    await page.click('[data-item="~dan@example.test/Plans/q3.ods"] [data-action=unsubscribe]');
    await page.waitForSelector('[data-owner="dan@example.test"]', { state: "detached" });
    expect(sent("fileSubUpdate").map((i) => i.attrs)).toEqual([
      expect.objectContaining({ fileName: "~dan@example.test/Plans/q3.ods", subscription: "no" }),
    ]);
    expect(sent("mailboxSubUpdate")).toHaveLength(1);
    await shot("unsubscribed");
  });

  it("moves an unreachable Sent box to the own one, refuses the way back, stores the switch", async () => {
    seed();
    await open();
    const dan = page.locator('[data-grantor="dan@example.test"]');
    await expect.poll(() => dan.locator("[data-switch=their-sent]").isChecked()).toBe(false);
    expect(ann().prefs?.NorvaSendAsUseOwnSent).toBe(
      "<NorvaSendAsUseOwnSent>dan@example.test</NorvaSendAsUseOwnSent>",
    );
    await dan.locator("[data-switch=their-sent]").click();
    await expect
      .poll(() => page.locator("[data-section=send-as] [role=alert]").textContent())
      .toBe(
        "No write access to dan@example.test's Sent. The grantor must re-enable Send As in their settings.",
      );
    expect(await dan.locator("[data-switch=their-sent]").isChecked()).toBe(false);
    await shot("send-as-refused");
    const bob = page.locator('[data-grantor="bob@example.test"]');
    await bob.locator("[data-switch=enabled]").click();
    await expect.poll(() => bob.locator("[data-switch=enabled]").isChecked()).toBe(false);
    expect(ann().prefs?.NorvaSendAsDisabled).toBe(
      "<NorvaSendAsDisabled>bob@example.test</NorvaSendAsDisabled>",
    );
    await shot("send-as");
  });

  it("says so when the helper is missing", async () => {
    seed();
    zenro.switches.taskPrograms = [];
    await open();
    await expect
      .poll(() => page.locator("[data-note=helper-missing]").textContent())
      .toContain("Sharing features are not available.");
    expect(await texts(page.locator("[data-section] [data-empty]"))).toEqual([
      "You are not sharing anything.",
      "You have not subscribed to anything.",
    ]);
    await shot("helper-missing");
  });
});
