/*
 * Builds, writes and reads entries of the mail index. An incoming item is first reduced to
 * ItemFields by one of two readers, chosen by its shape, and build_email_index then derives the
 * id, lower-case addresses, flag booleans, labels and date from those raw fields. The writer and
 * the kFields table describe the same JSON object from both sides and have to change together. Bad
 * or absent input falls back to empty, zero or default values while building, whereas reading a
 * stored entry goes through a strict record description.
 */
#include "cache/index_entry.hpp"

#include <algorithm>
#include <array>

#include "core/json/record.hpp"
#include "element/zenro_element.hpp"
#include "email/summary.hpp"
#include "utils/json_read.hpp"
#include "utils/json_text.hpp"
#include "utils/text.hpp"
#include "utils/unicode_case.hpp"
#include "utils/utf8.hpp"

namespace norva::engine {

namespace {

// Flags listed here never become labels in apply_flags. The size is spelled out: a larger number
// than there are names would leave empty views at the end, and an empty flag would then count as a
// system flag.
constexpr std::array<std::string_view, 13> kSystemFlags = {
    "Seen",   "Flagged", "Answered", "Redirected",     "Draft",      "Deleted",    "Junk",
    "Recent", "MDNSent", "RECALL",   "$HasAttachment", "Attachment", "$Attachment"};

// The comparison is exact, so "seen" does not count as "Seen".
bool has_flag(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// The raw fields an item gives before the derived ones are worked out.
struct ItemFields {
  // A field the source lacks stays empty. An email record never fills replyTo, priority, color,
  // contentType, messageId or references.
  std::string uid, from, to, cc, replyTo, subject, priority, color, contentType, messageId, references;
  IndexDate date;
  uint64_t size = 0;
  std::vector<std::string> flags;
};

// Gives an empty string when the item is no object, the key is absent or the value is not a
// string, so callers need no checks of their own.
std::string string_member(const json::Value& item, const char* key) {
  if (!item.is_object()) return {};
  const auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads the members one by one and skips those of the wrong type, so one bad member does not cost
// the rest of the record.
ItemFields from_email_record(const json::Value& item) {
  ItemFields f;
  f.uid = string_member(item, "uid");
  f.from = string_member(item, "from");
  f.to = string_member(item, "to");
  f.cc = string_member(item, "cc");
  f.subject = string_member(item, "subject");
  if (!item.is_object()) return f;

  // A negative or fractional size fails this test and leaves the size at 0.
  if (const auto it = item.find("size"); it != item.end() && it->is_number_unsigned()) {
    f.size = it->get<uint64_t>();
  }
  // Text goes through the index's date rule and fills both date and dateStr. A number is taken as
  // the date unchanged, and dateStr stays empty.
  if (const auto it = item.find("date"); it != item.end()) {
    if (it->is_string())
      f.date = index_date_from_text(it->get_ref<const std::string&>());
    else if (it->is_number())
      f.date.date = it->get<double>();
  }
  if (const auto it = item.find("flags"); it != item.end() && it->is_array()) {
    for (const auto& flag : *it) {
      if (flag.is_string()) f.flags.push_back(flag.get<std::string>());
    }
  }
  // The boolean is turned into a flag because build_email_index works out hasAttachment from flags
  // and content type, and a record has no content type here. The inner test keeps the flag from
  // appearing twice.
  if (const auto it = item.find("hasAttachment"); it != item.end() && it->is_boolean() && it->get<bool>()) {
    if (!has_flag(f.flags, "$HasAttachment")) f.flags.emplace_back("$HasAttachment");
  }
  return f;
}

// A child as the index shows it: "Name <text>" when it has a name, else its
// text. Unlike the summaries' address text, the name is never quoted and is
// kept with an empty address.
std::string render(const ZenroElement& child) {
  std::string text = child.text.value_or(std::string());
  // With realName "Ann" and text "ann@x" this gives "Ann <ann@x>"; extract_address later takes the
  // part in brackets.
  if (auto name = attr_opt(child, "realName")) return *name + " <" + text + ">";
  return text;
}

std::string render_first(const ZenroElement& item, std::string_view tag) {
  const ZenroElement* child = find_child(item, tag);
  return child ? render(*child) : std::string();
}

// Joins every child with this tag in document order, for example "Ann <ann@x>, bob@x". Without
// such children the result is empty.
std::string render_all(const ZenroElement& item, std::string_view tag) {
  std::vector<std::string> parts;
  if (item.children) {
    for (const auto& child : *item.children) {
      if (child.tag != tag) continue;
      // A child with neither name nor text would leave an empty place between two commas.
      if (!attr_opt(child, "realName") && child.text.value_or(std::string()).empty()) continue;
      parts.push_back(render(child));
    }
  }
  return join(parts, ", ");
}

// An element that does not read still yields an item, with the placeholder subject and everything
// else empty, so building an entry goes on.
ItemFields from_zenro_item(const json::Value& value) {
  ItemFields f;
  auto read = read_zenro_element_value(value);
  if (!read) {
    f.subject = "(No Subject)";
    return f;
  }
  const ZenroElement& item = *read;
  f.uid = attr_text(item, "UID");
  f.from = render_first(item, "E-From");
  f.subject = render_first(item, "Subject");
  // The placeholder is set for server items; a record without a subject keeps an empty one.
  if (f.subject.empty()) f.subject = "(No Subject)";
  f.priority = render_first(item, "Pty");
  f.color = render_first(item, "X-Color");
  f.contentType = render_first(item, "Content-Type");
  f.messageId = render_first(item, "Message-ID");
  f.references = render_first(item, "References");
  f.replyTo = render_first(item, "Reply-To");
  // E-Reply-To is consulted when Reply-To is absent or empty.
  if (f.replyTo.empty()) f.replyTo = render_first(item, "E-Reply-To");
  f.to = render_all(item, "E-To");
  f.cc = render_all(item, "E-Cc");

  if (const ZenroElement* date = find_child(item, "INTERNALDATE")) {
    // Unlike the summaries, an empty localTime still wins over the text.
    auto local_time = attr_opt(*date, "localTime");
    f.date = index_date_from_text(local_time ? *local_time : date->text.value_or(std::string()));
  }
  if (const ZenroElement* size = find_child(item, "SIZE")) {
    // Absent or unreadable text counts as size 0.
    f.size = parse_u64(size->text.value_or(std::string())).value_or(0);
  }
  if (const ZenroElement* flags = find_child(item, "FLAGS")) {
    std::string text = flags->text.value_or(std::string());
    // The flags can come as a bracketed list: "(Seen Flagged)" has to become "Seen Flagged" before
    // splitting, or the brackets would stick to the first and last names and has_flag would miss
    // them.
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '(' || c == ')'; }), text.end());
    f.flags = split_flags(text);
  }
  return f;
}

// Maps words and digits to three values regardless of case: "1" and "2" are high, "4" and "5" low.
// Anything else, including "3" and an empty text, is normal.
std::string priority_of(std::string_view source) {
  const std::string p = to_lower(source);
  if (p == "high" || p == "1" || p == "2") return "high";
  if (p == "low" || p == "4" || p == "5") return "low";
  return "normal";
}

// Signed decimal field at [pos, pos + len), none when it does not read or its
// ends split a character.
std::optional<int64_t> date_field(std::string_view s, size_t pos, size_t len) {
  // The date text can be arbitrary UTF-8, so a fixed position may fall inside a multi-byte
  // character. The caller makes sure the text reaches as far as pos + len.
  if (!is_char_boundary(s, pos) || !is_char_boundary(s, pos + len)) return std::nullopt;
  return parse_i64(s.substr(pos, len));
}

// 2000 and 2024 are leap years, 1900 is not.
bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// ---- reading ----

using json::Presence;
using json::Source;

// These templates turn a member pointer into a plain function of one common type, so each row of
// kFields can name its target member directly.
template <std::string EmailIndex::*M>
bool str(Source& s, EmailIndex& e) {
  return json::read_str(s, e.*M);
}
template <std::vector<std::string> EmailIndex::*M>
bool str_list(Source& s, EmailIndex& e) {
  return json::read_str_list(s, e.*M);
}
template <bool EmailIndex::*M>
bool flag(Source& s, EmailIndex& e) {
  return json::read_bool(s, e.*M);
}
template <double EmailIndex::*M>
bool time(Source& s, EmailIndex& e) {
  return read_f64_or_null(s, e.*M);
}
template <std::optional<std::string> EmailIndex::*M>
bool opt_str(Source& s, EmailIndex& e) {
  return json::read_opt_str(s, e.*M);
}

bool size(Source& s, EmailIndex& e) { return json::read_u64(s, e.size); }
// Reads into an optional, so an entry without the list stays distinct from one with an empty list.
bool exts(Source& s, EmailIndex& e) {
  return json::read_optional<std::vector<std::string>>(s, e.attachmentExts, json::read_str_list);
}

// The names must match the keys in write_email_index. The three Optional rows are the ones the
// writer leaves out when unset; marking them Required would make such entries unreadable.
constexpr json::Field<EmailIndex> kFields[] = {
    {"id", Presence::Required, str<&EmailIndex::id>},
    {"folder", Presence::Required, str<&EmailIndex::folder>},
    {"uid", Presence::Required, str<&EmailIndex::uid>},
    {"username", Presence::Required, str<&EmailIndex::username>},
    {"from", Presence::Required, str<&EmailIndex::from>},
    {"fromEmail", Presence::Required, str<&EmailIndex::fromEmail>},
    {"to", Presence::Required, str<&EmailIndex::to>},
    {"toEmails", Presence::Required, str_list<&EmailIndex::toEmails>},
    {"cc", Presence::Required, str<&EmailIndex::cc>},
    {"ccEmails", Presence::Required, str_list<&EmailIndex::ccEmails>},
    {"replyTo", Presence::Required, str<&EmailIndex::replyTo>},
    {"subject", Presence::Required, str<&EmailIndex::subject>},
    {"subjectLower", Presence::Required, str<&EmailIndex::subjectLower>},
    {"date", Presence::Required, time<&EmailIndex::date>},
    {"dateStr", Presence::Required, str<&EmailIndex::dateStr>},
    {"size", Presence::Required, size},
    {"flags", Presence::Required, str_list<&EmailIndex::flags>},
    {"read", Presence::Required, flag<&EmailIndex::read>},
    {"flagged", Presence::Required, flag<&EmailIndex::flagged>},
    {"answered", Presence::Required, flag<&EmailIndex::answered>},
    {"forwarded", Presence::Required, flag<&EmailIndex::forwarded>},
    {"draft", Presence::Required, flag<&EmailIndex::draft>},
    {"junk", Presence::Required, flag<&EmailIndex::junk>},
    {"deleted", Presence::Required, flag<&EmailIndex::deleted>},
    {"labels", Presence::Required, str_list<&EmailIndex::labels>},
    {"priority", Presence::Required, str<&EmailIndex::priority>},
    {"color", Presence::Required, str<&EmailIndex::color>},
    {"hasAttachment", Presence::Required, flag<&EmailIndex::hasAttachment>},
    {"messageId", Presence::Required, str<&EmailIndex::messageId>},
    {"references", Presence::Required, str<&EmailIndex::references>},
    {"contentType", Presence::Required, str<&EmailIndex::contentType>},
    {"isCalendarEvent", Presence::Required, flag<&EmailIndex::isCalendarEvent>},
    {"isSigned", Presence::Required, flag<&EmailIndex::isSigned>},
    {"bodyText", Presence::Optional, opt_str<&EmailIndex::bodyText>},
    {"bodyIndexed", Presence::Required, flag<&EmailIndex::bodyIndexed>},
    {"attachmentText", Presence::Optional, opt_str<&EmailIndex::attachmentText>},
    {"attachmentExts", Presence::Optional, exts},
    {"cachedAt", Presence::Required, time<&EmailIndex::cachedAt>},
};

// The 38 is written by hand and matches the rows of kFields, so a new row means a new number here.
constexpr json::RecordSpec<EmailIndex> kSpec{"struct EmailIndex", "struct EmailIndex with 38 elements", kFields};

}  // namespace

