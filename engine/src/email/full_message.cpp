/*
 * Turns a JSON element tree into one JSON record for a message. parse_full_email takes the first
 * "folderMessage", steps into its "EMail" child and walks that subtree several times: for bodies,
 * attachments, S/MIME state, a sync request and a calendar request. The walks fill separate
 * structs and share no state, and the results are written through a single JsonText, so the order
 * of the write calls is the order of the keys. An attached message is read by the same helpers as
 * the outer one, which makes attachments and inner messages nest to whatever depth the mail has.
 */
#include "email/full_message.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "element/zenro_element.hpp"
#include "email/invitation.hpp"
#include "email/summary_date.hpp"
#include "utils/json_text.hpp"
#include "utils/text.hpp"

namespace norva::engine {

namespace {

struct Bodies {
  std::string html;
  std::string text;
};

// Declared ahead because the two structs contain each other: InnerEmail may hold a vector of a
// type that is still incomplete, while the optional in Attachment needs InnerEmail complete.
// Swapping the two definitions would not compile.
struct Attachment;

struct InnerEmail {
  std::string subject, from, to;
  std::string cc;  // left out when empty
  std::string date;
  Bodies bodies;
  std::vector<Attachment> attachments;
};

// innerEmail is set only for "message/rfc822" parts; its presence makes the writer emit a nested
// message.
struct Attachment {
  std::string partId;
  std::string filename;
  std::string type;
  uint64_t size = 0;
  std::optional<std::string> contentID;
  std::string disposition;
  std::optional<InnerEmail> innerEmail;
};

struct SyncRequest {
  std::string title, request, params;
};

// Filled piecemeal by smime_state over the whole tree. found turns true with the first sign of
// S/MIME and decides whether the record gets an "smime" key.
struct SmimeState {
  bool signed_ = false;
  bool encrypted = false;
  std::optional<std::string> signerEmail, signerName, x509Base64, digestAlgorithm;
  bool found = false;
};

bool is_mime(const ZenroElement& e, std::string_view type, std::string_view subtype) {
  return e.tag == "MIME" && attr_text(e, "type") == type && attr_text(e, "subtype") == subtype;
}

bool is_attached_message(const ZenroElement& e) { return is_mime(e, "message", "rfc822"); }

std::string text_of(const ZenroElement* e) { return e && e->text ? *e->text : std::string(); }

// Keeps the longest HTML and the longest plain text. With HTML parts of 120 and 300 bytes the
// second wins; on equal length the earlier stays, as the comparison is strict. Attached messages
// are skipped, so their text can't replace the outer body.
void text_bodies(const ZenroElement& e, Bodies& out) {
  if (is_attached_message(e)) return;
  if (e.tag == "MIME" && e.text && attr_text(e, "type") == "text") {
    const std::string subtype = attr_text(e, "subtype");
    if (subtype == "html" && e.text->size() > out.html.size()) out.html = *e.text;
    if (subtype == "plain" && e.text->size() > out.text.size()) out.text = *e.text;
  }
  for (const auto& child : children_of(e)) text_bodies(child, out);
}

// The id may come under either of two attribute names; "contentID" wins when both are present.
std::optional<std::string> content_id(const ZenroElement& e) {
  if (auto id = attr_opt(e, "contentID")) return id;
  return attr_opt(e, "Content-ID");
}

// A size that does not parse as a number counts as 0, so the field can always be written.
uint64_t estimated_size(const ZenroElement& e) { return parse_u64(attr_text(e, "estimatedSize")).value_or(0); }

void collect_attachments(const ZenroElement& e, std::vector<Attachment>& out);

// Reads an attached message into an attachment that carries its own headers, bodies and
// attachments. Without an "EMail" child the inner message is still set, with empty fields.
Attachment attached_message(const ZenroElement& e) {
  Attachment a;
  a.partId = attr_text(e, "partID");
  a.type = "message/rfc822";
  a.size = estimated_size(e);
  a.contentID = content_id(e);
  a.disposition = attr_opt(e, "disposition").value_or("attachment");
  InnerEmail inner;
  if (const ZenroElement* email = find_child(e, "EMail")) {
    const auto& headers = children_of(*email);
    inner.subject = child_address(headers, "Subject");
    inner.from = child_address(headers, "From");
    inner.to = join(child_addresses(headers, "To"), ", ");
    inner.cc = join(child_addresses(headers, "Cc"), ", ");
    inner.date = child_address(headers, "Date");
    // Started at the "EMail" element rather than at the rfc822 part itself, which text_bodies
    // would refuse at once.
    text_bodies(*email, inner.bodies);
    for (const auto& child : headers) {
      // Only direct MIME children start a walk here; collect_attachments goes deeper by itself.
      if (child.tag == "MIME") collect_attachments(child, inner.attachments);
    }
  }
  // The name comes from the disposition, then from the type, then from the subject: "Plan" gives
  // "Plan.eml", and no subject gives "message.eml".
  if (auto name = attr_opt(e, "Disposition-filename"))
    a.filename = *name;
  else if (auto type_name = attr_opt(e, "Type-name"))
    a.filename = *type_name;
  else
    a.filename = inner.subject.empty() ? "message.eml" : inner.subject + ".eml";
  // Must follow the filename choice, which still reads inner.subject.
  a.innerEmail = std::move(inner);
  return a;
}

// Appends attachments in document order. An attached message becomes one entry and the walk stops
// there, because attached_message has already gathered what lies inside it; going on would list
// those parts twice.
void collect_attachments(const ZenroElement& e, std::vector<Attachment>& out) {
  if (is_attached_message(e)) {
    out.push_back(attached_message(e));
    return;
  }
  if (e.tag == "MIME") {
    const auto disposition = attr_opt(e, "disposition");
    auto id = content_id(e);
    // A content id is enough to count as an attachment, which catches embedded pictures sent
    // without a disposition. A missing disposition compares unequal to both words.
    if (disposition == "attachment" || disposition == "inline" || id) {
      Attachment a;
      a.partId = attr_text(e, "partID");
      // Each half has its own default: no type and no subtype give "application/octet-stream",
      // while "image" alone gives "image/octet-stream".
      a.type = attr_opt(e, "type").value_or("application") + "/" + attr_opt(e, "subtype").value_or("octet-stream");
      a.size = estimated_size(e);
      if (auto name = attr_opt(e, "Disposition-filename"))
        a.filename = *name;
      else
        a.filename = attr_opt(e, "Type-name").value_or("attachment");
      a.contentID = std::move(id);
      // A missing disposition gets this far only through the content id, hence "inline".
      a.disposition = disposition.value_or("inline");
      out.push_back(std::move(a));
    }
  }
  // Runs for a part that was just listed too, so parts nested below it are still found.
  for (const auto& child : children_of(e)) collect_attachments(child, out);
}

// The text between "<name>" and the following "</name>"; empty when missing.
std::string tagged_text(std::string_view text, std::string_view name) {
  // The tag is matched literally, so an opening tag with attributes is not recognised.
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const size_t start = text.find(open);
  if (start == std::string_view::npos) return {};
  const size_t end = text.find(close, start + open.size());
  if (end == std::string_view::npos) return {};
  // The text is copied raw, with entities left as they are. For "<title>Hi</title>" start is 0,
  // the opening tag takes 7 and end is 9, so 2 characters are copied from position 7.
  return std::string(text.substr(start + open.size(), end - start - open.size()));
}

// Depth first, and the first request with non-empty params ends the search. Within a matching part
// the parsed "syncRequest" child is tried before the part's raw text; if neither has params, the
// walk goes on into the children.
std::optional<SyncRequest> find_sync_request(const ZenroElement& e) {
  if (is_mime(e, "application", "velmora+xml")) {
    if (const ZenroElement* sync = find_child(e, "syncRequest")) {
      SyncRequest r{text_of(find_child(*sync, "title")), text_of(find_child(*sync, "request")),
                    text_of(find_child(*sync, "params"))};
      if (!r.params.empty()) return r;
    }
    if (e.text) {
      SyncRequest r{tagged_text(*e.text, "title"), tagged_text(*e.text, "request"), tagged_text(*e.text, "params")};
      if (!r.params.empty()) return r;
    }
  }
  for (const auto& child : children_of(e)) {
    if (auto found = find_sync_request(child)) return found;
  }
  return std::nullopt;
}

// Collects over the entire subtree without stopping early, so when several elements supply the
// same field, the last one visited stays.
void smime_state(const ZenroElement& e, SmimeState& s) {
  if (is_mime(e, "multipart", "signed")) {
    s.found = s.signed_ = true;
    const std::string digester = attr_text(e, "digesterName");
    const std::string micalg = attr_text(e, "Type-micalg");
    // The digester name has priority over the micalg parameter; with both empty an earlier value
    // is left alone.
    if (!digester.empty())
      s.digestAlgorithm = digester;
    else if (!micalg.empty())
      s.digestAlgorithm = micalg;
  }
  if (is_mime(e, "application", "pkcs7-mime") || is_mime(e, "application", "x-pkcs7-mime")) {
    s.found = s.encrypted = true;
  }
  if (e.tag == "SMIMESignature") {
    s.found = s.signed_ = true;
    for (const auto& x509 : children_of(e)) {
      if (x509.tag != "x509") continue;
      if (const std::string subject = attr_text(x509, "subject"); !subject.empty()) s.signerEmail = subject;
      for (const auto& child : children_of(x509)) {
        if (child.tag == "subject") {
          for (const auto& name : children_of(child)) {
            // The text_of test also guards the dereference of name.text, which may be unset.
            if ((name.tag == "cn" || name.tag == "commonName") && !text_of(&name).empty()) s.signerName = *name.text;
          }
        } else if (child.tag == "base64" && !text_of(&child).empty()) {
          s.x509Base64 = *child.text;
        }
      }
    }
  }
  for (const auto& child : children_of(e)) smime_state(child, s);
}

void write_attachments(JsonText& w, const std::vector<Attachment>& list);

// Calls write_attachments, which calls back here for each attached message, so the JSON nests as
// the mail does.
void write_inner_email(JsonText& w, const InnerEmail& m) {
  w.begin_object();
  w.key("subject").string(m.subject);
  w.key("from").string(m.from);
  w.key("to").string(m.to);
  if (!m.cc.empty()) w.key("cc").string(m.cc);
  w.key("date").string(m.date);
  w.key("htmlBody").string(m.bodies.html);
  w.key("textBody").string(m.bodies.text);
  w.key("attachments");
  write_attachments(w, m.attachments);
  w.end_object();
}

void write_attachments(JsonText& w, const std::vector<Attachment>& list) {
  w.begin_array();
  for (const auto& a : list) {
    w.begin_object();
    w.key("partId").string(a.partId);
    w.key("filename").string(a.filename);
    w.key("type").string(a.type);
    w.key("size").number(a.size);
    if (a.contentID) w.key("contentID").string(*a.contentID);
    w.key("disposition").string(a.disposition);
    if (a.innerEmail) {
      w.key("innerEmail");
      write_inner_email(w, *a.innerEmail);
    }
    w.end_object();
  }
  w.end_array();
}

// Flags are written only when true; a reader must take a missing key as false or unknown.
void write_smime(JsonText& w, const SmimeState& s) {
  w.begin_object();
  if (s.signed_) w.key("signed").boolean(true);
  if (s.encrypted) w.key("encrypted").boolean(true);
  if (s.signerEmail) w.key("signerEmail").string(*s.signerEmail);
  if (s.signerName) w.key("signerName").string(*s.signerName);
  if (s.x509Base64) w.key("x509Base64").string(*s.x509Base64);
  if (s.digestAlgorithm) w.key("digestAlgorithm").string(*s.digestAlgorithm);
  w.end_object();
}

// Each address is cleaned before joining. Afterwards a comma inside a display name could not be
// told from the separator.
std::string join_clean(const std::vector<std::string>& addresses) {
  std::vector<std::string> cleaned;
  cleaned.reserve(addresses.size());
  for (const auto& a : addresses) cleaned.push_back(clean_address(a));
  return join(cleaned, ", ");
}

}  // namespace

std::string clean_address(std::string_view text) {
  text = trim(text);
  if (text.empty()) return {};
  const size_t lt = text.find('<');
  // Left as it is when already quoted, when it starts with a bare address, or when it lacks the
  // closing "<...>" form. The empty check above makes front() and back() valid.
  if (text.front() == '"' || text.front() == '<' || lt == std::string_view::npos || text.back() != '>') {
    return std::string(text);
  }
  const std::string_view name = trim(text.substr(0, lt));
  if (name.empty() || name.find_first_of(",;") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : name) {
    // Quotes and backslashes need escaping once the name sits inside quotes.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  // For "Sales, North <x>" lt is 13 and the size 16, so one character is taken from position 14,
  // giving "\"Sales, North\" <x>".
  out.append("\" <").append(text.substr(lt + 1, text.size() - lt - 2)).append(">");
  return out;
}

std::string parse_full_email(std::string_view elements_json, std::string_view folder, std::string_view uid) {
  const auto elements = read_zenro_elements_text(elements_json);
  // Unreadable input gives a bare object, unlike a readable tree without a message, which gets a
  // record with empty fields further down.
  if (!elements) return "{}";

  // Only the first "folderMessage" counts; if it has no "EMail", later ones are not tried.
  const ZenroElement* message = nullptr;
  for (const auto& e : *elements) {
    if (e.tag == "folderMessage") {
      message = &e;
      break;
    }
  }
  const ZenroElement* email = message ? find_child(*message, "EMail") : nullptr;

  std::string out;
  JsonText w(out);
  w.begin_object();
  w.key("uid").string(uid);
  w.key("folder").string(folder);
  // Writes the keys that a full record always has, so a reader finds them in both cases.
  if (!email) {
    for (const char* key : {"from", "to", "subject", "date"}) w.key(key).string("");
    w.key("size").number(uint64_t{0});
    w.key("htmlBody").string("").key("textBody").string("");
    w.key("attachments").begin_array().end_array();
    w.key("headers").begin_object().end_object();
    w.end_object();
    return out;
  }

  // The ten headers, in the byte order of their names.
  const auto& children = children_of(*email);
  const std::array<std::pair<const char*, std::string>, 10> headers = {{
      {"Bcc", join_clean(child_addresses(children, "Bcc"))},
      {"Cc", join_clean(child_addresses(children, "Cc"))},
      {"Date", child_address(children, "Date")},
      {"From", clean_address(child_address(children, "From"))},
      {"In-Reply-To", child_address(children, "In-Reply-To")},
      {"Message-ID", child_address(children, "Message-ID")},
      {"References", child_address(children, "References")},
      {"Reply-To", clean_address(child_address(children, "Reply-To"))},
      {"Subject", child_address(children, "Subject")},
      {"To", join_clean(child_addresses(children, "To"))},
  }};
  // The name must be one of the ten above: the result of find_if is dereferenced without a check
  // for the end.
  auto header = [&](std::string_view name) -> const std::string& {
    return std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; })->second;
  };

