// The registered external accounts of this run: one entry per account id,
// with the adapters that serve it, behind a first-come-first-served
// read-write lock. Commands on an account hold the read lock for their whole
// operation; adding, changing and removing accounts take the write lock
// only around the change of the map.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/records/account_config.hpp"
#include "dav/backends.hpp"
#include "imap/adapter/mail_backend.hpp"
#include "imap/async/async_rw_lock.hpp"
#include "imap/idle/imap_event.hpp"
#include "imap/ops/parts_batch.hpp"
#include "net/oauth_token.hpp"

namespace norva::accounts {

struct AccountEntry {
  records::AccountConfig config;
  std::shared_ptr<imap::MailBackend> mail;
  std::shared_ptr<dav::CalendarBackend> calendar;
  std::shared_ptr<dav::ContactsBackend> contacts;
};

using AccountMap = std::unordered_map<std::string, AccountEntry>;

// The map and its lock; the map is touched only under the lock, except while
// start-up fills it before anything else can see it.
struct AccountRegistry {
  std::shared_ptr<imap::AsyncRwLock> lock = imap::AsyncRwLock::create();
  AccountMap map;
};

struct BridgeState {
  std::shared_ptr<AccountRegistry> account_map = std::make_shared<AccountRegistry>();
  // Every IDLE watcher sends on a copy of it.
  imap::ImapEventSender event_sender{imap::kImapEventSlots};
  // How long the attachment batch may take; shortened by tests.
  imap::BatchLimits batch_limits;
};

// (tag, message): one line of the native log.
using LogLine = std::function<void(std::string_view tag, std::string_view message)>;

// Stores a token that the account's DAV client refreshed in its saved row
// (the secret store keeps the token itself); failures are ignored.
void persist_refreshed_token(const std::string& account_id, const net::TokenGrant& grant);

// Builds the account's entry and puts it under its id, replacing one
// registered before. Opens no connection.
std::string register_account(AccountMap& map, records::AccountConfig config);

// The saved accounts into the map, with their "BRIDGE" log lines.
void restore_accounts(AccountMap& map, const LogLine& log);

// The entry registered under exactly this id (under the read lock).
const AccountEntry* find_account(const AccountMap& map, std::string_view account_id);

// Copies of every registered account (under the read lock), in no order.
std::vector<records::AccountConfig> collect_accounts(const AccountMap& map);

}  // namespace norva::accounts
