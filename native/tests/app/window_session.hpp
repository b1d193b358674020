// What the real-window tests share: test peers run by node, polling the page,
// a failure's report, and the sign-in screen filled in as a user would.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "harness/frame_driver.hpp"

namespace norva::app {

// Starts a node script that prints its loopback address first; that address
// ("http://127.0.0.1:port"), or "" when it did not start.
std::string start_node_peer(std::unique_ptr<norva::testing::Process>& peer, const std::vector<std::string>& args);

// The ZENRO test server on `port` (0: a free one); its address or "".
std::string start_zenro_server(std::unique_ptr<norva::testing::Process>& server, int port = 0);

// Polls a page condition (an expression, `await` allowed) until it holds or
// `limit` passes; a loaded machine takes its time over the first sign-in.
bool page_shows(norva::testing::FrameDriver& driver, const std::string& condition,
                std::chrono::seconds limit = std::chrono::seconds(120));

// What the page shows and the last lines of its console, for a failure's message.
std::string page_report(norva::testing::FrameDriver& driver, const norva::testing::RunDirs& dirs);

// The page's console log as the program keeps it.
std::string read_console_log(const norva::testing::RunDirs& dirs);

// Types the server, user and password into the sign-in screen and submits;
// answers whether the fields were there.
bool submit_sign_in(norva::testing::FrameDriver& driver, const std::string& url, const std::string& user,
                    const std::string& password);

// Stores server preferences for a user (elements inside prefsStore) through a
// session of its own, as another client of the user would.
bool store_server_prefs(norva::testing::FrameDriver& driver, const std::string& url, const std::string& user,
                        const std::string& password, const std::string& prefs_xml);

}  // namespace norva::app
