// Mailbox tree and message placement on a local Dovecot.
//
//   imap_mailbox_ops_bench --benchmark_filter=Move        move and then delete
//                                                         5,000 messages in one
//                                                         batch each, by UID MOVE
//                                                         and by the fallback
//   imap_mailbox_ops_bench --benchmark_filter=Recursive   recursive delete of a
//                                                         root with 200 mailboxes
//                                                         below it
//   imap_mailbox_ops_bench --benchmark_filter=List        list_mailboxes over
//                                                         2,000 mailboxes
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "imap/adapter/imap_adapter.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace norva;
using namespace norva::imap;

constexpr int kBatch = 5'000;

// One Dovecot user with room for the batch, its adapter, and a session of
// its own for setting up between the timed runs.
struct Mailstore {
  Mailstore() {
    dovecot.add_user("bench", "bench-pw", "*:storage=200M");
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    records::AccountConfig config = imap::testing::local_account("bench", dovecot.port(), "bench", "bench-pw");
    adapter = new_mail_adapter(config);
    adapter->pools = &registry;
    setup = imap::testing::run(threads, [this]() -> asio::awaitable<std::unique_ptr<ImapSession>> {
      auto s = co_await ImapSession::open("localhost", dovecot.port());
      if (!s.ok() || !(co_await (*s)->login("bench", "bench-pw")).ok()) co_return nullptr;
      co_return std::move(*s);
    }());
  }
  template <class T>
  T wait(asio::awaitable<T> task) {
    return imap::testing::run(threads, std::move(task));
  }
  // The UIDs of a mailbox as the operations take them.
  std::vector<std::string> uids_of(const std::string& mailbox) {
    return wait([this, mailbox]() -> asio::awaitable<std::vector<std::string>> {
      std::vector<std::string> out;
      if (!(co_await select_mailbox(*setup, mailbox)).ok()) co_return out;
      auto found = co_await uid_search(*setup, "ALL");
      if (found.ok()) {
        for (uint32_t uid : *found) out.push_back(std::to_string(uid));
      }
      co_return out;
    }());
  }

  imap::testing::DovecotPeer dovecot;
  norva::testing::TempDir data;
  asio::thread_pool threads{4};
  ImapPoolRegistry registry;
  std::shared_ptr<ImapAdapter> adapter;
  std::unique_ptr<ImapSession> setup;
};

Mailstore& store() {
  static Mailstore* s = new Mailstore();
  return *s;
}

bool fill_inbox(Mailstore& s) {
  return s.wait([&s]() -> asio::awaitable<bool> {
    (void)co_await create_mailbox(*s.setup, "Archive");
    const std::vector<std::string> none;
    for (int i = 1; i <= kBatch; ++i) {
      std::string raw = "From: a@example.org\r\nSubject: message " + std::to_string(i) + "\r\n\r\nbody\r\n";
      if (!(co_await append(*s.setup, "INBOX", none, std::nullopt, raw)).ok()) co_return false;
    }
    co_return true;
  }());
}

// INBOX to Archive, then Archive to the trash; the messages go back to INBOX
// untimed. Commands per operation: SELECT and UID MOVE, or SELECT, UID COPY,
// UID STORE and EXPUNGE in the fallback.
void run_move_and_delete(benchmark::State& state, uint8_t move_support) {
  Mailstore& s = store();
  static const bool filled = fill_inbox(s);
  if (!filled || s.uids_of("INBOX").size() != kBatch) {
    state.SkipWithError("the mailbox could not be filled");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    s.adapter->move_support.store(move_support);
    auto inbox = s.uids_of("INBOX");
    state.ResumeTiming();
    auto moved = s.wait(s.adapter->move_messages_batch("INBOX", inbox, "Archive"));
    state.PauseTiming();
    auto archived = s.uids_of("Archive");
    state.ResumeTiming();
    auto deleted = s.wait(s.adapter->delete_messages_batch("Archive", archived));
    state.PauseTiming();
    if (!moved.ok() || !deleted.ok()) {
      state.SkipWithError((moved.ok() ? deleted.error() : moved.error()).c_str());
      break;
    }
    s.adapter->move_support.store(kMoveWorks);
    auto trashed = s.uids_of("Trash");
    (void)s.wait(s.adapter->move_messages_batch("Trash", trashed, "INBOX"));
    state.ResumeTiming();
  }
  state.counters["commands"] = move_support == kMoveUnsupported ? 8 : 4;
}

void BM_MoveAndDelete5000(benchmark::State& state) { run_move_and_delete(state, kMoveUnknown); }
BENCHMARK(BM_MoveAndDelete5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MoveAndDelete5000Fallback(benchmark::State& state) { run_move_and_delete(state, kMoveUnsupported); }
BENCHMARK(BM_MoveAndDelete5000Fallback)->Unit(benchmark::kMillisecond)->Iterations(3);

// Tree, and below it a0 … a19, each with b0 … b8: 200 mailboxes under the root.
void BM_RecursiveDelete200(benchmark::State& state) {
  Mailstore& s = store();
  for (auto _ : state) {
    state.PauseTiming();
    bool made = s.wait([&s]() -> asio::awaitable<bool> {
      if (!(co_await create_mailbox(*s.setup, "Tree")).ok()) co_return false;
      for (int a = 0; a < 20; ++a) {
        const std::string parent = "Tree/a" + std::to_string(a);
        if (!(co_await create_mailbox(*s.setup, parent)).ok()) co_return false;
        for (int b = 0; b < 9; ++b) {
          const std::string child = parent + "/b" + std::to_string(b);
          if (!(co_await create_mailbox(*s.setup, child)).ok()) co_return false;
        }
      }
      co_return true;
    }());
    state.ResumeTiming();
    auto deleted = s.wait(s.adapter->delete_mailbox("Tree", true));
    if (!made || !deleted.ok()) {
      state.SkipWithError(made ? deleted.error().c_str() : "the tree could not be made");
      break;
    }
  }
}
BENCHMARK(BM_RecursiveDelete200)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListMailboxes2000(benchmark::State& state) {
  Mailstore& s = store();
  static const bool made = s.wait([&s]() -> asio::awaitable<bool> {
    for (int i = 0; i < 2'000; ++i) {
      const std::string name = "Many/m" + std::to_string(i);
      if (!(co_await create_mailbox(*s.setup, name)).ok()) co_return false;
    }
    co_return true;
  }());
  if (!made) {
    state.SkipWithError("the mailboxes could not be made");
    return;
  }
  size_t listed = 0;
  for (auto _ : state) listed = s.wait(s.adapter->list_mailboxes())->size();
  state.counters["mailboxes"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListMailboxes2000)->Unit(benchmark::kMillisecond);

}  // namespace
