// Runs the export cases of cases/*.json against the native build; the Node
// test runs the same files against the WebAssembly module.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "api/cache_api.hpp"
#include "core/json/source.hpp"
#include "export_table.hpp"
#include "fake_host.hpp"

namespace norva::engine {
namespace {

using json::Value;
using testing::exports;

// One test: steps that run in order and may build on each other's results and on the cache.
struct Scenario {
  std::string file;
  std::string name;
  Value steps;
};

// GoogleTest finds this by argument type and uses it to show the parameter in its output.
void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.file << ": " << scenario.name; }

// Runs while the tests are being registered, when no assertion can fail a test yet. A file that
// does not parse therefore becomes a scenario with no steps, whose name carries the error and
// makes Run fail.
std::vector<Scenario> load_scenarios() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(ENGINE_CASES_DIR)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the index in each test's name stable between
  // runs.
  std::sort(files.begin(), files.end());
  std::vector<Scenario> out;
  for (const auto& path : files) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto cases = json::parse_value(text.str());
    if (!cases) {
      out.push_back({path.filename().string(), "unreadable: " + cases.error(), Value::array()});
      continue;
    }
    for (const auto& c : *cases) {
      out.push_back({path.stem().string(), c.at("name").get<std::string>(), c.at("steps")});
    }
  }
  return out;
}

// GoogleTest accepts only letters, digits and underscores and wants each name once. The index,
// counted over all files, makes it unique: file "a-b" at index 3 gives "a_b_3".
std::string test_name(const ::testing::TestParamInfo<Scenario>& info) {
  std::string name = info.param.file + "_" + std::to_string(info.index);
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

class SharedCases : public ::testing::TestWithParam<Scenario> {};

TEST_P(SharedCases, Run) {
  const Scenario& scenario = GetParam();
  SCOPED_TRACE(scenario.name);
  // Without this an unreadable file would pass, having no steps to fail.
  ASSERT_FALSE(scenario.name.starts_with("unreadable")) << scenario.name;
  testing::FakeHost host;
  // The cache outlives a test, and a failed ASSERT leaves Run before the shutdown at its end, so
  // each scenario starts by clearing what an earlier one may have left.
  api::cacheShutdown();
  std::map<std::string, Value> kept;  // results kept by name for later steps
  size_t index = 0;
  for (const auto& step : scenario.steps) {
    const std::string call = step.at("call").get<std::string>();
    SCOPED_TRACE("step " + std::to_string(index++) + ": " + call);
    const auto it = exports().find(call);
    ASSERT_NE(it, exports().end()) << "unknown export";
    // The console checks below then see the lines of this step alone.
    host.lines.clear();
    Value args = step.value("args", Value::array());
    for (auto& arg : args) {
      // An argument such as {"var": "a"} is replaced by the result an earlier step kept as "a".
      // Only whole arguments are looked at, not values nested inside them.
      if (arg.is_object() && arg.contains("var")) arg = kept.at(arg.at("var").get<std::string>());
    }
    const Value result = it->second(args);
    // Stored before the checks, so a step that keeps and compares under the same name would
    // compare the result with itself.
    if (step.contains("keep")) kept[step.at("keep").get<std::string>()] = result;
    if (step.contains("expect")) EXPECT_EQ(result, step.at("expect"));
    if (step.contains("same")) EXPECT_EQ(result, kept.at(step.at("same").get<std::string>()));
    if (step.contains("json")) {
      // Compared after parsing, so spacing in the answer's text does not matter, whereas expect
      // compares the text exactly.
      auto parsed = json::parse_value(result.get<std::string>());
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(*parsed, step.at("json")) << result.get<std::string>();
    }
    if (step.contains("fields")) {
      auto parsed = json::parse_value(result.get<std::string>());
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      // Checks just the listed keys; others may be present in the answer.
      for (const auto& [key, value] : step.at("fields").items()) {
        ASSERT_TRUE(parsed->contains(key)) << key << " missing in " << result.get<std::string>();
        EXPECT_EQ(parsed->at(key), value) << key << " in " << result.get<std::string>();
      }
    }
    if (step.contains("absent")) {
      auto parsed = json::parse_value(result.get<std::string>());
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      for (const auto& key : step.at("absent")) {
        EXPECT_FALSE(parsed->contains(key.get<std::string>())) << key << " in " << result.get<std::string>();
      }
    }
    if (step.contains("contains")) {
      for (const auto& part : step.at("contains")) {
        EXPECT_NE(result.get<std::string>().find(part.get<std::string>()), std::string::npos)
            << part << " not in " << result.get<std::string>();
      }
    }
    if (step.contains("ids")) {
      auto parsed = json::parse_value(result.get<std::string>());
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      Value ids = Value::array();
      // Collected in the order of the results, so a different ranking fails even with the same
      // ids.
      for (const auto& entry : parsed->at("results")) ids.push_back(entry.at("id"));
      EXPECT_EQ(ids, step.at("ids"));
    }
    if (step.contains("console")) {
      // The whole list must match, so an empty array asserts that the step logged nothing.
      EXPECT_EQ(Value(host.lines), step.at("console"));
    }
    if (step.contains("consoleContains")) {
      // Exactly one line must have been logged, and the assertion also guards the access to
      // lines[0].
      ASSERT_EQ(host.lines.size(), 1u);
      for (const auto& part : step.at("consoleContains")) {
        EXPECT_NE(host.lines[0].find(part.get<std::string>()), std::string::npos)
            << part << " not in " << host.lines[0];
      }
    }
  }
  api::cacheShutdown();
}

INSTANTIATE_TEST_SUITE_P(Exports, SharedCases, ::testing::ValuesIn(load_scenarios()), test_name);

}  // namespace
}  // namespace norva::engine
