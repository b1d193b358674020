/*
 * Picks the trash mailbox out of a full listing of the account. Attributes are checked across the
 * whole listing before any name is compared, so a marked mailbox wins over one that is merely
 * called trash. A listing without a trash mailbox gives an empty value, while an error means the
 * operation itself failed.
 */
#include "imap/ops/trash_folder.hpp"

#include <glib.h>

#include <array>
#include <functional>
#include <string_view>

#include "imap/client/mailbox_commands.hpp"
#include "imap/helpers/ascii_case.hpp"
#include "imap/helpers/mailbox_names.hpp"

namespace norva::imap {

namespace {

// Entries must be in lower case, as they are compared with the output of lower_text.
constexpr std::array<std::string_view, 7> kTrashNames = {
    "trash", "deleted items", "deleted messages", "papierkorb", "gelöscht", "gelöschte elemente", "mülleimer"};

// Lower case by Unicode rules ("GELÖSCHT" is "gelöscht"); bytes that are not
// UTF-8 in ASCII lower case only.
std::string lower_text(const std::string& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return ascii_lower(text);
  // Needs valid UTF-8, hence the check above. GLib allocates the result, so it is copied and then
  // released with g_free.
  gchar* down = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out(down);
  g_free(down);
  return out;
}

bool names_candidate(std::string_view name, std::string_view candidate) {
  if (name == candidate) return true;
  // The size test guarantees a byte before the suffix. For "inbox.trash" and "trash" its index is
  // 11 - 5 - 1 = 5, the dot, so the name fits; "mytrash" has a "y" there and does not.
  if (name.size() <= candidate.size() || name.substr(name.size() - candidate.size()) != candidate) return false;
  const char before = name[name.size() - candidate.size() - 1];
  return before == '/' || before == '.';
}

}  // namespace

asio::awaitable<Result<std::vector<ListData>>> imap_list_all(ImapSession& session) {
  return list_mailboxes(session, "", "*");
}

std::optional<std::string> pick_trash_folder(const std::vector<ListData>& mailboxes) {
  for (const auto& m : mailboxes) {
    // Attributes are case-insensitive in IMAP.
    for (const auto& a : m.attributes) {
      if (ascii_lower(a) == "\\trash") return m.name;
    }
  }
  std::vector<std::string> compared;
  compared.reserve(mailboxes.size());
  for (const auto& m : mailboxes) compared.push_back(lower_text(decode_mailbox_name(m.name)));
  // Candidates form the outer loop, so their order outranks the listing's: "Trash" wins even when
  // "Papierkorb" is listed before it.
  for (std::string_view candidate : kTrashNames) {
    for (size_t i = 0; i < mailboxes.size(); ++i) {
      if (names_candidate(compared[i], candidate)) return mailboxes[i].name;
    }
  }
  return std::nullopt;
}

asio::awaitable<Result<std::optional<std::string>>> resolve_trash_folder(const ImapAdapter& adapter) {
  std::function<asio::awaitable<Result<std::vector<ListData>>>(ImapSession&)> sequence = imap_list_all;
  auto listed = co_await run_operation<std::vector<ListData>>(adapter, sequence);
  if (!listed) co_return error(listed.error());
  co_return pick_trash_folder(*listed);
}

}  // namespace norva::imap
