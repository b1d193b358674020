// The stored text of one account as the accounts file holds it.
#pragma once

#include <string>

#include "accounts/accounts_db.hpp"

namespace norva::accounts::testing {

// "<none>" when there is no row for the id.
inline std::string row_text(const std::string& id) {
  auto db = open_accounts_db();
  auto stmt = db->prepare("SELECT config_json FROM accounts WHERE id = ?1");
  stmt->bind(1, id);
  auto step = stmt->step();
  return step && *step == offline::Step::Row ? stmt->text(0) : "<none>";
}

}  // namespace norva::accounts::testing
