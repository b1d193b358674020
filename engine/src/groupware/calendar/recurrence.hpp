// Recurrence rules: the iCalendar rule text ("FREQ=WEEKLY;BYDAY=MO,WE") read
// into a record and written back, as plain text handling: nothing is
// expanded into dates or checked against the iCalendar grammar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/source.hpp"
#include "utils/json_text.hpp"

namespace norva::engine::calendar {

struct RecurrenceData {
  std::string frequency = "DAILY";
  std::optional<int32_t> count;
  std::optional<std::string> until;
  std::optional<int32_t> interval;
  std::optional<std::vector<std::string>> byDay;
  std::optional<std::vector<int32_t>> byMonthDay, byMonth;
  std::optional<std::string> wkst;
  std::optional<std::vector<int32_t>> bySetPos;
};

// `frequency` required, the rest optional.
bool read_recurrence(json::Source& s, RecurrenceData& out);
void write_recurrence(JsonText& w, const RecurrenceData& r);

// None for the empty text; any other text gives a record.
std::optional<RecurrenceData> read_rule_text(std::string_view rule);
// The empty text when `frequency` is empty, and when a value holds a
// separator the text could not carry, so that every text written reads back
// to the record it came from.
std::string write_rule_text(const RecurrenceData& r);

// The exports: rule text to the record's JSON ("null" for the empty text),
// and the record's JSON to rule text (the empty text when it does not read).
std::string parse_rrule(std::string_view rule);
std::string build_rrule(std::string_view rec_json);

}  // namespace norva::engine::calendar
