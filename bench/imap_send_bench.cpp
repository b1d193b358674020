// Drafts and sending of an external account, against a local Dovecot and
// the recording SMTP peer.
//
//   imap_send_bench --benchmark_filter=DraftSave20MB  building and saving a
//                                  draft with 20 MB of attachments (time,
//                                  peak memory)
//   imap_send_bench --benchmark_filter=DraftReplace   100 successive saves of
//                                  one draft, each replacing the last (time
//                                  per save; one draft remains)
//   imap_send_bench --benchmark_filter=Send20x1MB     20 sends with a 1 MB
//                                  attachment (time, SMTP connections)
//   imap_send_bench --benchmark_filter=Send25MB       one send with a 25 MB
//                                  attachment (peak memory)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "core/base64.hpp"
#include "imap/ops/save_draft.hpp"
#include "imap/ops/send_message.hpp"
#include "support/account.hpp"
#include "support/peers.hpp"

namespace {

using namespace norva;
using namespace norva::imap;
using norva::imap::testing::Account;
using norva::imap::testing::DovecotPeer;
using norva::imap::testing::run;
using norva::imap::testing::SmtpPeer;

// Times saving drafts and sending mail for external accounts. The requests are built before the
// timed loops; each save or send then runs to its end on the account's threads before the next one
// starts, and the first error ends the benchmark. All accounts live on one shared Dovecot but
// under separate users, so their mailboxes do not mix, and the sending benchmarks each add an SMTP
// peer of their own. Peak memory is the high-water mark of the whole process and never falls, so a
// figure belongs to one benchmark only when that one runs alone.
double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Started on first use and never destroyed, so every benchmark in the process meets the same
// server. The storage limit leaves ample room for the large messages that pile up.
DovecotPeer& dovecot() {
  static DovecotPeer* peer = [] {
    auto* p = new DovecotPeer();
    for (const char* user : {"big", "replace", "send"}) p->add_user(user, "pw", "*:storage=2G");
    return p;
  }();
  return *peer;
}

records::SendRequest message(size_t attachment_bytes, int attachments) {
  records::SendRequest r;
  r.from = {"Jane Doe", "jane@example.org"};
  r.to = {{"Bob", "bob@example.org"}};
  r.subject = "Quarterly figures";
  r.text_body = "The figures are attached.";
  r.html_body = "<p>The figures are attached.</p>";
  std::string bytes(attachment_bytes, '\0');
  // A repeatable binary pattern: 0, 131, 11 (262 - 251) and so on, repeating after 251 bytes. The
  // values stay between 0 and 250.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 251);
  // Encoded once, and the same text is copied into each attachment. Base64 adds a third, so 5 MiB
  // become about 7 million characters.
  const std::string encoded = base64_encode(bytes);
  for (int i = 0; i < attachments; ++i) {
    r.attachments.push_back({"figures-" + std::to_string(i) + ".bin", "application/octet-stream", encoded});
  }
  return r;
}

void DraftSave20MB(benchmark::State& state) {
  Account account("acct-big", dovecot().port(), "big", "pw");
  // Four attachments of 5 MiB make the 20 MB. The base64 work is done here, outside the timed
  // loop.
  const records::SendRequest draft = message(5 * 1024 * 1024, 4);
  for (auto _ : state) {
    auto saved = run(account.threads, save_draft(*account.adapter, draft, std::nullopt));
    if (!saved.ok()) {
      state.SkipWithError(saved.error().c_str());
      return;
    }
  }
  state.counters["peak_RSS_MB"] = peak_rss_mb();
}
BENCHMARK(DraftSave20MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void DraftReplace100(benchmark::State& state) {
  Account account("acct-replace", dovecot().port(), "replace", "pw");
  const records::SendRequest draft = message(4 * 1024, 1);
  for (auto _ : state) {
    // Empty for the first save, which has nothing to replace; after that it holds the UID of the
    // draft just saved.
    std::optional<std::string> last;
    for (int i = 0; i < 100; ++i) {
      auto saved = run(account.threads, save_draft(*account.adapter, draft, last));
      if (!saved.ok()) {
        state.SkipWithError(saved.error().c_str());
        return;
      }
      // A stored IMAP message cannot be changed, so each save gets a new UID. Without this update
      // the next save would name a draft that is already replaced.
      last = std::to_string(saved->uid);
    }
  }
  // Counts single saves, so the reported rate is saves per second and not runs of 100.
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(DraftReplace100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The base class sets up the IMAP side first, starting the shared Dovecot if need be; the adapter
// exists by the time the SMTP address is filled in.
struct SendingAccount : Account {
  explicit SendingAccount(const SmtpPeer& smtp) : Account("acct-send", dovecot().port(), "send", "pw") {
    adapter->smtp_host = "localhost";
    adapter->smtp_port = smtp.port();
  }
};

void Send20x1MB(benchmark::State& state) {
  // Declared before the account, so it is destroyed after it and is still there while the account
  // shuts down. Its credentials are the same as the account's IMAP login.
  SmtpPeer smtp("send", "pw");
  SendingAccount account(smtp);
  const records::SendRequest mail = message(1024 * 1024, 1);
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) {
      auto sent = run(account.threads, send_message(*account.adapter, mail));
      if (!sent.ok()) {
        state.SkipWithError(sent.error().c_str());
        return;
      }
    }
  }
  auto lines = smtp.log();
  // Only whole lines equal to this text count, one for each login over TLS. Twenty sends that each
  // logged in anew would give 20, so a lower number shows that connections were reused.
  state.counters["smtp_logins"] = static_cast<double>(std::count(lines.begin(), lines.end(), "AUTH PLAIN tls=yes"));
  state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(Send20x1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void Send25MB(benchmark::State& state) {
  SmtpPeer smtp("send", "pw");
  SendingAccount account(smtp);
  // Building the request already holds the 25 MiB of raw bytes and about 35 million base64
  // characters at once, so the peak reported below includes that as well as the sending.
  records::SendRequest mail = message(25 * 1024 * 1024, 1);
  mail.save_to_sent = true;
  for (auto _ : state) {
    auto sent = run(account.threads, send_message(*account.adapter, mail));
    if (!sent.ok()) {
      state.SkipWithError(sent.error().c_str());
      return;
    }
  }
  state.counters["peak_RSS_MB"] = peak_rss_mb();
}
BENCHMARK(Send25MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
