// The content-line rules that vCard and iCalendar share: unfolding, a line's
// name, parameters and value, text escaping and folding at 75 bytes.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace norva::dav {

struct ContentLine {
  std::string name;                           // upper-cased, group prefix kept
  std::map<std::string, std::string> params;  // upper-cased key; the last one of a key wins
  std::string value;
};

// Physical lines joined back into logical ones; empty lines are dropped.
std::vector<std::string> unfold_lines(std::string_view text);

// Without a ":" outside double quotes the whole line is the name, as it is.
ContentLine parse_content_line(std::string_view line);

// Splits at `delimiter` outside double quotes; quotes stay, a backslash
// protects nothing. Always at least one part.
std::vector<std::string> split_unquoted(std::string_view text, char delimiter);

std::string unescape_ical_text(std::string_view text);
std::string escape_ical_text(std::string_view text);

// Appends `line` folded so that no physical line exceeds 75 bytes, never
// dividing a UTF-8 character, and ends it with CR LF.
void fold_content_line(std::string& out, std::string_view line);

// The TYPE parameter lower-cased without spaces; empty without one.
std::string type_label(const std::map<std::string, std::string>& params);

bool is_base64_encoding(std::string_view value);

// Whether an unfolded line "UID...:" of `text` carries exactly `uid`.
bool text_has_uid(std::string_view text, std::string_view uid);

// `text` without any byte of `drop`.
std::string without_bytes(std::string_view text, std::string_view drop);

// Values that are written without escaping must not start a line of their
// own: CR and LF go. A parameter value also loses what would end it.
std::string without_line_breaks(std::string_view text);
std::string safe_param_value(std::string_view text);

}  // namespace norva::dav
