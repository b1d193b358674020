/*
 * Finds elements by scanning text for angle brackets, without building a tree. The scan runs on a
 * lower-cased copy of the document, while results are cut from the original at the same positions.
 * find_all_tags does the work; find_tag takes its first result, and ok_propstat_prop applies both
 * to nested pieces of a response.
 */
#include "dav/multistatus.hpp"

namespace norva::dav {

namespace {

// Changes ASCII letters only, one byte for one, which keeps positions in the lowered copy valid
// for the original.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
}

// The local name of the element name that starts at `at`: the part after
// the first ":".
std::string_view local_name_at(std::string_view doc, size_t at) {
  size_t end = at;
  while (end < doc.size() && name_char(doc[end])) ++end;
  std::string_view name = doc.substr(at, end - at);
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Expects lowered text, hence the small letters in the CDATA marker.
bool opens_nothing(std::string_view doc, size_t lt) {
  std::string_view rest = doc.substr(lt);
  return rest.starts_with("<![cdata[") || rest.starts_with("<!--");
}

// The local name of the tag that opens at `lt` ("<name" only; "</", "<?"
// and "<!" give none).
std::string_view open_tag_name(std::string_view doc, size_t lt) {
  if (lt + 1 >= doc.size() || opens_nothing(doc, lt)) return {};
  return local_name_at(doc, lt + 1);
}

}  // namespace

std::vector<std::string> find_all_tags(std::string_view xml, std::string_view name) {
  const std::string wanted = lowered(name);
  const std::string doc = lowered(xml);  // same positions as `xml`
  std::vector<std::string> found;
  // An empty name would match every "<" for which open_tag_name gives no name.
  if (wanted.empty()) return found;
  size_t pos = 0;
  while (true) {
    size_t lt = doc.find('<', pos);
    if (lt == std::string::npos) return found;
    if (open_tag_name(doc, lt) != wanted) {
      // Moves just past the "<", so the children of an element with another name are searched too.
      pos = lt + 1;
      continue;
    }
    size_t gt = doc.find('>', lt);
    if (gt == std::string::npos) return found;
    if (doc[gt - 1] == '/') {
      // A self-closing element counts as found, with empty text.
      found.emplace_back();
      pos = gt + 1;
      continue;
    }
    const size_t content = gt + 1;
    // Counts open elements of the wanted name. Asked for "a", <a>1<a>2</a>3</a> takes depth from 1
    // to 2, 1 and 0, and yields the single text 1<a>2</a>3.
    int depth = 1;
    size_t scan = content;
    while (true) {
      size_t next = doc.find('<', scan);
      // An element that is never closed is left out; those found before it are still returned.
      if (next == std::string::npos) return found;
      if (next + 1 < doc.size() && doc[next + 1] == '/') {
        if (local_name_at(doc, next + 2) == wanted && --depth == 0) {
          size_t close = doc.find('>', next);
          if (close == std::string::npos) return found;
          found.emplace_back(xml.substr(content, next - content));
          pos = close + 1;
          break;
        }
        scan = next + 1;
      } else if (open_tag_name(doc, next) == wanted) {
        size_t inner_gt = doc.find('>', next);
        if (inner_gt == std::string::npos) return found;
        // A self-closing inner element has no closing tag to bring the depth down again.
        if (doc[inner_gt - 1] != '/') ++depth;
        scan = inner_gt + 1;
      } else {
        scan = next + 1;
      }
    }
  }
}

std::optional<std::string> find_tag(std::string_view xml, std::string_view name) {
  // The first match is the first element found; the rest is not needed, but
  // the search is cheap enough that one implementation serves both.
  auto all = find_all_tags(xml, name);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

std::optional<std::string> ok_propstat_prop(std::string_view response) {
  for (const std::string& propstat : find_all_tags(response, "propstat")) {
    std::string status = find_tag(propstat, "status").value_or("");
    for (char& c : status) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    // The first propstat with this status decides: if it has no prop, later ones are not tried.
    if (status.find("200 OK") != std::string::npos) return find_tag(propstat, "prop");
  }
  return std::nullopt;
}

}  // namespace norva::dav
