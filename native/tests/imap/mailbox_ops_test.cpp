// The mailbox tree, flags, and moving, copying and deleting messages: against
// a real Dovecot for what a server does with them, and against the scripted
// server for the exact commands and the answers Dovecot will not give.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "core/json/value.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/cache/mail_cache.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/ops/flags.hpp"
#include "imap/ops/listing.hpp"
#include "imap/ops/mailbox_tree.hpp"
#include "imap/ops/message_moves.hpp"
#include "net/simulate_offline.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using records::ImapMailbox;
using testing::DovecotPeer;
using testing::run;
using testing::ScriptedImapPeer;
using Texts = std::vector<std::string>;

// One server process serves all the tests here, started on first use and kept through a plain
// pointer that is never deleted. The users separate the tests: the flag and move tests address
// messages by fixed UIDs such as 1 or 5, which hold only while nothing else has put mail into that
// user's mailboxes.
DovecotPeer& dovecot() {
  static DovecotPeer* peer = [] {
    auto* p = new DovecotPeer();
    for (const char* user : {"tree", "flagger", "keywords", "mover"}) p->add_user(user, "pw");
    return p;
  }();
  return *peer;
}

records::MessageSummary row(const std::string& uid, const std::string& mailbox) {
  records::MessageSummary summary;
  summary.uid = uid;
  summary.mailbox = mailbox;
  return summary;
}

// An account with its own pools, data and temporary directories (the IMAP
// debug log goes to the latter).
struct Account {
  // Both variables are process-wide, so the account built last decides where the cache and the log
  // go. They are set before the adapter exists so that nothing it opens can land in an earlier
  // account's directories.
  Account(const std::string& id, uint16_t port, const std::string& user, const std::string& password) {
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("TMPDIR", temp.path().c_str(), 1);
    PoolTimings timings;
    timings.connect_limit = 5s;
    registry = std::make_unique<ImapPoolRegistry>(timings);
    adapter = new_mail_adapter(testing::local_account(id, port, user, password));
    adapter->pools = registry.get();
    adapter->operation_limit = 10s;
  }
  // The offline switch is global too. Clearing it here covers a test that leaves early through a
  // failed ASSERT, and Flags.WireFormAndNoTrafficWithoutUids, which never switches it back itself.
  ~Account() {
    unsetenv("TMPDIR");
    net::set_simulated_offline(false);
  }

