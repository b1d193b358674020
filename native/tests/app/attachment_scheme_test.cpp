// The attachment scheme: reading request URIs into an address (every form,
// decoding rule and refusal), the responses' headers, and the handler
// serving a part of a message in a real Dovecot without marking it read.
#include <gtest/gtest.h>

#include <future>

#include "accounts/bridge_state.hpp"
#include "app/attachment_scheme.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/ops/message_parts.hpp"
#include "support/peers.hpp"
#include "support/read_file.hpp"
#include "support/run.hpp"

namespace norva::app {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(AttachmentScheme, ReadsTheRequestUri) {
  struct Case {
    const char* uri;
    // account | mailbox | uid | part | file name, or the error text
    const char* read;
  };
  // The address is read from the right. A last segment with a dot is the file name; without one it
  // is the part id, so in ".../INBOX/42/3/README" the part is README, the uid 3 and the mailbox
  // INBOX/42. Whatever lies between account and uid is the mailbox, slashes included, so
  // "Archive/2024" and "Archive%2F2024" read the same. Empty segments are dropped. Escapes that
  // are cut short or do not decode to UTF-8 stay as written, and "+" is not a space.
  const Case cases[] = {
      {"attachment://localhost/imap/acc1/INBOX/42/3", "acc1|INBOX|42|3|"},
      {"attachment://localhost/imap/acc1/INBOX/42/3/Photo.JPG", "acc1|INBOX|42|3|Photo.JPG"},
      {"attachment://localhost/imap/acc1/Archive/2024/42/3/report.pdf", "acc1|Archive/2024|42|3|report.pdf"},
      {"attachment://localhost/imap/acc1/Archive%2F2024/42/3/report.pdf", "acc1|Archive/2024|42|3|report.pdf"},
      {"attachment://localhost/imap/acc1/INBOX/42/3/README", "acc1|INBOX/42|3|README|"},
      {"attachment://localhost/imap//acc1/INBOX/42/3/", "acc1|INBOX|42|3|"},
      {"attachment://localhost/imap/acc1/%E9/42/3", "acc1|%E9|42|3|"},
      {"attachment://localhost/imap/acc1/Entw%C3%BCrfe/42/1/a+b%2", "acc1|Entwürfe/42|1|a+b%2|"},
      {"attachment://localhost/imap/acc1/INBOX/42/3/x%20y.tar.gz", "acc1|INBOX|42|3|x y.tar.gz"},
      {"attachment:/imap/acc1/INBOX/42/3", "acc1|INBOX|42|3|"},
      {"attachment://localhost/imap/acc1/INBOX/42", "imap url too short: 4 segs"},
      {"attachment://localhost/pop/acc1/INBOX/42/3", "unknown scheme prefix: pop"},
      {"attachment://localhost/IMAP/acc1/INBOX/42/3", "unknown scheme prefix: IMAP"},
      {"attachment://localhost/", "empty path"},
      {"attachment://localhost//", "empty path"},
      {"attachment:imap/acc1/INBOX/42/3", "no path"},
      {"imap/acc1/INBOX/42/3", "bad url: "},
      {"attachment://localhost/imap/acc1/INBOX/abc/3", "uid segment is not a number"},
      {"attachment://localhost/imap/acc1/INBOX/%0D%0A/3", "uid segment is not a number"},
      {"attachment://localhost/imap/acc1/INBOX/-1/3", "uid segment is not a number"},
      {"attachment://localhost/imap/acc1/IN%0ABOX/1/3", "mailbox segment holds a control character"},
      {"attachment://localhost/imap/acc1/IN%7FBOX/1/3", "mailbox segment holds a control character"},
      {"attachment://localhost/imap/acc1/INBOX/1/%00/a.png", "part id segment holds a control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto read = parse_attachment_uri(c.uri);
    // Success and failure are brought to one string, so a single table can hold both; a refusal
    // where an address was expected shows up as its error text.
    std::string got =
        read ? read->account_id + "|" + read->mailbox + "|" + read->uid + "|" + read->part_id + "|" + read->file_name
             : read.error();
    // The reason after this prefix is left open, but there must be one: the prefix has 9
    // characters and the text must be longer.
    if (std::string(c.read) == "bad url: ") {
      EXPECT_EQ(got.rfind("bad url: ", 0), 0u) << got;
      EXPECT_GT(got.size(), 9u);
    } else {
      EXPECT_EQ(got, c.read);
    }
  }
}

TEST(AttachmentScheme, ContentTypesAndHeaders) {
  // The type comes from what follows the last dot, in any letter case, so "archive.tar.gz" is
  // judged by "gz". An unlisted, empty or missing extension gives application/octet-stream.
  const std::pair<const char*, const char*> types[] = {
      {"Photo.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.png", "image/png"},
      {"a.gif", "image/gif"},
      {"a.WebP", "image/webp"},
      {"a.bmp", "image/bmp"},
      {"a.svg", "image/svg+xml"},
      {"a.ico", "image/x-icon"},
      {"report.pdf", "application/pdf"},
      {"notes.txt", "text/plain"},
      {"a.htm", "text/html"},
      {"a.HTML", "text/html"},
      {"archive.tar.gz", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [name, type] : types) EXPECT_EQ(attachment_content_type(name), type) << name;

  auto served = attachment_response(std::string("\x89PNG"), "a.png");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, "\x89PNG");
  // Headers are a vector of pairs, so their order is compared as well as their values.
  EXPECT_EQ(served.headers, (Headers{{"Content-Type", "image/png"},
                                     {"Cache-Control", "private, max-age=3600"},
                                     {"Access-Control-Allow-Origin", "*"}}));
  // For a failure the file name no longer counts: the error text is the body, sent as text/plain
  // even for "a.png". The cache and origin headers are the same as for a served part.
  auto failed = attachment_response(error("account x not found"), "a.png");
  EXPECT_EQ(failed.status, 404);
  EXPECT_EQ(failed.body, "account x not found");
  EXPECT_EQ(failed.headers, (Headers{{"Content-Type", "text/plain"},
                                     {"Cache-Control", "private, max-age=3600"},
                                     {"Access-Control-Allow-Origin", "*"}}));
}

// One Dovecot user with the reading fixture in INBOX, registered as "acc1".
class AttachmentHandler : public ::testing::Test {
 protected:
  // Runs once for the suite: starts the server and appends the fixture as the first message of a
  // new user, which is why the requests below use UID 1.
  static void SetUpTestSuite() {
    dovecot = new imap::testing::DovecotPeer();
    dovecot->add_user("viewer", "pw");
    raw = new std::string(norva::testing::read_file(std::string(NORVA_IMAP_FIXTURES) + "/reading.eml"));
    imap::testing::run([]() -> asio::awaitable<void> {
      auto session = co_await imap::ImapSession::open("localhost", dovecot->port());
      EXPECT_TRUE(session.ok());
      // The failed EXPECT before it does not stop the coroutine, so this return keeps a missing
      // session from being used.
      if (!session.ok()) co_return;
      EXPECT_TRUE((co_await (*session)->login("viewer", "pw")).ok());
      const std::vector<std::string> none;
      EXPECT_TRUE((co_await imap::append(**session, "INBOX", none, std::nullopt, *raw)).ok());
      (void)co_await imap::select_mailbox(**session, "INBOX");
      (*session)->close();
    }());
  }

