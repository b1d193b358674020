/*
 * Translates mail rules in two directions around one in-memory Rule. For sending, a JSON record is
 * read through the field tables, which demand every required key, and is then written out as XML.
 * For receiving, a reply element is read leniently, with a default for whatever is missing or of
 * the wrong type, and write_rule turns the result into JSON with the same keys the tables read. A
 * change to the record therefore touches the struct, its table, both readers and both writers.
 */
#include "groupware/settings/mail_rules.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "core/json/record.hpp"
#include "element/xml_escape.hpp"
#include "groupware/processors/frame.hpp"
#include "utils/json_read.hpp"
#include "utils/json_text.hpp"
#include "utils/text.hpp"

namespace norva::engine::settings {

namespace {

using json::Presence;
using json::Source;

// The member is called op because "operator" is a C++ keyword; the JSON key keeps the full word.
// An optional headerName keeps "absent" apart from "empty".
struct RuleCondition {
  std::string field;
  std::string op;
  std::string value;
  std::optional<std::string> headerName;
};

// An absent flag is left out of both outputs. An absent value is left out of the JSON, while in
// the XML it looks the same as an empty one.
struct RuleAction {
  std::string type;
  std::optional<std::string> value;
  std::optional<std::string> flag;
};

// The initial values matter to parse_rule, which starts from a fresh Rule and overwrites what it
// finds. The JSON reader requires all six keys.
struct Rule {
  std::string name;
  int32_t priority = 0;
  bool enabled = true;
  std::vector<RuleCondition> conditions;
  std::string conditionMatch = "all";
  std::vector<RuleAction> actions;
};

constexpr json::Field<RuleCondition> kConditionFields[] = {
    {"field", Presence::Required, [](Source& s, RuleCondition& c) { return json::read_str(s, c.field); }},
    {"operator", Presence::Required, [](Source& s, RuleCondition& c) { return json::read_str(s, c.op); }},
    {"value", Presence::Required, [](Source& s, RuleCondition& c) { return json::read_str(s, c.value); }},
    {"headerName", Presence::Optional, [](Source& s, RuleCondition& c) { return json::read_opt_str(s, c.headerName); }},
};
// The element counts in these spec texts are typed by hand and must be kept in step with the
// tables.
constexpr json::RecordSpec<RuleCondition> kConditionSpec{"struct RuleCondition", "struct RuleCondition with 4 elements",
                                                         kConditionFields};

constexpr json::Field<RuleAction> kActionFields[] = {
    {"type", Presence::Required, [](Source& s, RuleAction& a) { return json::read_str(s, a.type); }},
    {"value", Presence::Optional, [](Source& s, RuleAction& a) { return json::read_opt_str(s, a.value); }},
    {"flag", Presence::Optional, [](Source& s, RuleAction& a) { return json::read_opt_str(s, a.flag); }},
};
constexpr json::RecordSpec<RuleAction> kActionSpec{"struct RuleAction", "struct RuleAction with 3 elements",
                                                   kActionFields};

bool read_condition(Source& s, RuleCondition& c) { return json::read_record(s, kConditionSpec, c); }
bool read_action(Source& s, RuleAction& a) { return json::read_record(s, kActionSpec, a); }

// The two list rows hand each item to read_condition and read_action, so the nested tables and
// readers have to be declared before this one.
constexpr json::Field<Rule> kRuleFields[] = {
    {"name", Presence::Required, [](Source& s, Rule& r) { return json::read_str(s, r.name); }},
    {"priority", Presence::Required, [](Source& s, Rule& r) { return read_i32(s, r.priority); }},
    {"enabled", Presence::Required, [](Source& s, Rule& r) { return json::read_bool(s, r.enabled); }},
    {"conditions", Presence::Required,
     [](Source& s, Rule& r) { return json::read_list<RuleCondition>(s, r.conditions, read_condition); }},
    {"conditionMatch", Presence::Required, [](Source& s, Rule& r) { return json::read_str(s, r.conditionMatch); }},
    {"actions", Presence::Required,
     [](Source& s, Rule& r) { return json::read_list<RuleAction>(s, r.actions, read_action); }},
};
constexpr json::RecordSpec<Rule> kRuleSpec{"struct Rule", "struct Rule with 6 elements", kRuleFields};

bool read_rule(Source& s, Rule& r) { return json::read_record(s, kRuleSpec, r); }

// ---- the lenient reader of reply elements

using processors::member;
using processors::Value;

// The text under `key`, when it is a JSON string.
std::optional<std::string> text_of(const Value& element, std::string_view key) {
  // A missing key and a value of another type give the same empty result, so a caller's default
  // covers both.
  const Value* v = member(element, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// The text under `key`, or under `alternative` only when `key` is missing.
std::optional<std::string> text_or(const Value& element, std::string_view key, std::string_view alternative) {
  // With a value of 5 and a _text of "x" the result is empty, not "x": the number is present,
  // which rules out the alternative.
  return member(element, key) ? text_of(element, key) : text_of(element, alternative);
}

int32_t read_priority(const Value& element) {
  const Value* v = member(element, "priority");
  if (!v) return 0;
  // Priorities arrive as text or as numbers. Text that is not a 32-bit integer counts as 0, like a
  // missing priority.
  if (v->is_string()) {
    return parse_i32(v->get_ref<const std::string&>()).value_or(0);
  }
  // A JSON integer wraps to its low 32 bits; a fraction gives 0.
  uint64_t bits = 0;
  // The integer test further down also holds for unsigned numbers, so the unsigned case is taken
  // first. Both branches keep the bit pattern, which the final narrowing relies on.
  if (v->is_number_unsigned()) {
    bits = v->get<uint64_t>();
  } else if (v->is_number_integer()) {
    bits = static_cast<uint64_t>(v->get<int64_t>());
  } else if (v->is_number_float()) {
    const double d = v->get<double>();
    // Infinite and not-a-number values are turned away here together with fractions, before the
    // conversion to an integer type.
    if (!std::isfinite(d) || d != std::trunc(d)) return 0;
    bits = static_cast<uint64_t>(static_cast<int64_t>(std::fmod(d, 18446744073709551616.0)));
  }
  // Going through the unsigned 32-bit type drops the high bits: 4294967297 becomes 1 and
  // 4294967295 becomes -1.
  return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// A rule counts as enabled unless the reply says otherwise: only the boolean false or the exact
// text "no" disables it. A missing key, a number or the text "false" all leave it enabled. "no" is
// also the word build_rule_xml writes.
bool read_enabled(const Value& element) {
  const Value* v = member(element, "enabled");
  if (v && v->is_boolean()) return v->get<bool>();
  return !(v && v->is_string() && v->get_ref<const std::string&>() == "no");
}

// The calls produce the text in sequence, so their order is the key order of the output, and each
// begin needs its matching end.
void write_rule(JsonText& w, const Rule& r) {
  w.begin_object().key("name").string(r.name).key("priority").number(int64_t{r.priority});
  w.key("enabled").boolean(r.enabled).key("conditions").begin_array();
  for (const auto& c : r.conditions) {
    w.begin_object().key("field").string(c.field).key("operator").string(c.op).key("value").string(c.value);
    // Optional members are omitted instead of written as null or empty, which fits their Optional
    // rows in the field tables.
    if (c.headerName) w.key("headerName").string(*c.headerName);
    w.end_object();
  }
  w.end_array().key("conditionMatch").string(r.conditionMatch).key("actions").begin_array();
  for (const auto& a : r.actions) {
    w.begin_object().key("type").string(a.type);
    if (a.value) w.key("value").string(*a.value);
    if (a.flag) w.key("flag").string(*a.flag);
    w.end_object();
  }
  w.end_array().end_object();
}

}  // namespace

std::string build_rule_xml(std::string_view rule_json) {
  auto read = json::read_text<Rule>(rule_json, read_rule);
  if (!read) return "";
  const Rule& r = *read;
  std::string out = "<rule name=\"" + escape_xml(r.name) + "\" priority=\"" + std::to_string(r.priority) +
                    "\" enabled=\"" + (r.enabled ? "yes" : "no") + "\">";
  // The rule's own vocabulary (match, field, operator, type, flag) goes as it stands.
  out.append("<match>").append(r.conditionMatch).append("</match>");
  for (const auto& c : r.conditions) {
    out.append("<condition field=\"").append(c.field).append("\" operator=\"").append(c.op).append("\"");
    // A header name that is present but empty still writes the attribute; only an absent one drops
    // it.
    if (c.headerName) out.append(" headerName=\"").append(escape_xml(*c.headerName)).append("\"");
    // The value travels as the element's text, not as an attribute. That is why parse_rule also
    // looks under _text when it finds no value key.
    out.append(">").append(escape_xml(c.value)).append("</condition>");
  }
  for (const auto& a : r.actions) {
    out.append("<action type=\"").append(a.type).append("\"");
    if (a.flag) out.append(" flag=\"").append(*a.flag).append("\"");
    out.append(">");
    // Without a value the action still gets its opening and closing tags, with nothing between
    // them.
    if (a.value) out.append(escape_xml(*a.value));
    out.append("</action>");
  }
  return out.append("</rule>");
}

std::string parse_rule(std::string_view item_json) {
  const auto parsed = json::parse_value(item_json);
  if (!parsed) return "{}";
  // Only a reference, so the parsed tree has to outlive every read below.
  const Value& e = *parsed;
  Rule r;
  r.name = text_of(e, "name").value_or("");
  r.priority = read_priority(e);
  r.enabled = read_enabled(e);
  const Value* kids = member(e, "_children");
  // Without a child array the rule keeps empty lists and the "all" match it was created with.
  if (kids && kids->is_array()) {
    for (const Value& child : *kids) {
      const auto tag = text_of(child, "_tagName");
      // The tag alone decides what a child is, so one without a tag text is skipped, as are
      // unknown tags.
      if (!tag) continue;
      if (*tag == "condition") {
        // The braces fill RuleCondition by position, so this order must follow the struct's
        // members. A condition holding nothing but the text "x" becomes: Subject contains "x",
        // with no header name.
        r.conditions.push_back({text_of(child, "field").value_or("Subject"),
                                text_of(child, "operator").value_or("contains"),
                                text_or(child, "value", "_text").value_or(""), text_of(child, "headerName")});
      } else if (*tag == "action") {
        // The kind of action is taken from "type", or from "action" when that key is missing, and
        // becomes "stop" if neither gives a text. The value gets no default, so write_rule leaves
        // it out when none was found.
        r.actions.push_back({text_or(child, "type", "action").value_or("stop"), text_or(child, "value", "_text"),
                             text_of(child, "flag")});
      } else if (*tag == "match") {
        // If several match elements occur the last one counts, and one without a text sets the
        // mode back to "all".
        r.conditionMatch = text_of(child, "_text").value_or("all");
      }
    }
  }
  std::string out;
  JsonText w(out);
  write_rule(w, r);
  return out;
}

}  // namespace norva::engine::settings
