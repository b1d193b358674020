/*
 * Feeds server responses to parse_response and checks the typed values that come back, then checks
 * how ResponseFramer finds the end of a response in a growing buffer. A parsed response is a
 * variant of tagged, untagged and continuation, and an untagged one holds a second variant with
 * its data. The helpers parse_ok and untagged take off these layers, so that the tests can compare
 * plain fields. Tables of cases print the input line when a check fails. The framer works on bytes
 * the caller keeps: it gives the length of the first complete response, and the caller cuts it
 * off.
 */
#include "imap/client/response_parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norva::imap {
namespace {

// A failure is recorded and a continuation request is returned in its place, because ASSERT cannot
// be used in a function that returns a value. The error text is read only when the check has
// failed.
Response parse_ok(std::string_view text) {
  auto r = parse_response(text);
  EXPECT_TRUE(r.ok()) << r.error() << " for " << text;
  return r.ok() ? std::move(r).value() : Response{ContinuationRequest{}};
}

// Returns an empty T when the response is of another kind, so the test goes on and its comparisons
// fail as well instead of crashing. T therefore needs a default constructor.
template <class T>
T untagged(std::string_view text) {
  Response r = parse_ok(text);
  auto* u = std::get_if<UntaggedResponse>(&r);
  // The null test must come first: a tagged or continuation response has no data to look at.
  if (!u || !std::holds_alternative<T>(u->data)) {
    ADD_FAILURE() << "unexpected response kind for " << text;
    return T{};
  }
  return std::get<T>(u->data);
}

// The second field of an address, the old source route, is NIL in each address compared through
// this helper.
EnvelopeAddress addr(std::optional<std::string> name, std::optional<std::string> mailbox,
                     std::optional<std::string> host) {
  return EnvelopeAddress{std::move(name), std::nullopt, std::move(mailbox), std::move(host)};
}

TEST(ResponseParser, EnvelopeWithNilLiteralsAndGroups) {
  // {10} counts Hello (5), the line break (2) and Wor (3); {4} counts Doe and its comma. The
  // parser has to go by these counts, since the line break and the comma would mislead one that
  // looked for an end mark.
  auto f = untagged<FetchData>(
      "* 12 FETCH (UID 4711 FLAGS (\\Seen $Forwarded) RFC822.SIZE 2048 ENVELOPE (\"Tue, 1 Dec 2026 10:00:00 +0100\" "
      "{10}\r\nHello\r\nWor (({4}\r\nDoe, NIL \"john\" \"example.org\")) NIL NIL "
      "((NIL NIL \"team\" NIL)(\"A \\\"Q\\\" B\" NIL \"a\" \"b.example\")(NIL NIL NIL NIL)) NIL NIL "
      "\"<r@x>\" NIL))\r\n");
  EXPECT_EQ(f.seq, 12u);
  EXPECT_EQ(f.uid, 4711u);
  EXPECT_EQ(f.flags, (std::vector<std::string>{"\\Seen", "$Forwarded"}));
  EXPECT_EQ(f.size, 2048u);
  ASSERT_TRUE(f.envelope);
  const Envelope& e = *f.envelope;
  EXPECT_EQ(e.date, "Tue, 1 Dec 2026 10:00:00 +0100");
  EXPECT_EQ(e.subject, "Hello\r\nWor");  // a literal keeps its bytes, line break included
  ASSERT_TRUE(e.from);
  EXPECT_EQ(*e.from, std::vector<EnvelopeAddress>{addr("Doe,", "john", "example.org")});
  // The server sent NIL for these two lists, and they stay empty; the parser does not fill them in
  // from the From list.
  EXPECT_FALSE(e.sender.has_value());
  EXPECT_FALSE(e.reply_to.has_value());
  ASSERT_TRUE(e.to);
  ASSERT_EQ(e.to->size(), 3u);
  // An address without a host marks a group: with a mailbox it opens the group called team, and
  // with four NILs it closes it. Both stay in the list, so callers that want real recipients must
  // skip them.
  EXPECT_TRUE((*e.to)[0].is_group_marker());
  EXPECT_EQ((*e.to)[1], addr("A \"Q\" B", "a", "b.example"));
  EXPECT_TRUE((*e.to)[2].is_group_marker());
  EXPECT_FALSE(e.cc.has_value());
  EXPECT_EQ(e.in_reply_to, "<r@x>");
  EXPECT_FALSE(e.message_id.has_value());
}

TEST(ResponseParser, FetchBodySectionsAndStructure) {
  // {33} covers the header line (29 bytes), its line break and the blank line. The unknown item
  // X-EXT at the end has nested lists, which must be passed over without losing the place.
  auto f = untagged<FetchData>(
      "* 3 FETCH (UID 9 BODY[HEADER.FIELDS (Content-Type)] {33}\r\nContent-Type: multipart/mixed\r\n\r\n"
      " BODY[]<0> NIL BODYSTRUCTURE (\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 12 1) "
      "INTERNALDATE \"01-Dec-2026 10:00:00 +0000\" MODSEQ (77) X-EXT (a (b)))\r\n");
  EXPECT_EQ(f.uid, 9u);
  // The server wrote the field name in mixed case, and the upper-case name finds it all the same.
  ASSERT_NE(f.section_data("HEADER.FIELDS (CONTENT-TYPE)"), nullptr);
  EXPECT_EQ(*f.section_data("HEADER.FIELDS (CONTENT-TYPE)"), "Content-Type: multipart/mixed\r\n\r\n");
  ASSERT_EQ(f.sections.size(), 2u);
  EXPECT_EQ(f.sections[1].origin, 0u);
  // A section answered with NIL is still listed, with its origin but without data, so it can be
  // told apart from one that was never sent.
  EXPECT_FALSE(f.sections[1].data.has_value());
  ASSERT_TRUE(f.body_structure);
  // Counts the top level alone: the parameter list with charset in it is one of the eight items.
  EXPECT_EQ(f.body_structure->items.size(), 8u);
  EXPECT_EQ(f.internal_date, "01-Dec-2026 10:00:00 +0000");
  EXPECT_EQ(f.modseq, 77u);
}

TEST(ResponseParser, ListEntries) {
  struct Case {
    const char* line;
    std::vector<std::string> attributes;
    std::optional<std::string> delimiter;
    std::string name;
  };
  // Inside the literal the quote and the backslash are plain bytes, seven in all, while in a
  // quoted string two backslashes stand for one. Names keep their wire encoding, as in
  // Entw&APw-rfe. The lower-case keyword, the bracket in a bare name and the extra data after a
  // name are accepted too.
  const Case cases[] = {
      {"* LIST (\\HasNoChildren \\Sent) \"/\" Sent\r\n", {"\\HasNoChildren", "\\Sent"}, "/", "Sent"},
      {"* LIST () NIL \"Flat box\"\r\n", {}, std::nullopt, "Flat box"},
      {"* LIST (\\Noselect) \".\" {7}\r\nA\"b\\c]d\r\n", {"\\Noselect"}, ".", "A\"b\\c]d"},
      {"* LIST (\\HasChildren) \"\\\\\" \"Entw&APw-rfe\" (\"CHILDINFO\" (\"SUBSCRIBED\"))\r\n",
       {"\\HasChildren"},
       "\\",
       "Entw&APw-rfe"},
      {"* list () \"/\" INBOX]x\r\n", {}, "/", "INBOX]x"},
  };
  for (const auto& c : cases) {
    auto l = untagged<ListData>(c.line);
    EXPECT_EQ(l.attributes, c.attributes) << c.line;
    EXPECT_EQ(l.delimiter, c.delimiter) << c.line;
    EXPECT_EQ(l.name, c.name) << c.line;
  }
}

TEST(ResponseParser, SelectResponseCodes) {
  struct Case {
    const char* line;
    std::string name;
    std::vector<std::string> args;
    std::string text;
  };
  // Arguments are split at spaces, and a list in parentheses is flattened, so PERMANENTFLAGS gives
  // four. A code with nothing after it leaves the text empty.
  const Case cases[] = {
      {"* OK [UIDVALIDITY 1765432100] UIDs valid\r\n", "UIDVALIDITY", {"1765432100"}, "UIDs valid"},
      {"* OK [UIDNEXT 42] Predicted next UID\r\n", "UIDNEXT", {"42"}, "Predicted next UID"},
      {"* OK [UNSEEN 3]\r\n", "UNSEEN", {"3"}, ""},
      {"* OK [PERMANENTFLAGS (\\Answered \\Seen $Forwarded \\*)] Flags permitted.\r\n",
       "PERMANENTFLAGS",
       {"\\Answered", "\\Seen", "$Forwarded", "\\*"},
       "Flags permitted."},
      {"* OK [HIGHESTMODSEQ 9]\r\n", "HIGHESTMODSEQ", {"9"}, ""},
      {"* NO [ALERT] Over quota\r\n", "ALERT", {}, "Over quota"},
  };
  for (const auto& c : cases) {
    auto s = untagged<StatusResponse>(c.line);
    ASSERT_TRUE(s.code) << c.line;
    EXPECT_EQ(s.code->name, c.name) << c.line;
    EXPECT_EQ(s.code->args, c.args) << c.line;
    EXPECT_EQ(s.text, c.text) << c.line;
  }
  auto flags = untagged<FlagsData>("* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n");
  EXPECT_EQ(flags.flags.size(), 5u);
  auto exists = untagged<CountData>("* 17 EXISTS\r\n");
  EXPECT_EQ(exists.kind, CountData::Kind::exists);
  EXPECT_EQ(exists.number, 17u);

  // std::get throws when the response is not a tagged one, which also fails the test.
  auto tagged = std::get<TaggedResponse>(parse_ok("A0003 OK [READ-WRITE] Select completed (0.001 + 0.000 secs).\r\n"));
  EXPECT_EQ(tagged.tag, "A0003");
  EXPECT_EQ(tagged.status.code->name, "READ-WRITE");
  auto append = std::get<TaggedResponse>(parse_ok("A9 OK [APPENDUID 1765432100 58] Append completed.\r\n"));
  EXPECT_EQ(append.status.code->args, (std::vector<std::string>{"1765432100", "58"}));
  auto copy = std::get<TaggedResponse>(parse_ok("A10 OK [COPYUID 17 1:3,5 20:23] Copied\r\n"));
  // UID sets stay text: 1:3,5 is one argument and its range is not expanded here.
  EXPECT_EQ(copy.status.code->args, (std::vector<std::string>{"17", "1:3,5", "20:23"}));
}

TEST(ResponseParser, SearchResults) {
  struct Case {
    const char* line;
    std::vector<uint32_t> numbers;
    std::optional<uint64_t> modseq;
  };
  // A search without hits may come with or without a space after the word, and both give an empty
  // list. 4294967295 is the largest value a 32-bit number holds. The MODSEQ goes into its own
  // 64-bit field and not among the hits.
  const Case cases[] = {
      {"* SEARCH\r\n", {}, std::nullopt},
      {"* SEARCH \r\n", {}, std::nullopt},
      {"* SEARCH 2 84 4294967295\r\n", {2, 84, 4294967295u}, std::nullopt},
      {"* SEARCH 5 (MODSEQ 917)\r\n", {5}, 917},
  };
  for (const auto& c : cases) {
    auto s = untagged<SearchData>(c.line);
    EXPECT_EQ(s.numbers, c.numbers) << c.line;
    EXPECT_EQ(s.modseq, c.modseq) << c.line;
  }
}

TEST(ResponseParser, QuotaAndQuotaRoot) {
  auto q = untagged<QuotaData>("* QUOTA \"User quota\" (STORAGE 1024 1000 MESSAGE 3 100)\r\n");
  EXPECT_EQ(q.root, "User quota");
  // Usage comes before the limit, and usage may be the larger of the two, as with 1024 of 1000
  // here.
  EXPECT_EQ(q.resources, (std::vector<QuotaResource>{{"STORAGE", 1024, 1000}, {"MESSAGE", 3, 100}}));
  auto empty = untagged<QuotaData>("* QUOTA \"\" ()\r\n");
  EXPECT_TRUE(empty.resources.empty());
  auto root = untagged<QuotaRootData>("* QUOTAROOT INBOX \"User quota\" other\r\n");
  EXPECT_EQ(root.mailbox, "INBOX");
  EXPECT_EQ(root.roots, (std::vector<std::string>{"User quota", "other"}));
  // A mailbox with no quota root is a valid answer, not an error.
  auto none = untagged<QuotaRootData>("* QUOTAROOT Drafts\r\n");
  EXPECT_TRUE(none.roots.empty());
}

TEST(ResponseParser, StatusWordsGreetingsAndOthers) {
  auto bye = untagged<StatusResponse>("* BYE Server shutting down.\r\n");
  EXPECT_EQ(bye.status, ResponseStatus::bye);
  EXPECT_EQ(bye.text, "Server shutting down.");
  auto greeting = untagged<StatusResponse>("* OK [CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN] Dovecot ready.\r\n");
  // The same capability words can arrive as arguments of a greeting's code or as a response of
  // their own, so a client has two places to look.
  EXPECT_EQ(greeting.code->args, (std::vector<std::string>{"IMAP4rev1", "LITERAL+", "AUTH=PLAIN"}));
  auto caps = untagged<CapabilityData>("* CAPABILITY IMAP4rev1 MOVE IDLE QUOTA\r\n");
  EXPECT_EQ(caps.capabilities.size(), 4u);
  auto no = std::get<TaggedResponse>(parse_ok("A1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"));
  EXPECT_EQ(no.status.status, ResponseStatus::no);
  // A status word with nothing after it, not even a space, parses with empty text; the bare plus
  // sign below is treated likewise.
  auto plain_no = std::get<TaggedResponse>(parse_ok("A2 NO\r\n"));
  EXPECT_EQ(plain_no.status.text, "");
  auto cont = std::get<ContinuationRequest>(parse_ok("+ idling\r\n"));
  EXPECT_EQ(cont.text, "idling");
  auto bare = std::get<ContinuationRequest>(parse_ok("+\r\n"));
  EXPECT_EQ(bare.text, "");
  // A keyword without a type of its own is kept as text, without the leading star and the line
  // end, so unknown responses do not count as errors.
  auto other = untagged<OtherData>("* ENABLED CONDSTORE\r\n");
  EXPECT_EQ(other.line, "ENABLED CONDSTORE");
  auto status = untagged<MailboxStatusData>("* STATUS \"a b\" (MESSAGES 3 UNSEEN 1)\r\n");
  EXPECT_EQ(status.items.size(), 2u);
}

TEST(ResponseParser, MalformedInputIsAParseError) {
  // Among these are lists that never close, a UID above 32 bits, an envelope with three of its ten
  // fields, a literal that promises 20 bytes when 8 are left, and bytes after the end of a
  // complete response.
  const char* cases[] = {
      "",
      "\r\n",
      "* \r\n",
      "* 12 FETCH (UID\r\n",
      "* 12 FETCH (UID x)\r\n",
      "* 12 FETCH (UID 99999999999)\r\n",
      "* 1 FETCH (ENVELOPE (NIL NIL NIL))\r\n",
      "* 1 FETCH (BODY[] {20}\r\nshort)\r\n",
      "* 1 FETCH (BODY[HEADER \"x)\r\n",
      "* LIST (\\Seen \"/\" x\r\n",
      "* SEARCH 1 two\r\n",
      "* QUOTA r (STORAGE 1)\r\n",
      "* 3 WHATEVER\r\n",
      "* OK [UIDNEXT 5 text\r\n",
      "A1 MAYBE done\r\n",
      "A1 OK done\r\ntrailing",
      "* 1 FETCH \"unterminated\r\n",
  };
  for (const char* c : cases) {
    auto r = parse_response(c);
    ASSERT_FALSE(r.ok()) << c;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix;
    // the rest of the text is left open.
    EXPECT_EQ(r.error().rfind("parse: ", 0), 0u) << r.error();
  }
  // Deep nesting is refused, not followed to a stack overflow.
  std::string deep = "* 1 FETCH (BODYSTRUCTURE " + std::string(5000, '(') + std::string(5000, ')') + ")\r\n";
  auto r = parse_response(deep);
  ASSERT_FALSE(r.ok());
  // The text before the first parenthesis is 25 bytes long, so byte 90 is reached after 65 of the
  // 5000 levels.
  EXPECT_EQ(r.error(), "parse: nesting too deep at byte 90");
}

TEST(ResponseFramer, CutsResponsesAtLineEndsOutsideLiterals) {
  ResponseFramer framer;
  // The literal holds "line1\r\nline2" (12 bytes); its inner line end does not end the response.
  std::string stream = "* 1 FETCH (BODY[] {12}\r\nline1\r\nli";
  // Zero means that more bytes are needed and is not an error. At this point 9 of the 12 literal
  // bytes have arrived.
  EXPECT_EQ(framer.next(stream).value(), 0u);
  stream += "ne2)\r\n* 2 EXISTS\r\n";
  size_t first = framer.next(stream).value();
  EXPECT_EQ(stream.substr(0, first), "* 1 FETCH (BODY[] {12}\r\nline1\r\nline2)\r\n");
  // The caller passes what is left after the first cut, and the same framer starts afresh on it:
  // ten characters and the line end make 12.
  EXPECT_EQ(framer.next(std::string_view(stream).substr(first)).value(), 12u);

  // The announced size is refused at once, before the client would start to wait for or store that
  // much data.
  auto huge = ResponseFramer().next("* 1 FETCH (BODY[] {99999999999}\r\n");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(), "parse: literal too long");
}

}  // namespace
}  // namespace norva::imap
