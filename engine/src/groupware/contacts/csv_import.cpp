/*
 * Reads CSV text in one pass, keeping a current field, a current row and a quoted flag, and writes
 * each finished row as a JSON array. A second function brings telephone numbers into international
 * form.
 */
#include "groupware/contacts/csv_import.hpp"

#include <vector>

#include "utils/json_text.hpp"
#include "utils/text.hpp"

namespace norva::engine::contacts {

std::string parse_csv(std::string_view csv_text) {
  std::string out;
  JsonText w(out);
  w.begin_array();
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  const auto end_field = [&] {
    row.emplace_back(trim(field));
    field.clear();
  };
  const auto end_row = [&] {
    w.strings(row);
    row.clear();
  };
  // Every delimiter is ASCII, so bytes of other characters go into the field as they are.
  for (size_t i = 0; i < csv_text.size(); ++i) {
    const char c = csv_text[i];
    // Inside quotes, commas and line breaks are plain text. A doubled quote stands for one, so ""
    // is taken as a pair and the index skips its second half.
    if (quoted) {
      if (c != '"') {
        field.push_back(c);
      } else if (i + 1 < csv_text.size() && csv_text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        quoted = true;
        break;
      case ',':
        end_field();
        break;
      case '\n':
        end_field();
        end_row();
        break;
      // Dropped so that CRLF line ends work like a plain LF.
      case '\r':
        break;
      default:
        field.push_back(c);
    }
  }
  // Flushes a last line without a line break. "a," ends with an empty field but a non-empty row,
  // giving "a" and "".
  if (!field.empty() || !row.empty()) {
    end_field();
    end_row();
  }
  w.end_array();
  return out;
}

std::string normalize_phone(std::string_view phone) {
  std::string n;
  for (const char c : phone) {
    if (c != ' ' && c != '\t' && c != '(' && c != ')' && c != '-' && c != '.') n.push_back(c);
  }
  if (n.empty()) return n;
  // The "00" test must come before the single 0: "0049 30 1234" becomes "+49301234", and "030
  // 1234" becomes "+49301234" too.
  if (n.starts_with("00")) {
    n = "+" + n.substr(2);
  } else if (n.starts_with('0')) {
    n = "+49" + n.substr(1);
  }
  // More than 10 characters without a prefix are taken to include the country code; shorter
  // numbers stay as they are.
  if (n.size() > 10 && !n.starts_with('+')) n.insert(n.begin(), '+');
  return n;
}

}  // namespace norva::engine::contacts
