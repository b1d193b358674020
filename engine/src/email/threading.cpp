/*
 * Groups email summaries into conversations and answers each request with a whole thread list as
 * JSON text. Nothing is kept between calls: the caller passes the earlier list back in, so what
 * the writer emits must stay readable by the strict thread reader. Subjects first lose their reply
 * and forward prefixes, then messages with one subject join a thread when they lie within 30 days
 * of its earliest or latest message. A full build sorts indexes and fills in latest message and
 * participants at the end, while adding and removing edit the threads they have just read.
 */
#include "email/threading.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/json/record.hpp"
#include "email/summary_read.hpp"
#include "utils/json_text.hpp"
#include "utils/text.hpp"
#include "utils/unicode_case.hpp"
#include "utils/utf8.hpp"

namespace norva::engine {

namespace {

using json::Presence;
using json::Source;

// Thirty days: 30 * 86400 * 1000 milliseconds. The comparisons use <=, so a gap of exactly 30 days
// still joins.
constexpr double kTimeWindowMs = 2592000000.0;

// Entries must be lower case and ASCII, since they are matched against a lowered head and their
// byte size serves as a character count. One longer than eight characters also needs a larger
// count in normalize_subject.
constexpr std::array<std::string_view, 12> kPrefixes = {
    "re:", "fwd:", "fw:", "aw:", "wg:", "antwort:", "sv:", "vs:", "ref:", "rif:", "tr:", "trs:"};

// Length in bytes of the first `count` characters of `s` (a byte that starts
// no character counts as one, as the lower-case mapping keeps it alone).
size_t char_bytes(std::string_view s, size_t count) {
  size_t pos = 0;
  for (; count > 0 && pos < s.size(); --count) {
    uint32_t cp = 0;
    const size_t len = decode_utf8(s, pos, cp);
    pos += len == 0 ? 1 : len;
  }
  return pos;
}

// ---- reading threads ----

bool read_email_list(Source& s, std::vector<Email>& out) { return json::read_list<Email>(s, out, read_email); }

// Every key is required, so each one needs its counterpart in write_thread, or a list written here
// could not be read back.
constexpr json::Field<ConversationThread> kThreadFields[] = {
    {"id", Presence::Required, [](Source& s, ConversationThread& t) { return json::read_str(s, t.id); }},
    {"normalizedSubject", Presence::Required,
     [](Source& s, ConversationThread& t) { return json::read_str(s, t.normalizedSubject); }},
    {"emails", Presence::Required, [](Source& s, ConversationThread& t) { return read_email_list(s, t.emails); }},
    {"latestEmail", Presence::Required, [](Source& s, ConversationThread& t) { return read_email(s, t.latestEmail); }},
    {"unreadCount", Presence::Required,
     [](Source& s, ConversationThread& t) { return json::read_u32(s, t.unreadCount); }},
    {"totalCount", Presence::Required,
     [](Source& s, ConversationThread& t) { return json::read_u32(s, t.totalCount); }},
    {"hasAttachment", Presence::Required,
     [](Source& s, ConversationThread& t) { return json::read_bool(s, t.hasAttachment); }},
    {"participants", Presence::Required,
     [](Source& s, ConversationThread& t) { return json::read_str_list(s, t.participants); }},
    {"folders", Presence::Required, [](Source& s, ConversationThread& t) { return json::read_str_list(s, t.folders); }},
};
constexpr json::RecordSpec<ConversationThread> kThreadSpec{"struct ConversationThread",
                                                           "struct ConversationThread with 9 elements", kThreadFields};

// Accepts nothing but an object: any other kind fails here with the spec's type name, before
// read_record sees it.
bool read_thread(Source& s, ConversationThread& out) {
  json::Kind kind;
  if (!s.peek(kind)) return false;
  if (kind != json::Kind::Object) return json::fail_invalid_type(s, kThreadSpec.type_name);
  return json::read_record(s, kThreadSpec, out);
}

bool read_thread_list(Source& s, std::vector<ConversationThread>& out) {
  return json::read_list<ConversationThread>(s, out, read_thread);
}

// ---- writing ----

void write_thread(JsonText& w, const ConversationThread& t) {
  w.begin_object();
  w.key("id").string(t.id);
  w.key("normalizedSubject").string(t.normalizedSubject);
  w.key("emails").begin_array();
  for (const auto& email : t.emails) write_email(w, email);
  w.end_array();
  w.key("latestEmail");
  write_email(w, t.latestEmail);
  w.key("unreadCount").number(uint64_t{t.unreadCount});
  w.key("totalCount").number(uint64_t{t.totalCount});
  w.key("hasAttachment").boolean(t.hasAttachment);
  w.key("participants").strings(t.participants);
  w.key("folders").strings(t.folders);
  w.end_object();
}

std::string write_threads(const std::vector<ConversationThread>& threads) {
  std::string out;
  JsonText w(out);
  w.begin_array();
  for (const auto& t : threads) write_thread(w, t);
  w.end_array();
  return out;
}

// ---- thread contents ----

std::string participant_name(const std::string& from) {
  if (from.empty()) return "Unknown";
  const size_t lt = from.find('<');
  if (lt == std::string::npos) return from;
  // A sender such as "Sales Desk" <x> becomes Sales Desk, without the quotes. Text with no '<' has
  // already been returned as it stands.
  std::string_view name = trim(std::string_view(from).substr(0, lt));
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  while (!name.empty() && name.back() == '"') name.remove_suffix(1);
  // With nothing usable before the '<', the whole sender text stands in for the name.
  return name.empty() ? from : std::string(name);
}

// Participants as messages are appended: the same list as recomputing it from
// every message after each append, without going over them again.
class Participants {
 public:
  // The lowered name decides whether a participant is new, while the list keeps the spelling met
  // first. Two senders with the same display name therefore count as one participant.
  void add(const Email& email) {
    std::string name = participant_name(email.from);
    if (seen_.insert(to_lower(name)).second) names_.push_back(std::move(name));
  }
  // Not const, so that callers can move the list out when they are done. Adding afterwards would
  // go wrong, as seen_ still holds the names that were moved away.
  std::vector<std::string>& names() { return names_; }

