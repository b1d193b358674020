// @vitest-environment node
// The composer's editor in headless Chromium: office paste cleaning and typing
// into a large message.
import { expect, it } from "vitest";
import vue from "@vitejs/plugin-vue";
import { runBenchPage } from "./chromiumPage";

it("reports paste cleaning and typing times in Chromium", async () => {
  const result = await runBenchPage("bench/web/editor/index.html", 170000, [vue()]);
  expect(Object.keys(result)).toHaveLength(2);
}, 180000);
