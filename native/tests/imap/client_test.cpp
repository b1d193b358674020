// The IMAP client against a real Dovecot: every command round-trips, and the
// arguments a caller could abuse are refused before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>

#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/client/session.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"

namespace norva::imap {
namespace {

using testing::DovecotPeer;
using testing::run;

// Sessions belong to the execution context that opened them: each test keeps
// one pool for all of its work.
std::unique_ptr<ImapSession> logged_in(asio::thread_pool& pool, DovecotPeer& dovecot, const std::string& user) {
  // The password is derived from the name, so a test may log the same user in more than once.
  dovecot.add_user(user, "pw-" + user);
  // The lambda captures by reference. That holds because run() returns only when the coroutine has
  // finished, and the lambda lives until the end of this statement.
  return run(pool, [&]() -> asio::awaitable<std::unique_ptr<ImapSession>> {
    auto session = co_await ImapSession::open("localhost", dovecot.port());
    EXPECT_TRUE(session.ok()) << session.error();
    // Callers check for null before they use the session.
    if (!session.ok()) co_return nullptr;
    auto login = co_await (*session)->login(user, "pw-" + user);
    EXPECT_TRUE(login.ok()) << login.error();
    co_return std::move(*session);
  }());
}

// Built outside the co_await expressions: GCC 12 cannot take braced lists there.
template <class... T>
std::vector<std::string> flags(T... f) {
  return {std::string(f)...};
}
template <class... T>
UidSet uids(T... u) {
  // The cast lets tests mix plain int literals with uint32_t values: braces refuse a narrowing
  // conversion.
  return UidSet::of(std::vector<uint32_t>{static_cast<uint32_t>(u)...});
}
const std::vector<std::string> kNoFlags;

// Line ends are CRLF throughout, because the tests compare the server's copy byte for byte and its
// size with size(). The To header holds a group, which an envelope reports with markers around its
// members.
std::string message(const std::string& subject) {
  return "Date: Tue, 01 Dec 2026 10:00:00 +0100\r\nFrom: \"Doe, John\" <john@example.org>\r\n"
         "To: team: a@b.example, c@d.example;\r\nSubject: " +
         subject + "\r\nContent-Type: text/plain\r\n\r\nline one\r\nline two\r\n";
}

TEST(ImapClient, MailboxCommandsRoundTrip) {
  asio::thread_pool pool(2);
  DovecotPeer dovecot;
  auto session = logged_in(pool, dovecot, "mailboxes");
  ASSERT_TRUE(session);
  // Capability names are matched without regard to case.
  EXPECT_TRUE(session->has_capability("idle"));
  EXPECT_TRUE(session->has_capability("MOVE"));

  run(pool, [&]() -> asio::awaitable<void> {
    auto& s = *session;
    // The quotes are part of the name and have to be escaped in the command.
    EXPECT_TRUE((co_await create_mailbox(s, "Projects \"Q1\"")).ok());
    // The name is already in IMAP's modified UTF-7 (`&APw-` is ü). The client passes it on
    // unchanged, and the listing below returns it in the same form.
    EXPECT_TRUE((co_await create_mailbox(s, "Entw&APw-rfe")).ok());
    EXPECT_TRUE((co_await rename_mailbox(s, "Projects \"Q1\"", "Projects/Q1")).ok());
    EXPECT_TRUE((co_await subscribe_mailbox(s, "Projects/Q1")).ok());

    auto all = co_await list_mailboxes(s, "", "*");
    // EXPECT, not ASSERT, inside these coroutines: a failing ASSERT leaves with a plain `return`,
    // which a coroutine may not contain.
    EXPECT_TRUE(all.ok()) << all.error();
    std::vector<std::string> names;
    for (const auto& e : *all) {
      names.push_back(e.name);
      EXPECT_EQ(e.delimiter, "/");
      if (e.name == "Sent") {
        EXPECT_NE(std::find(e.attributes.begin(), e.attributes.end(), "\\Sent"), e.attributes.end());
      }
    }
    for (const auto& expected :
         flags("INBOX", "Drafts", "Sent", "Trash", "Junk", "Archive", "Projects/Q1", "Entw&APw-rfe")) {
      EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    // The rename must not leave the old name behind.
    EXPECT_EQ(std::find(names.begin(), names.end(), "Projects \"Q1\""), names.end());

    auto selected = co_await select_mailbox(s, "Projects/Q1");
    EXPECT_TRUE(selected.ok()) << selected.error();
    EXPECT_EQ(selected->exists, 0u);
    EXPECT_TRUE(selected->uid_validity.has_value());
    // Nothing was ever stored here, so the first message would get UID 1.
    EXPECT_EQ(selected->uid_next, 1u);
    EXPECT_FALSE(selected->read_only);
    // `\*` says that clients may create keywords of their own.
    EXPECT_NE(std::find(selected->permanent_flags.begin(), selected->permanent_flags.end(), "\\*"),
              selected->permanent_flags.end());
    // EXAMINE opens the mailbox read-only. It also makes INBOX the open one, so Projects/Q1 is not
    // selected when it is deleted below.
    auto examined = co_await examine_mailbox(s, "INBOX");
    EXPECT_TRUE(examined.ok() && examined->read_only);

    auto quota = co_await get_quota_root(s, "INBOX");
    EXPECT_TRUE(quota.ok()) << quota.error();
    EXPECT_EQ(quota->roots, flags("User quota"));
    // Leaves early, because the lines below index the first element.
    if (quota->quotas.size() != 1u) {
      ADD_FAILURE() << "expected one QUOTA answer";
      co_return;
    }
    EXPECT_EQ(quota->quotas[0].resources[0].name, "STORAGE");
    // STORAGE counts units of 1024 bytes, so 1024 stands for 1 MiB.
    EXPECT_EQ(quota->quotas[0].resources[0].limit, 1024u);

    EXPECT_TRUE((co_await noop(s)).ok());
    EXPECT_TRUE((co_await unsubscribe_mailbox(s, "Projects/Q1")).ok());
    EXPECT_TRUE((co_await delete_mailbox(s, "Projects/Q1")).ok());
    auto gone = co_await select_mailbox(s, "Projects/Q1");
    EXPECT_FALSE(gone.ok());
    // The prefix shows that the server itself answered NO, as opposed to a validation or
    // connection error.
    EXPECT_EQ(gone.error().rfind("no response: ", 0), 0u) << gone.error();
    // A NO leaves the session usable.
    EXPECT_TRUE((co_await noop(s)).ok());
  }());
}

TEST(ImapClient, MessageCommandsRoundTrip) {
  asio::thread_pool pool(2);
  DovecotPeer dovecot;
  auto session = logged_in(pool, dovecot, "messages");
  ASSERT_TRUE(session);

  run(pool, [&]() -> asio::awaitable<void> {
    auto& s = *session;
    // The result has two layers: ok() says whether the command worked, and the optional inside
    // holds the UIDs if the server reported them.
    auto first =
        co_await append(s, "INBOX", flags("\\Seen", "$Forwarded"), "\"01-Dec-2026 10:00:00 +0100\"", message("one"));
    EXPECT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(first->has_value());
    // Stored without flags, so this is the one message that UNSEEN finds below.
    auto second = co_await append(s, "INBOX", kNoFlags, std::nullopt, message("two \xc3\xb6"));
    EXPECT_TRUE(second.ok()) << second.error();
    const uint32_t uid1 = (*first)->uid, uid2 = (*second)->uid;
    EXPECT_EQ(uid2, uid1 + 1);

    // Searching and fetching act on the selected mailbox, while APPEND names its own.
    EXPECT_TRUE((co_await select_mailbox(s, "INBOX")).ok());
    auto all = co_await uid_search(s, "ALL");
    EXPECT_EQ(all->size(), 2u);
    auto unseen = co_await uid_search(s, "UNSEEN");
    EXPECT_EQ(unseen->size(), 1u);
    EXPECT_EQ(unseen->front(), uid2);

    // PEEK reads the bodies without setting \Seen. UidSet::from(1) reaches from UID 1 to the end
    // of the mailbox.
    auto fetched = co_await uid_fetch(
        s, UidSet::from(1),
        "(UID ENVELOPE FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (Content-Type)] BODY.PEEK[])");
    EXPECT_TRUE(fetched.ok()) << fetched.error();
    EXPECT_EQ(fetched->size(), 2u);
    const FetchData& f = fetched->front();
    EXPECT_EQ(f.uid, uid1);
    EXPECT_EQ(f.flags, flags("\\Seen", "\\Recent", "$Forwarded"));
    EXPECT_EQ(f.size, message("one").size());
    EXPECT_EQ(f.internal_date, "01-Dec-2026 09:00:00 +0000");  // the server keeps it in UTC
    EXPECT_EQ(f.envelope->subject, "one");
    EXPECT_EQ(f.envelope->from->front().name, "Doe, John");
    EXPECT_EQ(f.envelope->to->size(), 4u);  // group start, two addresses, group end
    EXPECT_TRUE(f.envelope->to->front().is_group_marker());
    // section_data returns a pointer that is null when the section is missing, so it is checked
    // before it is dereferenced.
    if (!f.section_data("")) {
      ADD_FAILURE() << "no BODY[] in the answer";
      co_return;
    }
    EXPECT_EQ(*f.section_data(""), message("one"));  // the whole message as a literal
    // The section is looked up with the field name in upper case, although it was requested as
    // Content-Type. The blank line that ends a header belongs to the data.
    EXPECT_EQ(*f.section_data("HEADER.FIELDS (CONTENT-TYPE)"), "Content-Type: text/plain\r\n\r\n");
    EXPECT_EQ((*fetched)[1].envelope->subject, "two \xc3\xb6");

    auto stored = co_await uid_store(s, uids(uid2), "+FLAGS", flags("\\Flagged", "Custom"));
    EXPECT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(stored->size(), 1u);
    auto flagged = co_await uid_search(s, "FLAGGED KEYWORD Custom");
    EXPECT_EQ(flagged->size(), 1u);

    auto copied = co_await uid_copy(s, uids(uid1, uid2), "Archive");
    EXPECT_TRUE(copied.ok()) << copied.error();
    EXPECT_TRUE(copied->has_value());
    // Two neighbouring UIDs come back as a range: 1 and 2 would read "1:2".
    EXPECT_EQ((*copied)->source, std::to_string(uid1) + ":" + std::to_string(uid2));
    // This takes the first message out of INBOX and leaves only uid2 for the expunge below.
    auto moved = co_await uid_move(s, uids(uid1), "Trash");
    EXPECT_TRUE(moved.ok()) << moved.error();
    EXPECT_TRUE(moved->has_value());

    // UID EXPUNGE removes only messages that are listed and also marked \Deleted, so the flag has
    // to be set first.
    EXPECT_TRUE((co_await uid_store(s, uids(uid2), "+FLAGS.SILENT", flags("\\Deleted"))).ok());
    auto removed = co_await uid_expunge(s, uids(uid2));
    EXPECT_EQ(removed->size(), 1u);
    EXPECT_TRUE((co_await select_mailbox(s, "Archive")).ok());
    // The copies are the first messages in Archive, so their UIDs there are 1 and 2, whatever they
    // were in INBOX. "FLAGS" without a plus replaces the whole set.
    EXPECT_TRUE((co_await uid_store(s, uids(1, 2), "FLAGS", flags("\\Deleted"))).ok());
    // Plain EXPUNGE takes no list: it removes all messages marked \Deleted in the selected
    // mailbox, here both copies.
    auto purged = co_await expunge(s);
    EXPECT_EQ(purged->size(), 2u);
    auto left = co_await uid_search(s, "ALL");
    EXPECT_TRUE(left->empty());
  }());
}

TEST(ImapClient, IdleSeesNewMailAndEndsWithDone) {
  asio::thread_pool pool(2);
  DovecotPeer dovecot;
  // Two sessions of the same user, because one that is idling can send nothing but DONE.
  auto watcher = logged_in(pool, dovecot, "idler");
  auto writer = logged_in(pool, dovecot, "idler");
  ASSERT_TRUE(watcher && writer);

  run(pool, [&]() -> asio::awaitable<void> {
    EXPECT_TRUE((co_await select_mailbox(*watcher, "INBOX")).ok());
    // Idling starts before the message is stored, so its arrival has to come as an untagged answer
    // during IDLE.
    auto started = co_await watcher->idle_start();
    EXPECT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE((co_await append(*writer, "INBOX", kNoFlags, std::nullopt, message("new"))).ok());
    auto seen = co_await watcher->idle_wait();
    EXPECT_TRUE(seen.ok()) << seen.error();
    bool exists = false;
    // The server may send other data along with it, so the loop looks for an EXISTS with the count
    // 1 anywhere in the batch.
    for (const auto& u : *seen) {
      auto* count = std::get_if<CountData>(&u.data);
      exists = exists || (count && count->kind == CountData::Kind::exists && count->number == 1);
    }
    EXPECT_TRUE(exists);
    EXPECT_TRUE((co_await watcher->idle_done()).ok());
    // A normal answer here shows that DONE ended the IDLE and that no leftover reply is taken for
    // this one.
    EXPECT_TRUE((co_await noop(*watcher)).ok());
  }());
}

TEST(ImapClient, RefusesArgumentsThatWouldChangeTheCommand) {
  struct Case {
    std::optional<std::string> invalid;
    std::string error;
  };
  // A command under construction remembers that an argument was refused, and invalid() returns the
  // reason. No connection is needed to test this.
  const Case cases[] = {
      {Command("SELECT").quoted("INBOX\r\nA1 DELETE INBOX").invalid(), "validate: mailbox name holds a line break"},
      {Command("LOGIN").string("user\n").string("pw").invalid(), "validate: credential holds a line break"},
      {Command("LOGIN").string("user").string("p\rw").invalid(), "validate: credential holds a line break"},
      {Command("UID STORE").uids(UidSet::of({1})).raw("+FLAGS").flag_list({"Bad Flag"}).invalid(),
       "validate: flag `Bad Flag` is not an IMAP atom"},
      {Command("UID STORE").uids(UidSet::of({1})).raw("+FLAGS").flag_list({"a)b"}).invalid(),
       "validate: flag `a)b` is not an IMAP atom"},
      {Command("UID SEARCH").raw("ALL\r\nA2 LOGOUT").invalid(), "validate: command text holds a line break"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.invalid, c.error);
  // A leading backslash is allowed for system flags, and `$` is an ordinary atom character.
  for (const char* good : {"\\Seen", "$Forwarded", "\\Deleted", "Junk", "$label1"}) {
    EXPECT_TRUE(is_flag_atom(good)) << good;
  }

  struct UidCase {
    const char* text;
    const char* result;  // the set as sent, or the error
  };
  // Only plain numbers from 1 to 4294967295 pass: `4294967296` is 2^32, one more than a UID can
  // hold. `*` and ranges are refused because they could reach messages the caller never named. An
  // empty text, or the gap in `1,,2`, counts as an empty number.
  const UidCase uid_cases[] = {
      {"42", "42"},
      {"7,8,19", "7,8,19"},
      {"1:*", "validate: uid `1:*` is not a message number"},
      {"*", "validate: uid `*` is not a message number"},
      {"1,,2", "validate: uid `` is not a message number"},
      {"0", "validate: uid `0` is not a message number"},
      {"4294967296", "validate: uid `4294967296` is not a message number"},
      {" 5", "validate: uid ` 5` is not a message number"},
      {"", "validate: uid `` is not a message number"},
  };
  for (const auto& c : uid_cases) {
    auto set = UidSet::parse(c.text);
    EXPECT_EQ(set.ok() ? set->text() : set.error(), c.result) << c.text;
  }
}

TEST(ImapClient, ValidationErrorsSendNothing) {
  asio::thread_pool pool(2);
  DovecotPeer dovecot;
  auto session = logged_in(pool, dovecot, "validator");
  ASSERT_TRUE(session);
  run(pool, [&]() -> asio::awaitable<void> {
    auto refused = co_await create_mailbox(*session, "a\nb");
    EXPECT_EQ(refused.error(), "validate: mailbox name holds a line break");
    auto bad_flag = co_await append(*session, "INBOX", flags("no good"), std::nullopt, message("x"));
    EXPECT_EQ(bad_flag.error(), "validate: flag `no good` is not an IMAP atom");
    // The session is still in step: the next command is answered normally.
    auto all = co_await list_mailboxes(*session, "", "a*");
    // No mailbox starts with a small "a" (Archive has a capital), so an empty list also shows that
    // the refused CREATE never reached the server.
    EXPECT_TRUE(all.ok() && all->empty());
  }());
}

}  // namespace
}  // namespace norva::imap