EmailIndex build_email_index(const json::Value& item, std::string_view folder, std::string_view username,
                             double cachedAt) {
  // An object with a "_tagName" member is a server element; anything else, even a value that is no
  // object, is treated as an email record.
  const bool is_element = item.is_object() && item.contains("_tagName");
  ItemFields f = is_element ? from_zenro_item(item) : from_email_record(item);

  EmailIndex e;
  // Folder "INBOX" and uid "42" give the id "INBOX:42". The uid is moved out of f further down, so
  // the id has to be made first.
  e.id = std::string(folder) + ":" + f.uid;
  e.folder = std::string(folder);
  e.uid = std::move(f.uid);
  e.username = std::string(username);
  // The address is derived before the display text is moved away; the to and cc pairs and the
  // subject below keep the same order.
  e.fromEmail = extract_address(f.from);
  e.from = std::move(f.from);
  e.toEmails = extract_address_list(f.to);
  e.to = std::move(f.to);
  e.ccEmails = extract_address_list(f.cc);
  e.cc = std::move(f.cc);
  e.replyTo = std::move(f.replyTo);
  e.subjectLower = to_lower(f.subject);
  e.subject = std::move(f.subject);
  e.date = f.date.date;
  e.dateStr = std::move(f.date.dateStr);
  e.size = f.size;
  e.flags = std::move(f.flags);
  // Works on e.flags, so it has to follow the move above.
  apply_flags(e);
  e.priority = priority_of(f.priority);
  e.color = std::move(f.color);
  // Either one of three flag spellings or a multipart/mixed content type marks an attachment. The
  // three content type tests read f.contentType and so must stay above its move.
  e.hasAttachment = has_flag(e.flags, "$HasAttachment") || has_flag(e.flags, "Attachment") ||
                    has_flag(e.flags, "$Attachment") || contains(f.contentType, "multipart/mixed");
  e.isCalendarEvent = contains(f.contentType, "text/calendar");
  e.isSigned = contains(f.contentType, "multipart/signed");
  e.messageId = std::move(f.messageId);
  e.references = std::move(f.references);
  e.contentType = std::move(f.contentType);
  // The body and attachment keywords stay unset and bodyIndexed false; CacheStore fills them in
  // later.
  e.cachedAt = cachedAt;
  return e;
}

