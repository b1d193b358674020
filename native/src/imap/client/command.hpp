// Building one IMAP command line safely.
//
// Every argument goes through a typed method that either writes it in a form
// the server reads as one argument or records a "validate: {}" error; the
// session refuses to send a command that holds one. Nothing a caller passes
// can end the line early and start a second command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace norva::imap {

// A set of UIDs as IMAP writes it: single numbers and ranges joined by ",".
// Built only from numbers, so "1:*" appears only where a caller asks for an
// open range on purpose.
class UidSet {
 public:
  // Every UID given, joined with "," in order, no ranges.
  static UidSet of(const std::vector<uint32_t>& uids);
  // "start:*": from start to the highest UID of the mailbox.
  static UidSet from(uint32_t start);
  // UIDs given as decimal text (one, or several joined with ","), as callers
  // outside receive them. Anything else is "validate: {}".
  static Result<UidSet> parse(std::string_view text);

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

// The two kinds of pieces a command is sent in: line text, and literals,
// whose bytes follow a "{n}" announcement.
struct CommandPiece {
  bool literal = false;
  std::string bytes;
};

class Command {
 public:
  // `verb` is fixed text of the caller, such as "UID FETCH".
  explicit Command(std::string_view verb);

  // Protocol text chosen by the caller (fetch items, a search criterion):
  // written as given; a line break in it is refused.
  Command& raw(std::string_view text);
  // A quoted string: backslashes and double quotes escaped, surrounded by
  // double quotes; a line break is refused.
  Command& quoted(std::string_view text);
  // A quoted string when it is 7-bit, else a literal (credentials may hold
  // any character except a line break).
  Command& string(std::string_view text);
  Command& literal(std::string bytes);
  Command& uids(const UidSet& set);
  // "(\Seen $Forwarded)": every flag must be an IMAP atom, with an optional
  // leading backslash.
  Command& flag_list(const std::vector<std::string>& flags);

  // The first refused argument, as "validate: {}".
  const std::optional<std::string>& invalid() const { return invalid_; }
  const std::vector<CommandPiece>& pieces() const { return pieces_; }
  const std::string& verb() const { return verb_; }

 private:
  void text(std::string_view s);
  bool refuse_line_break(std::string_view s, std::string_view what);

  std::string verb_;
  std::vector<CommandPiece> pieces_;
  std::optional<std::string> invalid_;
};

// True when `flag` can be sent as a flag: an atom, optionally after one
// backslash ("\Seen", "$Forwarded", "Junk").
bool is_flag_atom(std::string_view flag);

}  // namespace norva::imap
