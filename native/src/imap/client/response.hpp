// The server's responses as the IMAP client reads them.
//
// Strings keep the server's bytes (quoted strings unescaped, literals as
// sent); an NIL where the grammar allows one is an absent optional.
// Untagged kinds the client does not use are kept as their raw line, so an
// extension the server sends never breaks a command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace norva::imap {

enum class ResponseStatus { ok, no, bad, bye, preauth };

// "[NAME args]" at the start of a status text. Arguments are the words of the
// code, a parenthesised list flattened into its words (PERMANENTFLAGS).
struct ResponseCode {
  std::string name;  // upper case: "UIDVALIDITY", "APPENDUID", "READ-ONLY", ...
  std::vector<std::string> args;
  bool operator==(const ResponseCode&) const = default;
};

struct StatusResponse {
  ResponseStatus status = ResponseStatus::ok;
  std::optional<ResponseCode> code;
  std::string text;
  bool operator==(const StatusResponse&) const = default;
};

// A value of the generic syntax, kept for structures the client passes on
// without reading them (BODYSTRUCTURE).
struct GenericValue {
  enum class Kind { nil, atom, string, list };
  Kind kind = Kind::nil;
  std::string text;
  std::vector<GenericValue> items;
  bool operator==(const GenericValue&) const = default;
};

struct EnvelopeAddress {
  std::optional<std::string> name;
  std::optional<std::string> adl;
  std::optional<std::string> mailbox;
  std::optional<std::string> host;
  // RFC 3501 group syntax: a start marker has no host, an end marker
  // nothing but NILs. Neither is an address.
  bool is_group_marker() const { return !host.has_value(); }
  bool operator==(const EnvelopeAddress&) const = default;
};

// An address list of an envelope; NIL gives no list at all.
using AddressList = std::optional<std::vector<EnvelopeAddress>>;

struct Envelope {
  std::optional<std::string> date;
  std::optional<std::string> subject;
  AddressList from, sender, reply_to, to, cc, bcc;
  std::optional<std::string> in_reply_to;
  std::optional<std::string> message_id;
  bool operator==(const Envelope&) const = default;
};

// BODY[section]<origin> of a FETCH answer; `section` is upper-cased as the
// server wrote it ("", "HEADER.FIELDS (CONTENT-TYPE)", "1.2"), RFC822 forms
// are kept under their own names.
struct BodySection {
  std::string section;
  std::optional<uint32_t> origin;
  std::optional<std::string> data;
  bool operator==(const BodySection&) const = default;
};

struct FetchData {
  uint32_t seq = 0;
  std::optional<uint32_t> uid;
  std::optional<std::vector<std::string>> flags;
  std::optional<Envelope> envelope;
  std::optional<uint64_t> size;  // RFC822.SIZE
  std::optional<std::string> internal_date;
  std::optional<uint64_t> modseq;
  std::vector<BodySection> sections;
  std::optional<GenericValue> body_structure;

  // The data of the first section named `section` (upper case), if any.
  const std::string* section_data(std::string_view section) const;
  bool operator==(const FetchData&) const = default;
};

struct CapabilityData {
  std::vector<std::string> capabilities;
  bool operator==(const CapabilityData&) const = default;
};

struct ListData {
  bool lsub = false;
  std::vector<std::string> attributes;   // as sent, e.g. "\HasNoChildren"
  std::optional<std::string> delimiter;  // NIL: a flat namespace
  std::string name;
  bool operator==(const ListData&) const = default;
};

struct FlagsData {
  std::vector<std::string> flags;
  bool operator==(const FlagsData&) const = default;
};

// "* n EXISTS", "* n RECENT", "* n EXPUNGE".
struct CountData {
  enum class Kind { exists, recent, expunge };
  Kind kind = Kind::exists;
  uint32_t number = 0;
  bool operator==(const CountData&) const = default;
};

struct SearchData {
  std::vector<uint32_t> numbers;
  std::optional<uint64_t> modseq;
  bool operator==(const SearchData&) const = default;
};

struct QuotaResource {
  std::string name;  // upper case: "STORAGE", "MESSAGE"
  uint64_t usage = 0;
  uint64_t limit = 0;
  bool operator==(const QuotaResource&) const = default;
};

struct QuotaData {
  std::string root;
  std::vector<QuotaResource> resources;
  bool operator==(const QuotaData&) const = default;
};

struct QuotaRootData {
  std::string mailbox;
  std::vector<std::string> roots;
  bool operator==(const QuotaRootData&) const = default;
};

struct MailboxStatusData {
  std::string mailbox;
  std::vector<std::pair<std::string, uint64_t>> items;  // upper-case names
  bool operator==(const MailboxStatusData&) const = default;
};

struct OtherData {
  std::string line;  // without the leading "* " and the line end
  bool operator==(const OtherData&) const = default;
};

using UntaggedData = std::variant<StatusResponse, CapabilityData, ListData, FlagsData, CountData, SearchData, QuotaData,
                                  QuotaRootData, MailboxStatusData, FetchData, OtherData>;

struct UntaggedResponse {
  UntaggedData data;
  bool operator==(const UntaggedResponse&) const = default;
};

struct TaggedResponse {
  std::string tag;
  StatusResponse status;
  bool operator==(const TaggedResponse&) const = default;
};

struct ContinuationRequest {
  std::string text;
  bool operator==(const ContinuationRequest&) const = default;
};

using Response = std::variant<UntaggedResponse, TaggedResponse, ContinuationRequest>;

}  // namespace norva::imap
