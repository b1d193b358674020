// Listing, searching and indexing an account's mailboxes against a real
// Dovecot, and against the scripted server for the command sequences and the
// failures Dovecot will not produce.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "core/json/value.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/cache/cache_dir.hpp"
#include "imap/cache/mail_cache.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/ops/indexing.hpp"
#include "imap/ops/listing.hpp"
#include "imap/ops/search.hpp"
#include "offline/commands.hpp"
#include "support/account.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using records::MessageSummary;
using testing::DovecotPeer;
using testing::run;
using testing::ScriptedImapPeer;

// One Dovecot for the suite, with every user added before the first login:
// Dovecot notices a changed user file by its time stamp, to the second.
DovecotPeer& dovecot() {
  // The pointer is a function-local static, so the server starts at the first call and later calls
  // return the same one. It is not deleted, so it stays up for every test that follows.
  static DovecotPeer* peer = [] {
    auto* p = new DovecotPeer();
    // A test that logs in under another name has to add it here. dovecot_account logs in with this
    // same "pw".
    for (const char* user : {"lister", "validity", "nocache", "searcher", "indexer", "reconciler"})
      p->add_user(user, "pw");
    return p;
  }();
  return *peer;
}

// Builds a complete message with CRLF line ends. Only the subject, the body and the structure
// vary; the sender is fixed, and the listing test compares its name and address.
std::string message(const std::string& subject, const std::string& body = "hello", bool mixed = false) {
  std::string head = "Date: Tue, 01 Dec 2026 10:00:00 +0100\r\nFrom: Jane Doe <jane@example.org>\r\n"
                     "To: bob@example.org\r\nSubject: " +
                     subject + "\r\n";
  if (!mixed) return head + "Content-Type: text/plain\r\n\r\n" + body + "\r\n";
  // The listing's FETCH asks for no more of the MIME structure than the top Content-Type header,
  // so multipart/mixed there, not the PDF part inside, is what can mark the message as having
  // attachments.
  return head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" + body +
         "\r\n--b\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\nx\r\n--b--\r\n";
}

// Keeps the order of the list, so a comparison with texts() checks the sorting as well as the
// membership.
std::vector<std::string> uids_of(const std::vector<MessageSummary>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.uid);
  return out;
}
template <class... T>
std::vector<std::string> texts(T... t) {
  // Being a call, texts("3", "2") keeps its commas inside parentheses and can stand in EXPECT_EQ,
  // where a braced list would be split into several macro arguments.
  return {std::string(t)...};
}

// The account's list and search, run to their end.
struct Account : testing::Account {
  Account(const std::string& id, uint16_t port, const std::string& user, const std::string& password)
      : testing::Account(id, port, user, password) {}
  // Blocks until the coroutine ends on the account's threads. The result carries no error, so a
  // failed listing can show only as a cached or an empty list.
  std::vector<MessageSummary> list(const std::string& mailbox = "INBOX", uint32_t limit = 50) {
    return run(threads, list_messages(*adapter, mailbox, std::nullopt, limit));
  }
  // Unlike list(), this returns a Result, so a refused search can be told from one without hits.
  // Leaving out the mailboxes passes an empty list, which searches INBOX alone.
  Result<std::vector<MessageSummary>> search(const std::string& text, std::optional<std::string> field,
                                             std::vector<std::string> mailboxes = {}) {
    return run(threads, search_messages(*adapter, SearchQuery{text, std::move(mailboxes), std::move(field)}));
  }
};

// A second mail program on the same mailbox. It is given the threads, port and user but not the
// account's adapter, so the account has to learn of its changes from the server.
struct OtherClient : testing::OtherClient {
  OtherClient(asio::thread_pool& threads, const std::string& user)
      : testing::OtherClient(threads, dovecot().port(), user) {}
};

// The id "acct-" plus the user also names the cache, which is how tests reopen it, as with
// open_mail_cache("acct-searcher").
Account dovecot_account(const std::string& user) { return Account("acct-" + user, dovecot().port(), user, "pw"); }