  // Each test has its own bridge, so the account is registered again every time, while the server
  // and its message are shared.
  void SetUp() override {
    accounts::register_account(bridge->account_map->map,
                               imap::testing::local_account("acc1", dovecot->port(), "viewer", "pw"));
  }

  // Turns the handler's callback into a plain return value. The callback holds references to
  // locals of this function; waiting on the future keeps them alive until the answer has come, on
  // whatever thread that happens.
  shell::SchemeResponse serve(const std::string& uri) {
    std::promise<shell::SchemeResponse> answered;
    shell::SchemeRequest request{uri, "", "GET"};
    on_attachment_request(bridge)(request, [&](Result<shell::SchemeResponse> r) {
      EXPECT_TRUE(r.ok());  // failures are 404 responses, never the error road
      // An answer is set on failure too; otherwise the wait below would never end.
      answered.set_value(r.ok() ? *r : shell::SchemeResponse{});
    });
    return answered.get_future().get();
  }

  static imap::testing::DovecotPeer* dovecot;
  static std::string* raw;
  std::shared_ptr<accounts::BridgeState> bridge = std::make_shared<accounts::BridgeState>();
};

imap::testing::DovecotPeer* AttachmentHandler::dovecot = nullptr;
std::string* AttachmentHandler::raw = nullptr;

TEST_F(AttachmentHandler, ServesPartsWithoutMarkingThemRead) {
  // The file name is only used for the content type: "Logo.PNG" gives image/png, while the request
  // for part 6 has no name and gets application/octet-stream. The expected bytes are cut from the
  // raw fixture, not fetched from the server.
  auto photo = serve("attachment://localhost/imap/acc1/INBOX/1/4/Logo.PNG");
  EXPECT_EQ(photo.status, 200) << photo.body;
  EXPECT_EQ(photo.body, *imap::message_part_content(*raw, "4"));
  EXPECT_EQ(photo.content_type, "image/png");
  auto pdf = serve("attachment://localhost/imap/acc1/INBOX/1/6");
  EXPECT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.body, *imap::message_part_content(*raw, "6"));
  EXPECT_EQ(pdf.content_type, "application/octet-stream");

