/*
 * Moves a recurrence rule between three forms: rule text, the RecurrenceData struct and JSON. Rule
 * text is cut at ';', then at the first '=', and list values at ','; writing joins the parts again
 * in a fixed order. The JSON side reads through a field table and writes by hand. The two exported
 * text functions chain these steps, one from rule text to JSON and the other back, and the struct
 * in the middle is the only thing passed between them.
 */
#include "groupware/calendar/recurrence.hpp"

#include "core/json/record.hpp"
#include "utils/json_read.hpp"
#include "utils/text.hpp"

namespace norva::engine::calendar {

namespace {

using json::Presence;
using json::Source;

bool read_opt_str_list(Source& s, std::optional<std::vector<std::string>>& out) {
  return json::read_optional(s, out, json::read_str_list);
}
bool read_opt_i32_list(Source& s, std::optional<std::vector<int32_t>>& out) {
  return json::read_optional(s, out, read_i32_list);
}

// The keys here must match those in `write_recurrence`, which does not use this table. A new field
// also changes the count of 9 in the spec text below.
constexpr json::Field<RecurrenceData> kFields[] = {
    {"frequency", Presence::Required, [](Source& s, RecurrenceData& r) { return json::read_str(s, r.frequency); }},
    {"count", Presence::Optional, [](Source& s, RecurrenceData& r) { return read_opt_i32(s, r.count); }},
    {"until", Presence::Optional, [](Source& s, RecurrenceData& r) { return json::read_opt_str(s, r.until); }},
    {"interval", Presence::Optional, [](Source& s, RecurrenceData& r) { return read_opt_i32(s, r.interval); }},
    {"byDay", Presence::Optional, [](Source& s, RecurrenceData& r) { return read_opt_str_list(s, r.byDay); }},
    {"byMonthDay", Presence::Optional, [](Source& s, RecurrenceData& r) { return read_opt_i32_list(s, r.byMonthDay); }},
    {"byMonth", Presence::Optional, [](Source& s, RecurrenceData& r) { return read_opt_i32_list(s, r.byMonth); }},
    {"wkst", Presence::Optional, [](Source& s, RecurrenceData& r) { return json::read_opt_str(s, r.wkst); }},
    {"bySetPos", Presence::Optional, [](Source& s, RecurrenceData& r) { return read_opt_i32_list(s, r.bySetPos); }},
};
constexpr json::RecordSpec<RecurrenceData> kSpec{"struct RecurrenceData", "struct RecurrenceData with 9 elements",
                                                 kFields};

// Pieces that are not numbers are dropped without failing the list: "1,x,3" gives 1 and 3. When no
// piece parses, the result is an empty list, which the caller stores as present, not absent.
std::vector<int32_t> numbers(std::string_view value) {
  std::vector<int32_t> out;
  for (auto piece : split(value, ',')) {
    if (const auto n = parse_i32(piece)) out.push_back(*n);
  }
  return out;
}

std::string joined(const std::vector<int32_t>& list) {
  std::string out;
  // The comma goes in front of each number but the first, so an empty list gives the empty text
  // and {1, 15} gives "1,15".
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out.push_back(',');
    out.append(std::to_string(list[i]));
  }
  return out;
}

bool has(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

// A value that would split into other parts (or other list entries) when read.
bool unwritable(const RecurrenceData& r) {
  // A ';' inside one of these texts would end the part early when read. A ',' or '=' does no harm
  // here: these values are not split at commas, and a part is cut at its first '=' only.
  if (has(r.frequency, ';') || (r.until && has(*r.until, ';')) || (r.wkst && has(*r.wkst, ';'))) return true;
  if (r.byDay) {
    for (const auto& day : *r.byDay) {
      // Days are joined with commas, so "MO,TU" as one entry would come back as two. The number
      // lists need no such check, as digits and a minus sign cannot hold a separator.
      if (has(day, ';') || has(day, ',')) return true;
    }
  }
  return false;
}

}  // namespace

bool read_recurrence(Source& s, RecurrenceData& out) { return json::read_record(s, kSpec, out); }

void write_recurrence(JsonText& w, const RecurrenceData& r) {
  w.begin_object().key("frequency").string(r.frequency);
  if (r.count) w.key("count").number(int64_t{*r.count});
  if (r.until) w.key("until").string(*r.until);
  if (r.interval) w.key("interval").number(int64_t{*r.interval});
  if (r.byDay) w.key("byDay").strings(*r.byDay);
  // Shared by the three number lists: an absent list writes no key, while an empty one writes the
  // key with an empty array.
  const auto list = [&w](std::string_view key, const std::optional<std::vector<int32_t>>& numbers) {
    if (!numbers) return;
    w.key(key).begin_array();
    for (int32_t n : *numbers) w.number(int64_t{n});
    w.end_array();
  };
  list("byMonthDay", r.byMonthDay);
  list("byMonth", r.byMonth);
  if (r.wkst) w.key("wkst").string(*r.wkst);
  list("bySetPos", r.bySetPos);
  w.end_object();
}

// Key names are matched exactly, in upper case. Unknown keys are ignored, and when a key is
// repeated the last one wins.
std::optional<RecurrenceData> read_rule_text(std::string_view rule) {
  if (rule.empty()) return std::nullopt;
  // The record starts with the frequency "DAILY", which stays when the rule has no FREQ part:
  // "INTERVAL=2" reads as daily with interval 2.
  RecurrenceData r;
  for (auto part : split(rule, ';')) {
    const size_t eq = part.find('=');
    // A part without '=' is skipped, and the parts after it are still read.
    if (eq == std::string_view::npos) continue;
    const auto key = part.substr(0, eq);
    const auto value = part.substr(eq + 1);
    if (key == "FREQ") {
      r.frequency = std::string(value);
    } else if (key == "COUNT") {
      // A value that is no number leaves `count` empty, even if an earlier COUNT had set it.
      r.count = parse_i32(value);
    } else if (key == "UNTIL") {
      r.until = std::string(value);
    } else if (key == "INTERVAL") {
      r.interval = parse_i32(value);
    } else if (key == "BYDAY") {
      // Starts a fresh list, so a second BYDAY replaces the first one's days where it would
      // otherwise add to them.
      r.byDay.emplace();
      for (auto day : split(value, ',')) r.byDay->emplace_back(day);
    } else if (key == "BYMONTHDAY") {
      r.byMonthDay = numbers(value);
    } else if (key == "BYMONTH") {
      r.byMonth = numbers(value);
    } else if (key == "WKST") {
      r.wkst = std::string(value);
    } else if (key == "BYSETPOS") {
      r.bySetPos = numbers(value);
    }
  }
  return r;
}

std::string write_rule_text(const RecurrenceData& r) {
  // Refusing the whole rule avoids writing a text that would be read as a different rule.
  if (r.frequency.empty() || unwritable(r)) return "";
  std::string out = "FREQ=" + r.frequency;
  if (r.count) out.append(";COUNT=").append(std::to_string(*r.count));
  if (r.until) out.append(";UNTIL=").append(*r.until);
  // An interval of 1 is the iCalendar default and is left out; the empty lists below are left out
  // as well.
  if (r.interval && *r.interval != 1) out.append(";INTERVAL=").append(std::to_string(*r.interval));
  if (r.byDay && !r.byDay->empty()) out.append(";BYDAY=").append(join(*r.byDay, ","));
  if (r.byMonthDay && !r.byMonthDay->empty()) out.append(";BYMONTHDAY=").append(joined(*r.byMonthDay));
  if (r.byMonth && !r.byMonth->empty()) out.append(";BYMONTH=").append(joined(*r.byMonth));
  if (r.wkst) out.append(";WKST=").append(*r.wkst);
  if (r.bySetPos && !r.bySetPos->empty()) out.append(";BYSETPOS=").append(joined(*r.bySetPos));
  return out;
}

std::string parse_rrule(std::string_view rule) {
  const auto r = read_rule_text(rule);
  // The text "null" is itself valid JSON, so the caller can parse the result in either case.
  if (!r) return "null";
  std::string out;
  JsonText w(out);
  write_recurrence(w, *r);
  return out;
}

std::string build_rrule(std::string_view rec_json) {
  const auto r = json::read_text<RecurrenceData>(rec_json, read_recurrence);
  return r ? write_rule_text(*r) : "";
}

}  // namespace norva::engine::calendar
