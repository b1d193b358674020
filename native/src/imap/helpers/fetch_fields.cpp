/*
 * Turns the parts of a FETCH answer into values the mail operations can use. Envelope addresses
 * pass through UTF-8 repair, header decoding and name cleaning, while flags are mapped through a
 * small table. Both public functions keep the order of their input.
 */
#include "imap/helpers/fetch_fields.hpp"

#include <algorithm>
#include <cctype>

#include "imap/helpers/header_text.hpp"
#include "imap/helpers/utf8.hpp"

namespace norva::imap {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Decoding comes first so that separators hidden inside an encoded word are removed too.
std::string clean_name(const std::optional<std::string>& raw) {
  if (!raw) return "";
  std::string decoded = decode_header_text(utf8_lossy(*raw));
  std::string out;
  bool pending_space = false;
  for (char c : decoded) {
    bool space = c == '"' || c == ',' || c == ':' || c == ';' || c == '<' || c == '>' || c == '\\' ||
                 std::isspace(static_cast<unsigned char>(c));
    if (space) {
      // A run of separators becomes one space, written only before a following character, so none
      // leads or trails: "Doe, Jane" in quotes gives Doe Jane.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  return out.find('@') == std::string::npos ? out : "";
}

}  // namespace

std::vector<records::MailAddress> envelope_addresses(const AddressList& list) {
  std::vector<records::MailAddress> out;
  if (!list) return out;
  for (const auto& a : *list) {
    if (a.is_group_marker()) continue;
    records::MailAddress address;
    address.name = clean_name(a.name);
    std::string mailbox = a.mailbox ? utf8_lossy(*a.mailbox) : "";
    // Without a host the mailbox part stands alone, with no dangling "@".
    address.email = a.host && !a.host->empty() ? mailbox + "@" + utf8_lossy(*a.host) : mailbox;
    out.push_back(std::move(address));
  }
  return out;
}

std::vector<std::string> fetch_flag_names(const std::vector<std::string>& flags) {
  static constexpr std::pair<const char*, const char*> kSystem[] = {
      {"\\Seen", "Seen"},   {"\\Answered", "Answered"}, {"\\Flagged", "Flagged"}, {"\\Deleted", "Deleted"},
      {"\\Draft", "Draft"}, {"\\Recent", "Recent"},     {"\\*", "MayCreate"},
  };
  std::vector<std::string> out;
  out.reserve(flags.size());
  for (const auto& flag : flags) {
    // The match ignores case, so "\SEEN" also gives "Seen"; an unlisted flag keeps its spelling.
    auto known =
        std::find_if(std::begin(kSystem), std::end(kSystem), [&](const auto& s) { return iequals(s.first, flag); });
    out.push_back(known != std::end(kSystem) ? known->second : flag);
  }
  return out;
}

}  // namespace norva::imap
