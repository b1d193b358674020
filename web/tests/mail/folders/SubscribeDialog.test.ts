import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { loadAllTranslations } from "../../../src/app/i18n";
import { afterEach, describe, expect, it } from "vitest";
import { invalidateMailboxLayoutCaches } from "../../../src/core/mailboxAdmin";
import { SubscribeDialog } from "../../../src/mail/folders";
import { useEngine } from "../../helpers/engineFiles";
import { sentItems, signInMail } from "../../helpers/mailSession";
import { useZenroServer, waitFor } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

loadAllTranslations();

let wrapper: VueWrapper | null = null;
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  document.body.innerHTML = "";
});

async function opened(user: string, props: { mailboxClass?: string; itemType: string }) {
  await signInMail(server(), { user, password: user.split("@")[0] + "-pass" });
  invalidateMailboxLayoutCaches();
  wrapper = mount(SubscribeDialog, { props: { show: true, ...props }, attachTo: document.body });
  await waitFor(() => !text().includes("Loading..."), "subscriptions loaded");
  return wrapper;
}

const text = () => document.querySelector(".subscribe")?.textContent?.replace(/\s+/g, " ") ?? "";
/** The texts of a section, one blank between the texts of its elements. */
function section(name: string): string {
  const el = document.querySelector(`[data-section="${name}"]`);
  if (!el) return "";
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  const parts: string[] = [];
  while (walker.nextNode()) parts.push(walker.currentNode.textContent!.trim());
  return parts.filter(Boolean).join(" ").replace(/\s+/g, " ");
}
const error = () => document.querySelector(".subscribe__error")?.textContent ?? "";

async function search(user: string) {
  const input = document.querySelector<HTMLInputElement>("#subscribe-user")!;
  input.value = user;
  input.dispatchEvent(new Event("input"));
  await flushPromises();
  document.querySelector<HTMLFormElement>(".subscribe__search")!.requestSubmit();
  await flushPromises();
  await waitFor(() => !!document.querySelector('[data-section="results"]') || !!error(), "search");
}

describe("the subscription dialog", () => {
  it("finds a user's folders by the bare name when typed with the own domain, and flips subscriptions", async () => {
    const dialog = await opened("cora@example.test", {
      mailboxClass: "IPF.Note",
      itemType: "folder",
    });
    expect(document.querySelector(".subscribe h2")!.textContent).toBe(
      "Subscribe to Shared Folders",
    );
    expect(section("current")).toBe("Current subscriptions Plans from dan Unsubscribe");

    await search("dan@example.test");
    const list = sentItems(server(), "mailboxList").at(-1)!;
    expect(list.attrs).toMatchObject({ filter: "~dan/*", mailboxClass: "IPF.Note" });
    expect(section("results")).toBe("Available from dan@example.test Plans ~dan/Plans Subscribed");

    document.querySelector<HTMLButtonElement>('[data-section="current"] button')!.click();
    await waitFor(() => section("current").includes("No subscriptions"), "unsubscribed");
    expect(section("results")).toContain("Subscribe");
    expect(server().mail.account("cora@example.test").subscriptions).toEqual([]);
    expect(dialog.emitted("unsubscribed")).toEqual([["~dan/Plans"]]);

    document.querySelector<HTMLButtonElement>('[data-section="results"] button')!.click();
    await waitFor(() => section("results").endsWith("Subscribed"), "subscribed");
    expect(section("current")).toContain("Plans from dan");
    expect(dialog.emitted("subscribed")).toEqual([["~dan/Plans"]]);
  });

  it("searches a user of another domain by the whole text and says when nothing is shared", async () => {
    await opened("cora@example.test", { itemType: "folder" });
    await search("dan@other.test");
    expect(sentItems(server(), "mailboxList").at(-1)!.attrs.filter).toBe("~dan@other.test/*");
    expect(section("results")).toBe(
      "Available from dan@other.test No shared folders found for dan@other.test",
    );
  });

  it.each([
    ["IPF.Appointment", "Calendar", "Subscribe to Shared Calendars", "Calendar from bob"],
    ["IPF.Contact", "Contact", "Subscribe to Shared Contact Folders", "No subscriptions"],
  ])(
    "keeps only the subscriptions of the class %s",
    async (mailboxClass, itemType, title, current) => {
      await opened("ann", { mailboxClass, itemType });
      expect(document.querySelector(".subscribe h2")!.textContent).toBe(title);
      expect(section("current")).toContain(current);
      expect(section("current")).not.toContain("Projects");
    },
  );

  it("shows the failure texts of loading, searching, subscribing and unsubscribing", async () => {
    server().switches.opErrorText = { mailboxSubList: "down" };
    await opened("cora@example.test", { itemType: "Folder" });
    expect(error()).toBe("Failed to load subscriptions");

    server().switches.opErrorText = { mailboxList: "down" };
    await search("dan");
    expect(error()).toBe("Failed to find shared folders from dan");

    server().resetSwitches();
    await search("dan");
    server().switches.opErrorText = { mailboxSubUpdate: "refused" };
    document.querySelector<HTMLButtonElement>('[data-section="results"] button')!.click();
    await waitFor(() => error() !== "", "subscribe error");
    expect(error()).toBe("Failed to subscribe");
  });

  it("says when unsubscribing fails and keeps the subscription", async () => {
    const dialog = await opened("cora@example.test", { itemType: "folder" });
    server().switches.opErrorText = { mailboxSubUpdate: "refused" };
    document.querySelector<HTMLButtonElement>('[data-section="current"] button')!.click();
    await waitFor(() => error() !== "", "unsubscribe error");
    expect(error()).toBe("Failed to unsubscribe");
    expect(section("current")).toContain("Plans from dan");
    expect(dialog.emitted("unsubscribed")).toBeUndefined();
  });
});
