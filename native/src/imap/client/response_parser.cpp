/*
 * Cuts a server's byte stream into complete IMAP responses and parses each into typed data.
 * ResponseFramer::next measures the first response in a buffer, counting the literals announced at
 * line ends, and parse_response takes exactly those bytes. Inside, a Parser branches on the first
 * character ("+", "*" or a tag) and then on the keyword, while its readers share one position and
 * one error text. A failing reader may leave the position and its output half advanced, so callers
 * stop at the first false.
 */
#include "imap/client/response_parser.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <string>

namespace norva::imap {

namespace {

// Deepest level generic() accepts, counting the outermost value as 0. It bounds recursion, and
// with it stack use, on input like a long run of "(".
constexpr int kMaxNesting = 64;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Characters that end an atom (RFC 3501 atom-specials, without "]", which the
// callers that allow it handle themselves).
bool is_atom_char(char c) {
  // Bytes from 0x80 up pass, so atoms holding raw UTF-8 are read instead of refused.
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x1f || u == 0x7f) return false;
  switch (c) {
    case ' ':
    case '(':
    case ')':
    case '{':
    case '%':
    case '*':
    case '"':
    case '\\':
    case ']':
      return false;
    default:
      return true;
  }
}

// A recursive-descent reader over one response. Every reader returns false
// after recording the first failure; nothing throws.
class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  Result<Response> run() {
    Response r = ContinuationRequest{};
    if (!response(r)) return error("parse: " + error_);
    return r;
  }

 private:
  std::string_view in_;
  size_t pos_ = 0;
  std::string error_;

  // Returns false so that a reader can write `return fail(...)`. The first message wins because it
  // comes from the innermost reader, at the position where the trouble was found.
  bool fail(std::string_view what) {
    if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(pos_);
    return false;
  }
  bool at_end() const { return pos_ >= in_.size(); }
  // A NUL here may be the end or a real byte, which is why eat() also asks at_end().
  char peek() const { return at_end() ? '\0' : in_[pos_]; }
  bool at_line_end() const {
    return at_end() || in_[pos_] == '\n' || (in_[pos_] == '\r' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '\n');
  }
  bool eat(char c) {
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
  }
  bool expect(char c) {
    if (eat(c)) return true;
    return fail(std::string("expected `") + c + "`");
  }
  bool sp() { return expect(' '); }

  bool line_end() {
    if (at_end()) return true;
    // The line end must be the last thing in the input, so bytes left over after a response are an
    // error.
    if (in_.substr(pos_) == "\r\n" || in_.substr(pos_) == "\n") {
      pos_ = in_.size();
      return true;
    }
    return fail("expected end of line");
  }

  // Rest of the line, for free texts.
  std::string rest_of_line() {
    size_t end = pos_;
    while (end < in_.size() && in_[end] != '\r' && in_[end] != '\n') ++end;
    std::string out(in_.substr(pos_, end - pos_));
    pos_ = end;
    return out;
  }

  // Stops at the first character outside the set and leaves it for the caller. `allow_bracket`
  // must stay off where "]" closes a response code, or the atom would swallow it.
  bool atom(std::string& out, bool allow_bracket = false) {
    size_t start = pos_;
    while (!at_end() && (is_atom_char(in_[pos_]) || (allow_bracket && in_[pos_] == ']'))) ++pos_;
    if (pos_ == start) return fail("expected an atom");
    out.assign(in_.substr(start, pos_ - start));
    return true;
  }

  // Digits only, no sign. The type of `out` sets the range: 4294967296 fails for uint32_t and fits
  // uint64_t. On overflow the position goes back to the first digit so the error points at it.
  template <class N>
  bool number(N& out) {
    size_t start = pos_;
    while (!at_end() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    if (pos_ == start) return fail("expected a number");
    auto [p, ec] = std::from_chars(in_.data() + start, in_.data() + pos_, out);
    if (ec != std::errc()) {
      pos_ = start;
      return fail("number out of range");
    }
    return true;
  }

  bool quoted(std::string& out) {
    if (!expect('"')) return false;
    out.clear();
    while (true) {
      if (at_end() || peek() == '\r' || peek() == '\n') return fail("unterminated quoted string");
      char c = in_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        // The byte after a backslash is taken as it is, so an escaped quote is added instead of
        // ending the string, and the backslash is dropped.
        if (at_end()) return fail("unterminated quoted string");
        c = in_[pos_++];
      }
      out.push_back(c);
    }
  }

