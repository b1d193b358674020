// Address books and contacts of a CardDAV account on Radicale behind the
// recording proxy: listing, the first and later synchronisations, writes
// and their refusals, and canned answers for what Radicale never sends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "accounts/bridge_state.hpp"
#include "accounts/contacts_commands.hpp"
#include "dav/carddav.hpp"
#include "dav/contact_cache.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/dav_trace.hpp"
#include "support/dav_peers.hpp"
#include "support/ipc_call.hpp"
#include "support/read_file.hpp"
#include "support/run.hpp"

namespace norva::dav {
namespace {

using imap::testing::run;
using records::AccountConfig;
using records::CardDavContact;
using testing::dav_setup_request;
using testing::DavPeers;

// The tests open the contact cache by this id, so it must be the id in the account's configuration
// as well.
constexpr const char* kAccount = "card-1";

// The server and the proxy are shared by the whole suite, while the data directory, the proxy's
// script and its log start afresh for each test. The adapter talks to the proxy and is recorded;
// set-up requests go straight to Radicale's port and so stay out of the log. Address books survive
// from one test to the next, which is why each test that makes a book gives it a name of its own.
class CardDavServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peers = new DavPeers(); }
  static void TearDownTestSuite() { delete peers; }
  void SetUp() override {
    // The contact cache lives below this directory, so it has to be set before the adapter's first
    // call. A new fixture object, and with it a new directory, is made for each test, so no sync
    // token carries over.
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    // An empty script drops the canned answers a previous test may have left in the shared proxy.
    proxy().script(json::Value::array());
    proxy().clear_log();
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    // Repeated here because a failed ASSERT leaves a test early, before it can switch tracing off
    // itself.
    set_dav_trace_dir(std::nullopt);
  }

  static testing::DavProxy& proxy() { return peers->proxy; }
  static uint16_t radicale() { return peers->radicale.port(); }

  static AccountConfig account() {
    AccountConfig c;
    c.id = kAccount;
    c.name = "Alice";
    c.email = "alice@example.org";
    c.username = testing::kDavUser;
    c.password = testing::kDavPassword;
    // The URL is the proxy's, not Radicale's, so requests are recorded and the ids the adapter
    // builds carry the proxy's host and port.
    c.carddav_url = proxy().url("/alice/");
    return c;
  }

  // An address book at /alice/<name>/; its id as the adapter names it.
  static std::string make_book(const std::string& name, const std::string& display) {
    // The addressbook resource type is what sets the collection apart from a plain folder in a
    // listing. EXPECT is used because ASSERT needs a function returning void.
    EXPECT_EQ(dav_setup_request(radicale(), "MKCOL", "/alice/" + name + "/",
                                "<?xml version=\"1.0\"?><D:mkcol xmlns:D=\"DAV:\" "
                                "xmlns:CR=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop><D:resourcetype>"
                                "<D:collection/><CR:addressbook/></D:resourcetype><D:displayname>" +
                                    display + "</D:displayname></D:prop></D:set></D:mkcol>"),
              201);
    return proxy().url("/alice/" + name + "/");
  }

  // The extra text goes in unchanged right before END:VCARD, so each line in it must bring its own
  // CRLF.
  static std::string card(const std::string& uid, const std::string& name, const std::string& extra = "") {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\n" + extra + "END:VCARD\r\n";
  }
  // Returns the HTTP status. The tests expect 201 both for a new card and for one that replaces an
  // existing card.
  static long put_card(const std::string& book_path, const std::string& file, const std::string& text) {
    return dav_setup_request(radicale(), "PUT", book_path + file, text, "text/vcard; charset=utf-8");
  }