 private:
  std::vector<std::string> names_;
  std::unordered_set<std::string> seen_;
};

// A linear search that keeps folders in the order they were first met.
void add_folder(std::vector<std::string>& folders, const std::string& folder) {
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

// Builds a complete one-message thread for add_email_to_thread. The full build has its own
// starter, which leaves latest message and participants for later.
ConversationThread new_thread(std::string id, std::string subject, const Email& email) {
  ConversationThread t;
  t.id = std::move(id);
  t.normalizedSubject = std::move(subject);
  t.emails = {email};
  t.latestEmail = email;
  t.unreadCount = email.read ? 0 : 1;
  t.totalCount = 1;
  t.hasAttachment = email.hasAttachment;
  t.participants = thread_participants(t.emails);
  t.folders = {email.folder};
  return t;
}

// Messages without a usable subject are not grouped; uid 7 in INBOX gets "_empty_7_INBOX".
std::string empty_subject_id(const Email& email) { return "_empty_" + email.uid + "_" + email.folder; }

// Stable sort by a time computed once per item (dates are parsed, not stored).
template <class T, class Time>
void stable_sort_by_time(std::vector<T>& items, Time time_of, bool newest_first) {
  // Pairs each time with its item's index, so that only small pairs move during the sort. Equal
  // times keep their input order in both directions.
  std::vector<std::pair<double, size_t>> keys;
  keys.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(time_of(items[i]), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [&](const auto& a, const auto& b) { return newest_first ? a.first > b.first : a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  // Each index occurs exactly once in keys, so no item is moved from twice.
  for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
  items = std::move(sorted);
}

void sort_oldest_first(std::vector<Email>& emails) {
  stable_sort_by_time(
      emails, [](const Email& e) { return email_time(e.date); }, false);
}

// Reads latestEmail, which must therefore be settled before this is called.
void sort_newest_first(std::vector<ConversationThread>& threads) {
  stable_sort_by_time(
      threads, [](const ConversationThread& t) { return email_time(t.latestEmail.date); }, true);
}

// A thread while the list is built: its latest message and participants are
// kept as indexes and a set, and written out once at the end.
struct Building {
  ConversationThread thread;
  // Index into thread.emails in the order of appending; it stops being valid once that list is
  // sorted.
  size_t latest = 0;
  double latest_time = 0;
  Participants participants;
};

// The time span, in milliseconds, of one thread among those sharing a subject, and the id that
// leads to it.
struct Cluster {
  double earliest;
  double latest;
  std::string id;
};

}  // namespace

// Strips prefixes until none is left, so "Re: FWD: Budget" becomes "budget" and a bare "Re:"
// becomes empty. Each pass removes at least three characters, so the loop ends.
std::string normalize_subject(std::string_view subject) {
  if (subject.empty()) return {};
  std::string_view s = trim(subject);
  for (;;) {
    // The longest prefix has eight characters: only those need lowering.
    const std::string head = to_lower(s.substr(0, char_bytes(s, 8)));
    const auto prefix =
        std::find_if(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return head.starts_with(p); });
    if (prefix == kPrefixes.end()) break;
    // Counts characters in the original text, because lowering can change how many bytes a
    // character takes.
    s = trim(s.substr(char_bytes(s, prefix->size())));
  }
  return to_lower(s);
}

double email_time(std::string_view date) {
  date = trim(date);
  if (date.empty()) return 0;
  const auto pieces = split(date, 'T');
  std::vector<int64_t> day_parts;
  for (std::string_view piece : split(pieces[0], '-')) {
    // A piece that is not a number is dropped rather than read as zero, so a date with fewer than
    // three numbers left falls out below.
    if (auto n = parse_i64(piece)) day_parts.push_back(*n);
  }
  if (day_parts.size() < 3) return 0;
  std::string_view time = pieces.size() > 1 ? pieces[1] : std::string_view("00:00:00");
  while (!time.empty() && time.back() == 'Z') time.remove_suffix(1);
  std::vector<int64_t> time_parts;
  for (std::string_view piece : split(time, ':')) {
    if (auto n = parse_i64(piece)) time_parts.push_back(*n);
  }
  // Pads missing hours, minutes or seconds with zero and never shortens the list, so the three
  // reads below stay in range.
  time_parts.resize(std::max<size_t>(time_parts.size(), 3), 0);

  static constexpr int kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int64_t year = day_parts[0], month = day_parts[1], day = day_parts[2];
  // In floating point: years and days beyond any calendar must not overflow.
  const double y = static_cast<double>(year);
  // For 2024-03-01 this gives 365 * 54 + 13 = 19723 days; the month adds 59, the leap day 1 and
  // the first of the month 0, making 19783 days since 1970.
  double days = 365.0 * (y - 1970) + std::trunc((y - 1969) / 4);
  if (month >= 1 && month <= 12) days += kDaysBefore[month];
  if (month > 2 && year % 4 == 0) days += 1;
  days += static_cast<double>(day) - 1;
  return (days * 86400 + static_cast<double>(time_parts[0]) * 3600 + static_cast<double>(time_parts[1]) * 60 +
          static_cast<double>(time_parts[2])) *
         1000;
}

std::vector<std::string> thread_participants(const std::vector<Email>& emails) {
  Participants p;
  for (const auto& email : emails) p.add(email);
  return std::move(p.names());
}

std::string build_threads(std::string_view emails_json) {
  auto read = json::read_text<std::vector<Email>>(emails_json, read_email_list);
  if (!read) return "[]";
  std::vector<Email>& emails = *read;

  std::vector<double> times(emails.size());
  std::vector<size_t> order(emails.size());
  for (size_t i = 0; i < emails.size(); ++i) {
    times[i] = email_time(emails[i].date);
    order[i] = i;
  }
  // Works from oldest to newest, so a cluster grows forward in time; equal times keep the order of
  // the input. Sorting indexes leaves emails and times aligned.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return times[a] < times[b]; });

  // Keyed by normalized subject; each entry lists that subject's threads in the order they were
  // started.
  std::unordered_map<std::string, std::vector<Cluster>> clusters;
  // A deque: threads never move while messages are appended to them.
  std::deque<Building> threads;
  std::unordered_map<std::string, size_t> by_id;

  auto start = [](std::string id, std::string subject, Email& email, double time) {
    Building b;
    b.thread.id = std::move(id);
    b.thread.normalizedSubject = std::move(subject);
    b.thread.unreadCount = email.read ? 0 : 1;
    b.thread.totalCount = 1;
    b.thread.hasAttachment = email.hasAttachment;
    b.thread.folders = {email.folder};
    b.participants.add(email);
    // The message is moved last, after its other fields have been read.
    b.thread.emails.push_back(std::move(email));
    b.latest_time = time;
    return b;
  };

  for (size_t i : order) {
    Email& email = emails[i];
    const double t = times[i];
    std::string subject = normalize_subject(email.subject);
    std::string id;
    if (subject.empty()) {
      id = empty_subject_id(email);
    } else {
      auto& list = clusters[subject];
      // Takes the first cluster in reach. Messages on days 0, 25 and 50 form one thread, since
      // each lies within 30 days of the one before; the next on day 90 starts another.
      auto found = std::find_if(list.begin(), list.end(), [&](const Cluster& c) {
        return std::abs(t - c.earliest) <= kTimeWindowMs || std::abs(t - c.latest) <= kTimeWindowMs;
      });
      if (found != list.end()) {
        found->earliest = std::min(found->earliest, t);
        found->latest = std::max(found->latest, t);
        id = found->id;
      } else {
        // The number of earlier clusters makes the id unique within the subject: "budget:0", then
        // "budget:1".
        id = subject + ":" + std::to_string(list.size());
        list.push_back({t, t, id});
      }
    }

    const auto existing = by_id.find(id);
    if (existing == by_id.end()) {
      // Must come before the push_back, while threads.size() is still the index the new thread
      // will get.
      by_id.emplace(id, threads.size());
      threads.push_back(start(std::move(id), std::move(subject), email, t));
      continue;
    }
    Building& b = threads[existing->second];
    // The same uid and folder came up again without a subject: the later message replaces the
    // earlier one instead of being counted twice.
    if (subject.empty()) {
      b = start(std::move(id), std::move(subject), email, t);
      continue;
    }
    ConversationThread& thread = b.thread;
    // The size before appending is the index this message will have. On equal times the message
    // appended first stays the latest.
    if (b.latest_time < t) {
      b.latest = thread.emails.size();
      b.latest_time = t;
    }
    thread.totalCount += 1;
    if (!email.read) thread.unreadCount += 1;
    if (email.hasAttachment) thread.hasAttachment = true;
    add_folder(thread.folders, email.folder);
    b.participants.add(email);
    thread.emails.push_back(std::move(email));
  }

  std::vector<ConversationThread> out;
  out.reserve(threads.size());
  for (auto& b : threads) {
    // Copied out before the sort below, which may change what the index points to.
    b.thread.latestEmail = b.thread.emails[b.latest];
    b.thread.participants = std::move(b.participants.names());
    sort_oldest_first(b.thread.emails);
    out.push_back(std::move(b.thread));
  }
  sort_newest_first(out);
  return write_threads(out);
}

// An unreadable list answers "[]", while an unreadable message hands the given list text back
// unchanged.
std::string add_email_to_thread(std::string_view threads_json, std::string_view email_json) {
  auto threads = json::read_text<std::vector<ConversationThread>>(threads_json, read_thread_list);
  if (!threads) return "[]";
  auto email = json::read_text<Email>(email_json, read_email);
  if (!email) return std::string(threads_json);

  std::string subject = normalize_subject(email->subject);
  // Goes to the front with no search and no sorting, so the other threads keep their order.
  if (subject.empty()) {
    threads->insert(threads->begin(), new_thread(empty_subject_id(*email), {}, *email));
    return write_threads(*threads);
  }

  const double t = email_time(email->date);
  // The span is worked out from the messages, as the JSON carries none. A thread covering days 0
  // to 20 takes a message from day 50 but not one from day 51.
  auto near = [&](const ConversationThread& thread) {
    if (thread.normalizedSubject != subject || thread.emails.empty()) return false;
    double earliest = email_time(thread.emails.front().date);
    double latest = earliest;
    for (const auto& e : thread.emails) {
      const double et = email_time(e.date);
      earliest = std::min(earliest, et);
      latest = std::max(latest, et);
    }
    return std::abs(earliest - t) <= kTimeWindowMs || std::abs(latest - t) <= kTimeWindowMs;
  };
  const auto found = std::find_if(threads->begin(), threads->end(), near);
  if (found != threads->end()) {
    ConversationThread& thread = *found;
    thread.emails.push_back(*email);
    sort_oldest_first(thread.emails);
    thread.totalCount += 1;
    if (!email->read) thread.unreadCount += 1;
    if (email->hasAttachment) thread.hasAttachment = true;
    add_folder(thread.folders, email->folder);
    thread.participants = thread_participants(thread.emails);
    // Strictly later only: a message with the same time does not displace the current latest one.
    if (email_time(thread.latestEmail.date) < t) thread.latestEmail = *email;
  } else {
    // Placed in front before the stable sort, so it precedes older entries whose latest time is
    // equal.
    threads->insert(threads->begin(), new_thread(subject + ":new", subject, *email));
  }
  sort_newest_first(*threads);
  return write_threads(*threads);
}

// Uid and folder must both match, and each thread loses at most its first match.
std::string remove_email_from_thread(std::string_view threads_json, std::string_view uid, std::string_view folder) {
  auto threads = json::read_text<std::vector<ConversationThread>>(threads_json, read_thread_list);
  if (!threads) return "[]";
  std::vector<ConversationThread> kept;
  kept.reserve(threads->size());
  for (auto& thread : *threads) {
    auto& emails = thread.emails;
    const auto found =
        std::find_if(emails.begin(), emails.end(), [&](const Email& e) { return e.uid == uid && e.folder == folder; });
    if (found == emails.end()) {
      kept.push_back(std::move(thread));
      continue;
    }
    // Noted before the erase, which invalidates found.
    const bool unread = !found->read;
    emails.erase(found);
    // Counts that disagree with the list must not wrap around below zero.
    if (thread.totalCount > 0) thread.totalCount -= 1;
    if (unread && thread.unreadCount > 0) thread.unreadCount -= 1;
    // A thread that has lost its last message is left out of the answer.
    if (emails.empty()) continue;
    // Relies on the messages being stored oldest first, as the two functions above write them.
    thread.latestEmail = emails.back();
    thread.hasAttachment = std::any_of(emails.begin(), emails.end(), [](const Email& e) { return e.hasAttachment; });
    thread.participants = thread_participants(emails);
    std::vector<std::string> folders;
    folders.reserve(emails.size());
    for (const auto& e : emails) folders.push_back(e.folder);
    // Rebuilt from the remaining messages; std::unique drops only neighbouring duplicates, hence
    // the sort. The folders end up in sorted order here, not in the order first met.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    thread.folders = std::move(folders);
    kept.push_back(std::move(thread));
  }
  return write_threads(kept);
}

}  // namespace norva::engine
