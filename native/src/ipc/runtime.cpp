#include "ipc/runtime.hpp"

#include <algorithm>
#include <thread>

namespace norva::ipc {

namespace {
std::size_t task_threads() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

Runtime::Runtime() : tasks_(task_threads()), blocking_(16) {}

Runtime& Runtime::instance() {
  // Never destroyed: tasks may still run while the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

}  // namespace norva::ipc
