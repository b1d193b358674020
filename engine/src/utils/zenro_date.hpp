// The server's compact time ("20260118T201547Z") taken apart and put together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norva::engine {

struct ZenroDateParts {
  int32_t year = 2000;
  uint32_t month = 1;
  uint32_t day = 1;
  uint32_t hour = 0;
  uint32_t min = 0;
  uint32_t sec = 0;
};

ZenroDateParts parse_zenro_date(std::string_view text);
// {"year":..,"month":..,"day":..,"hour":..,"min":..,"sec":..}
std::string zenro_date_parts_json(const ZenroDateParts& parts);

std::string format_zenro_date(int32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t min, uint32_t sec);

}  // namespace norva::engine
