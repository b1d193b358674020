// Finding the trash mailbox over the scripted server's LIST answers (rule
// order, suffix matches, modified UTF-7) and over Dovecot's special-use
// \Trash.
#include <gtest/gtest.h>

#include "core/json/value.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/ops/trash_folder.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using testing::run;

// The adapter keeps a raw pointer to pools, so the registry has to outlive it; both tests declare
// the registry first.
std::shared_ptr<ImapAdapter> adapter_for(uint16_t port, const std::string& user, const std::string& password,
                                         ImapPoolRegistry& pools) {
  auto adapter = new_mail_adapter(testing::local_account("acct-trash", port, user, password));
  adapter->pools = &pools;
  adapter->operation_limit = 5s;
  return adapter;
}

TEST(TrashFolder, RulesOverListedMailboxes) {
  struct Case {
    const char* what;
    std::vector<const char*> listed;  // LIST lines without "* LIST "
    const char* trash;                // nullptr: none
  };
  // A name matches whole or after the listed separator: Trashcan matches neither way, while
  // Old/Trash ends in the separator plus Trash. Expected names keep the spelling the server sent,
  // encoded runs included.
  const std::vector<Case> cases = {
      {"\\Trash beats an earlier name", {R"(() "/" "Trash")", R"((\HasNoChildren \Trash) "/" "Bin")"}, "Bin"},
      {"attribute in any case", {R"((\trash) "/" "Rubbish")"}, "Rubbish"},
      {"under INBOX by '.'", {R"(() "." "INBOX")", R"(() "." "INBOX.Trash")"}, "INBOX.Trash"},
      {"candidate order, not list order", {R"(() "/" "Deleted Items")", R"(() "/" "Trash")"}, "Trash"},
      {"modified UTF-7 kept as listed", {R"(() "/" "Gel&APY-scht")"}, "Gel&APY-scht"},
      {"German in capitals", {R"(() "/" "M&ANw-LLEIMER")"}, "M&ANw-LLEIMER"},
      {"no suffix without separator", {R"(() "/" "Trashcan")"}, nullptr},
      {"suffix after '/'", {R"(() "/" "Trashcan")", R"(() "/" "Old/Trash")"}, "Old/Trash"},
      {"broken run dropped", {R"(() "/" "&2D0-Trash")"}, "&2D0-Trash"},
      {"nothing listed", {}, nullptr},
  };
  // The server hands out these LIST answers in turn, so they must stand in the order the cases
  // run, with the refusal last. A second LIST for one case would shift the answers of the later
  // ones.
  json::Value answers = json::Value::array();
  for (const auto& c : cases) {
    std::string reply;
    // The INBOX case becomes two untagged lines, * LIST () "." "INBOX" and * LIST () "."
    // "INBOX.Trash", ahead of the closing OK listed. A case with no mailboxes sends the OK alone.
    for (const char* line : c.listed) reply += std::string("* LIST ") + line + "\n";
    answers.push_back(reply + "OK listed");
  }
  answers.push_back("NO [SERVERBUG] listing broke");
  json::Value script;
  script["login"] = {"user", "secret"};
  script["replies"]["LIST"] = std::move(answers);
  testing::ScriptedImapPeer peer(json::to_text(script));
  asio::thread_pool threads(2);  // declared first: the pools end before the threads of their keep-alive
  ImapPoolRegistry pools;
  auto adapter = adapter_for(peer.port(), "user", "secret", pools);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto found = run(threads, resolve_trash_folder(*adapter));
    ASSERT_TRUE(found.ok()) << found.error();
    // Finding no trash is a success without a value, distinct from the error a refused LIST gives.
    EXPECT_EQ(*found, c.trash ? std::optional<std::string>(c.trash) : std::nullopt);
  }
  // A refused LIST is the frame's error, unchanged.
  auto refused = run(threads, resolve_trash_folder(*adapter));
  ASSERT_FALSE(refused.ok());
  // The NO of the scripted answer turns into the prefix "no response: " and the rest of its text
  // is kept.
  EXPECT_EQ(refused.error(), "no response: [SERVERBUG] listing broke");
  for (const auto& line : peer.log()) {
    if (line.find("LIST") != std::string::npos) EXPECT_NE(line.find(R"(LIST "" "*")"), std::string::npos) << line;
  }
}

TEST(TrashFolder, DovecotSpecialUse) {
  testing::DovecotPeer dovecot;
  dovecot.add_user("trasher", "pw");
  asio::thread_pool threads(2);
  ImapPoolRegistry pools;
  auto adapter = adapter_for(dovecot.port(), "trasher", "pw", pools);
  auto found = run(threads, resolve_trash_folder(*adapter));
  ASSERT_TRUE(found.ok()) << found.error();
  // The test creates no mailbox, so Trash has to come from what the server lists for a new user.
  EXPECT_EQ(*found, std::optional<std::string>("Trash"));
}

}  // namespace
}  // namespace norva::imap