  // "METHOD path" of the requests since the last clear, without discovery.
  static std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const auto& r : proxy().requests()) {
      const std::string url = r["url"].get<std::string>();
      // The match is exact: "/alice/" is skipped, but "/alice/sync/" is kept. A listing sent to
      // "/alice/" is therefore left out too.
      if (url == "/alice/" || url == "/.well-known/carddav") continue;
      std::string call = r["method"].get<std::string>();
      call += " ";
      call += url;
      out.push_back(std::move(call));
    }
    return out;
  }
  static json::Value last(const std::string& method) {
    json::Value found;
    for (const auto& r : proxy().requests()) {
      // Later matches overwrite earlier ones, so the most recent request wins. With no match the
      // result is a default value.
      if (r["method"] == method) found = r;
    }
    return found;
  }

  static std::vector<std::string> names(const std::vector<CardDavContact>& contacts) {
    std::vector<std::string> out;
    out.reserve(contacts.size());
    for (const auto& c : contacts) out.push_back(c.full_name);
    // The order of contacts is not part of what the tests check, so sorting makes the comparison
    // stable, while a duplicate would still show up as an extra name.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Raw and static because its life is bound to the suite hooks, which create and delete it, not
  // to a fixture object.
  static inline DavPeers* peers = nullptr;
  norva::testing::TempDir data_;
};

// The empty sync-token element asks for a first token. Later requests carry the stored token in
// its place.
constexpr const char* kSyncFirst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<sync-collection xmlns=\"DAV:\">\n"
                                   "  <sync-token/>\n"
                                   "  <sync-level>1</sync-level>\n"
                                   "  <prop><getetag/></prop>\n"
                                   "</sync-collection>";

TEST_F(CardDavServer, AddressBooksAreListedInAnswerOrderWithAbsoluteIds) {
  const std::string family = make_book("list-family", "Family");
  DavAdapter dav(account(), {});
  auto books = run(dav.get_addressbooks());
  ASSERT_TRUE(books.ok()) << books.error();
  // Searched by id because books made by other tests may be in the same listing, so neither
  // position nor count is fixed.
  auto found = std::find_if(books->begin(), books->end(), [&](const AddressBookInfo& b) { return b.id == family; });
  ASSERT_NE(found, books->end());
  EXPECT_EQ(found->name, "Family");
  EXPECT_TRUE(found->writable);
  // A depth 1 answer also describes the parent collection, which is no address book and must be
  // filtered out.
  for (const auto& b : *books) EXPECT_NE(b.id, proxy().url("/alice/"));
  EXPECT_EQ(last("PROPFIND")["body"], carddav_body::kListAddressBooks);
  EXPECT_EQ(last("PROPFIND")["depth"], "1");
}

TEST_F(CardDavServer, CannedListingWithoutDisplayNameUsesTheHref) {
  // Three responses, of which one may survive. The first is a plain collection and the third has
  // its address-book type under a 404 status. The second has blanks around its href and a blank
  // display name, so "/alice/b/" is trimmed, made absolute for the id, and used as the name.
  const std::string body =
      "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
      "<d:response><d:href>/alice/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype>"
      "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
      "<d:response><d:href> /alice/b/ </d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:addressbook/>"
      "</d:resourcetype><d:displayname> </d:displayname></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
      "</d:response>"
      "<d:response><d:href>/alice/c/</d:href><d:propstat><d:prop><d:resourcetype><c:addressbook/></d:resourcetype>"
      "</d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>"
      "</d:multistatus>";
  // Matching on depth 1 aims the canned answer at the listing, so a PROPFIND of another depth is
  // not caught by it.
  proxy().script(json::Value::array(
      {json::Value{{"method", "PROPFIND"}, {"depth", "1"}, {"action", "canned"}, {"status", 207}, {"body", body}}}));
  DavAdapter dav(account(), {});
  auto books = run(dav.get_addressbooks());
  ASSERT_TRUE(books.ok()) << books.error();
  ASSERT_EQ(books->size(), 1u);
  EXPECT_EQ((*books)[0].id, proxy().url("/alice/b/"));
  EXPECT_EQ((*books)[0].name, "/alice/b/");
}

