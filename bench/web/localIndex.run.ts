// @vitest-environment node
// Index search per field mode in headless Chromium (Debian's build), over the
// same 100,000-row mail.db as the Node benchmark.
import { expect, it } from "vitest";
import { runBenchPage } from "./chromiumPage";
import { FIELD_QUERIES } from "./mailIndexWorkload";

it("reports index search times in Chromium", async () => {
  const result = await runBenchPage("bench/web/localindex/index.html", 170000);
  expect(Object.keys(result)).toHaveLength(FIELD_QUERIES.length);
}, 180000);
