// @vitest-environment node
// The contacts index in headless Chromium (Debian's build): search over
// 20,000 contacts and storing a 10 MB index to IndexedDB.
import { expect, it } from "vitest";
import { runBenchPage } from "./chromiumPage";

it("reports contacts index search and store times in Chromium", async () => {
  const result = await runBenchPage("bench/web/contactsindex/index.html", 170000);
  expect(result["search over 20,000 contacts, 50 different texts"]).toHaveLength(50);
}, 180000);
