/*
 * Turns raw FETCH answers into summary records, decoding header text and filling gaps with empty
 * values, so one incomplete answer does not fail the whole batch.
 */
#include "imap/ops/fetch_summaries.hpp"

#include <algorithm>
#include <cctype>

#include "imap/helpers/fetch_fields.hpp"
#include "imap/helpers/header_text.hpp"
#include "imap/helpers/utf8.hpp"

namespace norva::imap {

std::vector<records::MessageSummary> summaries_from_fetch(const std::vector<FetchData>& answers,
                                                          const std::string& mailbox, uint32_t lower_bound) {
  std::vector<records::MessageSummary> out;
  for (const auto& a : answers) {
    // The bound is exclusive: with 40, UID 40 is dropped and 41 kept. Passing 0 lets every valid
    // UID through.
    if (!a.uid || *a.uid <= lower_bound || !a.envelope) continue;
    const Envelope& env = *a.envelope;
    records::MessageSummary s;
    s.uid = std::to_string(*a.uid);
    s.mailbox = mailbox;
    s.subject = env.subject ? decode_header_text(utf8_lossy(*env.subject)) : "";
    s.from = envelope_addresses(env.from);
    s.to = envelope_addresses(env.to);
    s.cc = envelope_addresses(env.cc);
    s.date = env.date ? utf8_lossy(*env.date) : "";
    s.flags = a.flags ? fetch_flag_names(*a.flags) : std::vector<std::string>{};
    s.size = a.size.value_or(0);
    if (const std::string* header = a.section_data("HEADER.FIELDS (CONTENT-TYPE)")) {
      // Lowercased so that "Multipart/Mixed" matches as well. Only the header is at hand, so
      // has_attachments is a guess from the message's outer type; without the header the field
      // keeps its default.
      std::string lower = utf8_lossy(*header);
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      s.has_attachments =
          lower.find("multipart/mixed") != std::string::npos || lower.find("multipart/related") != std::string::npos;
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace norva::imap
