// Dispatch: matching, inline versus task execution, and the reply texts.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/json/record.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/runtime.hpp"

namespace norva::ipc {
namespace {

// Holds what a reply carried, copied out while its handler runs, with the id of the thread that
// ran the handler. That id is how the tests tell inline execution from task execution.
struct Answer {
  bool ok = false;
  std::string text;
  std::thread::id thread;
};

// Sends one call and waits for its single answer.
class Caller {
 public:
  explicit Caller(Dispatcher& d) : d_(d) {}

  // The handler may run on another thread, so it owns the promise through a shared pointer and
  // hands the answer back through the future.
  std::optional<Answer> call(const std::string& name, const char* args, bool* handled = nullptr) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    bool h = d_.invoke_handler(Call{name, Payload(json::Value::parse(args)), "main", [promise](Reply r) {
                                      promise->set_value(Answer{r.ok(), r.text(), std::this_thread::get_id()});
                                    }});
    if (handled) *handled = h;
    // An unhandled call must return here. The local pointer keeps the promise alive and unset, so
    // future.get() would wait forever.
    if (!h) return std::nullopt;
    return future.get();
  }

 private:
  Dispatcher& d_;
};

TEST(Dispatch, UnknownNamesAreNotHandled) {
  Dispatcher d;
  Caller c(d);
  // The last two names differ from window_hide by a trailing space and by a capital letter: names
  // are matched exactly, with no trimming or case folding.
  for (const char* name : {"x", "call_accept", "window_hide ", "Window_hide"}) {
    // Starts as true so that the later check proves call() wrote false into it.
    bool handled = true;
    EXPECT_FALSE(c.call(name, "{}", &handled)) << name;
    EXPECT_FALSE(handled);
  }
}

TEST(Dispatch, InlineCommandsAnswerOnTheCallingThreadBeforeReturning) {
  Dispatcher d;
  d.on("tray_set_tooltip", [](const CallContext& ctx) -> Reply { return json::Value(ctx.args.text("text")); });
  // The handler writes these locals by reference and the test reads them without waiting. That
  // works because an inline command replies before invoke_handler returns.
  bool answered = false;
  std::thread::id answer_thread;
  EXPECT_TRUE(
      d.invoke_handler(Call{"tray_set_tooltip", Payload(json::Value::parse(R"({"text":"hi"})")), "main", [&](Reply r) {
                              answered = true;
                              answer_thread = std::this_thread::get_id();
                              EXPECT_EQ(r.text(), "\"hi\"");
                            }}));
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer_thread, std::this_thread::get_id());
}

TEST(Dispatch, TaskCommandsRunOnTheRunTime) {
  Dispatcher d;
  d.on("offline_root_path", [](const CallContext&) -> Reply { return json::Value("/root"); });
  Caller c(d);
  auto a = c.call("offline_root_path", "{}");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->text, "\"/root\"");
  // The test thread was blocked in future.get(), so a reply from a task has to carry a different
  // thread id.
  EXPECT_NE(a->thread, std::this_thread::get_id());
}

TEST(Dispatch, AsyncBodiesAwaitTheBlockingPool) {
  Dispatcher d;
  d.on_async("offline_blob_exists", [](CallContext ctx) -> asio::awaitable<Reply> {
    std::string sha = ctx.args.text("sha");
    // The lambda takes its own copy of sha, so the work handed to the pool does not refer to the
    // coroutine's locals.
    auto lookup = [sha] { return sha == "abc"; };
    bool exists = co_await Runtime::instance().blocking(std::move(lookup));
    co_return json::Value(exists);
  });
  Caller c(d);
  EXPECT_EQ(c.call("offline_blob_exists", R"({"sha":"abc"})")->text, "true");
  EXPECT_EQ(c.call("offline_blob_exists", R"({"sha":"x"})")->text, "false");
  // The number 1 where text is wanted ends as an error reply naming the key, the command and the
  // value, not as an exception in the caller.
  auto bad = c.call("offline_blob_exists", R"({"sha":1})");
  EXPECT_FALSE(bad->ok);
  EXPECT_EQ(bad->text,
            "invalid args `sha` for command `offline_blob_exists`: invalid type: integer `1`, expected a string");
}

