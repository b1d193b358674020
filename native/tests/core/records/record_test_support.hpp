// Helpers shared by the record tests.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "core/json/source.hpp"
#include "core/result.hpp"

namespace norva::records::testing {

// Reads one record argument from an IPC call's argument text the way the
// command dispatch does: the text is parsed into one object first, the key is
// looked up, and any failure is wrapped with the key and the command.
template <class T>
Result<T> decode_argument(std::string_view args_text, std::string_view command, std::string_view key,
                          Result<T> (*deserialize)(const json::Value&)) {
  auto args = json::parse_value(args_text);
  EXPECT_TRUE(args.ok()) << args.error();
  if (!args.ok()) return error(args.error());
  auto it = args->find(std::string(key));
  if (it == args->end()) {
    return error(json::invalid_args(key, command, json::missing_key_reason(command, key)));
  }
  auto read = deserialize(*it);
  if (!read.ok()) return error(json::invalid_args(key, command, read.error()));
  return read;
}

// The message of a text reader's error, checked to end in its position.
inline std::string without_position(const std::string& error) {
  static const std::regex position(" at line [0-9]+ column [0-9]+$");
  EXPECT_TRUE(std::regex_search(error, position)) << error;
  return std::regex_replace(error, position, "");
}

}  // namespace norva::records::testing