  // The failures come from different stages: the account lookup, the part lookup, the reading of
  // the URI and the mail server's own refusal of a mailbox. The last continues with text from the
  // server, so only the beginnings are compared.
  const std::pair<const char*, const char*> failures[] = {
      {"attachment://localhost/imap/nobody/INBOX/1/4", "account nobody not found"},
      {"attachment://localhost/imap/acc1/INBOX/1/99/a.png", "part 99 not found"},
      {"attachment://localhost/imap/acc1/INBOX/%0D%0A/4/a.png", "uid segment is not a number"},
      {"attachment://localhost/imap/acc1/Nowhere/1/4", "no response: "},
  };
  for (const auto& [uri, text] : failures) {
    SCOPED_TRACE(uri);
    auto r = serve(uri);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_EQ(r.body.rfind(text, 0), 0u) << r.body;
    // Must stop the test when there are no headers, because the next line reads through the
    // optional.
    ASSERT_TRUE(r.headers.has_value());
    EXPECT_EQ(r.headers->size(), 3u);
  }

  // Still unseen after its parts were served.
  auto flags = imap::testing::run([]() -> asio::awaitable<std::string> {
    auto session = co_await imap::ImapSession::open("localhost", dovecot->port());
    if (!session.ok()) co_return session.error();
    (void)co_await (*session)->login("viewer", "pw");
    (void)co_await imap::examine_mailbox(**session, "INBOX");
    // The parentheses matter: this is a vector of one element with the value 1, so the set holds
    // just UID 1.
    const imap::UidSet first = imap::UidSet::of(std::vector<uint32_t>(1, 1));
    // Asks for the flags alone, in a mailbox opened read-only with examine, so the check cannot
    // change what it looks at.
    auto items = co_await imap::uid_fetch(**session, first, "FLAGS");
    (*session)->close();
    std::string out;
    if (items.ok() && !items->empty() && items->front().flags) {
      for (const auto& f : *items->front().flags) out += f + " ";
    }
    co_return out;
  }());
  // Fetching a body without PEEK would have set \Seen on the server, where this new session would
  // see it.
  EXPECT_EQ(flags.find("\\Seen"), std::string::npos) << flags;
}

}  // namespace
}  // namespace norva::app
