// @vitest-environment node
// The mail sanitiser on large messages in headless Chromium.
import { expect, it } from "vitest";
import { runBenchPage } from "./chromiumPage";

it("reports sanitising time in Chromium", async () => {
  const result = await runBenchPage("bench/web/sanitizer/index.html");
  expect(Object.keys(result)).toHaveLength(2);
}, 180000);
