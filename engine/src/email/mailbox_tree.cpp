/*
 * Turns a flat JSON list of mailboxes into a nested one, using the "/" in their paths. All paths
 * are indexed first, then each box is linked to its parent by index, so a child may come before
 * its parent in the input. Only the top level is sorted, by rank and then name; children keep
 * their input order. The tree is built last because that step moves the boxes out of the vector.
 */
#include "email/mailbox_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "core/json/source.hpp"
#include "core/json/value.hpp"
#include "utils/text.hpp"

namespace norva::engine {

namespace {

// Sorts behind lower ranks, but ahead of a configured rank above 999.
constexpr int64_t kUnranked = 999;

std::string text_member(const json::Value& mailbox, const char* key) {
  const auto it = mailbox.find(key);
  return it != mailbox.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only whole numbers that fit int64_t count as ranks. A fraction, a string or a larger unsigned
// value is treated as unranked; converting the latter would change its value.
int64_t rank_of(const json::Value& mailbox, const json::Value& order) {
  const auto type = mailbox.find("type");
  if (type == mailbox.end() || !type->is_string()) return kUnranked;
  const auto rank = order.find(type->get<std::string>());
  if (rank == order.end()) return kUnranked;
  if (rank->is_number_integer() && !rank->is_number_unsigned()) return rank->get<int64_t>();
  if (rank->is_number_unsigned() && rank->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
    return rank->get<int64_t>();
  }
  return kUnranked;
}

// Empties boxes[index], so each index may be built once and nothing may read that box afterwards.
// The recursion ends because a parent's path is always shorter than its child's.
json::Value build_node(size_t index, std::vector<json::Value>& boxes,
                       const std::vector<std::vector<size_t>>& children) {
  json::Value node = std::move(boxes[index]);
  json::Value& list = node["children"];
  for (size_t child : children[index]) list.push_back(build_node(child, boxes, children));
  return node;
}

}  // namespace

std::string build_mailbox_tree(std::string_view mailboxes_json, std::string_view sort_order_json) {
  auto list = json::parse_value(mailboxes_json);
  if (!list || !list->is_array()) return "[]";
  for (const auto& mailbox : *list) {
    // One entry that is not an object rejects the whole list, since the "children" key set below
    // needs an object.
    if (!mailbox.is_object()) return "[]";
  }
  auto order = json::parse_value(sort_order_json);
  // Without a usable order each box is unranked, which leaves the top level sorted by name.
  const json::Value ranks = order && order->is_object() ? std::move(*order) : json::Value::object();

  std::vector<json::Value> boxes;
  boxes.reserve(list->size());
  std::map<std::string, size_t> by_path;
  for (auto& mailbox : *list) {
    // Replaces any "children" already in the input, so build_node starts from an empty array.
    mailbox["children"] = json::Value::array();
    // When two boxes share a path, the last one receives the children; the earlier one stays in
    // the tree without them.
    by_path[text_member(mailbox, "path")] = boxes.size();
    boxes.push_back(std::move(mailbox));
  }

  std::vector<std::vector<size_t>> children(boxes.size());
  std::vector<size_t> roots;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const std::string path = text_member(boxes[i], "path");
    const auto pieces = split(path, '/');
    std::optional<size_t> parent;
    if (pieces.size() >= 2) {
      std::string parent_path;
      // Joins all pieces but the last: "Work/2024/Q1" gives "Work/2024".
      for (size_t p = 0; p + 1 < pieces.size(); ++p) {
        if (p) parent_path.push_back('/');
        parent_path.append(pieces[p]);
      }
      // If the direct parent is not in the list, the box becomes a root; ancestors higher up are
      // not tried.
      if (const auto it = by_path.find(parent_path); it != by_path.end()) parent = it->second;
    }
    if (parent)
      children[*parent].push_back(i);
    else
      roots.push_back(i);
  }

  struct Root {
    size_t index;
    int64_t rank;
    std::string name;
  };
  std::vector<Root> ordered;
  ordered.reserve(roots.size());
  for (size_t i : roots) ordered.push_back({i, rank_of(boxes[i], ranks), text_member(boxes[i], "name")});
  // Names compare by byte, so "Z" comes before "a". Boxes equal in rank and name keep their input
  // order, which is why the sort is stable.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Root& a, const Root& b) { return a.rank != b.rank ? a.rank < b.rank : a.name < b.name; });

  json::Value out = json::Value::array();
  for (const Root& root : ordered) out.push_back(build_node(root.index, boxes, children));
  return json::to_text(out);
}

}  // namespace norva::engine