  // Reads "{n}", a line end and exactly n bytes, which may hold line breaks, quotes or NULs:
  // "{3}\r\na\nb" gives "a", a line feed and "b".
  bool literal(std::string& out) {
    eat('~');  // literal8
    if (!expect('{')) return false;
    uint64_t n = 0;
    if (!number(n)) return false;
    eat('+');
    if (!expect('}')) return false;
    if (!eat('\r') && peek() != '\n') return fail("expected a line end after a literal length");
    if (!expect('\n')) return false;
    // pos_ stays within the size, so the subtraction cannot wrap, whereas pos_ + n could overflow.
    if (n > in_.size() - pos_) return fail("literal longer than the response");
    out.assign(in_.substr(pos_, n));
    pos_ += n;
    return true;
  }

  bool string(std::string& out) {
    if (peek() == '"') return quoted(out);
    if (peek() == '{' || peek() == '~') return literal(out);
    return fail("expected a string");
  }

  // Looks ahead without consuming; callers skip the 3 bytes themselves. The next character must
  // not belong to an atom, so "NILS" is an atom but "NIL)" is NIL.
  bool is_nil() const {
    return in_.size() - pos_ >= 3 && iequals(in_.substr(pos_, 3), "NIL") &&
           (pos_ + 3 == in_.size() || !is_atom_char(in_[pos_ + 3]));
  }

  // NIL and the empty string stay distinct: "" gives a present, empty value, NIL an absent one.
  bool nstring(std::optional<std::string>& out) {
    if (is_nil()) {
      pos_ += 3;
      out.reset();
      return true;
    }
    std::string s;
    if (!string(s)) return false;
    out = std::move(s);
    return true;
  }

  // A bare name may contain "]", and a bare NIL is read as the text "NIL", not as an absent value.
  bool astring(std::string& out) {
    if (peek() == '"' || peek() == '{' || peek() == '~') return string(out);
    return atom(out, true);
  }

  // A flag or a mailbox attribute: "\Seen", "\*", "$Forwarded", "Junk".
  bool flag(std::string& out) {
    out.clear();
    if (eat('\\')) {
      if (eat('*')) {
        out = "\\*";
        return true;
      }
      std::string a;
      if (!atom(a)) return false;
      out = "\\" + a;
      return true;
    }
    return atom(out);
  }

  // The space is demanded only between flags, so "()" gives an empty list.
  bool flag_list(std::vector<std::string>& out) {
    if (!expect('(')) return false;
    out.clear();
    while (!eat(')')) {
      if (!out.empty() && !sp()) return false;
      std::string f;
      if (!flag(f)) return false;
      out.push_back(std::move(f));
    }
    return true;
  }

  // Picks the shape from the first character. Spaces between list items are optional because a
  // multipart BODYSTRUCTURE puts its parts side by side, as in "((...)(...) "MIXED")".
  bool generic(GenericValue& out, int depth) {
    if (depth > kMaxNesting) return fail("nesting too deep");
    if (eat('(')) {
      out.kind = GenericValue::Kind::list;
      while (true) {
        while (eat(' ')) {
        }
        if (eat(')')) return true;
        GenericValue item;
        if (!generic(item, depth + 1)) return false;
        out.items.push_back(std::move(item));
      }
    }
    // Must come before the atom case, which would otherwise return NIL as ordinary text.
    if (is_nil()) {
      pos_ += 3;
      out.kind = GenericValue::Kind::nil;
      return true;
    }
    if (peek() == '"' || peek() == '{' || peek() == '~') {
      out.kind = GenericValue::Kind::string;
      return string(out.text);
    }
    out.kind = GenericValue::Kind::atom;
    size_t start = pos_;
    // Atoms of a generic value may carry "\" (flags) and a bracketed part.
    while (!at_end() &&
           (is_atom_char(in_[pos_]) || in_[pos_] == '\\' || in_[pos_] == '*' || in_[pos_] == ']' || in_[pos_] == '[')) {
      ++pos_;
    }
    if (pos_ == start) return fail("expected a value");
    out.text.assign(in_.substr(start, pos_ - start));
    return true;
  }