// The request bodies as the server receives them, byte for byte.
TEST(CardDavBodies, AreWrittenByteForByte) {
  // Left is the body the code writes, right the wanted text. The last two cases also check
  // escaping: the token "t<1>&" becomes "t&lt;1&gt;&amp;", and the ampersand in the second href
  // becomes "&amp;".
  const std::pair<std::string, std::string> cases[] = {
      {carddav_body::kListAddressBooks, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<propfind xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
                                        "  <prop>\n    <resourcetype/>\n    <displayname/>\n  </prop>\n</propfind>"},
      {carddav_body::kAddressBookQuery,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<CR:addressbook-query xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
       "  <prop>\n    <getetag/>\n    <CR:address-data/>\n  </prop>\n"
       "  <CR:filter>\n    <CR:prop-filter name=\"UID\"/>\n  </CR:filter>\n</CR:addressbook-query>"},
      {carddav_body::kPropfindCards, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<propfind xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
                                     "  <prop>\n    <getetag/>\n    <CR:address-data/>\n  </prop>\n</propfind>"},
      {carddav_body::kFindByUid,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<CR:addressbook-query xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
       "  <prop><getetag/><CR:address-data/></prop>\n  <CR:filter/>\n</CR:addressbook-query>"},
      {carddav_body::kFirstSyncToken, kSyncFirst},
      {carddav_body::sync_collection("t<1>&"),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sync-collection xmlns=\"DAV:\">\n"
       "  <sync-token>t&lt;1&gt;&amp;</sync-token>\n  <sync-level>1</sync-level>\n"
       "  <prop><getetag/></prop>\n</sync-collection>"},
      {carddav_body::multiget({"http://h/b/a.vcf", "http://h/b/x&y.vcf"}),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<CR:addressbook-multiget xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
       "  <prop>\n    <getetag/>\n    <CR:address-data/>\n  </prop>\n"
       "  <href>http://h/b/a.vcf</href><href>http://h/b/x&amp;y.vcf</href>\n</CR:addressbook-multiget>"},
  };
  for (const auto& [written, wanted] : cases) EXPECT_EQ(written, wanted);
}

