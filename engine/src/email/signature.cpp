/*
 * Cuts the quoted history off a plain text message, then searches the remaining lines for phone
 * numbers and one web address and writes both as JSON. The cut has to come first, or numbers from
 * quoted messages would be taken for the sender's. One `Phones` collector is shared by all lines
 * and drops numbers it has already seen, so the first label found for a number decides its type.
 */
#include "email/signature.hpp"

#include <array>
#include <unordered_set>
#include <vector>

#include "utils/json_text.hpp"
#include "utils/text.hpp"
#include "utils/unicode_case.hpp"
#include "utils/utf8.hpp"

namespace norva::engine {

namespace {

// Searched for in a lower-cased line, so the words must be lower case ASCII. They may match inside
// a longer word, but a ":" or "." has to follow: in "Telefax: 030 123456" the "tel" is followed by
// "efax" and is passed over, and "fax" takes the number.
constexpr std::array<std::string_view, 12> kLabelWords = {
    "tel", "telefon", "telephone", "phone", "fon", "fax", "mobil", "mobile", "cell", "handy", "direct", "hotline"};

struct LetterLabel {
  std::array<std::string_view, 3> forms;
  std::string_view type;
};
// Single letters are matched in exact case and with their punctuation and blank, since a lone
// letter would turn up in almost any line.
constexpr std::array<LetterLabel, 3> kLetterLabels = {{
    {{"T: ", "T. ", "T : "}, "work"},
    {{"F: ", "F. ", "F : "}, "fax"},
    {{"M: ", "M. ", "M : "}, "cell"},
}};

constexpr std::array<std::string_view, 7> kReplyHeaderStarts = {"from:", "von:", "de:", "van:", "da:", "fra:", "od:"};

// Counted in digits alone, so "12-34-5" has five and is dropped.
constexpr size_t kMinPhoneDigits = 6;

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines = split(text, '\n');
  for (auto& line : lines) {
    // Drops the rest of a CRLF line end, so that tests on the end of a line see its last real
    // character.
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return lines;
}

bool any_start(std::string_view s, const auto& starts) {
  for (std::string_view start : starts) {
    if (s.starts_with(start)) return true;
  }
  return false;
}

// Tells whether quoted or forwarded mail begins at this line, `index` counting from 0. A ">"
// counts at any index, the weaker marks only from the fourth line on, so that a short text opening
// with a separator is not cut away at once.
bool starts_history(std::string_view line, size_t index) {
  if (line.starts_with(">")) return true;
  if (index < 3) return false;
  const std::string_view t = trim(line);
  const std::string lower = to_lower(t);
  const bool has_at = contains(t, "@");
  // The marks in order: a bare signature separator, dashes with an "@", a reply header with an
  // "@", a title framed in dashes that names a message, and a line of more than 30 bytes that ends
  // in ":" and has an "@", the usual lead-in to a quoted reply.
  return t == "--" || line == "-- " || (t.starts_with("---") && has_at) ||
         (any_start(lower, kReplyHeaderStarts) && has_at) ||
         (t.starts_with("--") && t.ends_with("--") && t.size() >= 11 &&
          (contains(lower, "message") || contains(lower, "nachricht") || contains(lower, "messag"))) ||
         (t.ends_with(":") && t.size() > 30 && has_at);
}

// Steps back to the start of the character before `pos`, so that a blank of several bytes is
// judged whole and not by its last byte.
bool is_blank_before(std::string_view line, size_t pos) {
  if (pos == 0) return true;
  size_t start = pos - 1;
  while (start > 0 && !is_char_boundary(line, start)) --start;
  return trim(line.substr(start, pos - start)).empty();
}

std::string digits_of(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

struct Phones {
  std::vector<std::pair<std::string_view, std::string>> list;
  std::unordered_set<std::string> seen;

  // Numbers are the same when their digits are: "030 123-456" and "030/123456" are one entry, kept
  // in the spelling that came first. Numbers that are too short are dropped before they reach
  // `seen`.
  void add(std::string_view type, const std::optional<std::string>& value) {
    if (!value) return;
    std::string digits = digits_of(*value);
    if (digits.size() < kMinPhoneDigits || !seen.insert(std::move(digits)).second) return;
    list.emplace_back(type, *value);
  }
};

std::string_view trim_start(std::string_view s) {
  const std::string_view t = trim(s);
  // The trimmed view points into `s`, so the pointer difference is the count of leading bytes
  // removed. An empty result is handled apart, as its pointer need not lie in `s`.
  return t.empty() ? std::string_view() : s.substr(static_cast<size_t>(t.data() - s.data()));
}

void find_phones(std::string_view line, Phones& phones) {
  // Lower case by ASCII letters only, so that positions in it are positions
  // in the line: the labels are ASCII words.
  const std::string lower = ascii_lower(line);
  // Each word is tried once per line, at its first occurrence.
  for (std::string_view word : kLabelWords) {
    const size_t at = lower.find(word);
    if (at == std::string::npos) continue;
    const std::string_view rest = trim_start(line.substr(at + word.size()));
    if (rest.empty() || (rest.front() != ':' && rest.front() != '.')) continue;
    const std::string_view labelled = std::string_view(lower).substr(at);
    // The type is read from the text at the match, so "mobil" also covers "mobile"; words not
    // named here mean a work number.
    const std::string_view type =
        labelled.starts_with("fax")                                                                      ? "fax"
        : labelled.starts_with("mobil") || labelled.starts_with("cell") || labelled.starts_with("handy") ? "cell"
                                                                                                         : "work";
    phones.add(type, phone_prefix(rest.substr(1)));
  }
  for (const auto& label : kLetterLabels) {
    for (std::string_view form : label.forms) {
      const size_t at = line.find(form);
      // The letter must open the line or follow a blank; otherwise the end of a word, as in "ABT:
      // ", would pass for a label.
      if (at == std::string_view::npos || !is_blank_before(line, at)) continue;
      phones.add(label.type, phone_prefix(line.substr(at + form.size())));
    }
  }
  const std::string_view trimmed = trim(line);
  // A line opening with an international number needs no label. If a label has already added the
  // same digits, that earlier type stays.
  if (trimmed.starts_with("+")) phones.add("work", phone_prefix(trimmed));
}

// The sender's domain: after the first "@", up to a second one.
std::string_view sender_domain(std::string_view address) {
  const size_t at = address.find('@');
  if (at == std::string_view::npos) return {};
  const std::string_view rest = address.substr(at + 1);
  return rest.substr(0, rest.find('@'));
}

// Words separated by white space (of any kind the trimming knows).
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t start = 0, pos = 0;
  while (pos < line.size()) {
    uint32_t cp = 0;
    size_t len = decode_utf8(line, pos, cp);
    // A byte that does not decode is stepped over as one character, so the loop still moves
    // forward.
    if (len == 0) len = 1;
    if (trim(line.substr(pos, len)).empty()) {
      // The check keeps runs of blanks from producing empty words.
      if (pos > start) words.push_back(line.substr(start, pos - start));
      start = pos + len;
    }
    pos += len;
  }
  if (pos > start) words.push_back(line.substr(start, pos - start));
  return words;
}

// The first address containing the sender's domain wins at once; failing that, the first web
// address of any kind is returned.
std::optional<std::string> find_website(const std::vector<std::string_view>& lines, std::string_view domain) {
  std::optional<std::string> fallback;
  for (std::string_view line : lines) {
    for (std::string_view word : words_of(line)) {
      while (!word.empty() && std::string_view(")],;").find(word.front()) != std::string_view::npos)
        word.remove_prefix(1);
      while (!word.empty() && std::string_view(")],;").find(word.back()) != std::string_view::npos)
        word.remove_suffix(1);
      const bool web = word.starts_with("http://") || word.starts_with("https://") || word.starts_with("www.");
      if (!web || !contains(word, ".") || contains(word, "@")) continue;
      // The test for an empty domain is needed because every word contains the empty text, which
      // would make the first address look like the sender's own.
      if (!domain.empty() && contains(word, domain)) return std::string(word);
      if (!fallback) fallback = std::string(word);
    }
  }
  return fallback;
}

}  // namespace

std::optional<std::string> phone_prefix(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  const char first = text.front();
  if (!((first >= '0' && first <= '9') || first == '(' || first == '+')) return std::nullopt;
  size_t end = 0;
  // Stops at the first character that cannot belong to a number: "030 1234-56 Fax" gives "030
  // 1234-56" once the trailing blank is trimmed.
  while (end < text.size()) {
    const char c = text[end];
    if (!((c >= '0' && c <= '9') || c == ' ' || c == '(' || c == ')' || c == '+' || c == '-' || c == '.' || c == '/'))
      break;
    ++end;
  }
  const std::string_view number = trim(text.substr(0, end));
  if (number.empty()) return std::nullopt;
  return std::string(number);
}

std::string parse_email_signature(std::string_view text, std::string_view sender_email) {
  std::vector<std::string_view> kept;
  const auto lines = text_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The first line is kept whatever it holds.
    if (i > 0 && starts_history(lines[i], i)) break;
    kept.push_back(lines[i]);
  }
  std::string joined;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) joined.push_back('\n');
    joined.append(kept[i]);
  }
  // A view into `joined`, as are the lines cut from it below, so `joined` must stay unchanged
  // while they are in use.
  const std::string_view body = trim(joined);

  Phones phones;
  std::optional<std::string> website;
  if (!body.empty()) {
    const auto body_lines = text_lines(body);
    for (std::string_view line : body_lines) find_phones(line, phones);
    website = find_website(body_lines, sender_domain(sender_email));
  }

  std::string out;
  JsonText w(out);
  w.begin_object().key("phones").begin_array();
  for (const auto& [type, value] : phones.list)
    w.begin_object().key("type").string(type).key("value").string(value).end_object();
  w.end_array();
  // The key is left out when no address was found, while the phone list is written even if empty.
  if (website) w.key("website").string(*website);
  w.end_object();
  return out;
}

}  // namespace norva::engine
