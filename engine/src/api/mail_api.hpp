// The mail engine's exports (other than the index cache) as plain functions:
// texts in, texts out. The WebAssembly exports wrap these one to one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norva::engine::api {

std::string engineVersion();

// Message summaries
std::string parseEmailSummary(std::string_view item_json, std::string_view folder);
std::string parseEmailSummaries(std::string_view items_json, std::string_view folder);
std::string parseDate(std::string_view text);
std::string resolveFlags(std::string_view flags_json);

// Server dates and dictionary texts
std::string parseZENRODate(std::string_view text);
std::string formatZENRODate(int32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t min, uint32_t sec);
std::string parseOVKDictionary(std::string_view text);

// Mailbox tree
std::string buildMailboxTree(std::string_view mailboxes_json, std::string_view sort_order_json);

}  // namespace norva::engine::api
