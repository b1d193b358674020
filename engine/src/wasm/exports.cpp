// Placeholder export until the boundary is built.
#include "version.hpp"

extern "C" __attribute__((export_name("engine_version_len"))) int engine_version_len() {
  return static_cast<int>(norva::engine::engine_version().size());
}
