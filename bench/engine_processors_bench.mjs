// Server response processors at full size in the WebAssembly module, next to
// the native build of the same work (engine_processors_bench.cpp), with the
// ratio.
//   node bench/engine_processors_bench.mjs
// NORVA_ENGINE_DIR picks the module's build output (default build/wasm/engine),
// NORVA_NATIVE_BENCH the native benchmark (default
// build/native/bench/engine_processors_bench; skipped when missing).
import { loadEngine } from "../engine/tests/engine_module.mjs";
import { measure, nativeReport, printComparison } from "./engine_bench_common.mjs";

// The same listing as engine_processors_bench.cpp builds.
function fileListingJson(count) {
  return JSON.stringify(
    Array.from({ length: count }, (_, i) => {
      const name = i % 5 === 0 ? `${i % 2 ? "Übersicht" : "straße"} ${i}` : `report-${i}.txt`;
      const entry = {
        _tagName: i % 7 === 0 ? "directory" : "file",
        fileName: name,
        size: String(i * 13),
        timeModified: "20260101T000000",
      };
      if (i % 3 === 0) entry.accessPwd = "";
      entry._children = [];
      if (i % 4 === 0) entry._children.push({ _tagName: "ACL" });
      if (i % 6 === 0) {
        entry._children.push({
          _tagName: "locks",
          _children: [{ _tagName: "lock", owner: "anna", token: `t${i}` }],
        });
      }
      entry._children.push({ _tagName: "x" });
      return entry;
    }),
  );
}

// The same folder changes as engine_processors_bench.cpp builds.
function folderChangesJson(count) {
  return JSON.stringify(
    Array.from({ length: count }, (_, i) => ({
      _tagName: "folderReport",
      folder: "INBOX",
      mode: i % 3 === 0 ? "removed" : "added",
      UID: String(i),
      _children: [{ _tagName: "FLAGS", _text: "(Seen)" }],
    })),
  );
}

const { engine } = await loadEngine();
const listing = fileListingJson(10000);
const changes = folderChangesJson(5000);
const wasm = {
  list_files_10k: measure(() => engine.processListFiles(listing), { runs: 9, warmups: 2 }),
  folder_sync_5k: measure(() => engine.processFolderSyncResponse(changes), { runs: 9, warmups: 2 }),
};

printComparison(wasm, nativeReport("engine_processors_bench"));