TEST(ImapListing, FollowsTheServerAndFallsBackToTheCache) {
  Account account = dovecot_account("lister");
  OtherClient other(account.threads, "lister");
  // The new mailbox numbers its messages from 1, so m1 to m3 get UIDs 1 to 3, and only UID 2 is
  // multipart.
  for (int i = 1; i <= 3; ++i) other.append_to("INBOX", message("m" + std::to_string(i), "hi", i == 2));

  auto first = account.list();
  // The highest UID comes first, so first[1] is UID 2, the message with the attachment.
  EXPECT_EQ(uids_of(first), texts("3", "2", "1"));
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[1].subject, "m2");
  EXPECT_TRUE(first[1].has_attachments);
  EXPECT_FALSE(first[0].has_attachments);
  EXPECT_EQ(first[0].from, (std::vector<records::MailAddress>{{"Jane Doe", "jane@example.org"}}));
  EXPECT_EQ(first[0].mailbox, "INBOX");
  // Flags are reported without the backslash that IMAP puts before system flags.
  EXPECT_EQ(first[0].flags, texts("Recent"));

  // Read and deleted on another client; a new one arrives.
  other.do_([](ImapSession& s) -> asio::awaitable<void> {
    // UID STORE and EXPUNGE act on the selected mailbox, so SELECT has to come first.
    EXPECT_TRUE((co_await select_mailbox(s, "INBOX")).ok());
    UidSet two = UidSet::of({2});
    const auto seen = texts("\\Seen", "\\Flagged");
    // "+FLAGS" adds to the flags already set instead of replacing them.
    EXPECT_TRUE((co_await uid_store(s, two, "+FLAGS", seen)).ok());
    UidSet one = UidSet::of({1});
    const auto deleted = texts("\\Deleted");
    EXPECT_TRUE((co_await uid_store(s, one, "+FLAGS", deleted)).ok());
    // EXPUNGE removes what is marked \Deleted, here UID 1 alone. The other messages keep their
    // UIDs, and the next arrival gets 4 because UIDs are not reused.
    EXPECT_TRUE((co_await expunge(s)).ok());
  });
  other.append_to("INBOX", message("m4"));
  auto second = account.list();
  // One list has to pick up both changes: UID 1, cached by the first list, is gone and UID 4 is
  // there.
  EXPECT_EQ(uids_of(second), texts("4", "3", "2"));
  ASSERT_EQ(second.size(), 3u);
  // The flags come back in alphabetical order, although \Seen was stored before \Flagged.
  EXPECT_EQ(second[2].flags, texts("Flagged", "Recent", "Seen"));
  EXPECT_EQ(second[1].flags, texts("Recent"));

  EXPECT_TRUE(account.list("INBOX", 0).empty());
  // A limit far above the number of messages is no error and returns what there is.
  EXPECT_EQ(uids_of(account.list("INBOX", 999999)), texts("4", "3", "2"));

  // The server out of reach: the cached list, without an error.
  account.adapter->imap_port = testing::free_loopback_port();
  auto offline = account.list();
  EXPECT_EQ(uids_of(offline), texts("4", "3", "2"));
  EXPECT_EQ(offline[2].flags, texts("Flagged", "Recent", "Seen"));
  // A mailbox that was never listed has no cached rows, so offline it gives an empty list.
  EXPECT_TRUE(account.list("Nowhere").empty());
}

TEST(ImapListing, ANewUidValidityRefetchesTheMailbox) {
  Account account = dovecot_account("validity");
  OtherClient other(account.threads, "validity");
  other.do_([](ImapSession& s) -> asio::awaitable<void> { EXPECT_TRUE((co_await create_mailbox(s, "Box")).ok()); });
  other.append_to("Box", message("old one"));
  other.append_to("Box", message("old two"));
  EXPECT_EQ(uids_of(account.list("Box")), texts("2", "1"));

  // Deleting and creating the mailbox keeps its name but gives it a new UIDVALIDITY and restarts
  // its UIDs at 1, so the cached UIDs 1 and 2 no longer name the same messages.
  other.do_([](ImapSession& s) -> asio::awaitable<void> {
    EXPECT_TRUE((co_await delete_mailbox(s, "Box")).ok());
    EXPECT_TRUE((co_await create_mailbox(s, "Box")).ok());
  });
  other.append_to("Box", message("new one"));
  auto fresh = account.list("Box");
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].uid, "1");
  // The new message has UID 1, just like the cached "old one", so the UID alone proves nothing.
  // The subject shows that the old row was replaced.
  EXPECT_EQ(fresh[0].subject, "new one");
}