  bool address(EnvelopeAddress& a) {
    return expect('(') && nstring(a.name) && sp() && nstring(a.adl) && sp() && nstring(a.mailbox) && sp() &&
           nstring(a.host) && expect(')');
  }

  bool address_list(AddressList& out) {
    if (is_nil()) {
      pos_ += 3;
      out.reset();
      return true;
    }
    if (!expect('(')) return false;
    // "()" gives a present list with nothing in it, unlike NIL.
    out.emplace();
    while (!eat(')')) {
      eat(' ');  // some servers separate the addresses
      EnvelopeAddress a;
      if (!address(a)) return false;
      out->push_back(std::move(a));
    }
    return true;
  }

  bool envelope(Envelope& e) {
    return expect('(') && nstring(e.date) && sp() && nstring(e.subject) && sp() && address_list(e.from) && sp() &&
           address_list(e.sender) && sp() && address_list(e.reply_to) && sp() && address_list(e.to) && sp() &&
           address_list(e.cc) && sp() && address_list(e.bcc) && sp() && nstring(e.in_reply_to) && sp() &&
           nstring(e.message_id) && expect(')');
  }

  // The text between "[" and "]" of a BODY[...] item, quoted parts included.
  bool section_spec(std::string& out) {
    size_t start = pos_;
    int depth = 0;
    while (true) {
      if (at_end() || peek() == '\r' || peek() == '\n') return fail("unterminated section");
      char c = peek();
      // A quoted part may hold "]" or parentheses, so it is skipped whole; its quotes stay in the
      // result because the text is cut from the input afterwards.
      if (c == '"') {
        std::string ignored;
        if (!quoted(ignored)) return false;
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
      // A "]" inside parentheses does not close the section.
      if (c == ']' && depth <= 0) break;
      ++pos_;
    }
    out = upper(in_.substr(start, pos_ - start));
    ++pos_;
    return true;
  }

  bool fetch_item(FetchData& f) {
    std::string name;
    // The name stops before "[", which atom() would swallow, so "BODY[1.2]" splits into BODY and a
    // section.
    size_t start = pos_;
    while (!at_end() && (is_atom_char(in_[pos_]) && in_[pos_] != '[')) ++pos_;
    if (pos_ == start) return fail("expected a fetch item");
    name = upper(in_.substr(start, pos_ - start));

    if ((name == "BODY" || name == "BINARY") && peek() == '[') {
      ++pos_;
      BodySection s;
      if (!section_spec(s.section)) return false;
      // A partial answer: "BODY[]<100>" means the data starts at byte 100 of the section.
      if (eat('<')) {
        uint32_t origin = 0;
        if (!number(origin) || !expect('>')) return false;
        s.origin = origin;
      }
      if (!sp() || !nstring(s.data)) return false;
      f.sections.push_back(std::move(s));
      return true;
    }
    if (!sp()) return false;
    if (name == "UID") {
      uint32_t uid = 0;
      if (!number(uid)) return false;
      f.uid = uid;
    } else if (name == "FLAGS") {
      std::vector<std::string> flags;
      if (!flag_list(flags)) return false;
      f.flags = std::move(flags);
    } else if (name == "ENVELOPE") {
      Envelope e;
      if (!envelope(e)) return false;
      f.envelope = std::move(e);
    } else if (name == "RFC822.SIZE") {
      uint64_t size = 0;
      if (!number(size)) return false;
      f.size = size;
    } else if (name == "INTERNALDATE") {
      std::string date;
      if (!string(date)) return false;
      f.internal_date = std::move(date);
    } else if (name == "MODSEQ") {
      uint64_t modseq = 0;
      if (!expect('(') || !number(modseq) || !expect(')')) return false;
      f.modseq = modseq;
    } else if (name == "RFC822" || name == "RFC822.HEADER" || name == "RFC822.TEXT") {
      BodySection s;
      // Filed with the BODY sections, so section_data("RFC822.HEADER") finds it.
      s.section = name;
      if (!nstring(s.data)) return false;
      f.sections.push_back(std::move(s));
    } else if (name == "BODYSTRUCTURE" || name == "BODY") {
      // BODY gets here only without "[", where it is the short form of the structure.
      GenericValue v;
      if (!generic(v, 0)) return false;
      f.body_structure = std::move(v);
    } else {
      GenericValue ignored;  // an extension item: read past it
      if (!generic(ignored, 0)) return false;
    }
    return true;
  }

  bool fetch(FetchData& f) {
    if (!expect('(')) return false;
    bool first = true;
    while (!eat(')')) {
      if (!first && !sp()) return false;
      first = false;
      if (!fetch_item(f)) return false;
    }
    return true;
  }

  // Starts just after "[" and consumes the "]". "PERMANENTFLAGS (\Seen \*)]" gives that name and
  // the arguments "\Seen" and "\*".
  bool response_code(ResponseCode& code) {
    std::string name;
    if (!atom(name)) return false;
    code.name = upper(name);
    while (eat(' ')) {
      if (peek() == '(') {
        ++pos_;
        while (!eat(')')) {
          eat(' ');
          // Returns to the loop condition, which eats the ")" after a trailing space.
          if (peek() == ')') continue;
          std::string word;
          if (!flag(word)) return false;
          code.args.push_back(std::move(word));
        }
        continue;
      }
      if (peek() == '"') {
        std::string word;
        if (!quoted(word)) return false;
        code.args.push_back(std::move(word));
        continue;
      }
      size_t start = pos_;
      while (!at_end() && peek() != ' ' && peek() != ']' && peek() != '\r' && peek() != '\n') ++pos_;
      // Nothing was read, as when a space stands before "]". Without the break an empty argument
      // would be added.
      if (pos_ == start) break;
      code.args.emplace_back(in_.substr(start, pos_ - start));
    }
    return expect(']');
  }

  bool resp_text(StatusResponse& s) {
    if (!eat(' ')) {
      if (at_line_end()) return true;  // "* OK" with no text
      return fail("expected ` `");
    }
    if (eat('[')) {
      ResponseCode code;
      if (!response_code(code)) return false;
      s.code = std::move(code);
      eat(' ');
    }
    s.text = rest_of_line();
    return true;
  }

  static std::optional<ResponseStatus> status_word(std::string_view w) {
    if (iequals(w, "OK")) return ResponseStatus::ok;
    if (iequals(w, "NO")) return ResponseStatus::no;
    if (iequals(w, "BAD")) return ResponseStatus::bad;
    if (iequals(w, "BYE")) return ResponseStatus::bye;
    if (iequals(w, "PREAUTH")) return ResponseStatus::preauth;
    return std::nullopt;
  }

  // The keyword decides what the leading number means: a total for EXISTS and RECENT, a message
  // sequence number for EXPUNGE and FETCH.
  bool numbered(UntaggedData& out) {
    uint32_t n = 0;
    std::string kind;
    if (!number(n) || !sp() || !atom(kind)) return false;
    kind = upper(kind);
    if (kind == "EXISTS")
      out = CountData{CountData::Kind::exists, n};
    else if (kind == "RECENT")
      out = CountData{CountData::Kind::recent, n};
    else if (kind == "EXPUNGE")
      out = CountData{CountData::Kind::expunge, n};
    else if (kind == "FETCH") {
      FetchData f;
      f.seq = n;
      if (!sp() || !fetch(f)) return false;
      out = std::move(f);
      return true;
    } else {
      return fail("unknown numbered response");
    }
    return true;
  }

  bool list(UntaggedData& out, bool lsub) {
    ListData l;
    l.lsub = lsub;
    if (!sp() || !flag_list(l.attributes) || !sp()) return false;
    if (is_nil()) {
      pos_ += 3;
    } else {
      std::string d;
      if (!quoted(d)) return false;
      l.delimiter = std::move(d);
    }
    if (!sp() || !astring(l.name)) return false;
    rest_of_line();  // extended data (CHILDINFO, OLDNAME) is not used
    out = std::move(l);
    return true;
  }

  // A bare "* SEARCH" means no match and gives an empty list. The numbers may be joined by a
  // "(MODSEQ n)" group.
  bool search(UntaggedData& out) {
    SearchData s;
    while (eat(' ')) {
      // Without this, a space before the line end would fail as a missing number.
      if (at_line_end()) break;
      if (eat('(')) {
        std::string word;
        uint64_t modseq = 0;
        if (!atom(word) || !iequals(word, "MODSEQ") || !sp() || !number(modseq) || !expect(')')) return false;
        s.modseq = modseq;
        continue;
      }
      uint32_t n = 0;
      if (!number(n)) return false;
      s.numbers.push_back(n);
    }
    out = std::move(s);
    return true;
  }

  // Resources are triples in one flat list: "(STORAGE 10 512 MESSAGE 3 100)" gives two, each with
  // name, usage and limit.
  bool quota(UntaggedData& out) {
    QuotaData q;
    if (!sp() || !astring(q.root) || !sp() || !expect('(')) return false;
    while (!eat(')')) {
      eat(' ');
      QuotaResource r;
      std::string name;
      if (!atom(name) || !sp() || !number(r.usage) || !sp() || !number(r.limit)) return false;
      r.name = upper(name);
      q.resources.push_back(std::move(r));
    }
    out = std::move(q);
    return true;
  }

  bool quota_root(UntaggedData& out) {
    QuotaRootData q;
    if (!sp() || !astring(q.mailbox)) return false;
    while (eat(' ')) {
      if (at_line_end()) break;
      std::string root;
      if (!astring(root)) return false;
      q.roots.push_back(std::move(root));
    }
    out = std::move(q);
    return true;
  }

  bool mailbox_status(UntaggedData& out) {
    MailboxStatusData s;
    if (!sp() || !astring(s.mailbox) || !sp() || !expect('(')) return false;
    while (!eat(')')) {
      eat(' ');
      std::string name;
      uint64_t value = 0;
      if (!atom(name) || !sp() || !number(value)) return false;
      s.items.emplace_back(upper(name), value);
    }
    out = std::move(s);
    return true;
  }

  bool untagged(UntaggedData& out) {
    if (std::isdigit(static_cast<unsigned char>(peek()))) return numbered(out);
    // Kept so the fallback can return the line from its keyword on, after atom() has moved past
    // it.
    size_t line_start = pos_;
    std::string word;
    if (!atom(word)) return false;
    if (auto status = status_word(word)) {
      StatusResponse s;
      s.status = *status;
      if (!resp_text(s)) return false;
      out = std::move(s);
      return true;
    }
    std::string kind = upper(word);
    if (kind == "CAPABILITY") {
      CapabilityData c;
      while (eat(' ')) {
        if (at_line_end()) break;
        std::string cap;
        if (!atom(cap, true)) return false;
        c.capabilities.push_back(std::move(cap));
      }
      out = std::move(c);
      return true;
    }
    if (kind == "LIST" || kind == "LSUB") return list(out, kind == "LSUB");
    if (kind == "FLAGS") {
      FlagsData f;
      if (!sp() || !flag_list(f.flags)) return false;
      out = std::move(f);
      return true;
    }
    if (kind == "SEARCH") return search(out);
    if (kind == "QUOTA") return quota(out);
    if (kind == "QUOTAROOT") return quota_root(out);
    if (kind == "STATUS") return mailbox_status(out);
    // Everything else (ID, ENABLED, NAMESPACE, ...) is kept as its line; its
    // literals are part of the response already framed.
    pos_ = line_start;
    std::string line(in_.substr(pos_));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Marks all input as consumed, so the caller's line_end() succeeds.
    pos_ = in_.size();
    out = OtherData{std::move(line)};
    return true;
  }

  bool response(Response& out) {
    if (eat('+')) {
      ContinuationRequest c;
      if (eat(' ')) c.text = rest_of_line();
      out = std::move(c);
      return line_end();
    }
    if (eat('*')) {
      if (!sp()) return false;
      UntaggedResponse u;
      if (!untagged(u.data)) return false;
      out = std::move(u);
      return line_end();
    }
    TaggedResponse t;
    if (!atom(t.tag) || !sp()) return false;
    std::string word;
    if (!atom(word)) return false;
    auto status = status_word(word);
    // PREAUTH exists only as an untagged greeting, so it is refused after a tag.
    if (!status || *status == ResponseStatus::preauth) return fail("expected OK, NO, BAD or BYE");
    t.status.status = *status;
    if (!resp_text(t.status)) return false;
    out = std::move(t);
    return line_end();
  }
};

}  // namespace

// Passes over sections whose data is NIL, so null means absent or NIL. The pointer refers into
// this FetchData and dies with it.
const std::string* FetchData::section_data(std::string_view section) const {
  for (const auto& s : sections) {
    if (s.section == section && s.data) return &*s.data;
  }
  return nullptr;
}

Result<Response> parse_response(std::string_view bytes) { return Parser(bytes).run(); }

// Returns the length of the first complete response, or 0 when more input is needed. Offsets carry
// over between calls, so after a 0 the caller must pass the same bytes with new ones appended, and
// after a length drop that many from the front. For "* 1 FETCH (BODY[] {5}\r\n" the line feed is
// at 22, so scanning resumes at 28; with "hello)\r\n" behind it the result is 31.
Result<size_t> ResponseFramer::next(std::string_view buffer) {
  while (true) {
    if (resume_ > buffer.size()) return size_t{0};  // inside a literal
    size_t nl = buffer.find('\n', resume_);
    if (nl == std::string_view::npos) {
      if (buffer.size() - line_start_ > kMaxLine) return error("parse: response line too long");
      // The next call searches only the new bytes; line_start_ stays, so the length limit and the
      // "{n}" test still cover the whole line.
      resume_ = buffer.size();
      return size_t{0};
    }
    if (nl - line_start_ > kMaxLine) return error("parse: response line too long");
    // Does the line end with "{n}" (or "{n+}")? Then n bytes of literal follow.
    size_t end = nl;
    if (end > line_start_ && buffer[end - 1] == '\r') --end;
    size_t literal = 0;
    bool has_literal = false;
    if (end > line_start_ && buffer[end - 1] == '}') {
      size_t i = end - 1;
      if (i > line_start_ && buffer[i - 1] == '+') --i;
      size_t digits_end = i;
      while (i > line_start_ && std::isdigit(static_cast<unsigned char>(buffer[i - 1]))) --i;
      // At least one digit and the "{" are required, so a line ending in "{}" or a lone "}"
      // announces nothing.
      if (i < digits_end && i > line_start_ && buffer[i - 1] == '{') {
        auto [p, ec] = std::from_chars(buffer.data() + i, buffer.data() + digits_end, literal);
        // Checked as soon as the length is known, so an excessive one fails at once instead of
        // making the caller buffer it.
        if (ec != std::errc() || literal > kMaxLiteral) return error("parse: literal too long");
        has_literal = true;
      }
    }
    if (!has_literal) {
      // Offsets are relative to the buffer's start, which moves once the caller drops this
      // response.
      resume_ = 0;
      line_start_ = 0;
      return nl + 1;
    }
    // The response goes on after the literal: line feeds within it are not searched, and its bytes
    // do not count toward the line limit.
    resume_ = nl + 1 + literal;
    line_start_ = resume_;
  }
}

}  // namespace norva::imap