// Four calls on one book follow the life of a sync token: none stored, stored with no changes,
// stored with changes, and refused. Each step builds on the cache left by the one before, so their
// order matters.
TEST_F(CardDavServer, FirstSyncListsFullyLaterOnesAskForChanges) {
  const std::string book = make_book("sync", "Sync");
  ASSERT_EQ(put_card("/alice/sync/", "ann.vcf", card("ann", "Ann")), 201);
  ASSERT_EQ(put_card("/alice/sync/", "bob.vcf", card("bob", "Bob")), 201);

  norva::testing::TempDir trace;
  // Set before the first call, since the expected trace text begins with that call's fallback
  // line.
  set_dav_trace_dir(trace.path());
  DavAdapter dav(account(), {});
  auto first = run(dav.get_contacts(book));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(names(*first), (std::vector<std::string>{"Ann", "Bob"}));
  // Without a stored token the adapter lists everything and then sends a second REPORT just to
  // obtain a token for next time.
  EXPECT_EQ(calls(), (std::vector<std::string>{"REPORT /alice/sync/", "REPORT /alice/sync/"}));
  auto requests = proxy().requests();
  // Indexed from the end, because discovery requests may come before these two in the unfiltered
  // log.
  EXPECT_EQ(requests[requests.size() - 2]["body"], carddav_body::kAddressBookQuery);
  EXPECT_EQ(requests.back()["body"], kSyncFirst);
  {
    // The block drops the handle and its statement before the adapter uses the same cache again.
    auto db = open_contacts_cache(kAccount);
    ASSERT_TRUE(db);
    auto stmt = db->prepare("SELECT sync_token, ctag, last_sync FROM carddav_addressbook_state");
    ASSERT_TRUE(stmt.ok());
    ASSERT_EQ(*stmt->step(), offline::Step::Row);
    // Just the token is needed for later syncs: the ctag is stored as an empty string, and the
    // time is text like "2024-01-31 08:05:09".
    EXPECT_FALSE(stmt->text(0).empty());
    EXPECT_EQ(stmt->text(1), "");
    EXPECT_TRUE(std::regex_match(stmt->text(2), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << stmt->text(2);
  }
  // Read before the second call, which may store a newer token. The request body and the trace
  // both refer to this one.
  const std::string token = [] {
    auto db = open_contacts_cache(kAccount);
    return read_sync_token(*db, proxy().url("/alice/sync/"));
  }();

  proxy().clear_log();
  auto second = run(dav.get_contacts(book));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(names(*second), (std::vector<std::string>{"Ann", "Bob"}));
  // One REPORT is enough: the server names no changed cards, so nothing has to be fetched and the
  // contacts come from the cache.
  EXPECT_EQ(calls(), (std::vector<std::string>{"REPORT /alice/sync/"}));
  EXPECT_EQ(last("REPORT")["body"], carddav_body::sync_collection(token));
  const std::string new_token = [] {
    auto db = open_contacts_cache(kAccount);
    return read_sync_token(*db, proxy().url("/alice/sync/"));
  }();
  // The trace covers both calls. The first two lines belong to the first call, where a missing
  // token counts as a failed incremental sync, and the third to the second call. Only token
  // lengths are written, not the tokens.
  EXPECT_EQ(norva::testing::read_file(trace.path() / kDavTraceFile),
            "[get_contacts] incremental sync failed for " + book + " (no prior sync-token); falling back to full\n" +
                "[fetch_sync_token] " + book + " \u2192 token len=" + std::to_string(token.size()) + "\n" +
                "[sync_contacts_incremental] " + book + " \u2192 new_token len=" + std::to_string(new_token.size()) +
                " (was len=" + std::to_string(token.size()) + ")\n");
  set_dav_trace_dir(std::nullopt);

  // Another client adds Cy, changes Ann and deletes Bob.
  ASSERT_EQ(put_card("/alice/sync/", "cy.vcf", card("cy", "Cy")), 201);
  ASSERT_EQ(put_card("/alice/sync/", "ann.vcf", card("ann", "Ann Changed")), 201);
  ASSERT_EQ(dav_setup_request(radicale(), "DELETE", "/alice/sync/bob.vcf", ""), 200);
  proxy().clear_log();
  auto third = run(dav.get_contacts(book));
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(names(*third), (std::vector<std::string>{"Ann Changed", "Cy"}));
  // The first REPORT returns what changed, the second fetches the changed cards.
  EXPECT_EQ(calls(), (std::vector<std::string>{"REPORT /alice/sync/", "REPORT /alice/sync/"}));
  std::string multiget = last("REPORT")["body"].get<std::string>();
  // The server may name the two changed cards in either order. Bob was deleted, so his card must
  // not be asked for, and his name disappears from the result through the sync answer alone.
  EXPECT_TRUE(multiget == carddav_body::multiget({book + "ann.vcf", book + "cy.vcf"}) ||
              multiget == carddav_body::multiget({book + "cy.vcf", book + "ann.vcf"}))
      << multiget;

  // A token Radicale refuses leads to a full listing that replaces the cache.
  {
    auto db = open_contacts_cache(kAccount);
    // Overwrites the good token, so the next call starts an incremental sync the server rejects.
    save_sync_state(*db, book, "http://radicale.org/ns/sync/unknown");
  }
  proxy().clear_log();
  auto refused = run(dav.get_contacts(book));
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(names(*refused), (std::vector<std::string>{"Ann Changed", "Cy"}));
  // The refused sync, the full query and the request for a new token, in that order, make three.
  EXPECT_EQ(calls(), (std::vector<std::string>{"REPORT /alice/sync/", "REPORT /alice/sync/", "REPORT /alice/sync/"}));
  auto cached = load_cached_contacts(kAccount, book);
  ASSERT_TRUE(cached);
  // Two rows show that the full listing replaced the cached contacts and did not add to them.
  EXPECT_EQ(cached->size(), 2u);
}

TEST_F(CardDavServer, CacheThatCannotBeOpenedStillAnswersTheServersContacts) {
  const std::string book = make_book("nocache", "No cache");
  ASSERT_EQ(put_card("/alice/nocache/", "gus.vcf", card("gus", "Gus")), 201);
  // The data directory is a file: the cache directory cannot be made.
  const std::string blocked = (data_.path() / "blocked").string();
  { std::ofstream(blocked) << "x"; }
  // Overrides the directory from SetUp for this test. It has to happen before the adapter is used.
  setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  DavAdapter dav(account(), {});
  // The second round is the telling one: had a token been stored in the first, its first request
  // would be a sync-collection and not the full query.
  for (int call = 0; call < 2; ++call) {
    proxy().clear_log();
    auto listed = run(dav.get_contacts(book));
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(names(*listed), (std::vector<std::string>{"Gus"}));
    // Each call lists fully: no token could be stored.
    EXPECT_EQ(proxy().requests().front()["body"], carddav_body::kAddressBookQuery);
  }
}

TEST_F(CardDavServer, CannedFullListings) {
  const std::string book = make_book("canned", "Canned");
  // An empty query answer is asked again with PROPFIND (which Radicale
  // answers without cards, so that answer is canned too).
  const std::string propfind =
      "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:response>"
      "<d:href>/alice/canned/dee.vcf</d:href><d:propstat><d:prop><d:getetag>\"e1\"</d:getetag><c:address-data>"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dee\r\nFN:Dee &amp; Co\r\nEND:VCARD\r\n</c:address-data>"
      "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>";
  // Both answers are bound to the book's path and to depth 1. The REPORT answer is a multistatus
  // without responses, which counts as empty and not as an error, and that leads the adapter to
  // PROPFIND.
  proxy().script(json::Value::array({json::Value{{"method", "REPORT"},
                                                 {"path", "/alice/canned/"},
                                                 {"depth", "1"},
                                                 {"action", "canned"},
                                                 {"status", 207},
                                                 {"body", "<d:multistatus xmlns:d=\"DAV:\"/>"}},
                                     json::Value{{"method", "PROPFIND"},
                                                 {"path", "/alice/canned/"},
                                                 {"depth", "1"},
                                                 {"action", "canned"},
                                                 {"status", 207},
                                                 {"body", propfind}}}));
  DavAdapter dav(account(), {});
  auto listed = run(dav.get_contacts(book));
  ASSERT_TRUE(listed.ok()) << listed.error();
  // The card text is XML content, so "&amp;" has to be decoded before the vCard is parsed.
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"Dee & Co"}));
  auto cached = load_cached_contacts(kAccount, book);
  ASSERT_TRUE(cached);
  ASSERT_EQ(cached->size(), 1u);
  // The cache stores the href as an absolute URL and the etag without its quotes:
  // "/alice/canned/dee.vcf" gains the proxy's address, and the quoted e1 becomes plain e1.
  EXPECT_EQ((*cached)[0].href, book + "dee.vcf");
  EXPECT_EQ((*cached)[0].etag, "e1");
  EXPECT_EQ(last("PROPFIND")["body"], carddav_body::kPropfindCards);

  // An error answer to the query fails the call with its text.
  proxy().script(json::Value::array({json::Value{
      {"method", "REPORT"}, {"path", "/alice/canned/"}, {"action", "canned"}, {"status", 500}, {"body", "broken"}}}));
  // This script names no depth, so it covers REPORTs to the book in general. An incremental
  // attempt would fail as well, and the error of the full query is the one the caller sees.
  auto failed = run(dav.get_contacts(book));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "REPORT " + book + " \u2192 500 Internal Server Error: broken");
}