TEST(ImapListing, WithoutACacheTheServerAloneAnswers) {
  Account account = dovecot_account("nocache");
  // A plain file takes the name of the directory the cache would live under, so no cache can be
  // opened. It has to be there before the first list, which would otherwise create the directory.
  std::ofstream(account.data.path() / "norva") << "not a directory";
  OtherClient other(account.threads, "nocache");
  for (int i = 1; i <= 3; ++i) other.append_to("INBOX", message("m" + std::to_string(i)));
  EXPECT_EQ(uids_of(account.list("INBOX", 2)), texts("3", "2"));
  EXPECT_EQ(uids_of(account.list("INBOX", 5)), texts("3", "2", "1"));  // everything fetched again

  // Search without a cache goes to the server, quoting what it sends.
  other.append_to("INBOX", message("say \"hi\" there"));
  // The double quotes in the text would end an IMAP quoted string early if they were sent
  // unescaped. Only the message just added, UID 4, has them in its subject.
  auto quoted = account.search("\"hi\"", "subject");
  ASSERT_TRUE(quoted.ok()) << quoted.error();
  EXPECT_EQ(uids_of(*quoted), texts("4"));
  // The field "raw", in any case, passes the text on as search criteria instead of looking for the
  // word. Nobody has read the four messages, so all of them match UNSEEN.
  auto unseen = account.search("UNSEEN", "RAW");
  ASSERT_TRUE(unseen.ok()) << unseen.error();
  EXPECT_EQ(unseen->size(), 4u);
  auto refused = account.search("NOT-A-KEY", "raw");
  EXPECT_FALSE(refused.ok());
  // rfind with position 0 tests for a prefix only, because the rest of the text is the server's
  // own wording.
  EXPECT_EQ(refused.error().rfind("bad response: ", 0), 0u) << refused.error();
}

