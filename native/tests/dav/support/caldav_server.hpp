// The fixture of the CalDAV tests: one Radicale behind the recording proxy
// for the suite, an account of its user, and calendars and events set up
// straight on Radicale.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/records/account_config.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/dav_trace.hpp"
#include "support/dav_peers.hpp"

namespace norva::dav::testing {

// The peers live for the whole suite, and only the proxy's rules and log are reset between tests.
// Collections stay on Radicale, so tests of one suite need different calendar names: make_calendar
// expects 201 for a new collection.
class CalDavServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peers = new DavPeers(); }
  static void TearDownTestSuite() { delete peers; }
  void SetUp() override {
    proxy().script(json::Value::array());
    proxy().clear_log();
  }
  // The trace directory is set outside the fixture, so one chosen by a test would carry over into
  // the next.
  void TearDown() override { set_dav_trace_dir(std::nullopt); }

  static DavProxy& proxy() { return peers->proxy; }

  // The URL leads through the proxy, so the log shows what the adapter sends. The set-up helpers
  // talk to Radicale's own port and leave no entries there.
  static records::AccountConfig account() {
    records::AccountConfig c;
    c.id = "cal-1";
    c.name = "Alice";
    c.email = "alice@example.org";
    c.username = kDavUser;
    c.password = kDavPassword;
    c.caldav_url = proxy().url("/alice/");
    return c;
  }

  // A calendar collection at /alice/<name>/, with a colour when given.
  static std::string make_calendar(const std::string& name, const std::string& display, const std::string& color = "") {
    const std::string path = "/alice/" + name + "/";
    const uint16_t port = peers->radicale.port();
    EXPECT_EQ(dav_setup_request(port, "MKCALENDAR", path, ""), 201);
    // The name and colour go into the XML as they are, so a caller must pass text already escaped
    // for XML.
    std::string props = "<D:displayname>" + display + "</D:displayname>";
    if (!color.empty()) props += "<I:calendar-color>" + color + "</I:calendar-color>";
    EXPECT_EQ(dav_setup_request(port, "PROPPATCH", path,
                                "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\" "
                                "xmlns:I=\"http://apple.com/ns/ical/\"><D:set><D:prop>" +
                                    props + "</D:prop></D:set></D:propertyupdate>"),
              207);
    return path;
  }

  // The calendar is a path with its closing slash, as make_calendar returns it. The events must
  // end in CRLF, because END:VCALENDAR follows directly.
  static void put_event(const std::string& calendar, const std::string& name, const std::string& vevents) {
    std::string body =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//norva tests//EN\r\n" + vevents + "END:VCALENDAR\r\n";
    EXPECT_EQ(dav_setup_request(peers->radicale.port(), "PUT", calendar + name, body, "text/calendar; charset=utf-8"),
              201);
  }

  // This replaces all earlier rules, including any a test has just set.
  static void script_listing(const std::string& body) {
    json::Value rule = {{"method", "PROPFIND"}, {"path", "/alice/"}, {"depth", "1"},
                        {"action", "canned"},   {"status", 207},     {"body", body}};
    proxy().script(json::Value::array({rule}));
  }

  static inline DavPeers* peers = nullptr;
};

}  // namespace norva::dav::testing
