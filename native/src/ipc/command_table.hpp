// The program's IPC commands: name, owning module, mode, keyed arguments in
// declaration order, result kind, and whether the command takes the shared
// bridge state. Names not listed here are answered "Command {} not found".
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "ipc/args.hpp"

namespace norva::ipc {

enum class Mode { Inline, Task };

enum class ResultKind { Null, Flag, Integer, Text, Object, Array, TextOrNull, ObjectOrNull };

struct CommandSpec {
  std::string_view name;
  std::string_view owner;  // the module that implements it
  Mode mode;
  std::vector<ArgSpec> args;
  ResultKind result;
  bool takes_state;
};

std::span<const CommandSpec> command_table();

// Exact, case-sensitive lookup; nullptr for an unknown name.
const CommandSpec* find_command(std::string_view name);

}  // namespace norva::ipc
