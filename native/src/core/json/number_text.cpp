#include "core/json/number_text.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <locale.h>
#endif

namespace norva::json {

namespace {

// strtod follows LC_NUMERIC, which the desktop toolkit sets from the user's
// environment; JSON always uses a full stop.
double strtod_c(const char* s, char** end) {
#if defined(__GLIBC__)
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(s, end, c_locale);
#else
  return std::strtod(s, end);  // the WebAssembly build has only the C locale
#endif
}

// Shortest round-trip digits of a finite, non-zero |d| and the decimal
// exponent of the first digit.
void shortest_digits(double d, std::string& digits, int& exponent) {
  char buf[40];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, d);
    if (strtod_c(buf, nullptr) == d) break;
  }
  // buf is "D.DDDDe±XX" or "De±XX" (the C locale's point is ".", and snprintf
  // under another LC_NUMERIC may write a comma: skip any non-digit).
  const char* e = std::strchr(buf, 'e');
  digits.clear();
  for (const char* p = buf; p < e; ++p) {
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  }
  exponent = std::atoi(e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

}  // namespace

bool parse_double(std::string_view token, double& out) {
  std::string z(token);
  errno = 0;
  double v = strtod_c(z.c_str(), nullptr);
  if (std::isinf(v)) return false;
  out = v;
  return true;
}

std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out = std::signbit(d) ? "-" : "";
  if (d == 0) return out + "0.0";
  std::string digits;
  int exp = 0;
  shortest_digits(std::fabs(d), digits, exp);
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  const size_t int_len = static_cast<size_t>(exp) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, int_len);
    out += '.';
    out.append(digits, int_len, std::string::npos);
  }
  return out;
}

}  // namespace norva::json
