/*
 * Translates between vCard text and the contact record in both directions. parse_vcard unfolds the
 * text, splits each line into name, parameters and value, and lets read_property fill the matching
 * field. build_vcard writes the fields back as a vCard 3.0 in a fixed order, folding each line
 * that carries contact data. with_unwritten_properties then carries over the server's lines that
 * build_vcard has no field for, so saving a contact does not lose them.
 */
#include "dav/vcard.hpp"

#include <array>
#include <vector>

#include "core/ascii_case.hpp"
#include "core/white_space.hpp"
#include "dav/content_line.hpp"

namespace norva::dav {

namespace {

using records::CardDavContact;
using records::LabeledValue;
using records::PostalAddress;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_web_address(std::string_view text) { return starts_with(text, "http://") || starts_with(text, "https://"); }

// Base64 as it may arrive: folded or spaced.
std::string packed_base64(std::string_view text) { return without_bytes(text, "\r\n "); }

// ";TYPE=" and the label upper-cased, or nothing for an empty label.
std::string type_param(std::string_view label) {
  std::string clean = safe_param_value(label);
  return clean.empty() ? std::string() : ";TYPE=" + ascii_upper(clean);
}

// Values may leave out trailing parts; a missing one reads as empty.
std::string part_or_empty(const std::vector<std::string>& parts, size_t index) {
  return index < parts.size() ? unescape_ical_text(parts[index]) : std::string();
}

// PHOTO's line, or none for a form it cannot carry.
std::optional<std::string> photo_line(std::string_view photo) {
  if (is_web_address(photo)) return "PHOTO;VALUE=URI:" + without_line_breaks(photo);
  if (!starts_with(photo, "data:")) return std::nullopt;
  size_t comma = photo.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // Cuts out the media type after "data:". For data:image/png;base64,AAAA it is image/png;base64,
  // then image/png, then png, and the line becomes PHOTO;ENCODING=B;TYPE=PNG:AAAA.
  std::string_view media = photo.substr(5, comma - 5);
  if (media.size() >= 7 && media.substr(media.size() - 7) == ";base64") media.remove_suffix(7);
  if (starts_with(media, "image/")) media.remove_prefix(6);
  return "PHOTO;ENCODING=B;TYPE=" + ascii_upper(safe_param_value(media)) + ":" +
         without_line_breaks(photo.substr(comma + 1));
}

// A value with a colon is taken to carry its scheme already; otherwise the label serves as the
// scheme. This mirrors read_property, which turns the scheme into the label when the line has no
// type.
std::string impp_value(const LabeledValue& impp) {
  std::string value = without_line_breaks(impp.value);
  if (value.find(':') != std::string::npos) return value;
  std::string label = safe_param_value(impp.label);
  return label.empty() ? value : label + ":" + value;
}

void add_labeled(std::string& out, std::string_view name, const std::vector<LabeledValue>& values) {
  for (const auto& v : values) {
    // Line breaks are removed because one inside a value would start a new property.
    fold_content_line(out, std::string(name) + type_param(v.label) + ":" + without_line_breaks(v.value));
  }
}

// Stores the photo as a data URI or a web address, the two forms photo_line can write. Any other
// form leaves the field as it was.
void read_photo(const ContentLine& line, std::string& photo) {
  if (starts_with(line.value, "data:")) {
    photo = line.value;
    return;
  }
  auto encoding = line.params.find("ENCODING");
  if (encoding != line.params.end() && is_base64_encoding(encoding->second)) {
    // The type assumed when the line names none. A TYPE of PNG becomes image/png, and one that
    // already has a slash is only lower-cased.
    std::string media = "image/jpeg";
    if (auto type = line.params.find("TYPE"); type != line.params.end()) {
      std::string lower = ascii_lower(type->second);
      media = lower.find('/') != std::string::npos ? lower : "image/" + lower;
    }
    photo = "data:" + media + ";base64," + packed_base64(line.value);
    return;
  }
  if (is_web_address(line.value)) photo = line.value;
}

void read_key(const ContentLine& line, std::string& key) {
  size_t marker = line.value.find("base64,");
  // A data URI: the key is what follows the seven characters of the marker. Without the marker,
  // the value is taken only if ENCODING says that it is base64.
  if (marker != std::string::npos) {
    key = std::string(trim_white_space(std::string_view(line.value).substr(marker + 7)));
    return;
  }
  auto encoding = line.params.find("ENCODING");
  if (encoding != line.params.end() && is_base64_encoding(encoding->second)) key = packed_base64(line.value);
}

// Every property name build_vcard can write, with the card's frame.
constexpr std::array<std::string_view, 21> kWrittenNames = {
    "BEGIN", "END",         "VERSION",    "PRODID", "UID", "FN",  "N",    "NICKNAME", "ORG", "TITLE", "NOTE",
    "BDAY",  "ANNIVERSARY", "CATEGORIES", "EMAIL",  "TEL", "URL", "IMPP", "ADR",      "KEY", "PHOTO"};

// Decides which server lines are carried over. The list must change along with build_vcard: a name
// missing from it would appear twice in the saved card, and one listed but not written would be
// lost.
bool is_written_name(std::string_view name) {
  for (auto written : kWrittenNames) {
    if (name == written) return true;
  }
  return false;
}

// A repeated single-valued property overwrites the earlier one, while emails, phones, URLs,
// messengers and addresses are appended. Names without a branch are ignored.
void read_property(const ContentLine& line, CardDavContact& c) {
  const std::string& name = line.name;
  const std::string& value = line.value;
  if (name == "UID") {
    c.uid = value;
  } else if (name == "FN") {
    c.full_name = unescape_ical_text(value);
  } else if (name == "N") {
    auto parts = split_unquoted(value, ';');
    c.last_name = part_or_empty(parts, 0);
    c.first_name = part_or_empty(parts, 1);
    c.middle_name = part_or_empty(parts, 2);
    c.name_prefix = part_or_empty(parts, 3);
    c.name_suffix = part_or_empty(parts, 4);
  } else if (name == "NICKNAME") {
    // Only the first nickname of a list is kept.
    c.nickname = part_or_empty(split_unquoted(value, ','), 0);
  } else if (name == "ORG") {
    auto parts = split_unquoted(value, ';');
    c.organization = part_or_empty(parts, 0);
    c.department = part_or_empty(parts, 1);
  } else if (name == "TITLE") {
    c.title = unescape_ical_text(value);
  } else if (name == "NOTE") {
    c.notes = unescape_ical_text(value);
  } else if (name == "BDAY") {
    c.birthday = value;
  } else if (name == "ANNIVERSARY") {
    c.anniversary = value;
  } else if (name == "CATEGORIES") {
    c.categories.clear();
    for (const auto& part : split_unquoted(value, ',')) {
      std::string category = unescape_ical_text(trim_white_space(part));
      if (!category.empty()) c.categories.push_back(std::move(category));
    }
  } else if (name == "EMAIL") {
    c.emails.push_back({type_label(line.params), value});
  } else if (name == "TEL") {
    c.phones.push_back({type_label(line.params), value});
  } else if (name == "URL") {
    c.urls.push_back({type_label(line.params), value});
  } else if (name == "IMPP") {
    // The value xmpp:ann@example gives the scheme "xmpp" and the address "ann@example". The scheme
    // becomes the label only when the line has no type of its own.
    size_t colon = value.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : ascii_lower(value.substr(0, colon));
    std::string address = colon == std::string::npos ? value : value.substr(colon + 1);
    std::string label = type_label(line.params);
    c.impps.push_back({label.empty() ? scheme : label, address});
  } else if (name == "ADR") {
    auto parts = split_unquoted(value, ';');
    // The first two parts, the post office box and the extended address, have no field;
    // build_vcard writes them empty.
    c.addresses.push_back(PostalAddress{type_label(line.params), part_or_empty(parts, 2), part_or_empty(parts, 3),
                                        part_or_empty(parts, 4), part_or_empty(parts, 5), part_or_empty(parts, 6)});
  } else if (name == "KEY") {
    read_key(line, c.x509_base64);
  } else if (name == "PHOTO") {
    read_photo(line, c.photo);
  }
}

}  // namespace

// UID and N are written even when empty; the other fields are left out when they hold nothing.
// Structured and free text is escaped, while identifiers, dates and labelled values only lose
// their line breaks.
std::string build_vcard(const CardDavContact& c) {
  std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//norva//norva-all//EN\r\n";
  auto line = [&out](const std::string& text) { fold_content_line(out, text); };
  auto esc = escape_ical_text;

  line("UID:" + without_line_breaks(c.uid));
  if (!c.full_name.empty()) line("FN:" + esc(c.full_name));
  // All five parts are written, empty or not, because the reader finds them by position.
  line("N:" + esc(c.last_name) + ";" + esc(c.first_name) + ";" + esc(c.middle_name) + ";" + esc(c.name_prefix) + ";" +
       esc(c.name_suffix));
  if (!c.nickname.empty()) line("NICKNAME:" + esc(c.nickname));
  // The department is the second part of ORG, so it needs the separator even without an
  // organization: ";Sales".
  if (!c.department.empty()) {
    line("ORG:" + esc(c.organization) + ";" + esc(c.department));
  } else if (!c.organization.empty()) {
    line("ORG:" + esc(c.organization));
  }
  if (!c.title.empty()) line("TITLE:" + esc(c.title));
  if (!c.notes.empty()) line("NOTE:" + esc(c.notes));
  if (c.birthday && !c.birthday->empty()) line("BDAY:" + without_line_breaks(*c.birthday));
  if (c.anniversary && !c.anniversary->empty()) line("ANNIVERSARY:" + without_line_breaks(*c.anniversary));
  if (!c.categories.empty()) {
    std::string categories = "CATEGORIES:";
    for (size_t i = 0; i < c.categories.size(); ++i) {
      // Added outside the escaping, since this comma separates categories and is not part of one.
      if (i > 0) categories += ',';
      categories += esc(c.categories[i]);
    }
    line(categories);
  }
  add_labeled(out, "EMAIL", c.emails);
  add_labeled(out, "TEL", c.phones);
  add_labeled(out, "URL", c.urls);
  for (const auto& impp : c.impps) line("IMPP:" + impp_value(impp));
  for (const auto& a : c.addresses) {
    line("ADR" + type_param(a.label) + ":;;" + esc(a.street) + ";" + esc(a.city) + ";" + esc(a.region) + ";" +
         esc(a.postal_code) + ";" + esc(a.country));
  }
  if (!c.x509_base64.empty()) line("KEY;ENCODING=B;TYPE=X509:" + packed_base64(c.x509_base64));
  if (!c.photo.empty()) {
    // A photo in a form that photo_line cannot carry is left out, and the rest of the card is
    // still written.
    if (auto photo = photo_line(c.photo)) line(*photo);
  }
  out += "END:VCARD\r\n";
  return out;
}

// Expects a card from build_vcard and returns it with the extra lines placed before its end. Only
// the first card in the server's text is read; an empty text adds nothing.
std::string with_unwritten_properties(std::string card, std::string_view server_card) {
  std::string kept;
  bool inside = false;
  for (const auto& physical : unfold_lines(server_card)) {
    ContentLine line = parse_content_line(physical);
    if (!inside) {
      inside = line.name == "BEGIN" && line.value == "VCARD";
      continue;
    }
    if (line.name == "END" && line.value == "VCARD") break;
    // Uses the unfolded line itself and not its parsed parts, so parameters survive as written; it
    // is folded again for output.
    if (!is_written_name(line.name)) fold_content_line(kept, physical);
  }
  constexpr std::string_view kEnd = "END:VCARD\r\n";
  // If the card does not have exactly this ending, the kept lines go at the very end.
  size_t end = card.size() >= kEnd.size() && card.ends_with(kEnd) ? card.size() - kEnd.size() : card.size();
  card.insert(end, kept);
  return card;
}

// Reads the first card of the text. Lines before BEGIN:VCARD are skipped, so text without that
// line leaves the contact nameless and gives none.
std::optional<CardDavContact> parse_vcard(std::string_view text, std::string_view addressbook_id) {
  CardDavContact c;
  bool inside = false;
  for (const auto& physical : unfold_lines(text)) {
    ContentLine line = parse_content_line(physical);
    if (!inside) {
      inside = line.name == "BEGIN" && line.value == "VCARD";
      continue;
    }
    if (line.name == "END" && line.value == "VCARD") break;
    read_property(line, c);
  }
  if (c.full_name.empty() && !c.first_name.empty()) {
    // The trim removes the space left over when there is no last name.
    c.full_name = std::string(trim_white_space(c.first_name + " " + c.last_name));
  }
  if (c.full_name.empty()) return std::nullopt;
  // Runs after the name check, so a returned contact always has a non-empty uid.
  if (c.uid.empty()) c.uid = c.full_name;
  c.addressbook_id = std::string(addressbook_id);
  c.vcard_raw = std::string(text);
  return c;
}

}  // namespace norva::dav
