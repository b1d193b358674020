// One notice of the notification centre, as the main page builds it. The
// native side checks its shape and passes it on; it reads no field's meaning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"

namespace norva::records {

struct NotifyItem {
  std::string id;
  std::string kind;
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> meta;
  std::optional<std::string> avatar_id;
  bool persistent = false;
  std::optional<uint64_t> auto_dismiss_ms;
  std::vector<std::string> actions;
  std::optional<std::string> route;
  std::optional<std::string> join_url;
  std::optional<int64_t> starts_at;
  std::optional<std::string> accent;

  bool operator==(const NotifyItem&) const = default;
};

bool read_notify_item(json::Source& s, NotifyItem& out);
Result<NotifyItem> deserialize_notify_item(const json::Value& value);

// The compact object with all 13 members in declaration order.
std::string write_notify_item(const NotifyItem& item);

}  // namespace norva::records
