// The CalDAV/CardDAV client of one external account. It keeps the account's
// OAuth access token fresh, authenticates every request (bearer token, else
// basic credentials), sends PROPFIND and REPORT with an XML body and reads
// Google's JSON, turning failures into the texts that reach the page. One
// object serves as both the account's calendar and its contacts backend, so
// both share its token, its connections and its discovered home sets.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/json/value.hpp"
#include "core/records/account_config.hpp"
#include "core/result.hpp"
#include "dav/async_once_cell.hpp"
#include "dav/backends.hpp"
#include "dav/carddav.hpp"
#include "imap/async/async_rw_lock.hpp"
#include "net/http_request.hpp"
#include "net/oauth_token.hpp"
#include "net/shared_http_client.hpp"

namespace norva::dav {

// Where Google accounts' calendar requests go, with the account's bearer
// token: Google's API unless a test points the library elsewhere. Read by
// each DAV client when it is built.
void set_google_api_base(std::string base);
std::string google_api_base();

struct DavTokenState {
  std::optional<int64_t> expires_at;  // Unix seconds
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
  std::optional<std::string> token_url;
};

struct DavHomeSets {
  std::optional<std::string> calendar_home;
  std::optional<std::string> addressbook_home;
};

// A calendar object found by its UID: its absolute URL, its entity tag
// without quotes (empty when the server gave none) and its text.
struct StoredEvent {
  std::string url;
  std::string etag;
  std::string data;
};

// Stores a refreshed token with the saved account (account id, new grant);
// runs on the blocking pool, and its failures are its own.
using PersistToken = std::function<void(const std::string& account_id, const net::TokenGrant& grant)>;

struct DavOptions {
  // A server that never answers must not hold the account map's read lock
  // for ever.
  net::ClientLimits limits{.connect = std::chrono::seconds(30), .stall = std::chrono::seconds(60)};
  // The whole token-endpoint exchange.
  std::chrono::milliseconds token_limit = std::chrono::seconds(90);
  std::function<int64_t()> now = net::unix_now;
  PersistToken persist;
};

// The Google Calendar API serves the account's calendars: its CalDAV URL
// names google, or (without one) its token endpoint is Google's.
bool is_google_account(const records::AccountConfig& config);

// The Authorization value: "Bearer {token}" with an access token, else basic
// credentials of the user name and password.
std::string authorization_value(const std::optional<std::string>& access_token, const std::string& username,
                                const std::string& password);

class DavAdapter final : public CalendarBackend, public ContactsBackend {
 public:
  DavAdapter(const records::AccountConfig& config, DavOptions options);

  const std::string& account_id() const { return account_id_; }
  const std::string& base_url() const { return base_url_; }
  bool google_mode() const { return google_mode_; }
  asio::awaitable<DavTokenState> token_state();

  // Refreshes the access token when it expires within 60 s.
  asio::awaitable<Status> ensure_access_token();
  net::HttpRequest apply_dav_auth(net::HttpMethod method, std::string url);
  asio::awaitable<Result<std::string>> dav_report(std::string url, std::string depth, std::string body);
  asio::awaitable<Result<std::string>> dav_propfind(std::string url, std::string depth, std::string body);
  asio::awaitable<Result<json::Value>> google_get_json(std::string url);

  // Found once per adapter; a lookup that failed on the network is tried
  // again on the next call.
  asio::awaitable<Result<DavHomeSets>> discover_home_sets();
  asio::awaitable<Result<std::optional<std::string>>> resolve_home_set(std::string url, std::string property);

  // Credentials go only to the account's own server: a collection URL from
  // the page must share scheme, host and port with the account's DAV URLs,
  // its discovered home sets or (Google) the API.
  asio::awaitable<Status> check_collection_url(std::string url);

  asio::awaitable<Result<std::vector<CalendarInfo>>> get_calendars() override;
  asio::awaitable<Result<std::vector<records::CalDavEvent>>> get_events(std::string calendar_id, std::string from,
                                                                        std::string to) override;
  asio::awaitable<Result<std::string>> create_event(std::string calendar_id, records::CalDavEvent event) override;
  asio::awaitable<Status> update_event(std::string calendar_id, std::string uid, records::CalDavEvent event) override;
  asio::awaitable<Status> delete_event(std::string calendar_id, std::string uid) override;
  // The first calendar object of the calendar whose UID is `uid`.
  asio::awaitable<Result<std::optional<StoredEvent>>> find_event_by_uid(std::string calendar_id, std::string uid);

  asio::awaitable<Result<std::vector<AddressBookInfo>>> get_addressbooks() override;
  asio::awaitable<Result<std::vector<records::CardDavContact>>> get_contacts(std::string addressbook_id) override;
  asio::awaitable<Result<std::string>> create_contact(std::string addressbook_id,
                                                      records::CardDavContact contact) override;
  asio::awaitable<Status> update_contact(std::string addressbook_id, std::string uid,
                                         records::CardDavContact contact) override;
  asio::awaitable<Status> delete_contact(std::string addressbook_id, std::string uid) override;

 private:
  // `answered` (when given) tells whether the server answered at all.
  asio::awaitable<Result<std::string>> dav_request(net::HttpMethod method, std::string url, std::string depth,
                                                   std::string body, bool* answered);
  asio::awaitable<Result<net::HttpResponse>> send(net::HttpRequest request);
  asio::awaitable<Result<std::optional<std::string>>> lookup_home_set(std::string url, std::string property,
                                                                      bool* answered);

  // Google accounts: the Calendar API instead of CalDAV.
  std::string google_url(std::string_view path) const;
  // `items` of every page of a list (until an empty token, or a bound).
  asio::awaitable<Result<std::vector<json::Value>>> google_list(std::string url);
  asio::awaitable<Result<std::optional<std::string>>> google_find_event(const std::string& calendar_id,
                                                                        const std::string& uid);
  asio::awaitable<Result<std::vector<CalendarInfo>>> google_get_calendars();
  asio::awaitable<Result<std::vector<records::CalDavEvent>>> google_get_events(std::string calendar_id,
                                                                               std::string from, std::string to);
  asio::awaitable<Result<std::string>> google_create_event(std::string calendar_id, records::CalDavEvent event);
  asio::awaitable<Status> google_update_event(std::string calendar_id, std::string uid, records::CalDavEvent event);
  asio::awaitable<Status> google_delete_event(std::string calendar_id, std::string uid);

  // `token` is none when the contact cache cannot be opened.
  asio::awaitable<Result<std::vector<records::CardDavContact>>> sync_contacts_incremental(
      std::string addressbook_id, std::optional<std::string> token);
  asio::awaitable<Result<std::vector<records::CardDavContact>>> list_contacts_fully(std::string addressbook_id);
  asio::awaitable<Result<std::optional<FoundContact>>> find_contact_by_uid(std::string addressbook_id, std::string uid);

  std::string account_id_;
  std::string base_url_;
  std::string username_;
  std::string password_;
  std::optional<std::string> caldav_url_;
  std::optional<std::string> carddav_url_;
  bool google_mode_ = false;
  std::string google_api_base_;
  DavOptions options_;
  std::shared_ptr<imap::AsyncRwLock> token_lock_ = imap::AsyncRwLock::create();
  DavTokenState token_;  // under token_lock_
  std::shared_ptr<net::SharedHttpClient> client_;
  AsyncOnceCell<DavHomeSets> home_sets_;
};

}  // namespace norva::dav
