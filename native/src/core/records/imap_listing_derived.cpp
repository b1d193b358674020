/*
 * Works out a mailbox's display name and role and whether a message has attachments, from plain
 * text alone. Attributes take precedence over the path, whose role is guessed from substrings.
 */
#include "core/records/imap_listing_derived.hpp"

#include <algorithm>
#include <initializer_list>

namespace norva::records {

namespace {

// Changes only A to Z, whatever the locale; other bytes, such as those of UTF-8 umlauts, stay as
// they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
  return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

// The comparison is exact, so attributes must arrive in lower case. An empty result means that the
// attribute names no role.
std::string_view role_of_attribute(std::string_view attribute) {
  for (std::string_view role : {"all", "archive", "drafts", "junk", "sent", "trash", "inbox"}) {
    if (attribute == role) return role;
  }
  if (attribute == "important" || attribute == "flagged") return "important";
  return {};
}

// Common names of the special mailboxes, English and German among them.
std::string_view role_of_path(std::string_view path) {
  const std::string lower = ascii_lower(path);
  // Only the whole path counts as the inbox: "INBOX/Sent" goes on to match "sent", and
  // "INBOX/Work" ends as "folder".
  if (lower == "inbox") return "inbox";
  // The first match wins, so the order matters: "Trash/Sent" is "sent", not "trash".
  if (contains_any(lower, {"sent", "gesendet"})) return "sent";
  if (contains_any(lower, {"draft", "entw"})) return "drafts";
  if (contains_any(lower, {"trash", "deleted", "gel", "bin"})) return "trash";
  if (contains_any(lower, {"junk", "spam"})) return "junk";
  if (contains_any(lower, {"archiv"})) return "archive";
  return "folder";
}

}  // namespace

std::string mailbox_name(std::string_view path) {
  // A slash takes precedence over a dot: "INBOX/v1.2" gives "v1.2", while "INBOX.Sent" gives
  // "Sent".
  size_t cut = path.rfind('/');
  if (cut == std::string_view::npos) cut = path.rfind('.');
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string mailbox_type(std::string_view path, const std::vector<std::string>& attributes) {
  for (const auto& attribute : attributes) {
    std::string_view role = role_of_attribute(attribute);
    if (!role.empty()) return std::string(role);
  }
  return std::string(role_of_path(path));
}

bool has_attachments(std::string_view content_type) {
  return contains_any(ascii_lower(content_type), {"multipart/mixed", "multipart/related"});
}

}  // namespace norva::records