  template <class T>
  T go(asio::awaitable<T> task) {
    return run(threads, std::move(task));
  }
  // Reads the whole log again on each call, so later checks still see earlier lines. If the file
  // does not exist the result is an empty string.
  std::string debug_log() const {
    std::ifstream in(temp.path() / "norva-all-imap.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // An empty UID list still writes the mailbox's state, which makes the mailbox known to the cache
  // without any rows. The ASSERT leaves only this helper when it fails; the calling test goes on.
  void seed_cache(const std::string& mailbox, const Texts& uids) {
    auto db = open_mail_cache(adapter->account_id);
    ASSERT_TRUE(db.has_value());
    std::vector<records::MessageSummary> rows;
    for (const auto& uid : uids) rows.push_back(row(uid, mailbox));
    if (!rows.empty()) upsert_cached_messages(*db, mailbox, rows);
    write_mailbox_state(*db, mailbox, MailboxState{.uid_validity = 1});
  }
  // Keeps the order of the query, which the move test relies on: UIDs 3, 4 and 5 come back as 5,
  // 4, 3. At most 100 rows are asked for.
  Texts cached_uids(const std::string& mailbox) {
    auto db = open_mail_cache(adapter->account_id);
    Texts uids;
    for (const auto& row : query_cached_messages(*db, mailbox, 100)) uids.push_back(row.uid);
    return uids;
  }

  // Members are destroyed from the bottom up, and the order matters: the adapter holds a plain
  // pointer to the registry, so it is released first, then the registry, then the threads, and the
  // directories last.
  norva::testing::TempDir data;
  norva::testing::TempDir temp;
  asio::thread_pool threads{2};
  std::unique_ptr<ImapPoolRegistry> registry;
  std::shared_ptr<ImapAdapter> adapter;
};

// The commands the scripted server received, without tags, log-in and
// connection lines.
Texts commands(const ScriptedImapPeer& peer) {
  Texts out;
  for (const auto& line : peer.log()) {
    // A logged command starts with its tag, so everything up to the first space is cut off. Lines
    // without a space carry no command to compare and are dropped.
    size_t space = line.find(' ');
    if (line == "CONNECT" || space == std::string::npos) continue;
    std::string command = line.substr(space + 1);
    // These depend on how many connections the pool opens and when, which would make comparisons
    // of exact command lists unstable.
    if (command.starts_with("LOGIN") || command.starts_with("CAPABILITY") || command.starts_with("NOOP")) continue;
    out.push_back(command);
  }
  return out;
}

Texts only(const Texts& lines, const std::string& prefix) {
  Texts out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [&](const std::string& l) { return l.starts_with(prefix); });
  return out;
}

std::string joined(const Texts& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A session of another mail program on Dovecot, for setting up and reading back.
void on_dovecot(asio::thread_pool& threads, const std::string& user,
                const std::function<asio::awaitable<void>(ImapSession&)>& work) {
  // The closure and everything it captures by reference must outlive the coroutine, which reads
  // them after it has been suspended. They do, because the temporary lasts until run has returned.
  run(threads, [&]() -> asio::awaitable<void> {
    auto session = co_await ImapSession::open("localhost", dovecot().port());
    EXPECT_TRUE(session.ok());
    // ASSERT macros use a plain return, which a coroutine does not allow, so the check is an
    // EXPECT followed by co_return.
    if (!session.ok()) co_return;
    EXPECT_TRUE((co_await (*session)->login(user, "pw")).ok());
    co_await work(**session);
    (*session)->close();
  }());
}

std::string message(const std::string& subject) {
  return "From: a@example.org\r\nTo: b@example.org\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
}

// Leaves the mailbox selected on the session. A failed search gives an empty list, the same as a
// mailbox without messages.
asio::awaitable<std::vector<uint32_t>> uids_in(ImapSession& s, const std::string& mailbox) {
  auto selected = co_await select_mailbox(s, mailbox);
  EXPECT_TRUE(selected.ok()) << mailbox;
  auto found = co_await uid_search(s, "ALL");
  co_return found.ok() ? *found : std::vector<uint32_t>{};
}

Texts listed_paths(const std::vector<ImapMailbox>& boxes) {
  Texts out;
  for (const auto& b : boxes) out.push_back(b.path);
  return out;
}

TEST(MailboxTree, ListedMailboxesBecomeFolderEntries) {
  struct Case {
    ListData listed;
    const char* name;
    const char* type;
    Texts words;
  };
  // Attributes lose their leading backslashes and are lowercased, so the two backslashes before
  // Odd vanish as well. The type comes from an attribute if one fits and otherwise from the name:
  // Archive/2023 is an archive through its parent, and Gel&APY-scht is trash once decoded from
  // modified UTF-7 to Gelöscht. The display name is the last piece after a slash; INBOX.Archive
  // stays whole although its delimiter is a dot.
  const std::vector<Case> cases = {
      {{false, {"\\HasNoChildren", "\\Sent"}, "/", "Outbox"}, "Outbox", "sent", {"hasnochildren", "sent"}},
      {{false, {"\\Flagged"}, "/", "Starred"}, "Starred", "important", {"flagged"}},
      {{false, {"\\Junk", "\\Trash"}, "/", "Both"}, "Both", "junk", {"junk", "trash"}},
      {{false, {}, "/", "Archive/2023"}, "2023", "archive", {}},
      {{false, {"\\Noselect"}, ".", "INBOX.Archive"}, "INBOX.Archive", "archive", {"noselect"}},
      {{false, {}, "/", "Pr&APw-fung/Alt"}, "Alt", "folder", {}},
      {{false, {"\\\\Odd"}, "/", "Gel&APY-scht"}, "Gelöscht", "trash", {"odd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed.name);
    ImapMailbox box = mailbox_from_list(c.listed);
    // The path stays in the server's encoding, because later commands must send back exactly the
    // name that was listed.
    EXPECT_EQ(box.path, c.listed.name);
    EXPECT_EQ(box.name, c.name);
    EXPECT_EQ(box.mailbox_type, c.type);
    EXPECT_EQ(box.attributes, c.words);
    EXPECT_TRUE(box.children.empty());
    EXPECT_EQ(box.total + box.unseen, 0u);
  }
}

TEST(MailboxTree, DovecotCreateListRenameAndDelete) {
  Account account("acct-tree", dovecot().port(), "tree", "pw");
  auto& a = *account.adapter;
  auto delimiter = account.go(a.get_hierarchy_delimiter());
  ASSERT_TRUE(delimiter.ok()) << delimiter.error();
  EXPECT_EQ(*delimiter, "/");

  // Parents come before their children. The last name is the modified UTF-7 form of Entwürfe: the
  // adapter takes paths as they stand on the wire.
  for (const char* path : {"Work", "Work/2023", "Work/2023/Q1", "Entw&APw-rfe"}) {
    auto created = account.go(a.create_mailbox(path));
    ASSERT_TRUE(created.ok()) << path << ": " << created.error();
  }
  auto listed = account.go(a.list_mailboxes());
  ASSERT_TRUE(listed.ok());
  std::map<std::string, ImapMailbox> by_path;
  for (const auto& box : *listed) by_path[box.path] = box;
  // Asserted first because operator[] on the map inserts an empty entry for a missing path, and
  // the checks below would then compare against defaults.
  ASSERT_TRUE(by_path.contains("Work/2023")) << joined(listed_paths(*listed));
  EXPECT_EQ(by_path["Work/2023"].name, "2023");
  EXPECT_EQ(by_path["Entw&APw-rfe"].name, "Entwürfe");
  EXPECT_EQ(by_path["Entw&APw-rfe"].mailbox_type, "drafts");  // by its name
  // The test never creates Sent; it comes with the server's own setup, and its attribute must
  // survive the listing.
  EXPECT_EQ(by_path["Sent"].mailbox_type, "sent");
  EXPECT_NE(std::find(by_path["Sent"].attributes.begin(), by_path["Sent"].attributes.end(), "sent"),
            by_path["Sent"].attributes.end());
  EXPECT_EQ(by_path["Work"].attributes, Texts{"haschildren"});

  // Asks through a separate session with LSUB, so the answer is what the server holds and not what
  // the adapter believes. The names are sorted to make the comparison independent of the server's
  // order.
  auto subscribed = [&] {
    Texts names;
    on_dovecot(account.threads, "tree", [&](ImapSession& s) -> asio::awaitable<void> {
      Command lsub("LSUB");
      lsub.quoted("").quoted("*");
      auto outcome = co_await s.execute(lsub);
      EXPECT_TRUE(outcome.ok());
      // An untagged answer can be of several kinds; get_if passes over those that are not list
      // entries.
      for (const auto& u : outcome->untagged) {
        if (auto* entry = std::get_if<ListData>(&u.data)) names.push_back(entry->name);
      }
    });
    std::sort(names.begin(), names.end());
    return names;
  };
  // The test only created these mailboxes, so creating one must also have subscribed to it.
  EXPECT_EQ(subscribed(), (Texts{"Entw&APw-rfe", "Work", "Work/2023", "Work/2023/Q1"}));

  // Renaming moves the subscription and forgets the old name's rows.
  for (const char* cached : {"Work", "Work/2023", "Work.old", "Workshop"}) account.seed_cache(cached, {"1"});
  auto renamed = account.go(a.rename_mailbox("Work", "Job"));
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  Texts after_rename = subscribed();
  EXPECT_NE(std::find(after_rename.begin(), after_rename.end(), "Job"), after_rename.end());
  EXPECT_EQ(std::find(after_rename.begin(), after_rename.end(), "Work"), after_rename.end());
  // Rows go for the old name and for whatever follows it after a slash or a dot, although this
  // server's delimiter is a slash. Workshop merely begins with the same letters and keeps its row.
  // Job is empty as well, since the rows are dropped and not carried over to the new name.
  for (const char* gone : {"Work", "Work/2023", "Work.old", "Job"}) EXPECT_TRUE(account.cached_uids(gone).empty());
  EXPECT_EQ(account.cached_uids("Workshop"), Texts{"1"});

  auto deleted = account.go(a.delete_mailbox("Job", true));
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  auto remaining = account.go(a.list_mailboxes());
  // Searching the joined text finds Job itself and any path below it, such as Job/2023/Q1, which
  // the recursive delete must have removed too.
  EXPECT_EQ(joined(listed_paths(*remaining)).find("Job"), std::string::npos) << joined(listed_paths(*remaining));

  // This mailbox exists since the start of the test. "no response" stands for the server's NO
  // answer; only the prefix is compared because the rest is Dovecot's own wording.
  auto refused = account.go(a.create_mailbox("Entw&APw-rfe"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("no response: ", 0), 0u) << refused.error();
}

TEST(MailboxTree, WithoutTheServerTheCachedNamesAnswer) {
  Account account("acct-offline-tree", dovecot().port(), "tree", "pw");
  account.seed_cache("Work", {});
  account.seed_cache("Archive/2023", {});
  auto db = open_mail_cache("acct-offline-tree");
  // INBOX is given a row but no state, while the two mailboxes above have a state but no rows. The
  // offline listing must find names of both kinds.
  upsert_cached_messages(*db, "INBOX", {row("4", "INBOX")});

  net::set_simulated_offline(true);
  auto listed = account.go(account.adapter->list_mailboxes());
  ASSERT_TRUE(listed.ok());
  // An ASSERT, because the lines below index into the list by this order.
  ASSERT_EQ(listed_paths(*listed), (Texts{"Archive/2023", "INBOX", "Work"}));
  EXPECT_EQ((*listed)[0].name, "2023");
  // Without the server there are no attributes, so the types rest on the names alone.
  EXPECT_EQ((*listed)[0].mailbox_type, "archive");
  EXPECT_EQ((*listed)[1].mailbox_type, "inbox");
  for (const auto& box : *listed) EXPECT_TRUE(box.attributes.empty());
  net::set_simulated_offline(false);

  // A server that cannot be reached and no cache at all: an empty list.
  Account unreachable("acct-no-cache", testing::free_loopback_port(), "tree", "pw");
  // The switch is off again, so this failure comes from a port where nobody listens. Building the
  // second account has also moved the data directory, so none of the names seeded above can show
  // up.
  auto nothing = unreachable.go(unreachable.adapter->list_mailboxes());
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing->empty());
}

TEST(MailboxTree, ScriptedDelimiterDeletesAndNames) {
  json::Value script;
  script["login"] = {"user", "secret"};
  // Replies are used up in order, one per command. The first three answer the delimiter questions:
  // a dot, no LIST line at all, and NIL, where the last two must both fall back to a slash. Each
  // recursive delete then takes two, one for the delimiter and one for the mailboxes below.
  script["replies"]["LIST"] = {
      "* LIST (\\Noselect) \".\" \"\"\nOK listed", "OK nothing", "* LIST (\\Noselect) NIL \"\"\nOK listed",
      // recursive delete of A: the delimiter, then what lies below
      "* LIST () \"/\" \"\"\nOK listed", "* LIST () \"/\" \"A/B\"\n* LIST () \"/\" \"A/B/C\"\nOK listed",
      // of a*: the server's wildcard also matches abc/x
      "* LIST () \"/\" \"\"\nOK listed", "* LIST () \"/\" \"abc/x\"\n* LIST () \"/\" \"a*/y\"\nOK listed"};
  script["replies"]["DELETE"] = {"OK done", "NO [CANNOT] child refused",       "OK done", "OK done", "OK done",
                                 "OK done", "NO [NONEXISTENT] no such mailbox"};
  script["replies"]["SUBSCRIBE"] = {"NO [CANNOT] no subscriptions here"};
  ScriptedImapPeer peer(json::to_text(script));
  Account account("acct-scripted-tree", peer.port(), "user", "secret");
  auto& a = *account.adapter;

  for (const char* expected : {".", "/", "/"}) {
    auto delimiter = account.go(a.get_hierarchy_delimiter());
    ASSERT_TRUE(delimiter.ok()) << delimiter.error();
    EXPECT_EQ(*delimiter, expected);
  }
  // Three equal commands for three questions: the delimiter is not remembered between calls.
  EXPECT_EQ(only(commands(peer), "LIST"), Texts(3, R"(LIST "" "")"));

  auto a_deleted = account.go(a.delete_mailbox("A", true));
  EXPECT_TRUE(a_deleted.ok()) << a_deleted.error();
  auto star_deleted = account.go(a.delete_mailbox("a*", true));
  EXPECT_TRUE(star_deleted.ok()) << star_deleted.error();
  for (const char* cached : {"Work", "Work.old", "WORK/2023", "Work2"}) account.seed_cache(cached, {"1"});
  EXPECT_TRUE(account.go(a.delete_mailbox("Work", false)).ok());
  // The match ignores case, so WORK/2023 counts as lying below Work, and a dot counts as a
  // delimiter too. These rows go even though the delete was not recursive. Work2 has no delimiter
  // after Work and stays.
  for (const char* gone : {"Work", "Work.old", "WORK/2023"}) EXPECT_TRUE(account.cached_uids(gone).empty()) << gone;
  EXPECT_EQ(account.cached_uids("Work2"), Texts{"1"});
  auto last = account.go(a.delete_mailbox("Z", false));
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(last.error(), "no response: [NONEXISTENT] no such mailbox");

  // A refused subscription does not fail the create; names go out quoted.
  auto created = account.go(a.create_mailbox("My \"box\" \\ here"));
  EXPECT_TRUE(created.ok()) << created.error();

  Texts lines = commands(peer);
  // Children go before their parents, the deepest first: the server listed A/B and then A/B/C, and
  // the deletes run the other way round. abc/x must not appear.
  EXPECT_EQ(only(lines, "DELETE"), (Texts{R"(DELETE "A/B/C")", R"(DELETE "A/B")", R"(DELETE "A")", R"(DELETE "a*/y")",
                                          R"(DELETE "a*")", R"(DELETE "Work")", R"(DELETE "Z")"}))
      << joined(lines);
  EXPECT_EQ(only(lines, "LIST \"\" \"A"), Texts{R"(LIST "" "A/*")"});
  EXPECT_EQ(only(lines, "CREATE"), Texts{R"(CREATE "My \"box\" \\ here")"});
  EXPECT_EQ(only(lines, "SUBSCRIBE"), Texts{R"(SUBSCRIBE "My \"box\" \\ here")"});
  // One for each DELETE above, the refused A/B and Z included.
  EXPECT_EQ(only(lines, "UNSUBSCRIBE").size(), 7u);

  // A line break in a name is refused before anything is sent.
  const size_t before = peer.log().size();
  struct Refused {
    Status status;
    const char* error;
  };
  // The calls run while this table is built, from top to bottom, so the log size had to be taken
  // before it. For the name with both characters the error names the line feed, although the
  // carriage return comes first in the text. Source, target and mailbox arguments are each
  // covered.
  const std::vector<Refused> refusals = {
      {account.go(a.create_mailbox("bad\nname")), "validate: invalid character in input: '\n'"},
      {account.go(a.delete_mailbox("bad\r\nname", true)), "validate: invalid character in input: '\n'"},
      {account.go(a.rename_mailbox("fine", "bad\rname")), "validate: invalid character in input: '\r'"},
      {account.go(a.set_flags("in\nbox", "1", {"Seen"})), "validate: invalid character in input: '\n'"},
      {account.go(a.move_messages_batch("INBOX", {"1"}, "to\rwhere")), "validate: invalid character in input: '\r'"},
  };
  for (const auto& r : refusals) {
    ASSERT_FALSE(r.status.ok());
    EXPECT_EQ(r.status.error(), r.error);
  }
  EXPECT_EQ(peer.log().size(), before);
}

TEST(Flags, WireFormAndNoTrafficWithoutUids) {
  ScriptedImapPeer peer(R"({"login": ["user", "secret"]})");
  Account account("acct-flags-wire", peer.port(), "user", "secret");
  auto& a = *account.adapter;
  // A known name with its capital gets a backslash, while lowercase seen is sent as a plain
  // keyword. $Forwarded stays as it is, and a backslash already there is not doubled. An empty
  // list is still sent, as FLAGS (), and clears all flags.
  const std::vector<Texts> lists = {{"Seen", "Flagged"}, {"seen"}, {"Answered", "$Forwarded", "\\Draft"}, {}};
  for (const auto& flags : lists) EXPECT_TRUE(account.go(a.set_flags("Sent Items", "7", flags)).ok());
  EXPECT_TRUE(account.go(a.set_flags_batch("INBOX", {"12", "15", "9"}, {"Deleted", "Draft"})).ok());
  Texts lines = commands(peer);
  // FLAGS without a plus sign replaces the whole set. The batch becomes one command with the UIDs
  // in the caller's order, neither sorted nor folded into ranges.
  EXPECT_EQ(only(lines, "UID STORE"), (Texts{R"(UID STORE 7 FLAGS (\Seen \Flagged))", "UID STORE 7 FLAGS (seen)",
                                             R"(UID STORE 7 FLAGS (\Answered $Forwarded \Draft))",
                                             "UID STORE 7 FLAGS ()", R"(UID STORE 12,15,9 FLAGS (\Deleted \Draft))"}))
      << joined(lines);
  EXPECT_EQ(only(lines, "SELECT").front(), R"(SELECT "Sent Items")");

  const size_t before = peer.log().size();
  // A space would split the flag in two on the wire, so it must be refused before anything is
  // sent.
  auto bad_flag = account.go(a.set_flags("INBOX", "7", {"two words"}));
  EXPECT_EQ(bad_flag.error(), "validate: flag `two words` is not an IMAP atom");
  // With the switch on, any need for a connection would fail the call. Success shows that an empty
  // batch returns before it asks for one.
  net::set_simulated_offline(true);
  EXPECT_TRUE(account.go(a.set_flags_batch("INBOX", {}, {"Seen"})).ok());
  EXPECT_EQ(peer.log().size(), before);
}

TEST(Flags, DovecotKeepsExactlyTheFlagsGiven) {
  Account account("acct-flagger", dovecot().port(), "flagger", "pw");
  on_dovecot(account.threads, "flagger", [](ImapSession& s) -> asio::awaitable<void> {
    // The message starts out flagged, so the first change also proves that a flag missing from the
    // given list is removed.
    const Texts flags{"\\Flagged"};
    const std::string raw = message("one");
    EXPECT_TRUE((co_await append(s, "INBOX", flags, std::nullopt, raw)).ok());
  });
  struct Case {
    Texts given;
    Texts read_back;
  };
  // The cases run in order on the same message, each replacing the set the one before left behind.
  // The last one must leave no flags at all.
  const std::vector<Case> cases = {{{"Seen", "Answered"}, {"\\Answered", "\\Seen"}}, {{"seen"}, {"seen"}}, {{}, {}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(account.go(account.adapter->set_flags("INBOX", "1", c.given)).ok());
    Texts flags;
    on_dovecot(account.threads, "flagger", [&](ImapSession& s) -> asio::awaitable<void> {
      // EXAMINE opens the mailbox read-only, so reading back does not disturb what is being
      // checked.
      EXPECT_TRUE((co_await examine_mailbox(s, "INBOX")).ok());
      const UidSet first = UidSet::of({1});
      auto fetched = co_await uid_fetch(s, first, "(FLAGS)");
      if (fetched.ok() && !fetched->empty() && fetched->front().flags) flags = *fetched->front().flags;
    });
    // The server sets \Recent on its own and no client can store it, so it says nothing about the
    // change.
    flags.erase(std::remove(flags.begin(), flags.end(), "\\Recent"), flags.end());
    std::sort(flags.begin(), flags.end());
    EXPECT_EQ(flags, c.read_back);
  }
}

// The listing asks the server only for Seen, Flagged and Answered; other
// flags come from the cached rows, which a flag change must therefore update.
TEST(Flags, ListingAfterAChangeAnswersTheNewKeywords) {
  Account account("acct-keywords", dovecot().port(), "keywords", "pw");
  auto& a = *account.adapter;
  on_dovecot(account.threads, "keywords", [](ImapSession& s) -> asio::awaitable<void> {
    const Texts none;
    const std::string raw = message("kw");
    EXPECT_TRUE((co_await append(s, "INBOX", none, std::nullopt, raw)).ok());
  });
  auto flags_listed = [&] {
    auto rows = account.go(list_messages(a, "INBOX", std::nullopt, 50));
    EXPECT_EQ(rows.size(), 1u);
    Texts flags = rows.empty() ? Texts{} : rows.front().flags;
    flags.erase(std::remove(flags.begin(), flags.end(), "Recent"), flags.end());
    std::sort(flags.begin(), flags.end());
    return flags;
  };
  // Besides checking the starting point, this first listing puts the message into the cache, whose
  // row the changes below must update.
  EXPECT_EQ(flags_listed(), Texts{});
  // The second change drops $Forwarded and the third drops both Draft and $Label1, so old keywords
  // must disappear from the row and not pile up. The expected lists are in byte order, where the
  // dollar sign sorts before letters.
  const std::vector<std::pair<Texts, Texts>> changes = {
      {{"Seen", "$Forwarded"}, {"$Forwarded", "Seen"}},
      {{"Seen", "\\Draft", "$Label1"}, {"$Label1", "Draft", "Seen"}},
      {{"Seen"}, {"Seen"}},
  };
  for (const auto& [given, listed] : changes) {
    ASSERT_TRUE(account.go(a.set_flags("INBOX", "1", given)).ok());
    EXPECT_EQ(flags_listed(), listed);
  }
}

TEST(Moves, DovecotMovesCopiesAndDeletesToTheTrash) {
  Account account("acct-mover", dovecot().port(), "mover", "pw");
  auto& a = *account.adapter;
  // The user is new, so the messages get UIDs 1 to 5 in INBOX and 1 and 2 in Old. The space in
  // "Arch ive" makes correct quoting necessary.
  on_dovecot(account.threads, "mover", [](ImapSession& s) -> asio::awaitable<void> {
    EXPECT_TRUE((co_await create_mailbox(s, "Arch ive")).ok());
    EXPECT_TRUE((co_await create_mailbox(s, "Old")).ok());
    const Texts none;
    for (int i = 1; i <= 5; ++i) {
      const std::string raw = message(std::to_string(i));
      (void)co_await append(s, "INBOX", none, std::nullopt, raw);
    }
    const std::string old = message("old");
    for (int i = 1; i <= 2; ++i) (void)co_await append(s, "Old", none, std::nullopt, old);
  });
  // Called only for its effect on the cache; without these rows the later checks could not show
  // that moved messages leave it.
  account.go(list_messages(a, "INBOX", std::nullopt, 50));
  ASSERT_EQ(account.cached_uids("INBOX").size(), 5u);

  ASSERT_TRUE(account.go(a.move_messages_batch("INBOX", {"1", "2"}, "Arch ive")).ok());
  EXPECT_EQ(a.move_support.load(), kMoveWorks);
  EXPECT_NE(account.debug_log().find("[move_batch] uid_mv OK 2 uids INBOX -> Arch ive (SELECT "), std::string::npos);
  EXPECT_EQ(account.cached_uids("INBOX"), (Texts{"5", "4", "3"}));
  ASSERT_TRUE(account.go(a.copy_messages_batch("INBOX", {"3"}, "Arch ive")).ok());

  // While the trash cannot be looked up nothing is deleted; then it is asked again.
  net::set_simulated_offline(true);
  auto offline = account.go(a.delete_message("INBOX", "3"));
  ASSERT_FALSE(offline.ok());
  EXPECT_EQ(offline.error(), net::simulated_offline_error());
  // The outer optional says whether the trash has been looked up, the inner one whether there is
  // any. A failed lookup must leave the outer one empty: remembered as "no trash", it would turn
  // later deletes into permanent ones.
  EXPECT_FALSE(a.trash_mailbox.get().has_value());
  net::set_simulated_offline(false);
  ASSERT_TRUE(account.go(a.delete_message("INBOX", "3")).ok());
  auto trash = a.trash_mailbox.get();
  ASSERT_TRUE(trash.has_value());
  EXPECT_EQ(*trash, std::optional<std::string>("Trash"));
  EXPECT_EQ(account.cached_uids("INBOX"), (Texts{"5", "4"}));

  // The fallback's EXPUNGE also takes what another client marked deleted.
  on_dovecot(account.threads, "mover", [](ImapSession& s) -> asio::awaitable<void> {
    EXPECT_TRUE((co_await select_mailbox(s, "Old")).ok());
    const UidSet first = UidSet::of({1});
    const Texts deleted{"\\Deleted"};
    EXPECT_TRUE((co_await uid_store(s, first, "+FLAGS", deleted)).ok());
  });
  // Dovecot accepts UID MOVE, as seen above, so the refusal is set by hand to send the next move
  // through the fallback on a real server.
  a.move_support.store(kMoveUnsupported);
  ASSERT_TRUE(account.go(a.move_messages_batch("Old", {"2"}, "Arch ive")).ok());

  std::map<std::string, std::vector<uint32_t>> held;
  on_dovecot(account.threads, "mover", [&](ImapSession& s) -> asio::awaitable<void> {
    for (const char* box : {"INBOX", "Arch ive", "Trash", "Old"}) held[box] = co_await uids_in(s, box);
  });
  EXPECT_EQ(held["INBOX"], (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(held["Arch ive"].size(), 4u);  // two moved, one copied, one from Old
  EXPECT_EQ(held["Trash"].size(), 1u);
  // Only message 2 was moved. Message 1 was never copied anywhere: the plain EXPUNGE removed it
  // because it carried \Deleted.
  EXPECT_TRUE(held["Old"].empty());
}

TEST(Moves, ScriptedFallbackTrashAndRefusals) {
  json::Value script;
  script["login"] = {"user", "secret"};
  script["replies"]["UID MOVE"] = {"BAD Command unrecognized: MOVE"};
  script["replies"]["LIST"] = {"* LIST (\\HasNoChildren \\Trash) \"/\" \"Trash\"\nOK listed"};
  ScriptedImapPeer peer(json::to_text(script));
  Account account("acct-scripted-moves", peer.port(), "user", "secret");
  auto& a = *account.adapter;

  const size_t quiet = peer.log().size();
  EXPECT_TRUE(account.go(a.move_messages_batch("INBOX", {}, "Archive")).ok());
  EXPECT_TRUE(account.go(a.copy_messages_batch("INBOX", {}, "Archive")).ok());
  EXPECT_TRUE(account.go(a.delete_messages_batch("INBOX", {})).ok());
  // One bad UID refuses the whole batch, so the valid 5 is not moved either.
  auto bad_uid = account.go(a.move_messages_batch("INBOX", {"5", "x7"}, "Archive"));
  EXPECT_EQ(bad_uid.error(), "validate: uid `x7` is not a message number");
  EXPECT_EQ(peer.log().size(), quiet);
  // The empty delete must not even look for the trash.
  EXPECT_FALSE(a.trash_mailbox.get().has_value());

  // UID MOVE is tried first here, answered with BAD, and the same call finishes through the
  // fallback. The result is remembered, so the move of 6 and 8 below starts with COPY right away.
  ASSERT_TRUE(account.go(a.move_messages_batch("INBOX", {"5"}, "Ar\"ch ive")).ok());
  EXPECT_EQ(a.move_support.load(), kMoveUnsupported);
  EXPECT_NE(account.debug_log().find("[move_batch] UID MOVE not supported (bad response: command unrecognized: "
                                     "move), falling back to COPY+STORE+EXPUNGE"),
            std::string::npos)
      << account.debug_log();
  ASSERT_TRUE(account.go(a.move_messages_batch("INBOX", {"6", "8"}, "Archive")).ok());
  ASSERT_TRUE(account.go(a.delete_messages_batch("INBOX", {"7"})).ok());
  // The source is the trash itself, spelled in another case. Copying it onto itself would make no
  // sense, so the message is marked and expunged without a COPY.
  ASSERT_TRUE(account.go(a.delete_messages_batch("TRASH", {"9"})).ok());
  ASSERT_TRUE(account.go(a.copy_messages_batch("INBOX", {"10"}, "Ar\"ch ive")).ok());
  EXPECT_NE(account.debug_log().find("[delete_batch] INBOX: UID COPY 7 -> Trash (quoted)"), std::string::npos);

  Texts lines = commands(peer);
  Texts moved;
  for (const auto& l : lines) {
    // SELECT and LIST are left out, so the comparison covers just the commands that change or copy
    // messages.
    if (l.starts_with("UID ") || l == "EXPUNGE") moved.push_back(l);
  }
  // In every fallback the copy comes before the mark and the mark before EXPUNGE, since the
  // original may go only once a copy exists. The final COPY stands alone because copying leaves
  // the source as it is.
  EXPECT_EQ(moved,
            (Texts{R"(UID MOVE 5 "Ar\"ch ive")", R"(UID COPY 5 "Ar\"ch ive")", R"(UID STORE 5 +FLAGS (\Deleted))",
                   "EXPUNGE", R"(UID COPY 6,8 "Archive")", R"(UID STORE 6,8 +FLAGS (\Deleted))", "EXPUNGE",
                   R"(UID COPY 7 "Trash")", R"(UID STORE 7 +FLAGS (\Deleted))", "EXPUNGE",
                   R"(UID STORE 9 +FLAGS (\Deleted))", "EXPUNGE", R"(UID COPY 10 "Ar\"ch ive")"}))
      << joined(lines);
  EXPECT_EQ(only(lines, "LIST").size(), 1u);  // the trash is looked up once
}

TEST(Moves, ScriptedMoveRefusedForAnotherReasonAndNoTrash) {
  json::Value script;
  script["login"] = {"user", "secret"};
  // NO means the server knows the command but refuses this move, unlike the BAD of the test above.
  // The refusal must reach the caller, with no fallback and no verdict about MOVE support.
  script["replies"]["UID MOVE"] = {"NO [TRYCREATE] Mailbox doesn't exist: Nope"};
  script["replies"]["LIST"] = {"* LIST (\\HasNoChildren) \"/\" \"INBOX\"\nOK listed"};
  ScriptedImapPeer peer(json::to_text(script));
  Account account("acct-scripted-no-move", peer.port(), "user", "secret");
  auto& a = *account.adapter;

  auto refused = account.go(a.move_message("INBOX", "3", "Nope"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "no response: [TRYCREATE] Mailbox doesn't exist: Nope");
  EXPECT_EQ(a.move_support.load(), kMoveUnknown);

  // No trash among the mailboxes: deleted for good, every time.
  for (const char* uid : {"4", "5"}) ASSERT_TRUE(account.go(a.delete_message("INBOX", uid)).ok());
  Texts lines = commands(peer);
  EXPECT_TRUE(only(lines, "UID COPY").empty()) << joined(lines);
  EXPECT_EQ(only(lines, "UID STORE"), (Texts{R"(UID STORE 4 +FLAGS (\Deleted))", R"(UID STORE 5 +FLAGS (\Deleted))"}));
  // Two deletes share one lookup: "no trash" is an answer worth remembering, unlike the failed
  // lookup in the Dovecot test.
  EXPECT_EQ(only(lines, "LIST").size(), 1u);
}

}  // namespace
}  // namespace norva::imap