TEST(Dispatch, SlowTasksDoNotDelayLaterOnes) {
  Dispatcher d;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // This body holds its thread until release is set. If tasks ran strictly one after another, the
  // offline_root_path call below would never be answered and the test would hang.
  d.on("js_log", [&](const CallContext&) -> Reply {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return release; });
    return Reply::null();
  });
  d.on("offline_root_path", [](const CallContext&) -> Reply { return json::Value("r"); });
  std::promise<void> slow_done;
  d.invoke_handler(Call{"js_log", Payload(json::Value::parse(R"({"level":"l","msg":"m"})")), "main",
                        [&](Reply) { slow_done.set_value(); }});
  Caller c(d);
  EXPECT_EQ(c.call("offline_root_path", "{}")->text, "\"r\"");  // answered while js_log still waits
  {
    // The flag changes under the mutex, so the waiter cannot miss the notification between testing
    // the flag and going to sleep.
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  // Both lambdas refer to locals of this test, so it waits for the slow reply before they go out
  // of scope.
  slow_done.get_future().get();
}

TEST(Dispatch, RepliesAndRefusals) {
  Dispatcher d;
  d.on("window_hide", [](const CallContext&) -> Reply { return error("hide failed"); });
  d.on("console_log_path", [](const CallContext&) -> Reply { return Reply::null(); });
  // This body asks for a shared std::string that is registered only after the loop, so the same
  // command is first refused and later answered.
  d.on("imap_list_accounts",
       [](const CallContext& ctx) -> Reply { return json::Value(ctx.bridge_state<std::string>()); });
  Caller c(d);
  // One call with its full reply. window_show_and_focus and offline_init have no body here yet
  // still count as handled: a known name gets a refusal text, whereas an unknown one is not taken
  // at all.
  struct Case {
    const char* name;
    const char* args;
    bool ok;
    const char* text;
  } cases[] = {
      {"window_hide", "{}", false, "hide failed"},
      {"console_log_path", "{}", true, "null"},
      {"window_show_and_focus", "{}", false, "command window_show_and_focus is not available yet"},
      {"offline_init", "{}", false, "command offline_init is not available yet"},
      // Arguments are decoded before the missing owner is reported.
      {"window_pop", "{}", false,
       "invalid args `mode` for command `window_pop`: command window_pop missing required key mode"},
      {"imap_list_accounts", "{}", false,
       "command imap_list_accounts needs the shared state `state`, but none is registered"},
  };
  for (const auto& k : cases) {
    auto a = c.call(k.name, k.args);
    ASSERT_TRUE(a) << k.name;
    EXPECT_EQ(a->ok, k.ok) << k.name;
    EXPECT_EQ(a->text, k.text) << k.name;
  }
  // State registered after the commands, and even after a failed call, is found by the next call.
  d.manage_state(std::make_shared<std::string>("state"));
  EXPECT_EQ(c.call("imap_list_accounts", "{}")->text, "\"state\"");
}

TEST(Dispatch, ResultObjectsAreWrittenInTheirBuilderOrder) {
  Dispatcher d;
  d.on("offline_blob_stats", [](const CallContext&) -> Reply {
    // json::Value writes its keys sorted, so bytes comes out ahead of count although count was set
    // first.
    json::Value v;
    v["count"] = 2;
    v["bytes"] = 10;
    return v;
  });
  d.on("offline_outbox_counts", [](const CallContext&) -> Reply {
    // OrderedValue keeps insertion order, and Reply::ordered carries that order into the text:
    // pending stays ahead of done, which sorting would reverse.
    json::OrderedValue v;
    v["pending"] = 1;
    v["done"] = 0;
    return Reply::ordered(v);
  });
  Caller c(d);
  EXPECT_EQ(c.call("offline_blob_stats", "{}")->text, R"({"bytes":10,"count":2})");
  EXPECT_EQ(c.call("offline_outbox_counts", "{}")->text, R"({"pending":1,"done":0})");
}