// Also called by CacheStore::update_flags, so it must give the same result however often it runs.
// It derives its values from e.flags alone.
void apply_flags(EmailIndex& e) {
  e.read = has_flag(e.flags, "Seen");
  e.flagged = has_flag(e.flags, "Flagged");
  e.answered = has_flag(e.flags, "Answered");
  e.forwarded = has_flag(e.flags, "Redirected");
  e.draft = has_flag(e.flags, "Draft");
  e.junk = has_flag(e.flags, "Junk");
  e.deleted = has_flag(e.flags, "Deleted");
  // Without this, labels from an earlier call would pile up.
  e.labels.clear();
  for (const auto& f : e.flags) {
    // Names with a leading minus are not labels. The empty test protects front(), which needs at
    // least one character.
    if (!f.empty() && f.front() == '-') continue;
    if (std::find(kSystemFlags.begin(), kSystemFlags.end(), f) != kSystemFlags.end()) continue;
    e.labels.push_back(f);
  }
}

// Writes the keys in the order of kFields. The caller owns the writer, so an entry can be placed
// inside a larger JSON text.
void write_email_index(JsonText& w, const EmailIndex& e) {
  w.begin_object();
  w.key("id").string(e.id);
  w.key("folder").string(e.folder);
  w.key("uid").string(e.uid);
  w.key("username").string(e.username);
  w.key("from").string(e.from);
  w.key("fromEmail").string(e.fromEmail);
  w.key("to").string(e.to);
  w.key("toEmails").strings(e.toEmails);
  w.key("cc").string(e.cc);
  w.key("ccEmails").strings(e.ccEmails);
  w.key("replyTo").string(e.replyTo);
  w.key("subject").string(e.subject);
  w.key("subjectLower").string(e.subjectLower);
  w.key("date").number(e.date);
  w.key("dateStr").string(e.dateStr);
  w.key("size").number(e.size);
  w.key("flags").strings(e.flags);
  w.key("read").boolean(e.read);
  w.key("flagged").boolean(e.flagged);
  w.key("answered").boolean(e.answered);
  w.key("forwarded").boolean(e.forwarded);
  w.key("draft").boolean(e.draft);
  w.key("junk").boolean(e.junk);
  w.key("deleted").boolean(e.deleted);
  w.key("labels").strings(e.labels);
  w.key("priority").string(e.priority);
  w.key("color").string(e.color);
  w.key("hasAttachment").boolean(e.hasAttachment);
  w.key("messageId").string(e.messageId);
  w.key("references").string(e.references);
  w.key("contentType").string(e.contentType);
  w.key("isCalendarEvent").boolean(e.isCalendarEvent);
  w.key("isSigned").boolean(e.isSigned);
  // An unset optional leaves its key out altogether rather than writing null, which suits the
  // Optional rows in kFields.
  if (e.bodyText) w.key("bodyText").string(*e.bodyText);
  w.key("bodyIndexed").boolean(e.bodyIndexed);
  if (e.attachmentText) w.key("attachmentText").string(*e.attachmentText);
  if (e.attachmentExts) w.key("attachmentExts").strings(*e.attachmentExts);
  w.key("cachedAt").number(e.cachedAt);
  w.end_object();
}

