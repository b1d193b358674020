// Adding, changing, removing and listing the external accounts
// ("imap_add_account", "imap_update_account", "imap_remove_account",
// "imap_list_accounts"): each keeps the accounts file and the registered
// accounts of the run in step. A file that cannot be opened or written fails
// nothing: the change then holds for this run only. Secrets never leave for
// the page; the listed form says only whether each one is set.
#pragma once

#include "core/json/value.hpp"
#include "core/records/account_config.hpp"
#include "ipc/dispatcher.hpp"

namespace norva::accounts {

void register_account_commands(ipc::Dispatcher& d);

// One account as "imap_list_accounts" lists it: the stored members without
// the five secrets, and `has_password` ... `has_smime_p12_password` instead.
json::Value listed_account_json(const records::AccountConfig& config);

}  // namespace norva::accounts
