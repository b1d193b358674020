// The contacts import's CSV reading in the WebAssembly module, next to the
// native build of the same work (engine_contacts_bench.cpp), with the ratio.
//   node bench/engine_contacts_bench.mjs
// NORVA_ENGINE_DIR picks the module's build output (default build/wasm/engine),
// NORVA_NATIVE_BENCH the native benchmark (default
// build/native/bench/engine_contacts_bench; skipped when missing).
import { loadEngine } from "../engine/tests/engine_module.mjs";
import { measure, nativeReport, printComparison } from "./engine_bench_common.mjs";

// The same export as engine_contacts_bench.cpp builds.
function addressBookCsv(rows) {
  let out =
    "First Name,Last Name,E-mail Address,Business Phone,Mobile Phone,Company,Job Title,Business Street," +
    "Business City,Business Postal Code,Business Country/Region,Notes\r\n";
  for (let i = 0; i < rows; i++) {
    out +=
      `${i % 5 === 0 ? "Jörg" : "Anna"}${i},Müller-${i},user${i}@example.com,+49 (221) 555-${i},0171 ${i},` +
      `"ACME, Inc.","Head of ""Things""",Hauptstraße ${i},Köln,50667,Germany,"Met at the fair,\r\n` +
      `follow up in spring ${i}"\r\n`;
  }
  return out;
}

const { engine } = await loadEngine();
const csv = addressBookCsv(10000);
console.log(`CSV text: ${(Buffer.byteLength(csv) / 1e6).toFixed(2)} MB`);
const wasm = {
  parse_csv_10k: measure(() => engine.parseCsvText(csv), { runs: 9, warmups: 2 }),
};

printComparison(wasm, nativeReport("engine_contacts_bench"));
