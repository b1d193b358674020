// Conversations: `Email` summaries grouped by their subject without reply and
// forward prefixes, split where messages of one subject lie more than 30
// days apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "email/summary.hpp"

namespace norva::engine {

struct ConversationThread {
  std::string id;
  std::string normalizedSubject;
  std::vector<Email> emails;
  Email latestEmail;
  uint32_t unreadCount = 0;
  uint32_t totalCount = 0;
  bool hasAttachment = false;
  std::vector<std::string> participants;
  std::vector<std::string> folders;
};

std::string normalize_subject(std::string_view subject);

// Milliseconds (UTC) of a summary's ISO date text; 0 when it does not read.
double email_time(std::string_view date);

std::vector<std::string> thread_participants(const std::vector<Email>& emails);

// Each answers the thread list as JSON text, or the failure answer.
std::string build_threads(std::string_view emails_json);
std::string add_email_to_thread(std::string_view threads_json, std::string_view email_json);
std::string remove_email_from_thread(std::string_view threads_json, std::string_view uid, std::string_view folder);

}  // namespace norva::engine
