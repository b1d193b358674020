/*
 * Binds command names to the functions that do the work, reading their arguments from the call and
 * turning each Result into a Reply. Commands registered through on_blocking do their work on the
 * blocking pool while a coroutine waits for it; the OAuth start and completion and the offline
 * switch are answered within their own handlers.
 */
#include "net/register_commands.hpp"

#include <cstdio>

#include "ipc/dispatcher.hpp"
#include "ipc/runtime.hpp"
#include "net/oauth_flow.hpp"
#include "net/oauth_token.hpp"
#include "net/proxy.hpp"
#include "net/raw_message.hpp"
#include "net/simulate_offline.hpp"
#include "net/web_session_login.hpp"

namespace norva::net {

namespace {

using ipc::Args;
using ipc::CallContext;
using ipc::Reply;
using std::string;

// This plain overload beats the template below for an OrderedValue result, so such answers go
// through Reply::ordered.
Reply reply(const Result<json::OrderedValue>& r) { return r ? Reply::ordered(*r) : Reply(error(r.error())); }
template <class T>
Reply reply(const Result<T>& r) {
  return Reply(r);
}

template <class Body>
void on_blocking(ipc::Dispatcher& d, std::string_view name, Body body) {
  d.on_async(name, [body](CallContext ctx) -> asio::awaitable<Reply> {
    // The context moves into the work, so the arguments live as long as the thread reading them
    // needs them. The body is copied, because the handler keeps its own for later calls.
    auto work = [body, ctx = std::move(ctx)] { return reply(body(ctx.args)); };
    Reply answer = co_await ipc::Runtime::instance().blocking(std::move(work));
    co_return answer;
  });
}

ProxyRequest proxy_request(const Args& a) {
  return ProxyRequest{a.text("url"), a.text("method"), a.opt<string>("body"), a.opt<string>("contentType"),
                      a.opt<string>("cookie")};
}

}  // namespace

void register_net_commands(ipc::Dispatcher& d) {
  on_blocking(d, "proxy_fetch", [](const Args& a) { return proxy_fetch(proxy_request(a)); });
  on_blocking(d, "proxy_fetch_status", [](const Args& a) { return proxy_fetch_status(proxy_request(a)); });
  // The time limits stay at their defaults: 60 seconds for the two fetches above, 120 for this
  // one.
  on_blocking(d, "proxy_fetch_base64",
              [](const Args& a) { return proxy_fetch_base64(a.text("url"), a.opt<string>("cookie")); });
  on_blocking(d, "ovk_http_login_sid", [](const Args& a) {
    return ovk_http_login_sid(a.text("baseUrl"), a.text("username"), a.text("password"));
  });
  on_blocking(d, "ovk_fetch_and_parse_rfc822",
              [](const Args& a) { return ovk_fetch_and_parse_rfc822(a.text("url"), a.opt<string>("cookie")); });
  // The OAuth commands are handed the shared state, which they do not use.
  d.on_async("oauth_start", [](CallContext ctx) -> asio::awaitable<Reply> {
    co_return reply(start_oauth_flow(ctx.args.json("payload")));
  });
  d.on_async("oauth_complete", [](CallContext ctx) -> asio::awaitable<Reply> {
    co_return reply(oauth_complete(ctx.args.text("stateToken")));
  });
  on_blocking(d, "oauth_refresh", [](const Args& a) { return oauth_refresh(a.json("payload")); });
  d.on("set_simulate_offline", [](const CallContext& ctx) {
    bool enabled = ctx.args.flag("enabled");
    // A proxy request reads the switch once at its start, so one already under way goes on.
    set_simulated_offline(enabled);
    std::fprintf(stderr, "[norva-offline TEST] set_simulate_offline(%s)\n", enabled ? "true" : "false");
    return Reply(json::Value(enabled));
  });
  d.on("get_simulate_offline", [](const CallContext&) { return Reply(json::Value(is_simulated_offline())); });
}

}  // namespace norva::net
