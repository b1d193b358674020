// Labels and folder events at the scale of a large folder: the message list
// reads the labels of every row, and a big change report dispatches one
// item per message to the folder's registration.
import { bench, describe } from "vitest";
import { engineDir, serveEngineFrom } from "../../web/tests/helpers/engineFiles";
import { initZENROClient } from "../../web/src/core/client";
import { initEngine } from "../../web/src/core/engine";
import type { ZENROElement } from "../../web/src/core/xml";
import { cleanupFolderSync, registerFolderSync } from "../../web/src/mail/events";
import { getLabelsFromFlags, type EditableLabel } from "../../web/src/mail/labels";

console.log = () => {};
serveEngineFrom(engineDir);
await initEngine();

const custom: EditableLabel[] = [
  { flag: "$Label2", title: "Job", color: "#EA580C", editable: false },
  ...Array.from({ length: 8 }, (_, i) => ({
    flag: `$CustomLabel${i + 1}`,
    title: `Custom ${i + 1}`,
    color: "#4B5563",
    editable: true,
  })),
];
// Most rows carry no label, some one or two, as a real folder does.
const lists = Array.from({ length: 100_000 }, (_, i) => {
  const flags = ["\\Seen"];
  if (i % 4 === 0) flags.push(`$Label${(i % 5) + 1}`);
  if (i % 10 === 0) flags.push(`$CustomLabel${(i % 8) + 1}`);
  return flags;
});
const texts = lists.map((flags) => `(${flags.join(",")})`);

describe("getLabelsFromFlags over 100,000 flag lists", () => {
  bench("flag lists", () => {
    for (const flags of lists) getLabelsFromFlags(flags, custom);
  });
  bench("flag texts", () => {
    for (const text of texts) getLabelsFromFlags(text, custom);
  });
});

const client = initZENROClient({ baseUrl: "http://127.0.0.1:9" });
const modes = ["added", "removed", "updated", "attrsUpdated"];
const items: ZENROElement[] = Array.from({ length: 10_000 }, (_, i) => ({
  _tagName: "folderReport",
  folder: "INBOX-MM-1",
  mode: modes[i % 4],
  UID: String(i + 1),
}));

describe("dispatching 10,000 folder-report items", () => {
  bench("to one registration among 20", () => {
    let seen = 0;
    for (let i = 0; i < 20; i++) {
      registerFolderSync(i === 0 ? "INBOX-MM-1" : `F${i}-MM-1`, "INBOX", {
        onAdded: () => void seen++,
        onRemoved: () => void seen++,
        onUpdated: () => void seen++,
      });
    }
    for (const item of items) client.dispatchAsync(item);
    cleanupFolderSync();
    if (seen !== items.length) throw new Error(`dispatched ${seen}`);
  });
});