std::string email_index_json(const EmailIndex& entry) {
  std::string out;
  JsonText w(out);
  write_email_index(w, entry);
  return out;
}

bool read_email_index(json::Source& s, EmailIndex& out) { return json::read_record(s, kSpec, out); }

// Yields the normalised text and its milliseconds since 1970. For example "20240315T101530"
// becomes "2024-03-15T10:15:30" and 1710497730000. Empty text gives date 0 and an empty dateStr.
IndexDate index_date_from_text(std::string_view text) {
  IndexDate result;
  if (text.empty()) return result;
  // The length test comes first, so text[8] and the substr calls below stay inside the text.
  // Digits after the seconds are dropped.
  const bool compact = text.size() > 14 && text[8] == 'T' &&
                       std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == 'T'; });
  if (compact) {
    result.dateStr.append(text.substr(0, 4)).append("-").append(text.substr(4, 2)).append("-");
    result.dateStr.append(text.substr(6, 2)).append("T").append(text.substr(9, 2)).append(":");
    result.dateStr.append(text.substr(11, 2)).append(":").append(text.substr(13, 2));
  } else {
    result.dateStr = std::string(text);
  }
  const std::string_view s = result.dateStr;
  // The seconds end at position 19, so a shorter text such as "2024-03-15" keeps its dateStr but
  // has date 0. This also keeps the fixed positions below in range.
  if (s.size() <= 18) return result;

  // A field that does not read takes a default instead of failing the date: year 2000, time parts
  // 0, and for month and day the first.
  const int64_t y = date_field(s, 0, 4).value_or(2000);
  const auto month = date_field(s, 5, 2);
  const auto day = date_field(s, 8, 2);
  const int64_t hour = date_field(s, 11, 2).value_or(0);
  const int64_t minute = date_field(s, 14, 2).value_or(0);
  const int64_t second = date_field(s, 17, 2).value_or(0);

  // Days from 1970-01-01 to 1 January of y: whole years plus the leap days before y. For 1970 the
  // sum is 719050 + 492 - 19 + 4 = 719527, so the result is 0; for 2024 it is 19723.
  int64_t days = 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 - 719527;
  if (month && *month >= 2) {
    static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Months past December have no lengths of their own: the year's run.
    const int64_t before = std::min<int64_t>(*month - 1, 12);
    // The cap at 12 keeps m inside the table. March 2024 adds 31 + 28, and the leap day on the
    // next line makes it 60, giving day 19783.
    for (int64_t m = 0; m < before; ++m) days += kMonthDays[m];
    if (before >= 2 && is_leap(y)) days += 1;
  }
  // The first of the month adds nothing; the 15th adds 14, so 2024-03-15 is day 19797. The day is
  // not checked against the month's length, so a larger one runs on into the next month.
  if (day) days += *day - 1;
  result.date = static_cast<double>(((days * 24 + hour) * 60 + minute) * 60000 + second * 1000);
  return result;
}

// Takes what stands between the first "<" and the next ">", else the whole trimmed text. A "<"
// that is never closed falls under the second case.
std::string extract_address(std::string_view text) {
  const size_t open = text.find('<');
  if (open != std::string_view::npos) {
    const size_t close = text.find('>', open + 1);
    if (close != std::string_view::npos) return to_lower(text.substr(open + 1, close - open - 1));
  }
  return to_lower(trim(text));
}

std::vector<std::string> extract_address_list(std::string_view text) {
  std::vector<std::string> out;
  // Toggled by each double quote. While it is set commas do not split, so an unclosed quote makes
  // the rest of the text one entry.
  bool quoted = false;
  size_t start = 0;
  auto take = [&](size_t end) {
    std::string address = extract_address(trim(text.substr(start, end - start)));
    // Empty entries, as from "a@x,,b@x" or a trailing comma, are dropped.
    if (!address.empty()) out.push_back(std::move(address));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"')
      quoted = !quoted;
    else if (text[i] == ',' && !quoted) {
      take(i);
      start = i + 1;
    }
  }
  // The last entry has no comma after it, so it is taken here.
  if (!text.empty()) take(text.size());
  return out;
}

}  // namespace norva::engine