TEST_F(CardDavServer, CreateUpdateAndDelete) {
  const std::string book = make_book("write", "Write");
  DavAdapter dav(account(), {});
  CardDavContact contact;
  contact.full_name = "Eve";
  // The contact has no uid, so one is generated and returned. The pattern requires a version 4
  // UUID: a 4 opens the third group, and 8, 9, a or b the fourth.
  auto uid = run(dav.create_contact(book, contact));
  ASSERT_TRUE(uid.ok()) << uid.error();
  EXPECT_TRUE(std::regex_match(*uid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *uid;
  // The uid plus ".vcf" is the resource name, checked directly on the server.
  EXPECT_EQ(dav_setup_request(radicale(), "GET", "/alice/write/" + *uid + ".vcf", ""), 200);
  // With If-None-Match set to "*" the PUT may only create, so it cannot overwrite a card that
  // already has this name.
  EXPECT_EQ(last("PUT")["if_none_match"], "*");

  contact.uid = *uid;
  // The same uid leads to the same resource name, which now exists, so the server's precondition
  // fails.
  auto again = run(dav.create_contact(book, contact));
  ASSERT_FALSE(again.ok());
  // Finding the text at position 0 is a starts-with test. What follows is the server's own wording
  // and is left open.
  EXPECT_EQ(again.error().rfind("create_contact PUT " + book + *uid + ".vcf \u2192 412 Precondition Failed: ", 0), 0u)
      << again.error();

  // An update keeps what the record does not model.
  ASSERT_EQ(put_card("/alice/write/", "fay.vcf", card("fay", "Fay", "X-PET:cat\r\nitem1.EMAIL:f@example.org\r\n")),
            201);
  CardDavContact fay;
  // The record has no uid of its own. The card to change is chosen by the argument, and the
  // written card must still say "UID:fay".
  fay.full_name = "Fay Renamed";
  ASSERT_TRUE(run(dav.update_contact(book, "fay", fay)).ok());
  json::Value put = last("PUT");
  EXPECT_EQ(put["url"], "/alice/write/fay.vcf");
  std::string if_match = put["if_match"].get<std::string>();
  // The etag must go out in double quotes with something between them, because If-Match compares
  // the quoted form.
  EXPECT_TRUE(if_match.size() > 2 && if_match.front() == '"' && if_match.back() == '"') << if_match;
  std::string body = put["body"].get<std::string>();
  EXPECT_NE(body.find("UID:fay\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("FN:Fay Renamed\r\n"), std::string::npos) << body;
  // These two lines are not in the record passed in, so they can only come from the card already
  // on the server. Writing a card from the record alone would lose them.
  EXPECT_NE(body.find("X-PET:cat\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("item1.EMAIL:f@example.org\r\n"), std::string::npos) << body;

  // The uid has to be resolved to a resource first, so an unknown one fails with a message of its
  // own and not with an HTTP status.
  auto unknown = run(dav.update_contact(book, "nobody", fay));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "update_contact: UID nobody not found in " + book);
  auto unknown_delete = run(dav.delete_contact(book, "nobody"));
  ASSERT_FALSE(unknown_delete.ok());
  EXPECT_EQ(unknown_delete.error(), "delete_contact: UID nobody not found in " + book);

  // A stale etag, a resource already gone and a refused delete.
  auto canned = [](const std::string& method, int status) {
    // Each use replaces the whole script. The canned answer is tied to one method on fay.vcf, so
    // requests that look up the uid in the book are not caught by it.
    proxy().script(json::Value::array({json::Value{{"method", method},
                                                   {"path", "/alice/write/fay.vcf"},
                                                   {"action", "canned"},
                                                   {"status", status},
                                                   {"body", "no"}}}));
  };
  canned("PUT", 412);
  auto stale = run(dav.update_contact(book, "fay", fay));
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), "update_contact PUT " + book + "fay.vcf \u2192 412 Precondition Failed: no");
  // A card that is already gone is the wanted end state, so 404 counts as success. The answer is
  // canned, so Radicale still has the card for the steps below.
  canned("DELETE", 404);
  EXPECT_TRUE(run(dav.delete_contact(book, "fay")).ok());
  canned("DELETE", 403);
  auto forbidden = run(dav.delete_contact(book, "fay"));
  ASSERT_FALSE(forbidden.ok());
  EXPECT_EQ(forbidden.error(), "delete_contact DELETE " + book + "fay.vcf \u2192 403 Forbidden: no");
  // With the script emptied the next delete reaches Radicale, and the GET after it confirms that
  // the card is gone.
  proxy().script(json::Value::array());
  ASSERT_TRUE(run(dav.delete_contact(book, "fay")).ok());
  EXPECT_EQ(dav_setup_request(radicale(), "GET", "/alice/write/fay.vcf", ""), 404);
}

TEST_F(CardDavServer, UidCannotNameAResourceOutsideTheBook) {
  const std::string book = make_book("escape", "Escape");
  DavAdapter dav(account(), {});
  CardDavContact contact;
  // The uid holds a parent path, a query mark and a fragment mark, all of which would change the
  // target if put into a URL as they are.
  contact.uid = "../other?x#y";
  contact.full_name = "Mallory";
  auto uid = run(dav.create_contact(book, contact));
  ASSERT_TRUE(uid.ok()) << uid.error();
  // The caller gets the uid back unchanged; only the resource name is altered.
  EXPECT_EQ(*uid, "../other?x#y");
  std::string url = last("PUT")["url"].get<std::string>();
  EXPECT_EQ(url.rfind("/alice/escape/", 0), 0u) << url;
  // No slash may follow the book's path, so the name stays a single segment. An unescaped
  // "../other" would fail here.
  EXPECT_EQ(url.find('/', std::string("/alice/escape/").size()), std::string::npos) << url;

  // Credentials go only to the account's own server.
  EXPECT_FALSE(run(dav.get_contacts("http://127.0.0.2:1/book/")).ok());
}

// Runs the same operations from JSON arguments to the server and back, with the account found
// through the shared state.
TEST_F(CardDavServer, CommandsReachTheAccountsAddressBook) {
  const std::string book = make_book("commands", "Commands");
  auto state = std::make_shared<accounts::BridgeState>();
  ipc::Dispatcher dispatcher;
  accounts::register_contacts_commands(dispatcher);
  dispatcher.manage_state(state);
  accounts::register_account(state->account_map->map, account());
  auto call = [&](const std::string& name, const std::string& args) {
    return norva::testing::ipc_call(dispatcher, name, args);
  };
  // Opens the object but does not close it, so each call appends its own members and the final
  // brace.
  const std::string ids = R"({"accountId":")" + std::string(kAccount) + R"(","addressbookId":")" + book + "\"";
  // A substring search, because the listing may hold books made by other tests.
  EXPECT_NE(call("carddav_get_addressbooks", R"({"accountId":")" + std::string(kAccount) + "\"}")
                .find(R"({"id":")" + book + R"(","name":"Commands","writable":true})"),
            std::string::npos);
  CardDavContact contact;
  contact.full_name = "Hal";
  std::string created = call("carddav_create_contact",
                             ids + R"(,"contact":)" + json::to_text(records::card_dav_contact_to_json(contact)) + "}");
  // Has to stop the test on a mismatch, since the uid is cut out of this text by position further
  // down.
  ASSERT_TRUE(std::regex_match(created, std::regex(R"(ok: "[0-9a-f-]{36}")"))) << created;
  std::string listed = call("carddav_get_contacts", ids + "}");
  EXPECT_NE(listed.find(R"("full_name":"Hal")"), std::string::npos) << listed;
  // The answer begins with "ok: " and a quote, five characters, so the 36 characters of the uid
  // start at index 5. A successful delete has no value and answers null.
  EXPECT_EQ(call("carddav_delete_contact", ids + R"(,"uid":")" + created.substr(5, 36) + "\"}"), "ok: null");
}

}  // namespace
}  // namespace norva::dav
