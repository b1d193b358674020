#include "net/register_commands.hpp"

#include <cstdio>

#include "ipc/dispatcher.hpp"
#include "ipc/runtime.hpp"
#include "net/proxy.hpp"
#include "net/simulate_offline.hpp"
#include "net/web_session_login.hpp"

namespace norva::net {

namespace {

using ipc::Args;
using ipc::CallContext;
using ipc::Reply;
using std::string;

Reply reply(const Result<json::OrderedValue>& r) { return r ? Reply::ordered(*r) : Reply(error(r.error())); }
template <class T>
Reply reply(const Result<T>& r) {
  return Reply(r);
}

template <class Body>
void on_blocking(ipc::Dispatcher& d, std::string_view name, Body body) {
  d.on_async(name, [body](CallContext ctx) -> asio::awaitable<Reply> {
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
  on_blocking(d, "proxy_fetch_base64",
              [](const Args& a) { return proxy_fetch_base64(a.text("url"), a.opt<string>("cookie")); });
  on_blocking(d, "ovk_http_login_sid", [](const Args& a) {
    return ovk_http_login_sid(a.text("baseUrl"), a.text("username"), a.text("password"));
  });
  d.on("set_simulate_offline", [](const CallContext& ctx) {
    bool enabled = ctx.args.flag("enabled");
    set_simulated_offline(enabled);
    std::fprintf(stderr, "[norva-offline TEST] set_simulate_offline(%s)\n", enabled ? "true" : "false");
    return Reply(json::Value(enabled));
  });
  d.on("get_simulate_offline", [](const CallContext&) { return Reply(json::Value(is_simulated_offline())); });
}

}  // namespace norva::net
