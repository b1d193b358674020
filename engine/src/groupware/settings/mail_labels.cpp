/*
 * Converts the message tags and the favourite mailboxes between the front end's JSON and the
 * server's element form. The two build functions read their JSON into typed values first and then
 * append escaped XML. The two parse functions walk a generic element tree, skip the entries that
 * do not fit and write JSON text. No state is kept between calls, and unreadable input gives a
 * fixed fallback text instead of an error.
 */
#include "groupware/settings/mail_labels.hpp"

#include <vector>

#include "core/json/record.hpp"
#include "element/color.hpp"
#include "element/xml_escape.hpp"
#include "groupware/processors/frame.hpp"
#include "utils/json_text.hpp"

namespace norva::engine::settings {

namespace {

using json::Presence;
using json::Source;
using processors::first_text;
using processors::has_tag;
using processors::member;
using processors::Value;

struct EditableLabel {
  std::string flag;
  std::string title;
  std::string color;
  bool editable = false;
};

// Each row ties a JSON key to the member it fills. The lambdas capture nothing, which lets the
// whole table be a compile-time constant. A new member needs a row here.
constexpr json::Field<EditableLabel> kLabelFields[] = {
    {"flag", Presence::Required, [](Source& s, EditableLabel& l) { return json::read_str(s, l.flag); }},
    {"title", Presence::Required, [](Source& s, EditableLabel& l) { return json::read_str(s, l.title); }},
    {"color", Presence::Required, [](Source& s, EditableLabel& l) { return json::read_str(s, l.color); }},
    {"editable", Presence::Required, [](Source& s, EditableLabel& l) { return json::read_bool(s, l.editable); }},
};
// The count in the second text is written by hand and has to follow the number of rows in
// kLabelFields.
constexpr json::RecordSpec<EditableLabel> kLabelSpec{"struct EditableLabel", "struct EditableLabel with 4 elements",
                                                     kLabelFields};

bool read_label(Source& s, EditableLabel& l) { return json::read_record(s, kLabelSpec, l); }
bool read_labels(Source& s, std::vector<EditableLabel>& out) {
  return json::read_list<EditableLabel>(s, out, read_label);
}

// An element's name: its tag, or `_name` when it has no `_tagName` at all.
std::string name_of(const Value& element) {
  // Presence decides, not content: a _tagName that is there but is no text gives an empty name,
  // and _name is not consulted.
  const Value* v = member(element, "_tagName") ? first_text(element, {"_tagName"}) : first_text(element, {"_name"});
  return v ? v->get<std::string>() : std::string();
}

// Appends to the given vector without clearing it, so parse_favorites can collect several lists
// into one. Order and duplicates are kept.
void add_favorite_paths(const Value& element, std::vector<std::string>& out) {
  for (const Value& child : processors::children(element)) {
    if (name_of(child) != "subKey") continue;
    if (const Value* key = first_text(child, {"key"})) out.push_back(key->get<std::string>());
  }
}

}  // namespace

std::string build_message_tags_xml(std::string_view labels_json) {
  auto labels = json::read_text<std::vector<EditableLabel>>(labels_json, read_labels);
  if (!labels) return "";
  std::string body;
  for (const auto& l : *labels) {
    // Labels that are not editable never reach the XML, and an empty flag would leave the entry
    // without a usable key.
    if (!l.editable || l.flag.empty()) continue;
    // Each label becomes an outer subKey named by its flag, holding one subKey for the color and
    // one for the title. parse_message_tags expects this same two-level shape, so the two must
    // change together. The last append closes both the title and the outer element.
    body.append("<subKey key=\"").append(escape_xml(l.flag)).append("\">");
    body.append("<subKey key=\"color\">").append(escape_xml(l.color)).append("</subKey>");
    body.append("<subKey key=\"title\">").append(escape_xml(l.title)).append("</subKey></subKey>");
  }
  // The wrapper is added only around at least one entry, so a list in which no label is editable
  // also gives the empty text.
  return body.empty() ? "" : "<MessageTags>" + body + "</MessageTags>";
}

std::string parse_message_tags(std::string_view element_json) {
  const auto parsed = json::parse_value(element_json);
  if (!parsed) return "{}";
  Value tags = Value::object();
  // The tag of the root element is not checked; only its children matter.
  for (const Value& entry : processors::children(*parsed)) {
    const Value* key = first_text(entry, {"key"});
    if (!has_tag(entry, "subKey") || !key) continue;
    Value record = Value::object();
    for (const Value& part : processors::children(entry)) {
      const Value* part_key = first_text(part, {"key"});
      if (!has_tag(part, "subKey") || !part_key) continue;
      // This reference points into the parsed tree, which stays alive until the function returns.
      const std::string& which = part_key->get_ref<const std::string&>();
      const Value* text = first_text(part, {"_text"});
      const std::string value = text ? text->get<std::string>() : std::string();
      // Only the parts found are set, so a record may lack its color or title. The color is
      // normalized while the title is kept as received.
      if (which == "color") record["color"] = normalize_color(value);
      if (which == "title") record["title"] = value;
    }
    // When a tag key occurs twice, the later record replaces the earlier one.
    tags[key->get<std::string>()] = std::move(record);
  }
  return json::to_text(tags);
}

std::string build_favorites_xml(std::string_view paths_json) {
  auto paths = json::read_text<std::vector<std::string>>(paths_json, json::read_str_list);
  if (!paths || paths->empty()) return "<FavoriteMailboxesList/>";
  std::string out = "<FavoriteMailboxesList>";
  for (const auto& path : *paths) out.append("<subKey key=\"").append(escape_xml(path)).append("\"/>");
  return out.append("</FavoriteMailboxesList>");
}

std::string parse_favorites(std::string_view data_json) {
  const auto parsed = json::parse_value(data_json);
  if (!parsed) return "[]";
  std::vector<std::string> paths;
  // A single object is taken as the favourites list itself, whatever its tag. In an array the list
  // is looked for by name, either as an entry or one level down inside a "prefs" entry, and the
  // paths of all lists found are joined in order. Other JSON values leave the paths empty.
  if (parsed->is_object()) {
    add_favorite_paths(*parsed, paths);
  } else if (parsed->is_array()) {
    for (const Value& entry : *parsed) {
      const std::string name = name_of(entry);
      if (name == "FavoriteMailboxesList") add_favorite_paths(entry, paths);
      if (name != "prefs") continue;
      for (const Value& child : processors::children(entry)) {
        if (name_of(child) == "FavoriteMailboxesList") add_favorite_paths(child, paths);
      }
    }
  }
  std::string out;
  JsonText(out).strings(paths);
  return out;
}

}  // namespace norva::engine::settings