TEST(ImapSearch, SearchesTheCacheByField) {
  Account account = dovecot_account("searcher");
  OtherClient other(account.threads, "searcher");
  other.append_to("INBOX", message("Quarterly 100% report"));
  other.append_to("INBOX", message("lunch_plans"));
  other.do_([](ImapSession& s) -> asio::awaitable<void> { EXPECT_TRUE((co_await create_mailbox(s, "Work")).ok()); });
  other.append_to("Work", message("quarterly numbers"));
  // The two lists fill the cache that the searches below read.
  account.list();
  account.list("Work");
  {
    auto db = open_mail_cache("acct-searcher");
    ASSERT_TRUE(db.has_value());
    // Listing stores no bodies, so this row is written by hand for UID 2, "lunch_plans". That is
    // why the body and attachment cases expect "2". The block closes this connection before the
    // searches start.
    ASSERT_TRUE(db->exec("INSERT INTO bodies (mailbox, uid, text_body, attachments_json) VALUES "
                         "('INBOX', 2, 'the body text', '[{\"id\":\"2\",\"filename\":\"menu.pdf\"}]')"));
  }
  struct Case {
    const char* query;
    std::optional<std::string> field;
    std::vector<std::string> mailboxes;
    std::vector<std::string> uids;
  };
  // An empty mailbox list means INBOX, while an empty name in the list means every mailbox.
  // "QUARTERLY" then finds UID 1 in INBOX and UID 1 in Work, hence the two equal entries.
  const Case cases[] = {
      {"quarterly", std::nullopt, {}, texts("1")},  // INBOX only by default
      {"QUARTERLY", "all", {""}, texts("1", "1")},  // every mailbox, any case
      {"100%", "Subject", {"INBOX"}, texts("1")},   // "%" literal
      {"l_nch", "subject", {"INBOX"}, {}},          // "_" literal
      {"_plans", "subject", {"INBOX"}, texts("2")},
      {"jane", "FROM", {"INBOX"}, texts("2", "1")},
      {"bob@", "to", {"INBOX"}, texts("2", "1")},
      {"body text", "body", {"INBOX"}, texts("2")},  // only opened messages
      {"body text", std::nullopt, {"INBOX"}, texts("2")},
      {"hello", "body", {"INBOX"}, {}},
      {"filename", "attachment", {"INBOX"}, texts("2")},  // JSON keys match too
      {"lunch", "whatever", {"INBOX"}, texts("2")},       // unknown fields search all
      {"   ", std::nullopt, {"INBOX"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.field.value_or("-"));
    auto hits = account.search(c.query, c.field, c.mailboxes);
    ASSERT_TRUE(hits.ok()) << hits.error();
    auto found = uids_of(*hits);
    // The order of hits is not under test here, so both sides are in descending order. Sorting as
    // text is enough while the UIDs have one digit.
    std::sort(found.begin(), found.end(), std::greater<>());
    EXPECT_EQ(found, c.uids);
  }
}

// The scripted server's answers for a mailbox holding UID 120 alone.
std::string select_reply(int uidnext) {
  // UIDVALIDITY and the message count stay the same in every reply, so UIDNEXT alone tells the
  // client whether something arrived: 121 means nothing after UID 120, 122 means there may be.
  return "* 1 EXISTS\n* OK [UIDVALIDITY 7] ok\n* OK [UIDNEXT " + std::to_string(uidnext) + "] ok\nOK [READ-WRITE] done";
}
// The ENVELOPE has the ten fields IMAP requires: the date, the subject and eight NILs for the
// addresses and ids.
const char* kFetch120 =
    "* 1 FETCH (UID 120 FLAGS (\\Seen Recent) RFC822.SIZE 10 ENVELOPE (\"Tue, 1 Dec 2026\" \"Hi\" NIL NIL NIL NIL "
    "NIL NIL NIL NIL))\nOK done";

// Maps each command to a list of answers. The tests count on the last answer serving later
// commands too: a single "UID SEARCH" entry covers every search, whatever its key.
std::string script(json::Value replies) {
  json::Value s;
  s["login"] = {"user", "secret"};
  s["replies"] = std::move(replies);
  return json::to_text(s);
}

// Reduces the server's log to the mail commands, without connection set-up and tags, so that the
// expected lists hold whichever tags the client uses.
std::vector<std::string> commands(const ScriptedImapPeer& peer) {
  std::vector<std::string> out;
  for (const auto& line : peer.log()) {
    if (line == "CONNECT" || line.find(" LOGIN ") != std::string::npos || line.find(" CAPABILITY") != std::string::npos)
      continue;
    // Cuts the tag, which is everything up to the first space. Without a space, find gives npos,
    // npos + 1 wraps to 0 and the whole line is kept.
    out.push_back(line.substr(line.find(' ') + 1));
  }
  return out;
}

TEST(ImapListing, AnUnchangedMailboxCostsASelectAndThreeSearches) {
  json::Value replies;
  // One reply for each of the three lists: the first fills the cache, the second repeats UIDNEXT
  // 121 and the third moves it to 122.
  replies["SELECT"] = {select_reply(121), select_reply(121), select_reply(122)};
  replies["UID FETCH"] = {kFetch120};
  replies["UID SEARCH"] = {"* SEARCH 120\nOK done"};
  ScriptedImapPeer peer(script(replies));
  Account account("acct-scripted", peer.port(), "user", "secret");

  EXPECT_EQ(uids_of(account.list()), texts("120"));
  const auto full = commands(peer);
  // With nothing cached the fetch covers 1:*. The three flag searches and a search for all UIDs
  // follow.
  EXPECT_EQ(full, texts("SELECT \"INBOX\"",
                        "UID FETCH 1:* (UID ENVELOPE FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (Content-Type)])",
                        "UID SEARCH UNSEEN", "UID SEARCH FLAGGED", "UID SEARCH ANSWERED", "UID SEARCH ALL"));

  // UIDVALIDITY, UIDNEXT and the message count are as before, so the FETCH and the UID SEARCH ALL
  // are left out and only the flags are refreshed.
  auto unchanged = account.list();
  ASSERT_EQ(unchanged.size(), 1u);
  // In all three sets now: "Seen" goes, "Recent" stays, the other two come.
  EXPECT_EQ(unchanged[0].flags, texts("Answered", "Flagged", "Recent"));
  auto second = commands(peer);
  // The log covers the whole life of the server, so the first list's six commands are cut off to
  // leave those of the second.
  second.erase(second.begin(), second.begin() + static_cast<long>(full.size()));
  EXPECT_EQ(second, texts("SELECT \"INBOX\"", "UID SEARCH UNSEEN", "UID SEARCH FLAGGED", "UID SEARCH ANSWERED"));

  // A new UIDNEXT: the range starts after the cached 120, and the server's
  // answer of 120 itself makes no new row.
  EXPECT_EQ(uids_of(account.list()), texts("120"));
  // After 6 + 4 commands, index 10 is the third SELECT and index 11 its FETCH. In IMAP "*" is the
  // highest UID, and a range may run either way, so 121:* still names UID 120.
  auto third = commands(peer);
  EXPECT_EQ(third[full.size() + second.size() + 1],
            "UID FETCH 121:* (UID ENVELOPE FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (Content-Type)])");
}

TEST(ImapListing, AFailingScanAnswersTheCachedList) {
  json::Value replies;
  replies["SELECT"] = {select_reply(121)};
  // The first scan gets its message and the second is refused, while SELECT and the searches go on
  // working.
  replies["UID FETCH"] = {kFetch120, "NO refused"};
  replies["UID SEARCH"] = {"* SEARCH 120\nOK done"};
  ScriptedImapPeer peer(script(replies));
  Account account("acct-refused", peer.port(), "user", "secret");
  EXPECT_EQ(uids_of(account.list()), texts("120"));
  // Make the next scan full again by forgetting the state's highest UID.
  {
    auto db = open_mail_cache("acct-refused");
    // With 120 left in place, the repeated SELECT reply would count as unchanged, no FETCH would
    // be sent and the refusal would not be reached.
    ASSERT_TRUE(db->exec("UPDATE mailbox_state SET highest_uid = 0"));
  }
  // The refused scan must leave the row of the first list in place.
  EXPECT_EQ(uids_of(account.list()), texts("120"));
}

TEST(ImapIndexing, IndexesEveryMailboxAndForgetsVanishedMessages) {
  Account account = dovecot_account("indexer");
  OtherClient other(account.threads, "indexer");
  other.append_to("INBOX", message("a"));
  other.append_to("INBOX", message("b"));
  other.append_to("Sent", message("c"));
  auto first = run(account.threads, list_mailbox_messages(*account.adapter));
  ASSERT_TRUE(first.ok()) << first.error();
  // Two messages in INBOX and one in Sent.
  EXPECT_EQ(*first, 3u);
  auto again = run(account.threads, list_mailbox_messages(*account.adapter));
  // The count is of newly indexed messages, not of all that are cached, so a run without changes
  // gives 0.
  EXPECT_EQ(*again, 0u);

  other.do_([](ImapSession& s) -> asio::awaitable<void> {
    EXPECT_TRUE((co_await select_mailbox(s, "INBOX")).ok());
    UidSet one = UidSet::of({1});
    const auto deleted = texts("\\Deleted");
    EXPECT_TRUE((co_await uid_store(s, one, "+FLAGS", deleted)).ok());
    EXPECT_TRUE((co_await expunge(s)).ok());
  });
  other.append_to("INBOX", message("d"));
  // Only "d" counts, as UID 3. The removal of UID 1 is not subtracted; it shows in the cached rows
  // below.
  EXPECT_EQ(*run(account.threads, list_mailbox_messages(*account.adapter)), 1u);
  auto db = open_mail_cache("acct-indexer");
  EXPECT_EQ(uids_of(query_cached_messages(*db, "INBOX", 50)), texts("3", "2"));
  EXPECT_EQ(uids_of(query_cached_messages(*db, "Sent", 50)), texts("1"));
  EXPECT_EQ(read_mailbox_state(*db, "INBOX")->highest_uid, 3u);

  // Without the mailbox names there is nothing to go through, so a refused LIST fails the whole
  // run. Unlike list(), indexing reports the error, with the command and the server's own words.
  ScriptedImapPeer refusing(R"({"login": ["user", "secret"], "replies": {"LIST": ["NO not today"]}})");
  Account broken("acct-no-list", refusing.port(), "user", "secret");
  auto failed = run(broken.threads, list_mailbox_messages(*broken.adapter));
  EXPECT_EQ(failed.error(), "LIST: no response: not today");
}

// The offline store keeps what the cache the listing wrote still lists.
TEST(ImapListing, ReconcilingTheOfflineStoreFollowsTheCache) {
  Account account = dovecot_account("reconciler");
  OtherClient other(account.threads, "reconciler");
  for (int i = 1; i <= 3; ++i) other.append_to("INBOX", message("m" + std::to_string(i)));
  // All three messages have to be in the cache first, so that the loss of UID 1 below is a change.
  ASSERT_EQ(account.list().size(), 3u);

  offline::OfflineStore store;
  ASSERT_TRUE(store.init_offline_root(account.data.path() / "app").ok());
  ASSERT_TRUE(offline::offline_set_current_user(store, "me").ok());
  // The folder name contains the account id and the mailbox, which lets the reconciliation match
  // stored bodies to the rows of that account's cache.
  const std::string folder = "__imap__/acct-reconciler/INBOX";
  for (const char* uid : {"1", "2", "3"}) {
    ASSERT_TRUE(offline::offline_body_put(store, "acct-reconciler", folder, uid, "<p>hi</p>", std::nullopt,
                                          std::nullopt, std::nullopt)
                    .ok());
    // UID 1 gets content of its own, while UIDs 2 and 3 share theirs. Removing UID 1 therefore
    // leaves exactly one blob unused.
    ASSERT_TRUE(offline::offline_attachment_put(store, "acct-reconciler", folder, uid, "2", std::nullopt, std::nullopt,
                                                1, uid == std::string("1") ? "eA==" : "eQ==")
                    .ok());
  }

  other.do_([](ImapSession& s) -> asio::awaitable<void> {
    EXPECT_TRUE((co_await select_mailbox(s, "INBOX")).ok());
    UidSet one = UidSet::of({1});
    const auto deleted = texts("\\Deleted");
    EXPECT_TRUE((co_await uid_store(s, one, "+FLAGS", deleted)).ok());
    EXPECT_TRUE((co_await expunge(s)).ok());
  });
  // This list has to run before the reconciliation, which is given the store and the cache
  // directory but no connection. Until the cache drops UID 1, its body would count as still
  // listed.
  ASSERT_EQ(uids_of(account.list()), texts("3", "2"));

  auto result = offline::offline_bodies_reconcile_imap(store, imap_cache_dir());
  ASSERT_TRUE(result.ok()) << result.error();
  // Compared as text, so the order of the keys matters too. UID 1 accounts for one body, one
  // attachment and one blob.
  EXPECT_EQ(json::to_text(*result),
            R"({"accounts_scanned":1,"bodies_deleted":1,"attachments_deleted":1,"blobs_deleted":1})");
  EXPECT_FALSE(*offline::offline_body_has(store, "acct-reconciler", folder, "1"));
  EXPECT_TRUE(*offline::offline_body_has(store, "acct-reconciler", folder, "2"));
  EXPECT_TRUE(*offline::offline_attachment_has(store, "acct-reconciler", folder, "3", "2"));
}

}  // namespace
}  // namespace norva::imap
