// The engine's exports: thin wrappers over the plain functions in api/.
#include "api/dates_api.hpp"
#include "wasm/boundary.hpp"

using namespace norva::engine;
using wasm::InText;
using wasm::TextSlot;
using wasm::put_text;

NORVA_EXPORT("engineVersion") void engine_version_export(TextSlot* out) {
  put_text(out, api::engineVersion());
}

NORVA_EXPORT("parseDate") void parse_date_export(TextSlot* out, char* p, size_t n) {
  put_text(out, api::parseDate(InText(p, n)));
}

NORVA_EXPORT("parseZENRODate") void parse_zenro_date_export(TextSlot* out, char* p, size_t n) {
  put_text(out, api::parseZENRODate(InText(p, n)));
}

NORVA_EXPORT("formatZENRODate")
void format_zenro_date_export(TextSlot* out, int32_t year, uint32_t month, uint32_t day,
                              uint32_t hour, uint32_t min, uint32_t sec) {
  put_text(out, api::formatZENRODate(year, month, day, hour, min, sec));
}

NORVA_EXPORT("parseOVKDictionary") void parse_ovk_dictionary_export(TextSlot* out, char* p, size_t n) {
  put_text(out, api::parseOVKDictionary(InText(p, n)));
}
