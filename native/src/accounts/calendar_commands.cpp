/*
 * Registers each command of the CalDAV table under its own name, with a handler that runs the
 * table's body on the account's calendar side. The PROPFIND command is added separately because it
 * works on the account's config, not on a backend.
 */
#include "accounts/calendar_commands.hpp"

#include "accounts/account_call.hpp"
#include "dav/caldav_commands.hpp"
#include "dav/debug_propfind.hpp"

namespace norva::accounts {

void register_calendar_commands(ipc::Dispatcher& d) {
  dav::register_cal_dav_event_reader();
  for (const auto& command : dav::caldav_commands()) {
    d.on_async(command.name, [body = command.body](ipc::CallContext ctx) {
      return run_on_account_side(std::move(ctx), &AccountEntry::calendar, body);
    });
  }
  d.on_async("caldav_debug_propfind", [](ipc::CallContext ctx) {
    return run_with_account(std::move(ctx), [](const ipc::Args& args, const AccountEntry& entry) {
      return dav::debug_propfind(args, entry.config);
    });
  });
}

}  // namespace norva::accounts
