/*
 * Turns server message elements into summary JSON and forwards the date, flag, dictionary and
 * mailbox tree calls to their helpers. The summary calls read the text into elements, build a
 * summary from each and write those that exist. No state is kept between calls.
 */
#include "api/mail_api.hpp"

#include "core/json/record.hpp"
#include "email/mailbox_tree.hpp"
#include "email/summary.hpp"
#include "email/summary_date.hpp"
#include "utils/json_text.hpp"
#include "utils/ovk_dictionary.hpp"
#include "utils/zenro_date.hpp"
#include "version.hpp"

namespace norva::engine::api {

std::string engineVersion() { return std::string(engine_version()); }

std::string parseEmailSummary(std::string_view item_json, std::string_view folder) {
  auto item = read_zenro_element_text(item_json);
  // Unreadable text gives an error object made from the reader's error and the input, while a
  // readable element that yields no summary gives null.
  if (!item) return summary_error_object(item.error(), item_json);
  const auto email = build_email_summary(*item, folder);
  if (!email) return "null";
  std::string out;
  JsonText w(out);
  write_email(w, *email);
  return out;
}

std::string parseEmailSummaries(std::string_view items_json, std::string_view folder) {
  auto items = read_zenro_elements_text(items_json);
  // A failed read gives an empty list with no error object, unlike the single-item call.
  if (!items) return "[]";
  std::string out;
  JsonText w(out);
  w.begin_array();
  for (const auto& item : *items) {
    // Elements without a summary are skipped, so the output can be shorter than the input: three
    // elements with one skipped give two. Don't match results to inputs by position.
    if (const auto email = build_email_summary(item, folder)) write_email(w, *email);
  }
  w.end_array();
  return out;
}

std::string parseDate(std::string_view text) { return parse_date(text); }

std::string resolveFlags(std::string_view flags_json) {
  auto flags = json::read_text<std::vector<std::string>>(flags_json, json::read_str_list);
  if (!flags) return "[]";
  std::string out;
  JsonText(out).strings(resolve_flags(*flags));
  return out;
}

std::string parseZENRODate(std::string_view text) { return zenro_date_parts_json(parse_zenro_date(text)); }

std::string formatZENRODate(int32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t min, uint32_t sec) {
  return format_zenro_date(year, month, day, hour, min, sec);
}

std::string parseOVKDictionary(std::string_view text) { return parse_ovk_dictionary(text); }

std::string buildMailboxTree(std::string_view mailboxes_json, std::string_view sort_order_json) {
  return build_mailbox_tree(mailboxes_json, sort_order_json);
}

}  // namespace norva::engine::api
