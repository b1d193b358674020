// Every text export answers hostile input with a plain answer: no crash, no
// hang, and (for input the glue can send, which is always UTF-8) an answer
// the glue's strict decoder accepts.
#include <gtest/gtest.h>

#include "api/cache_api.hpp"
#include "export_table.hpp"
#include "fake_host.hpp"
#include "utils/utf8.hpp"

namespace norva::engine {
namespace {

// A length of 0 means the bytes at pos are not a valid sequence. Returning at once also keeps the
// loop from standing still, since pos would no longer advance. An empty text counts as valid.
bool valid_utf8(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    uint32_t cp = 0;
    const size_t len = decode_utf8(s, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// Each level adds an object and an array around the leaf object, so a depth of 126 nests 2 * 126 +
// 1 = 253 JSON levels and 500 nests 1001.
std::string nested_elements(size_t depth) {
  return repeat(R"({"_tagName":"x","_children":[)", depth) + R"({"_tagName":"leaf"})" + repeat("]}", depth);
}

// The last four texts are not valid UTF-8, so for them the test asks only that the call returns.
// The lone surrogate and the zero character are written as JSON escapes and are plain ASCII here.
std::vector<std::string> hostile_texts() {
  return {
      "",
      " ",
      "null",
      "[]",
      "{}",
      "[null]",
      "[{}]",
      "\"\"",
      "[1",
      "{\"a\":",
      "\"\\ud800\"",
      "\"\\u0000\"",
      "1e999999",
      "-0",
      "18446744073709551616",
      "[-1.5e-999]",
      repeat("[", 20000),
      repeat("{\"a\":", 20000),
      nested_elements(126),
      nested_elements(500),
      repeat("ä", 301),
      "20260118T2015ä7",
      R"([{"_tagName":"item","UID":7,"_children":[{"_tagName":"E-From","realName":["x"]},{"_tagName":"SIZE","_text":"-0"}]}])",
      R"([{"uid":"1","date":"9999-99-99T99:99:99","size":1e3,"flags":{}}])",
      R"({"version":2,"username":"u","folders":{"F":{"emails":{"1":null}}}})",
      R"({"filters":{"dateFrom":"x"},"limit":-1,"sortField":[]})",
      R"([{"path":"a/"},{"path":"/"},{"path":""},{"path":"a//b"}])",
      "{\"\"=(#);\"\"=(\"#1\"",
      "\xff\xfe",
      "\xC3",
      "{\"_tagName\":\"\xff\"}",
      "[\"\xC0\x80\"]"};
}

TEST(HostileInput, EveryTextExportAnswers) {
  testing::FakeHost host;
  for (const auto& text : hostile_texts()) {
    const bool utf8 = valid_utf8(text);
    // Five copies cover the entry with the most text arguments, cacheEnrichAttachments; the others
    // ignore the surplus.
    const json::Value args = json::Value::array({text, text, text, text, text});
    for (const auto& [name, call] : testing::exports()) {
      if (name == "formatZENRODate") continue;  // numbers only
      // Set up anew for each export, because the loop also calls cacheShutdown and the clearing
      // functions, which would leave later exports without an entry to work on.
      api::cacheInit("u");
      api::cacheIndexAndStore(R"([{"uid":"1","subject":"s"}])", "F", "u");
      const json::Value answer = call(args);
      if (utf8 && answer.is_string()) {
        EXPECT_TRUE(valid_utf8(answer.get_ref<const std::string&>())) << name << " on " << text.substr(0, 60);
      }
      for (const auto& line : host.lines) {
        if (utf8) EXPECT_TRUE(valid_utf8(line)) << name << " logged " << line.substr(0, 60);
      }
      // Emptied after each call so that a bad line is reported under the export that logged it.
      host.lines.clear();
    }
  }
  api::cacheShutdown();
}

}  // namespace
}  // namespace norva::engine
