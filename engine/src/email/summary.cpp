/*
 * Builds message summaries from the elements of a folder report and writes them as JSON.
 * `build_email_summary` gathers addresses, subject, date, size and flags from the item's children,
 * deriving the read, flagged and attachment marks from the split flag list. `write_email` puts out
 * the finished record, while `summary_error_object` makes the answer for an item that could not be
 * read.
 */
#include "email/summary.hpp"

#include <algorithm>

#include "email/summary_date.hpp"
#include "utils/json_text.hpp"
#include "utils/text.hpp"
#include "utils/utf8.hpp"

namespace norva::engine {

namespace {

// A missing child and a child without text both give the empty string, so callers need not tell
// them apart.
std::string child_text(const ZenroElement& item, std::string_view tag) {
  const ZenroElement* child = find_child(item, tag);
  return child && child->text ? *child->text : std::string();
}

bool has_flag(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Goes over the input once and does not look at inserted text again, so a replacement may contain
// the replaced character, as doubling a backslash does.
std::string replace_all(std::string_view s, char from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == from)
      out.append(to);
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<std::string> split_flags(std::string_view text) {
  std::vector<std::string> flags;
  for (std::string_view piece : split(text, ',')) {
    piece = trim(piece);
    if (piece.empty() || piece.front() == '-') continue;
    flags.emplace_back(piece);
  }
  return flags;
}

// Keeps empty flags, unlike `split_flags`; the test for empty also guards `front()`, which needs
// at least one character.
std::vector<std::string> resolve_flags(const std::vector<std::string>& flags) {
  std::vector<std::string> out;
  for (const auto& flag : flags) {
    if (flag.empty() || flag.front() != '-') out.push_back(flag);
  }
  return out;
}

std::optional<Email> build_email_summary(const ZenroElement& item, std::string_view folder) {
  const auto& children = children_of(item);

  Email email;
  email.from = child_address(children, "E-From");
  auto to = child_addresses(children, "E-To");
  auto cc = child_addresses(children, "E-Cc");
  auto bcc = child_addresses(children, "E-Bcc");
  // The joined texts must be made before the lists are moved into the email below, which leaves
  // the local lists unusable.
  email.to = join(to, ", ");
  if (!cc.empty()) email.cc = join(cc, ", ");
  if (!bcc.empty()) email.bcc = join(bcc, ", ");
  if (!to.empty()) email.toList = std::move(to);
  if (!cc.empty()) email.ccList = std::move(cc);
  if (!bcc.empty()) email.bccList = std::move(bcc);

  email.subject = child_address(children, "Subject");
  if (email.subject.empty()) email.subject = "(No Subject)";

  std::string date_text;
  if (const ZenroElement* date = find_child(item, "INTERNALDATE")) {
    auto local_time = attr_opt(*date, "localTime");
    // The local time attribute is preferred; when missing or empty, the element's own text is
    // used.
    date_text = local_time && !local_time->empty() ? *local_time : date->text.value_or(std::string());
  }
  email.date = parse_date(date_text);

  const std::string size_text = child_text(item, "SIZE");
  // The placeholder set above doubles as the sign of a missing subject, so the two texts must stay
  // the same. One of sender, subject or non-zero size is enough to keep the item.
  if (email.from.empty() && email.subject == "(No Subject)" && (size_text.empty() || size_text == "0")) {
    return std::nullopt;
  }
  // A size that does not parse becomes 0 here but does not drop the item, since the test above
  // looks at the text.
  email.size = parse_u64(size_text).value_or(0);

  email.flags = split_flags(child_text(item, "FLAGS"));
  // Any one sign is enough. The content type is searched for the words, so parameters after them
  // do no harm.
  email.hasAttachment = has_flag(email.flags, "$HasAttachment") || has_flag(email.flags, "Attachment") ||
                        has_flag(email.flags, "$Attachment") ||
                        contains(child_text(item, "Content-Type"), "multipart/mixed");
  email.read = has_flag(email.flags, "Seen");
  email.flagged = has_flag(email.flags, "Flagged");
  email.uid = attr_text(item, "UID");
  email.folder = std::string(folder);
  return email;
}

// The optional keys are left out when unset; the others are written even if empty, as `read_email`
// requires them.
void write_email(JsonText& w, const Email& email) {
  w.begin_object();
  w.key("uid").string(email.uid);
  w.key("folder").string(email.folder);
  w.key("from").string(email.from);
  w.key("to").string(email.to);
  if (email.cc) w.key("cc").string(*email.cc);
  if (email.bcc) w.key("bcc").string(*email.bcc);
  if (email.toList) w.key("toList").strings(*email.toList);
  if (email.ccList) w.key("ccList").strings(*email.ccList);
  if (email.bccList) w.key("bccList").strings(*email.bccList);
  w.key("subject").string(email.subject);
  w.key("date").string(email.date);
  w.key("size").number(email.size);
  w.key("flags").strings(email.flags);
  w.key("hasAttachment").boolean(email.hasAttachment);
  w.key("read").boolean(email.read);
  w.key("flagged").boolean(email.flagged);
  w.end_object();
}

std::string summary_error_object(std::string_view reader_error, std::string_view item_text) {
  // Placed between the quotes as they are: the front end only looks for the
  // "_error" key.
  const std::string error = replace_all("json: " + std::string(reader_error), '"', "'");
  // The cut comes before the escaping, so it cannot split a doubled backslash; the preview may
  // therefore grow longer than the cut text.
  const std::string preview = replace_all(replace_all(utf8_prefix(item_text, 200), '\\', "\\\\"), '"', "'");
  return "{\"_error\":\"" + error + "\",\"_preview\":\"" + preview + "\"}";
}

}  // namespace norva::engine
