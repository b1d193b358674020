/*
 * Registers each command of the CardDAV table with a handler that runs its body on the account's
 * contacts side; the handler copies the body because it is called after the loop has ended.
 */
#include "accounts/contacts_commands.hpp"

#include "accounts/account_call.hpp"
#include "dav/carddav_commands.hpp"

namespace norva::accounts {

void register_contacts_commands(ipc::Dispatcher& d) {
  dav::register_card_dav_contact_reader();
  for (const auto& command : dav::carddav_commands()) {
    d.on_async(command.name, [body = command.body](ipc::CallContext ctx) {
      return run_on_account_side(std::move(ctx), &AccountEntry::contacts, body);
    });
  }
}

}  // namespace norva::accounts
