/*
 * Reads a notice from JSON into `NotifyItem` by a field table and writes it back as compact text.
 * The table and the writer each list the members on their own, so a member added to the struct has
 * to be added to both. No value is checked here beyond its JSON shape.
 */
#include "core/records/notify_item.hpp"

#include <array>

#include "core/records/record_fields.hpp"
#include "core/records/value_builder.hpp"

namespace norva::records {

namespace {

using json::Presence;
using N = NotifyItem;

// `Optional` rows pair with `std::optional` members and the `read_opt_` readers. The two
// `Fallback` rows, `persistent` and `actions`, fill plain members, whose initial values in the
// struct are false and an empty list.
constexpr std::array<json::Field<N>, 13> kFields{{
    {"id", Presence::Required, member<json::read_str, &N::id>},
    {"kind", Presence::Required, member<json::read_str, &N::kind>},
    {"title", Presence::Required, member<json::read_str, &N::title>},
    {"body", Presence::Optional, member<json::read_opt_str, &N::body>},
    {"meta", Presence::Optional, member<json::read_opt_str, &N::meta>},
    {"avatar_id", Presence::Optional, member<json::read_opt_str, &N::avatar_id>},
    {"persistent", Presence::Fallback, member<json::read_bool, &N::persistent>},
    {"auto_dismiss_ms", Presence::Optional, member<json::read_opt_u64, &N::auto_dismiss_ms>},
    {"actions", Presence::Fallback, member<json::read_str_list, &N::actions>},
    {"route", Presence::Optional, member<json::read_opt_str, &N::route>},
    {"join_url", Presence::Optional, member<json::read_opt_str, &N::join_url>},
    {"starts_at", Presence::Optional, member<json::read_opt_i64, &N::starts_at>},
    {"accent", Presence::Optional, member<json::read_opt_str, &N::accent>},
}};

// The count in the text is not derived from the table and must follow its size.
constexpr json::RecordSpec<N> kSpec{"struct NotifyItem", "struct NotifyItem with 13 elements", kFields};

}  // namespace

bool read_notify_item(json::Source& s, NotifyItem& out) { return json::read_record(s, kSpec, out); }

Result<NotifyItem> deserialize_notify_item(const json::Value& value) {
  return json::read_value(value, read_notify_item);
}

std::string write_notify_item(const NotifyItem& item) {
  // An ordered object, so the sequence of the calls below is the sequence in the text. With only
  // `id` "a", `kind` "b" and `title` "c" set, the text starts
  // {"id":"a","kind":"b","title":"c","body":null and goes on with null for each absent member,
  // false for `persistent` and [] for `actions`.
  json::OrderedValue obj = json::OrderedValue::object();
  put_str_entry(obj, "id", item.id);
  put_str_entry(obj, "kind", item.kind);
  put_str_entry(obj, "title", item.title);
  put_opt_str_entry(obj, "body", item.body);
  put_opt_str_entry(obj, "meta", item.meta);
  put_opt_str_entry(obj, "avatar_id", item.avatar_id);
  put_bool_entry(obj, "persistent", item.persistent);
  // The two numeric optionals use the general form, which writes the number itself or null.
  put_optional_entry(obj, "auto_dismiss_ms", item.auto_dismiss_ms);
  put_str_list_entry(obj, "actions", item.actions);
  put_opt_str_entry(obj, "route", item.route);
  put_opt_str_entry(obj, "join_url", item.join_url);
  put_optional_entry(obj, "starts_at", item.starts_at);
  put_opt_str_entry(obj, "accent", item.accent);
  return json::to_text(obj);
}

}  // namespace norva::records