// Every listed command, generated from the table: no arguments, and a value
// of the wrong kind for each declared key (the others valid), get exactly the
// dispatch's refusal; arguments that decode reach the missing owner.
TEST(Dispatch, EveryCommandRefusesBadArguments) {
  // One row per argument kind. The refusal is just the reason part; json::invalid_args adds the
  // key and the command name. A new kind needs a row here, or kind_case reports a failure.
  struct KindCase {
    ArgKind kind;
    json::Value valid;
    json::Value wrong;  // null: every value decodes
    const char* refusal;
  };
  const KindCase kinds[] = {
      {ArgKind::Text, "x", 1, "invalid type: integer `1`, expected a string"},
      {ArgKind::Integer, 1, "x", "invalid type: string \"x\", expected i64"},
      {ArgKind::Count, 1, "x", "invalid type: string \"x\", expected u32"},
      {ArgKind::Port, 1, "x", "invalid type: string \"x\", expected u16"},
      {ArgKind::Number, 1.5, "x", "invalid type: string \"x\", expected f64"},
      {ArgKind::Flag, true, "x", "invalid type: string \"x\", expected a boolean"},
      {ArgKind::TextList, json::Value::array({"x"}), "x", "invalid type: string \"x\", expected a sequence"},
      {ArgKind::ByteList, json::Value::array({1}), "x", "invalid type: string \"x\", expected a sequence"},
      // No record reader is registered here: records pass as JSON values.
      {ArgKind::Json, json::Value::object(), nullptr, ""},
      {ArgKind::Record, json::Value::object(), nullptr, ""},
  };
  auto kind_case = [&](ArgKind kind) -> const KindCase& {
    for (const auto& k : kinds)
      if (k.kind == kind) return k;
    // ADD_FAILURE marks the test failed but lets it run on, so a reference to some row still has
    // to be returned.
    ADD_FAILURE() << "a kind without a case";
    return kinds[0];
  };
  Dispatcher d;
  d.manage_state(std::make_shared<int>(0));
  // Sends one call and waits for its reply. The thread id stays empty because this test compares
  // texts and not threads.
  auto answer = [&](const CommandSpec& spec, const json::Value& args) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    EXPECT_TRUE(d.invoke_handler(Call{std::string(spec.name), Payload(args), "main", [&promise](Reply r) {
                                        promise.set_value(Answer{r.ok(), r.text(), {}});
                                      }}));
    return future.get();
  };
  for (const CommandSpec& spec : command_table()) {
    std::string name(spec.name);
    // With an empty object, the first required key in table order decides the refusal. window_pop
    // is refused for its missing mode, while offline_init, which accepts an empty object, gets as
    // far as the not-available text.
    std::string expected = not_available_text(name);
    for (const ArgSpec& arg : spec.args) {
      if (arg.optional) continue;
      expected = json::invalid_args(arg.key, name, json::missing_key_reason(name, arg.key));
      break;
    }
    Answer empty = answer(spec, json::Value::object());
    EXPECT_FALSE(empty.ok) << name;
    EXPECT_EQ(empty.text, expected) << name;

    json::Value valid = json::Value::object();
    // Optional keys are filled in too, so the decoding of each declared key is exercised.
    for (const ArgSpec& arg : spec.args) valid[std::string(arg.key)] = kind_case(arg.kind).valid;
    // No body is registered on this dispatcher, so the not-available text is the sign that all
    // arguments decoded.
    EXPECT_EQ(answer(spec, valid).text, not_available_text(name)) << name;
    for (const ArgSpec& arg : spec.args) {
      const KindCase& k = kind_case(arg.kind);
      if (k.wrong.is_null()) continue;
      // Starts from a fresh copy of the valid arguments and spoils one key, so the refusal can be
      // blamed on that key alone.
      json::Value args = valid;
      args[std::string(arg.key)] = k.wrong;
      Answer refused = answer(spec, args);
      EXPECT_FALSE(refused.ok) << name << " " << arg.key;
      EXPECT_EQ(refused.text, json::invalid_args(arg.key, name, k.refusal)) << name << " " << arg.key;
    }
  }
}

}  // namespace
}  // namespace norva::ipc
