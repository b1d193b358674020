// Small adapters that turn a shape reader and a member pointer into the
// field reader of a record table, so each table row stays one line.
#pragma once

#include <optional>
#include <vector>

#include "core/json/record.hpp"

namespace norva::records {

template <class M>
struct MemberPointer;
template <class C, class T>
struct MemberPointer<T C::*> {
  using Record = C;
};

// Reads the field's value into `record.*Member` with `Read`.
template <auto Read, auto Member>
bool member(json::Source& s, typename MemberPointer<decltype(Member)>::Record& record) {
  return Read(s, record.*Member);
}

// A list whose elements are records read by `Read`.
template <class T, bool (*Read)(json::Source&, T&)>
bool list_of(json::Source& s, std::vector<T>& out) {
  return json::read_list(s, out, Read);
}

// A record read by `Read`, or null for absent.
template <class T, bool (*Read)(json::Source&, T&)>
bool optional_of(json::Source& s, std::optional<T>& out) {
  return json::read_optional(s, out, Read);
}

}  // namespace norva::records
