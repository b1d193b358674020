/*
 * Exposes the version, date and dictionary helpers as stateless functions that return strings the
 * caller owns.
 */
#include "api/dates_api.hpp"

#include "email/summary_date.hpp"
#include "utils/ovk_dictionary.hpp"
#include "utils/zenro_date.hpp"
#include "version.hpp"

namespace norva::engine::api {

std::string engineVersion() { return std::string(engine_version()); }

std::string parseDate(std::string_view text) { return parse_date(text); }

// Works in two steps: the text is parsed into date parts, then those parts are written as JSON.
std::string parseZENRODate(std::string_view text) {
  return zenro_date_parts_json(parse_zenro_date(text));
}

std::string formatZENRODate(int32_t year, uint32_t month, uint32_t day, uint32_t hour,
                            uint32_t min, uint32_t sec) {
  return format_zenro_date(year, month, day, hour, min, sec);
}

std::string parseOVKDictionary(std::string_view text) { return parse_ovk_dictionary(text); }

}  // namespace norva::engine::api
