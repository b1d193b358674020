#include "core/os_error.hpp"

#include <string.h>

namespace norva {

std::string os_error_text(int errno_value) {
  char buffer[256];
  // The GNU form: answers a pointer to the text, not always into `buffer`.
  const char* text = strerror_r(errno_value, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(errno_value) + ")";
}

}  // namespace norva
