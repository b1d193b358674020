// How every command on one account runs: the account is looked up by
// `accountId` under the read lock of the account map, and the lock is held
// until the operation on one of its sides (mail, calendar, contacts) has its
// result, so a registration change waits for it.
#pragma once

#include <memory>
#include <utility>

#include <asio/awaitable.hpp>

#include "accounts/bridge_state.hpp"
#include "ipc/dispatcher.hpp"

namespace norva::accounts {

template <class Backend>
using AccountBody = asio::awaitable<ipc::Reply> (*)(const ipc::Args&, Backend&);

// `body` (arguments, entry) runs while the entry cannot change.
template <class Body>
asio::awaitable<ipc::Reply> run_with_account(ipc::CallContext ctx, Body body) {
  std::shared_ptr<AccountRegistry> registry = ctx.bridge_state<BridgeState>().account_map;
  auto hold = co_await registry->lock->read();
  const AccountEntry* entry = find_account(registry->map, ctx.args.text("accountId"));
  if (entry == nullptr) co_return ipc::Reply(error("account not found"));
  asio::awaitable<ipc::Reply> operation = body(ctx.args, *entry);
  ipc::Reply answer = co_await std::move(operation);
  co_return answer;
}

template <class Backend>
asio::awaitable<ipc::Reply> run_on_account_side(ipc::CallContext ctx, std::shared_ptr<Backend> AccountEntry::*side,
                                                AccountBody<Backend> body) {
  return run_with_account(std::move(ctx), [side, body](const ipc::Args& args, const AccountEntry& entry) {
    return body(args, *(entry.*side));
  });
}

}  // namespace norva::accounts
