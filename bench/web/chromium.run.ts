// @vitest-environment node
// Main-thread time of the client core's workloads in headless Chromium.
import { expect, it } from "vitest";
import { runBenchPage } from "./chromiumPage";

it("reports main-thread time in Chromium", async () => {
  const result = await runBenchPage("bench/web/chromium/index.html");
  expect(Object.keys(result)).toHaveLength(2);
}, 180000);