  Bodies bodies;
  text_bodies(*email, bodies);
  std::vector<Attachment> attachments;
  collect_attachments(*email, attachments);
  SmimeState smime;
  smime_state(*email, smime);

  w.key("from").string(header("From"));
  w.key("to").string(header("To"));
  if (!header("Cc").empty()) w.key("cc").string(header("Cc"));
  if (!header("Bcc").empty()) w.key("bcc").string(header("Bcc"));
  w.key("subject").string(header("Subject"));
  // The top-level date is the parsed form, while "headers" below keeps the text as received.
  w.key("date").string(parse_date(header("Date")));
  // The size sits on the "folderMessage" element, not on "EMail". message can't be null here,
  // since email was found through it.
  w.key("size").number(parse_u64(attr_text(*message, "SIZE")).value_or(0));
  w.key("htmlBody").string(bodies.html);
  w.key("textBody").string(bodies.text);
  w.key("attachments");
  write_attachments(w, attachments);
  w.key("headers").begin_object();
  // All ten are written, even when empty, whereas the top-level cc, bcc, messageId and references
  // are dropped when empty.
  for (const auto& [key, value] : headers) w.key(key).string(value);
  w.end_object();
  if (!header("Message-ID").empty()) w.key("messageId").string(header("Message-ID"));
  if (!header("References").empty()) w.key("references").string(header("References"));
  if (auto sync = find_sync_request(*email)) {
    w.key("syncRequest").begin_object();
    w.key("title").string(sync->title).key("request").string(sync->request).key("params").string(sync->params);
    w.end_object();
  }
  if (auto request = find_calendar_request(*email)) {
    w.key("iCalendarRequest");
    write_calendar_request(w, *request);
  }
  if (smime.found) {
    w.key("smime");
    write_smime(w, smime);
  }
  w.end_object();
  return out;
}

}  // namespace norva::engine
