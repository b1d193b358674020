// Locale-independent conversions between doubles and decimal text.
#pragma once

#include <string>
#include <string_view>

namespace norva::json {

// Parses a JSON number token (already checked against the grammar). Returns
// false when its magnitude is beyond the range of a double.
bool parse_double(std::string_view token, double& out);

// The shortest decimal that reads back to the same double, in plain positional
// form with at least one fractional digit ("1.5", "1.0", "100.0", "0.001").
std::string format_float(double d);

}  // namespace norva::json
