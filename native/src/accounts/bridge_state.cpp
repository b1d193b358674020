/*
 * Turns saved settings into live map entries and writes refreshed tokens back to the saved rows.
 * At start-up restore_accounts reads the rows and passes each to register_account, which builds
 * the adapters; later calls reach the entries through find_account. Nothing here takes the
 * registry's lock, so the caller has to hold it.
 */
#include "accounts/bridge_state.hpp"

#include "accounts/accounts_db.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/null_backends.hpp"
#include "imap/adapter/imap_adapter.hpp"

namespace norva::accounts {

void persist_refreshed_token(const std::string& account_id, const net::TokenGrant& grant) {
  auto db = open_accounts_db();
  if (!db) return;
  auto config = load_account(*db, account_id);
  if (!config) return;
  config->oauth2_token = grant.access_token;
  // A token server may leave the refresh token out of its answer, which means the old one stays
  // valid, so it is kept.
  if (grant.refresh_token) config->oauth2_refresh_token = grant.refresh_token;
  config->oauth2_token_expires_at = grant.expires_at;
  save_account(*db, *config);
}

std::string register_account(AccountMap& map, records::AccountConfig config) {
  std::string id = config.id;
  AccountEntry entry;
  entry.mail = imap::new_mail_adapter(config);
  // One DAV client serves both sides, so they share its token and home sets.
  std::shared_ptr<dav::DavAdapter> dav;
  if (config.caldav_url || config.carddav_url) {
    dav = std::make_shared<dav::DavAdapter>(config, dav::DavOptions{.persist = persist_refreshed_token});
  }
  // Each side gets a backend, so no caller meets a null pointer: with only carddav_url set,
  // contacts use the DAV client and calendar gets the null backend.
  if (config.caldav_url) {
    entry.calendar = dav;
  } else {
    entry.calendar = std::make_shared<dav::NullCalendarBackend>();
  }
  if (config.carddav_url) {
    entry.contacts = dav;
  } else {
    entry.contacts = std::make_shared<dav::NullContactsBackend>();
  }
  // Moved only now, since the adapters and the URL checks above still read config; the id was
  // copied first for the same reason.
  entry.config = std::move(config);
  map.insert_or_assign(id, std::move(entry));
  return id;
}

void restore_accounts(AccountMap& map, const LogLine& log) {
  auto db = open_accounts_db();
  if (!db) return;
  std::vector<records::AccountConfig> saved = load_accounts(*db);
  if (saved.empty()) return;
  log("BRIDGE", "Loaded " + std::to_string(saved.size()) + " saved accounts");
  for (auto& config : saved) {
    log("BRIDGE", "  Restoring: " + config.name + " (" + config.email + ")");
    (void)register_account(map, std::move(config));
  }
}

// The pointer leads into the map and dangles once the entry is erased, so use it only while the
// lock is held.
const AccountEntry* find_account(const AccountMap& map, std::string_view account_id) {
  auto it = map.find(std::string(account_id));
  return it == map.end() ? nullptr : &it->second;
}

std::vector<records::AccountConfig> collect_accounts(const AccountMap& map) {
  std::vector<records::AccountConfig> out;
  out.reserve(map.size());
  for (const auto& [id, entry] : map) out.push_back(entry.config);
  return out;
}

}  // namespace norva::accounts
