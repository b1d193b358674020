// Conversation threading and the reader's full message in the WebAssembly
// module, next to the native build of the same work
// (engine_message_bench.cpp), with the ratio.
//   node bench/engine_message_bench.mjs
// NORVA_ENGINE_DIR picks the module's build output (default build/wasm/engine),
// NORVA_NATIVE_BENCH the native benchmark (default
// build/native/bench/engine_message_bench; skipped when missing).
import { loadEngine } from "../engine/tests/engine_module.mjs";
import { measure, nativeReport, printComparison } from "./engine_bench_common.mjs";

const pad = (n) => String(n).padStart(2, "0");

// The same summaries as engine_message_bench.cpp builds.
function summariesJson() {
  const list = [];
  for (let i = 0; i < 20000; i++) {
    const sender = i % 500;
    list.push({
      uid: String(i),
      folder: `F${i % 3}`,
      from: `Sénder ${sender} <s${sender}@example.org>`,
      to: "me@example.org",
      subject: i < 5000 ? "Re: Großes Projekt" : `Thema ${i % 3000}`,
      date: `2025-${pad(i < 5000 ? 3 : (i % 12) + 1)}-${pad((i % 28) + 1)}T${pad(i % 24)}:${pad(i % 60)}:00`,
      size: 1000 + i,
      flags: [],
      hasAttachment: i % 7 === 0,
      read: i % 2 === 1,
      flagged: false,
    });
  }
  return JSON.stringify(list);
}

// The same message as engine_message_bench.cpp builds.
function fullMessageJson() {
  let html = "<p>";
  while (new TextEncoder().encode(html).length < 26000)
    html += "Zeile mit Text über das Projekt &amp; mehr<br>";
  html += "</p>";
  const parts = [];
  for (let i = 0; i < 200; i++) {
    const n = String(i + 2);
    parts.push(
      i % 4 === 3
        ? {
            _tagName: "MIME",
            type: "application",
            subtype: "pdf",
            partID: n,
            disposition: "attachment",
            "Disposition-filename": `Anhang ${n}.pdf`,
            estimatedSize: "4096",
          }
        : { _tagName: "MIME", type: "text", subtype: "html", partID: n, _text: html + n },
    );
  }
  return JSON.stringify([
    {
      _tagName: "folderMessage",
      SIZE: "5300000",
      _children: [
        {
          _tagName: "EMail",
          _children: [
            { _tagName: "From", _text: "a@example.org", realName: "Doe, Jane" },
            { _tagName: "Subject", _text: "Bericht" },
            { _tagName: "MIME", type: "multipart", subtype: "mixed", _children: parts },
          ],
        },
      ],
    },
  ]);
}

const { engine } = await loadEngine();

const emails = summariesJson();
const message = fullMessageJson();
const wasm = {
  build_threads_20k: measure(() => engine.buildThreads(emails)),
  parse_full_email_5mb: measure(() => engine.parseFullEmail(message, "INBOX", "1")),
};

printComparison(wasm, nativeReport("engine_message_bench"));
