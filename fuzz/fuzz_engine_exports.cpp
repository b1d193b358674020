// Every engine export on arbitrary text, through the tests' export table:
// nothing may crash or hang, and the server response processors must answer
// valid JSON (plain text for the three whose answer is a plain text).
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "api/cache_api.hpp"
#include "core/json/source.hpp"
#include "export_table.hpp"
#include "fake_host.hpp"

namespace {

const std::set<std::string> kPlainTextProcessors = {"processFallbackEmail", "processNoteUid", "processSkinFileRead"};

// The server response processors alone, out of the whole table.
const auto kProcessors = norva::engine::testing::with_processor_exports({});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using norva::json::Value;
  static norva::engine::testing::FakeHost host;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Value args = Value::array({text, text, text, text, text});
  for (const auto& [name, call] : norva::engine::testing::exports()) {
    if (name == "formatZENRODate") continue;  // numbers only
    const Value answer = call(args);
    host.lines.clear();
    if (!kProcessors.contains(name) || kPlainTextProcessors.contains(name)) continue;
    if (!answer.is_string() || !norva::json::parse_value(answer.get_ref<const std::string&>()).ok()) std::abort();
  }
  norva::engine::api::cacheShutdown();
  return 0;
}
