/*
 * Searches an element tree recursively, testing each node before its children and stopping at the
 * first match.
 */
#include "element/element_search.hpp"

namespace norva::engine {

const ZenroElement* find_element(const ZenroElement& root, std::string_view tag) {
  if (root.tag == tag) return &root;
  for (const auto& child : children_of(root)) {
    if (const ZenroElement* found = find_element(child, tag)) return found;
  }
  return nullptr;
}

}  // namespace norva::engine
