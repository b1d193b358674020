// Loads the engine as the front end does, from this script's directory, and
// runs the wrappers that change the engine's answers.
import * as engine from "../../../src/core/engine.ts";

async function run() {
  const started = performance.now();
  await Promise.all([engine.initEngine(), engine.initEngine()]);
  const loadMs = performance.now() - started;
  const item = (uid, children) => ({ _tagName: "item", UID: uid, _children: children });
  const summaries = engine.parseEmailSummaries(
    [
      item("1", [
        { _tagName: "Subject", _text: "dated" },
        { _tagName: "INTERNALDATE", _text: "x", localTime: "20260118T201547" },
      ]),
      item("2", [{ _tagName: "Subject", _text: "no date" }]),
    ],
    "INBOX",
  );
  engine.cacheInit("ann");
  return {
    loadMs,
    dates: summaries.map((s) => s.date instanceof Date && !Number.isNaN(s.date.getTime())),
    failedSummary: [
      engine.parseEmailSummary({ _text: "x" }, "INBOX"),
      engine.parseEmailSummary({ _text: "y" }, "INBOX"),
    ],
    folderMeta: engine.cacheGetFolderMeta("Nowhere"),
    dirty: engine.cacheDirtyFolders(),
  };
}

globalThis.engineResult = run().catch((err) => ({ error: String(err) }));
